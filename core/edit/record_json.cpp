/*
 * Defines the reading and writing members of the out-of-line codec and instantiates them for a
 * fixed set of records. Each member forwards to RecordCodec directly; going through JsonCodec
 * would call itself, as that derives from this codec for these types.
 */
#include "core/edit/record_json.h"

namespace vc {

// Each member is the record codec's own, instantiated here once.
template <class T>
using InlineRecordCodec = RecordCodec<T, &record_desc<T>>;

template <class T>
std::expected<T, JsonError> OutOfLineRecordCodec<T>::read(TextReader& reader) {
  return InlineRecordCodec<T>::read(reader);
}

template <class T>
std::expected<T, JsonError> OutOfLineRecordCodec<T>::read(const Content& node) {
  return InlineRecordCodec<T>::read(node);
}

template <class T>
std::expected<T, JsonError> OutOfLineRecordCodec<T>::read(const Value& node) {
  return InlineRecordCodec<T>::read(node);
}

template <class T>
void OutOfLineRecordCodec<T>::write(JsonWriter& writer, const T& value) {
  InlineRecordCodec<T>::write(writer, value);
}

template <class T>
Value OutOfLineRecordCodec<T>::to_value(const T& value) {
  return InlineRecordCodec<T>::to_value(value);
}

// The member definitions are visible only here, so a type whose JsonCodec derives from
// OutOfLineRecordCodec needs a line in this list, or units using it fail to link.
template struct OutOfLineRecordCodec<RangePoint>;
template struct OutOfLineRecordCodec<ZoomAnchor>;
template struct OutOfLineRecordCodec<ClipZoom>;
template struct OutOfLineRecordCodec<TransitionSpec>;
template struct OutOfLineRecordCodec<ConnectedFrame>;
template struct OutOfLineRecordCodec<Rgba>;
template struct OutOfLineRecordCodec<TextStyle>;
template struct OutOfLineRecordCodec<ConnectedClip>;

}  // namespace vc
