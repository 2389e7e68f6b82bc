// Records: describe a struct once, and it is read from JSON text, buffered
// content and value trees, in object and array form, and written as text and
// as a value tree, with the failure texts of the dialect.
//
//   template <class = void>
//   constexpr auto json_record(RecordTag<ClipZoom>) {
//     return record<ClipZoom>("ClipZoom", field("percent", &ClipZoom::percent),
//                                         field("anchor", &ClipZoom::anchor));
//   }
//
// Declare the function in the record's namespace (it is found by argument-
// dependent lookup); JsonCodec<ClipZoom> then exists. Fields are listed in
// declaration order, which is the writing order and the array order. The
// function is a template so that its fields are instantiated only in the units
// that read or write the record, not in every unit that includes its header.
//
// - field(name, &T::m): required; a std::optional member is optional instead
//   (a missing member or null is absent; absence written as null, or left out
//   with Absent::Omit); Absent::OmitDefault leaves a scalar member out while
//   it is false or zero.
// - defaulted_field(name, &T::m, value): takes the value when the member is
//   missing or the array does not reach it; null is read by the field's kind.
//   With Absent::Omit, an empty member (a list or a map) is left out when
//   written as an object.
// - field<Codec>(...) reads and writes the member with another codec.
// - spread_field<Codec>(&T::m, "a", "b"): one member written as several JSON
//   members, by Codec::write_members(writer, keys, value) (a Rational as
//   "output_num" and "output_den"). Such a record is written only.
//
// Reading an object: unknown keys are skipped, a repeated known key is refused
// at once ("duplicate field `num`"), and when the object ends the first missing
// required field in declaration order is refused ("missing field `den`").
// Reading an array: elements are the fields in order; a short array is refused
// with "invalid length <n>, expected struct <Name> with <m> elements", an extra
// element with "trailing characters" in text and "invalid length <n>, expected
// <m> elements in sequence" in buffered content.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/json/codec.h"

namespace vc {

template <class T>
struct RecordTag {};

template <class T>
concept JsonRecord = requires {
  json_record(RecordTag<T>{});
};

// How a record writes a member that holds nothing: an absent optional as null
// or left out (Omit); a flag, number or enumeration left out while it is false
// or zero (OmitDefault).
enum class Absent : uint8_t { Null, Omit, OmitDefault };

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

struct DefaultCodec {};

template <class Owner, class M, class Codec>
struct Field {
  using Member = M;
  using FieldCodec = Codec;
  static constexpr bool kOptional = kIsOptional<M>;

  std::string_view name;
  M Owner::*member;
  Absent absent = Absent::Null;
  std::optional<M> fallback;  // the declared default, if the field has one
};

template <class Codec = DefaultCodec, class Owner, class M>
constexpr auto field(std::string_view name, M Owner::*member, Absent absent = Absent::Null) {
  using C = std::conditional_t<std::is_same_v<Codec, DefaultCodec>, JsonCodec<M>, Codec>;
  return Field<Owner, M, C>{name, member, absent, std::nullopt};
}

template <class Codec = DefaultCodec, class Owner, class M>
constexpr auto defaulted_field(std::string_view name, M Owner::*member,
                               std::type_identity_t<M> fallback, Absent absent = Absent::Null) {
  using C = std::conditional_t<std::is_same_v<Codec, DefaultCodec>, JsonCodec<M>, Codec>;
  return Field<Owner, M, C>{name, member, absent, std::move(fallback)};
}

template <class Owner, class M, class Codec, size_t N>
struct SpreadField {
  using Member = M;
  using FieldCodec = Codec;
  static constexpr bool kOptional = false;

  M Owner::*member;
  std::array<std::string_view, N> keys;
};

template <class Codec, class Owner, class M, class... Keys>
constexpr auto spread_field(M Owner::*member, Keys... keys) {
  return SpreadField<Owner, M, Codec, sizeof...(Keys)>{member, {std::string_view(keys)...}};
}

template <class F>
inline constexpr bool kIsSpread = false;
template <class Owner, class M, class Codec, size_t N>
inline constexpr bool kIsSpread<SpreadField<Owner, M, Codec, N>> = true;

template <class T, class... Fields>
struct RecordDesc {
  static constexpr size_t kCount = sizeof...(Fields);
  static_assert(kCount <= 64, "a record has at most 64 fields");
  std::string_view name;
  std::tuple<Fields...> fields;
};

template <class T, class... Fields>
constexpr RecordDesc<T, Fields...> record(std::string_view name, Fields... fields) {
  return {name, {std::move(fields)...}};
}

// The description of T, built once.
template <JsonRecord T>
const auto& record_desc() {
  static const auto desc = json_record(RecordTag<T>{});
  return desc;
}

// How failure texts name the record: "struct Rational", or for the fields of a
// tagged choice's variant "struct variant ConnectedContent::Text".
struct RecordWhat {
  std::string_view type;
  std::string_view variant;  // empty for a plain record

