/*
 * Pins the exact wording of both kinds of message, including the system's own reason and the
 * absence of the folders.
 */
#include "core/base/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vc {
namespace {

using namespace std::string_literals;

TEST(IoError, NamesTheActionTheFileAndTheReason) {
  EXPECT_EQ(
      io_error_from_errno("open", "/home/someone/talks/episode 1.mp4", ENOENT),
      (IoError{ENOENT, "could not open episode 1.mp4: No such file or directory (os error 2)"}));
  EXPECT_EQ(io_error_from_errno("read", "take.wav", EIO).message,
            "could not read take.wav: Input/output error (os error 5)");
}

TEST(IoError, RefusesAPathWithANulByteShowingTheComponentThatHoldsIt) {
  struct Case {
    std::string path;
    std::optional<std::string> refusal;
  };
  // The s suffix keeps what follows the NUL, where a plain literal would end. The refused rows put
  // the byte in the last component, in an earlier one and in a path without any slash.
  const Case cases[] = {
      {"/media/talk.mp4", std::nullopt},
      {"/media/ta\0lk.mp4"s, R"(path must not contain a NUL byte, got "ta\0lk.mp4")"},
      {"/me\0dia/talk.mp4"s, R"(path must not contain a NUL byte, got "me\0dia")"},
      {"\0"s, R"(path must not contain a NUL byte, got "\0")"},
  };
  for (const Case& c : cases) EXPECT_EQ(nul_byte_refusal("path", c.path), c.refusal) << c.path;
}

}  // namespace
}  // namespace vc
