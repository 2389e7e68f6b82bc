/*
 * Tries encoders and hardware decode devices by really opening them, and reports the first kind in
 * each preference list that works. The trial functions look up an encoder, fill in a small context
 * and open it. probe_hw_kind turns a kind and a role into such a trial or into a device creation,
 * and probe_hardware_codecs runs its attempts down the two lists. Contexts and devices are freed
 * before the functions return, and failures travel back as text.
 */
#include "core/media/hw_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <fmt/format.h>

#include <span>

#include "core/media/ffmpeg.h"

namespace vc {

namespace {

struct BufferUnref {
  void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};

constexpr HwKind kDecodeProbeOrder[] = {HwKind::NvdecCuvid, HwKind::IntelQsv, HwKind::Vulkan,
                                        HwKind::D3d11va};
constexpr HwKind kEncoderProbeOrder[] = {HwKind::Nvenc, HwKind::Amf, HwKind::IntelQsv};

// The context of the named encoder of that media type, or the failure text.
[[nodiscard]] std::expected<std::pair<const AVCodec*, CodecContextPtr>, std::string>
encoder_context(std::string_view name, AVMediaType type) {
  init_ffmpeg();
  // A string_view need not end in a null byte and the lookup takes a C string, hence the copy.
  const std::string name_text(name);
  const AVCodec* codec = avcodec_find_encoder_by_name(name_text.c_str());
  if (codec == nullptr)
    return std::unexpected(fmt::format("{} not in the linked FFmpeg build", name));
  // An encoder of the other media type leaves the context null without an allocation, so one check
  // below catches both failures. The codec type is then compared again to tell them apart: EINVAL
  // for the wrong type, ENOMEM for a failed allocation.
  CodecContextPtr context(codec->type == type ? avcodec_alloc_context3(codec) : nullptr);
  if (!context) {
    const int code = codec->type == type ? AVERROR(ENOMEM) : AVERROR(EINVAL);
    return std::unexpected(fmt::format("{} encoder context: {}", name, ffmpeg_error(code).text));
  }
  return std::pair{codec, std::move(context)};
}

[[nodiscard]] std::expected<void, std::string> open_encoder(std::string_view name,
                                                            const AVCodec& codec,
                                                            AVCodecContext& context) {
  const int opened =
      av_codec_is_encoder(&codec) ? avcodec_open2(&context, &codec, nullptr) : AVERROR(EINVAL);
  if (opened < 0)
    return std::unexpected(fmt::format("{} failed to open: {}", name, ffmpeg_error(opened).text));
  return {};
}

// Kinds after the first success are not tried and get no entry in attempts. The entry is stored
// before the sink is called, because the sink is handed the failure text inside it. None is
// returned when no kind worked.
std::optional<HwKind> first_success(std::span<const HwKind> order, HwRole role,
                                    std::vector<HwAttempt>& attempts,
                                    const HwAttemptSink& on_attempt, const HwAttemptFn& attempt) {
  for (HwKind kind : order) {
    std::expected<void, std::string> outcome = attempt(kind, role);
    attempts.push_back(HwAttempt{kind, outcome ? std::nullopt : std::optional(outcome.error())});
    if (on_attempt) on_attempt(kind, role, attempts.back().failure);
    if (outcome) return kind;
  }
  return std::nullopt;
}

// Row i of the table must hold the kind whose value is i, because hw_kind_facts indexes by the
// value without searching. Reordering the enum or the table alone stops the build here; a new kind
// needs its row at the matching place.
constexpr bool kinds_in_order() {
  for (size_t i = 0; i < std::size(kHwKinds); ++i) {
    if (static_cast<size_t>(kHwKinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(kinds_in_order(), "kHwKinds is indexed by HwKind");

}  // namespace

const HwKindFacts& hw_kind_facts(HwKind kind) {
  return kHwKinds[static_cast<size_t>(kind)];
}

std::expected<void, std::string> try_open_video_encoder(std::string_view name, int width,
                                                        int height,
                                                        std::optional<int64_t> bit_rate) {
  auto found = encoder_context(name, AVMEDIA_TYPE_VIDEO);
  if (!found) return std::unexpected(std::move(found.error()));
  auto& [codec, context] = *found;
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_NV12;
  // The encoder needs a time base to open, though no frame is ever sent in a trial.
  context->time_base = AVRational{1, 30};
  if (bit_rate) context->bit_rate = *bit_rate;
  return open_encoder(name, *codec, *context);
}

std::expected<void, std::string> try_open_audio_encoder(std::string_view name, uint32_t sample_rate,
                                                        uint16_t channels, int64_t bit_rate) {
  auto found = encoder_context(name, AVMEDIA_TYPE_AUDIO);
  if (!found) return std::unexpected(std::move(found.error()));
  auto& [codec, context] = *found;
  // The rate becomes the denominator of the time base below, so 0 is raised to 1: 48000 gives
  // 1/48000, while 0 would give 1/0.
  const int rate = static_cast<int>(sample_rate == 0 ? 1 : sample_rate);
  context->sample_rate = rate;
  av_channel_layout_default(&context->ch_layout, channels == 0 ? 1 : channels);
  context->time_base = AVRational{1, rate};
  context->bit_rate = bit_rate;
  // The format list may be null when the codec names none; planar float is then the fallback.
  context->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  return open_encoder(name, *codec, *context);
}

std::expected<void, std::string> probe_hw_kind(HwKind kind, HwRole role) {
  const HwKindFacts& facts = hw_kind_facts(kind);
  if (role == HwRole::Encode) {
    if (facts.h264_encoder.empty()) {
      return std::unexpected(fmt::format("{} has no H.264 encoder", facts.display_name));
    }
    return try_open_video_encoder(facts.h264_encoder, 128, 128);
  }
  if (!facts.decode_device) {
    return std::unexpected(fmt::format("{} not supported on Linux", facts.display_name));
  }
  init_ffmpeg();
  AVBufferRef* device = nullptr;
  const int created = av_hwdevice_ctx_create(&device, *facts.decode_device, nullptr, nullptr, 0);
  // Takes ownership before the result is checked, so that both returns below release the device.
  const std::unique_ptr<AVBufferRef, BufferUnref> released(device);
  if (created < 0)
    return std::unexpected(fmt::format("av_hwdevice_ctx_create returned {}", created));
  return {};
}

HwProbeReport probe_hardware_codecs(const HwAttemptSink& on_attempt, const HwAttemptFn& attempt) {
  HwProbeReport report;
  report.decode_kind =
      first_success(kDecodeProbeOrder, HwRole::Decode, report.decode_attempts, on_attempt, attempt);
  report.encoder_kind = first_success(kEncoderProbeOrder, HwRole::Encode, report.encoder_attempts,
                                      on_attempt, attempt);
  // NvdecCuvid with Nvenc is family 1 on both sides and gives false; Vulkan (4) with Nvenc (1)
  // gives true.
  if (report.decode_kind && report.encoder_kind) {
    report.different_families =
        hw_kind_facts(*report.decode_kind).family != hw_kind_facts(*report.encoder_kind).family;
  }
  return report;
}

}  // namespace vc