  std::string text() const;
  // "... with 2 elements" ("with 1 element")
  std::string with_elements(size_t count) const;
};

inline constexpr size_t kNoMember = static_cast<size_t>(-1);

namespace record_detail {

template <class Desc, class Fn>
void for_each_field(const Desc& desc, Fn&& fn) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    (fn(std::integral_constant<size_t, I>{}, std::get<I>(desc.fields)), ...);
  }
  (std::make_index_sequence<Desc::kCount>{});
}

// Calls fn with the field at a position known only at run time.
template <class Desc, class Fn>
void with_field(const Desc& desc, size_t index, Fn&& fn) {
  for_each_field(desc, [&](auto i, const auto& f) {
    if (i == index) fn(f);
  });
}

template <class Desc>
size_t field_index(const Desc& desc, std::string_view key) {
  size_t found = kNoMember;
  for_each_field(desc, [&](auto i, const auto& f) {
    if (found == kNoMember && f.name == key) found = i;
  });
  return found;
}

template <class Desc>
std::string_view field_name(const Desc& desc, size_t index) {
  std::string_view name;
  with_field(desc, index, [&](const auto& f) { name = f.name; });
  return name;
}

template <class F, class T, class Source>
[[nodiscard]] std::expected<void, JsonError> read_field(const F& f, T& out, Source& source) {
  auto value = F::FieldCodec::read(source);
  if (!value) return std::unexpected(std::move(value.error()));
  out.*f.member = std::move(*value);
  return {};
}

// After an object: defaults for fields not given, then the first required one
// missing in declaration order.
template <class Desc, class T>
[[nodiscard]] std::expected<void, JsonError> complete_fields(const Desc& desc, uint64_t seen,
                                                             T& out) {
  std::optional<JsonError> error;
  for_each_field(desc, [&](auto i, const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    if (error || ((seen >> i) & 1) != 0) return;
    if (f.fallback) {
      out.*f.member = *f.fallback;
    } else if constexpr (F::kOptional) {
      out.*f.member = std::nullopt;
    } else {
      error = missing_field(f.name);
    }
  });
  if (error) return std::unexpected(std::move(*error));
  return {};
}

// The array ended before field i: its default, or the length failure.
template <class Desc, class F, class T>
std::optional<JsonError> missing_element(size_t i, const F& f, T& out, const RecordWhat& what) {
  if (f.fallback) {
    out.*f.member = *f.fallback;
    return std::nullopt;
  }
  return invalid_length(i, what.with_elements(Desc::kCount));
}

template <class T, class Desc>
[[nodiscard]] std::expected<void, JsonError> read_members(TextReader& reader, const Desc& desc,
                                                          T& out) {
  uint64_t seen = 0;
  bool first = true;
  while (true) {
    auto more = reader.next_key(first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto key = reader.read_string();
    if (!key) return std::unexpected(std::move(key.error()));
    const size_t index = field_index(desc, *key);
    if (index != kNoMember && ((seen >> index) & 1) != 0) {
      return std::unexpected(duplicate_field(field_name(desc, index)));
    }
    if (auto colon = reader.colon(); !colon) return colon;
    if (index == kNoMember) {
      if (auto skipped = reader.skip_value(); !skipped) return skipped;
      continue;
    }
    std::expected<void, JsonError> read;
    with_field(desc, index, [&](const auto& f) { read = read_field(f, out, reader); });
    if (!read) return read;
    seen |= uint64_t{1} << index;
  }
  return complete_fields(desc, seen, out);
}

template <class T, class Desc>
[[nodiscard]] std::expected<void, JsonError> read_elements(TextReader& reader, const Desc& desc,
                                                           const RecordWhat& what, T& out) {
  std::optional<JsonError> error;
  bool first = true;
  bool ended = false;
  for_each_field(desc, [&](auto i, const auto& f) {
    if (error) return;
    if (!ended) {
      auto more = reader.next_element(first);
      if (!more) {
        error = std::move(more.error());
        return;
      }
      if (*more) {
        if (auto read = read_field(f, out, reader); !read) error = std::move(read.error());
        return;
      }
      ended = true;
    }
    error = missing_element<Desc>(i, f, out, what);
  });
  if (error) return std::unexpected(std::move(*error));
  return {};
}

template <class T, class Desc, class Member>
[[nodiscard]] std::expected<T, JsonError> read_members(std::span<const Member> members, size_t skip,
                                                       const Desc& desc) {
  T out{};
  uint64_t seen = 0;
  for (size_t m = 0; m < members.size(); ++m) {
    if (m == skip) continue;
    const size_t index = field_index(desc, members[m].key);
    if (index == kNoMember) continue;
    if (((seen >> index) & 1) != 0) return std::unexpected(duplicate_field(members[m].key));
    std::expected<void, JsonError> read;
    with_field(desc, index, [&](const auto& f) { read = read_field(f, out, members[m].value); });
    if (!read) return std::unexpected(std::move(read.error()));
    seen |= uint64_t{1} << index;
  }
  if (auto complete = complete_fields(desc, seen, out); !complete) {
    return std::unexpected(std::move(complete.error()));
  }
  return out;
}

template <class T, class Desc, class Node>
[[nodiscard]] std::expected<T, JsonError> read_elements(std::span<const Node> elements,
                                                        const Desc& desc, const RecordWhat& what) {
  T out{};
  std::optional<JsonError> error;
  for_each_field(desc, [&](auto i, const auto& f) {
    if (error) return;
    if (i < elements.size()) {
      if (auto read = read_field(f, out, elements[i]); !read) error = std::move(read.error());
    } else {
      error = missing_element<Desc>(i, f, out, what);
    }
  });
  if (error) return std::unexpected(std::move(*error));
  if (elements.size() > Desc::kCount) {
    return std::unexpected(invalid_length(elements.size(), elements_in_sequence(Desc::kCount)));
  }
  return out;
}

}  // namespace record_detail

