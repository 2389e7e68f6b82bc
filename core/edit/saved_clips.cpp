#include "core/edit/saved_clips.h"

#include <cstddef>

namespace vc {

namespace {

// Each clip is its numbers as zigzag varints (seven bits a byte, low first),
// with one byte of flags saying which optional parts follow:
//   id, source, source_in, source_out, flags,
//   [video spec], [audio spec], [zoom percent, anchor x, anchor y]
// where a spec is its kind and its duration, and a rational is num then den.
// Every part of a clip is packed below; a new part must be packed too, or an
// undo would silently drop it.
static_assert(sizeof(ClipRecord) == 176, "pack the new ClipRecord part in SavedClips");

enum SavedClipFlag : uint8_t {
  kSavedEnabled = 1 << 0,
  kSavedStruck = 1 << 1,
  kSavedThroughEdit = 1 << 2,
  kSavedTail = 1 << 3,
  kSavedTailVideo = 1 << 4,
  kSavedTailAudio = 1 << 5,
  kSavedZoom = 1 << 6,
};

// Counts the bytes a clip packs into, so that the block is made once at its
// size; then writes them.
struct PackedSize {
  std::size_t bytes = 0;
  void put(uint8_t) { ++bytes; }
};

struct PackedWriter {
  uint8_t* at;
  void put(uint8_t byte) { *at++ = byte; }
};

template <class Sink>
void put_unsigned(Sink& sink, uint64_t value) {
  while (value >= 0x80) {
    sink.put(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  sink.put(static_cast<uint8_t>(value));
}

template <class Sink>
void put_signed(Sink& sink, int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  put_unsigned(sink, (bits << 1) ^ (value < 0 ? ~uint64_t{0} : 0));
}

template <class Sink>
void put_rational(Sink& sink, const Rational& r) {
  put_signed(sink, r.num);
  put_signed(sink, r.den);
}

template <class Sink>
void put_spec(Sink& sink, const TransitionSpec& spec) {
  put_unsigned(sink, static_cast<uint64_t>(spec.kind));
  put_rational(sink, spec.duration);
}

uint8_t saved_clip_flags(const ClipRecord& clip) {
  unsigned flags = 0;
  if (clip.enabled) flags |= kSavedEnabled;
  if (clip.struck) flags |= kSavedStruck;
  if (clip.through_edit) flags |= kSavedThroughEdit;
  if (clip.tail_transition) {
    flags |= kSavedTail;
    if (clip.tail_transition->video) flags |= kSavedTailVideo;
    if (clip.tail_transition->audio) flags |= kSavedTailAudio;
  }
  if (clip.zoom) flags |= kSavedZoom;
  return static_cast<uint8_t>(flags);
}

template <class Sink>
void put_clip(Sink& sink, const ClipRecord& clip) {
  put_signed(sink, clip.id.value);
  put_signed(sink, clip.source.value);
  put_rational(sink, clip.source_in);
  put_rational(sink, clip.source_out);
  sink.put(saved_clip_flags(clip));
  if (clip.tail_transition) {
    if (clip.tail_transition->video) put_spec(sink, *clip.tail_transition->video);
    if (clip.tail_transition->audio) put_spec(sink, *clip.tail_transition->audio);
  }
  if (clip.zoom) {
    sink.put(clip.zoom->percent);
    put_rational(sink, clip.zoom->anchor.x);
    put_rational(sink, clip.zoom->anchor.y);
  }
}

// Reads back what put_clip wrote; the bytes are only ever this module's own.
struct PackedReader {
  const uint8_t* at;

  uint8_t byte() { return *at++; }

  uint64_t unsigned_value() {
    uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
      const uint8_t b = byte();
      value |= uint64_t{b & 0x7Fu} << shift;
      if (b < 0x80) return value;
    }
  }

  int64_t signed_value() {
    const uint64_t bits = unsigned_value();
    return static_cast<int64_t>((bits >> 1) ^ (0 - (bits & 1)));
  }

  Rational rational() {
    const int64_t num = signed_value();
    return Rational{num, signed_value()};
  }

  TransitionSpec spec() {
    const auto kind = static_cast<TransitionKind>(unsigned_value());
    return TransitionSpec{kind, rational()};
  }

  ClipRecord clip() {
    ClipRecord clip;
    clip.id = signed_value();
    clip.source = signed_value();
    clip.source_in = rational();
    clip.source_out = rational();
    const uint8_t flags = byte();
    clip.enabled = (flags & kSavedEnabled) != 0;
    clip.struck = (flags & kSavedStruck) != 0;
    clip.through_edit = (flags & kSavedThroughEdit) != 0;
    if ((flags & kSavedTail) != 0) {
      Transition& tail = clip.tail_transition.emplace();
      if ((flags & kSavedTailVideo) != 0) tail.video = spec();
      if ((flags & kSavedTailAudio) != 0) tail.audio = spec();
    }
    if ((flags & kSavedZoom) != 0) {
      ClipZoom& zoom = clip.zoom.emplace();
      zoom.percent = byte();
      zoom.anchor.x = rational();
      zoom.anchor.y = rational();
    }
    return clip;
  }
};

}  // namespace

SavedClips::SavedClips(std::span<const ClipRecord> clips) {
  PackedSize size;
  for (const ClipRecord& clip : clips) put_clip(size, clip);
  bytes_.resize(size.bytes);
  PackedWriter writer{bytes_.data()};
  for (const ClipRecord& clip : clips) put_clip(writer, clip);
}

void SavedClips::append_to(std::vector<ClipRecord>& clips) const {
  PackedReader reader{bytes_.data()};
  const uint8_t* const end = bytes_.data() + bytes_.size();
  while (reader.at != end) clips.push_back(reader.clip());
}

std::vector<ClipRecord> SavedClips::unpacked() const {
  std::vector<ClipRecord> clips;
  append_to(clips);
  return clips;
}

}  // namespace vc
