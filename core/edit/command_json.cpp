#include "core/edit/command_json.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/base/overloaded.h"

namespace vc {

namespace {

// The list comes after the six families.
constexpr size_t kFamilyCount = std::variant_size_v<CommandVariant> - 1;
static_assert(std::is_same_v<std::variant_alternative_t<kFamilyCount, CommandVariant>, Compound>);

// The tag as a family's tag split meets it first, when it is a string: the
// first "kind" member of an object (the value tree holds each key once), or
// the first element of an array.
template <ObjectOrder O>
std::optional<std::string_view> string_tag(const BasicNode<O>& node) {
  const BasicNode<O>* tag = nullptr;
  if (node.is_object()) {
    for (const auto& member : node.members()) {
      if (member.key == "kind") {
        tag = &member.value;
        break;
      }
    }
  } else if (node.is_array() && !node.elements().empty()) {
    tag = &node.elements().front();
  }
  if (tag == nullptr || tag->kind() != NodeKind::String) return std::nullopt;
  return tag->as_string();
}

bool names_variant(const FamilyNames& names, std::string_view wire) {
  for (const VariantNames& variant : names.variants) {
    if (variant.wire == wire) return true;
  }
  return false;
}

constexpr bool wire_names_unique() {
  const std::array<std::span<const VariantNames>, kFamilyCount> families{
      kStructuralNames, kCorrectionNames, kAnnotationNames,
      kTransitionNames, kFramingNames,    kConnectedNames};
  for (size_t f = 0; f < families.size(); ++f) {
    for (size_t g = f + 1; g < families.size(); ++g) {
      for (const VariantNames& a : families[f]) {
        for (const VariantNames& b : families[g]) {
          if (a.wire == b.wire) return false;
        }
      }
    }
  }
  return true;
}
static_assert(wire_names_unique(), "a wire name names one variant of one family");

// A family refuses a string tag that is none of its wire names, and no name
// belongs to two families; so a family that does not own the name is passed
// over unasked, which spares building its refusal.
template <size_t I, ObjectOrder O>
bool read_family(const BasicNode<O>& node, std::optional<std::string_view> tag, Command& out) {
  using Family = std::variant_alternative_t<I, CommandVariant>;
  if (tag && !names_variant(family_names<Family>(), *tag)) return false;
  auto family = JsonCodec<Family>::read(node);
  if (!family) return false;  // the reason is dropped: the next alternative may read it
  out.value.emplace<I>(std::move(*family));
  return true;
}

template <ObjectOrder O, size_t... I>
bool read_any_family(const BasicNode<O>& node, Command& out, std::index_sequence<I...>) {
  const std::optional<std::string_view> tag = string_tag(node);
  return (read_family<I>(node, tag, out) || ...);
}

// Nesting is bounded by the text reader's depth limit, so the recursion is too.
template <ObjectOrder O>
bool read_compound(const BasicNode<O>& node, Command& out) {
  if (!node.is_array()) return false;
  Compound list;
  list.commands.reserve(node.elements().size());
  for (const auto& element : node.elements()) {
    auto command = JsonCodec<Command>::read(element);
    if (!command) return false;
    list.commands.push_back(std::move(*command));
  }
  out.value = std::move(list);
  return true;
}

// The six families in order, then the Compound list, on either road.
template <ObjectOrder O>
[[nodiscard]] std::expected<Command, JsonError> read_untagged(const BasicNode<O>& node) {
  Command command;
  if (read_any_family(node, command, std::make_index_sequence<kFamilyCount>{}) ||
      read_compound(node, command)) {
    return command;
  }
  return std::unexpected(json_error(std::string(kCommandMismatch)));
}

}  // namespace

#define VC_FAMILY_READER(Family) \
  template std::expected<Family, JsonError> read_content<Family>(const Content&);
VC_COMMAND_FAMILIES(VC_FAMILY_READER)
#undef VC_FAMILY_READER

// ---- Command ------------------------------------------------------------------

std::expected<Command, JsonError> JsonCodec<Command>::read(TextReader& reader) {
  auto content = read_content_node(reader);
  if (!content) return std::unexpected(std::move(content.error()));
  return read(*content);
}

std::expected<Command, JsonError> JsonCodec<Command>::read(const Content& node) {
  return read_untagged(node);
}

std::expected<Command, JsonError> JsonCodec<Command>::read(const Value& node) {
  return read_untagged(node);
}

void JsonCodec<Command>::write(JsonWriter& writer, const Command& command) {
  std::visit(Overloaded{
                 [&](const Compound& list) {
                   writer.begin_array();
                   for (const Command& sub : list.commands) write(writer, sub);
                   writer.end_array();
                 },
                 [&](const auto& family) { write_json(writer, family); },
             },
             command.value);
}

Value JsonCodec<Command>::to_value(const Command& command) {
  return std::visit(Overloaded{
                        [](const Compound& list) {
                          Value::Array elements;
                          elements.reserve(list.commands.size());
                          for (const Command& sub : list.commands) {
                            elements.push_back(to_value(sub));
                          }
                          return Value(std::move(elements));
                        },
                        [](const auto& family) { return vc::to_value(family); },
                    },
                    command.value);
}

std::string write_command_json(const Command& command) {
  return to_json_text(command);
}

std::expected<Command, JsonError> parse_command_json(std::string_view text) {
  return read_json_text<Command>(text);
}

std::expected<Command, JsonError> deserialize_command(const Content& content) {
  return read_content<Command>(content);
}

std::expected<Command, JsonError> deserialize_command(const Value& tree) {
  return read_value<Command>(tree);
}

Value command_to_value(const Command& command) {
  return vc::to_value(command);
}

std::string undo_entry_kind(const Value& tree) {
  if (tree.is_array()) return "Compound";
  if (tree.is_object()) {
    const Value* kind = tree.find("kind");
    if (kind != nullptr && kind->kind() == NodeKind::String) return std::string(kind->as_string());
  }
  return "Unknown";
}

Command flatten_command(Command command) {
  if (auto* list = std::get_if<Compound>(&command.value)) {
    return Compound{flatten_commands(std::move(list->commands))};
  }
  return command;
}

}  // namespace vc