// A record from the reader's position, in object or array form.
template <class T, class Desc>
[[nodiscard]] std::expected<T, JsonError> read_record_text(TextReader& reader, const Desc& desc,
                                                           const RecordWhat& what) {
  const int c = reader.peek();
  if (c != '{' && c != '[') return std::unexpected(reader.invalid_type(what.text()));
  auto nesting = reader.enter();
  if (!nesting) return std::unexpected(nesting.error());
  T out{};
  auto body = c == '{' ? record_detail::read_members(reader, desc, out)
                       : record_detail::read_elements(reader, desc, what, out);
  auto end = c == '{' ? reader.end_object() : reader.end_array();
  if (!body) return reader.placed(std::move(body.error()));
  if (!end) return std::unexpected(std::move(end.error()));
  return out;
}

// A record from object members (skipping the one at `skip`, as a tag split
// leaves them) or from array elements.
template <class T, class Desc, class Member>
[[nodiscard]] std::expected<T, JsonError> read_record_members(std::span<const Member> members,
                                                              size_t skip, const Desc& desc) {
  return record_detail::read_members<T>(members, skip, desc);
}
template <class T, class Desc, class Node>
[[nodiscard]] std::expected<T, JsonError> read_record_elements(std::span<const Node> elements,
                                                               const Desc& desc,
                                                               const RecordWhat& what) {
  return record_detail::read_elements<T>(elements, desc, what);
}

template <class T, class Desc, ObjectOrder O>
[[nodiscard]] std::expected<T, JsonError> read_record_node(const BasicNode<O>& node,
                                                           const Desc& desc,
                                                           const RecordWhat& what) {
  if (node.is_object()) {
    return read_record_members<T>(std::span(node.members()), kNoMember, desc);
  }
  if (node.is_array()) return read_record_elements<T>(std::span(node.elements()), desc, what);
  return std::unexpected(invalid_type(found_of(node), what.text()));
}

namespace record_detail {

// A member that the field's form leaves out: an absent optional one, an empty list or
// map with Absent::Omit, or a default scalar with Absent::OmitDefault.
template <class F>
bool left_out(const F& f, const typename F::Member& member) {
  using M = typename F::Member;
  if constexpr (std::is_scalar_v<M>) {
    if (f.absent == Absent::OmitDefault) return member == M{};
  }
  if constexpr (F::kOptional) {
    return !member && f.absent == Absent::Omit;
  } else if constexpr (requires { member.empty(); }) {
    return f.absent == Absent::Omit && member.empty();
  } else {
    return false;
  }
}

}  // namespace record_detail

// The members of a record, into an open object.
template <class Desc, class T>
void write_record_fields(JsonWriter& writer, const Desc& desc, const T& value) {
  record_detail::for_each_field(desc, [&](auto, const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    const auto& member = value.*f.member;
    if constexpr (kIsSpread<F>) {
      F::FieldCodec::write_members(writer, f.keys, member);
    } else {
      if (record_detail::left_out(f, member)) return;
      writer.key(f.name);
      F::FieldCodec::write(writer, member);
    }
  });
}

// The members of a record, into a value-tree object.
template <class Desc, class T>
void add_record_fields(Value& object, const Desc& desc, const T& value) {
  record_detail::for_each_field(desc, [&](auto, const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    const auto& member = value.*f.member;
    if (record_detail::left_out(f, member)) return;
    object.set(std::string(f.name), F::FieldCodec::to_value(member));
  });
}

// The codec of the record that Desc() describes. A type whose JSON form is not
// its json_record (a stored document's form beside a command's) takes one.
template <class T, auto Desc>
struct RecordCodec {
  static RecordWhat what() { return {Desc().name, {}}; }

  [[nodiscard]] static std::expected<T, JsonError> read(TextReader& reader) {
    return read_record_text<T>(reader, Desc(), what());
  }
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<T, JsonError> read(const BasicNode<O>& node) {
    return read_record_node<T>(node, Desc(), what());
  }
  static void write(JsonWriter& writer, const T& value) {
    writer.begin_object();
    write_record_fields(writer, Desc(), value);
    writer.end_object();
  }
  static Value to_value(const T& value) {
    Value object = Value::object();
    add_record_fields(object, Desc(), value);
    return object;
  }
};

template <JsonRecord T>
struct JsonCodec<T> : RecordCodec<T, &record_desc<T>> {};

}  // namespace vc
