// The look of the project's captions, kept under the meta key "caption_style":
//
//   {"preset":"classic","size":"m","case":"asSpoken","boxFill":"black","highlight":"yellow"}
//
// Reading is forgiving so that a style saved by another version still opens: a
// member that is missing, or whose value is not one of its names, takes its
// default. Only malformed JSON, a value that is neither object nor array, a
// repeated member, the nesting limit and trailing text fail. (A connected
// text's "look" reads its CaptionPreset strictly, by the choice codec.)
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include "core/edit/record_json.h"
#include "core/edit/timeline.h"
#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {

enum class CaptionSize : uint8_t { S, M, L };
enum class CaptionCase : uint8_t { AsSpoken, Upper };
enum class BoxFill : uint8_t { Black, SeeThrough, White };
enum class Highlight : uint8_t { Yellow, Green, Cyan };

constexpr auto json_choice(ChoiceTag<CaptionSize>) {
  return choice<CaptionSize>("s", "m", "l");
}
constexpr auto json_choice(ChoiceTag<CaptionCase>) {
  return choice<CaptionCase>("asSpoken", "upper");
}
constexpr auto json_choice(ChoiceTag<BoxFill>) {
  return choice<BoxFill>("black", "seeThrough", "white");
}
constexpr auto json_choice(ChoiceTag<Highlight>) {
  return choice<Highlight>("yellow", "green", "cyan");
}

// Default-constructed, the default style.
struct CaptionStyle {
  CaptionPreset preset = CaptionPreset::Classic;
  CaptionSize size = CaptionSize::M;
  CaptionCase text_case = CaptionCase::AsSpoken;
  BoxFill box_fill = BoxFill::Black;
  Highlight highlight = Highlight::Yellow;
  bool operator==(const CaptionStyle&) const = default;
};

// One choice read leniently: the whole value is read first (so syntax and
// nesting still fail), then a name or {"<name>":null} gives that value and
// anything else gives kDefault. Written like the choice.
template <JsonChoice E, E kDefault>
struct LenientChoiceCodec {
  [[nodiscard]] static std::expected<E, JsonError> read(TextReader& reader) {
    auto value = read_value_node(reader);
    if (!value) return std::unexpected(std::move(value.error()));
    return match(*value);
  }
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<E, JsonError> read(const BasicNode<O>& node) {
    return match(node);
  }
  static void write(JsonWriter& writer, E value) { JsonCodec<E>::write(writer, value); }
  static Value to_value(E value) { return JsonCodec<E>::to_value(value); }

 private:
  template <ObjectOrder O>
  static E match(const BasicNode<O>& node) {
    if (node.kind() == NodeKind::String) return by_name(node.as_string());
    if (node.is_object() && node.members().size() == 1 && node.members()[0].value.is_null()) {
      return by_name(node.members()[0].key);
    }
    return kDefault;
  }
  static E by_name(std::string_view name) {
    auto index = match_name(name, JsonCodec<E>::kNames);
    return index ? static_cast<E>(*index) : kDefault;
  }
};

template <auto kDefault, class M>
constexpr auto lenient_field(std::string_view name, M CaptionStyle::*member) {
  return defaulted_field<LenientChoiceCodec<M, kDefault>>(name, member, kDefault);
}

template <class = void>
constexpr auto json_record(RecordTag<CaptionStyle>) {
  return record<CaptionStyle>(
      "CaptionStyle", lenient_field<CaptionPreset::Classic>("preset", &CaptionStyle::preset),
      lenient_field<CaptionSize::M>("size", &CaptionStyle::size),
      lenient_field<CaptionCase::AsSpoken>("case", &CaptionStyle::text_case),
      lenient_field<BoxFill::Black>("boxFill", &CaptionStyle::box_fill),
      lenient_field<Highlight::Yellow>("highlight", &CaptionStyle::highlight));
}

// The style preview frames draw captions with, shared with the preview
// renderer, which reads it from its own thread.
class CaptionStyleCell {
 public:
  CaptionStyle get() const {
    std::scoped_lock lock(mutex_);
    return style_;
  }
  void set(const CaptionStyle& style) {
    std::scoped_lock lock(mutex_);
    style_ = style;
  }

 private:
  mutable std::mutex mutex_;
  CaptionStyle style_;
};

void serialize_caption_style(const CaptionStyle& style, std::string& out);
[[nodiscard]] std::expected<CaptionStyle, JsonError> caption_style_from_json_text(
    std::string_view text);

}  // namespace vc
