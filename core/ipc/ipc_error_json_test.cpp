/*
 * Checks the JSON form of an IpcError through both roads, the streaming writer and the Value,
 * against the same expected bytes.
 */
#include "core/ipc/ipc_error_json.h"

#include <gtest/gtest.h>

#include <string>

namespace vc {
namespace {

TEST(IpcErrorJson, CodeThenMessageWithTheStringEscapes) {
  const IpcError error{IpcErrorCode::StructuralEditInCorrectionMode,
                       "say \"hi\" \\ now\n\x01\x7f caf\xc3\xa9"};
  const std::string expected =
      "{\"code\":\"structural_edit_in_correction_mode\","
      R"("message":"say \"hi\" \\ now\n\u0001)"
      "\x7f caf\xc3\xa9\"}";
  std::string text;
  JsonWriter writer(text);
  write_ipc_error(writer, error);
  EXPECT_EQ(text, expected);

  // The value form has the same two members in the same order.
  const Value value = ipc_error_to_value(error);
  ASSERT_TRUE(value.is_object());
  ASSERT_EQ(value.members().size(), 2u);
  EXPECT_EQ(to_json_text(value), expected);
}

TEST(IpcErrorJson, ShortestCodeAndEmptyMessage) {
  EXPECT_EQ(to_json_text(ipc_error_to_value(IpcError{IpcErrorCode::Io, ""})),
            R"({"code":"io","message":""})");
}

}  // namespace
}  // namespace vc
