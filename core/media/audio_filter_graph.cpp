/*
 * Builds a configured libavfilter graph with a float source, the caller's chain and a sink, and
 * turns its failures into text. The order of the build matters: the source and sink must exist
 * before the chain is parsed between them, and the graph is configured last, once everything is
 * linked. Each failing step returns at once, and the partly built graph goes with the local that
 * holds it.
 */
#include "core/media/audio_filter_graph.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <fmt/format.h>

#include "core/base/overloaded.h"

namespace vc {

namespace {

// A layout can own a heap-allocated channel map, so it is released by a destructor that covers
// every early return of the builder.
struct ChannelLayoutOwner {
  AVChannelLayout layout{};
  ~ChannelLayoutOwner() { av_channel_layout_uninit(&layout); }
};

// avfilter_inout_free frees the whole linked list and wants the address of a pointer; the by-value
// parameter supplies one.
struct InOutFreer {
  void operator()(AVFilterInOut* list) const { avfilter_inout_free(&list); }
};
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutFreer>;

// The graph's open end named label, at pad 0 of filter.
InOutPtr labelled_end(const char* label, AVFilterContext* filter) {
  InOutPtr end(avfilter_inout_alloc());
  if (!end) return end;
  // The name must come from FFmpeg's allocator, because avfilter_inout_free releases it together
  // with the entry.
  end->name = av_strdup(label);
  end->filter_ctx = filter;
  end->pad_idx = 0;
  end->next = nullptr;
  return end;
}

}  // namespace

std::string loudness_graph_error_text(const LoudnessGraphError& error) {
  // There is one handler per alternative and no catch-all, so a new kind of error in the variant
  // does not compile until it has a text here.
  return std::visit(Overloaded{
                        [](const MissingFilter& e) {
                          return fmt::format("libavfilter {} is unavailable in this FFmpeg build",
                                             e.name);
                        },
                        [](const GraphFailure& e) {
                          return "loudness filter graph error: " + ffmpeg_error(e.code).text;
                        },
                        [](const MissingMeasurement& e) {
                          return fmt::format("ebur128 produced no {} metadata", e.key);
                        },
                    },
                    error);
}

std::expected<AudioFilterGraph, LoudnessGraphError> build_audio_filter_graph(uint32_t sample_rate,
                                                                             uint16_t channels,
                                                                             std::string_view chain,
                                                                             bool keep_output) {
  init_ffmpeg();
  AudioFilterGraph built;
  // A rate of 0 would give the source the time base 1/0.
  built.sample_rate = sample_rate == 0 ? 1 : sample_rate;
  built.channels = channels == 0 ? 1 : channels;
  built.keep_output = keep_output;
  ChannelLayoutOwner input_layout;
  av_channel_layout_default(&input_layout.layout, built.channels);
  // The mask is the active member of the union only in native order. A channel count for which
  // FFmpeg has no default layout gets an unspecified order, and layout_mask stays empty.
  if (input_layout.layout.order == AV_CHANNEL_ORDER_NATIVE) {
    built.layout_mask = input_layout.layout.u.mask;
  }

  const AVFilter* abuffer = avfilter_get_by_name("abuffer");
  if (abuffer == nullptr) return std::unexpected(MissingFilter{"abuffer"});
  const AVFilter* abuffersink = avfilter_get_by_name("abuffersink");
  if (abuffersink == nullptr) return std::unexpected(MissingFilter{"abuffersink"});

  built.graph.reset(avfilter_graph_alloc());
  if (!built.graph) return std::unexpected(GraphFailure{AVERROR(ENOMEM)});
  char layout_text[64] = {};
  av_channel_layout_describe(&input_layout.layout, layout_text, sizeof layout_text);
  // With a time base of 1/rate one tick is one sample frame, so samples_fed can serve directly as
  // a timestamp. 48000 Hz and 2 channels give
  // "time_base=1/48000:sample_rate=48000:sample_fmt=flt:channel_layout=stereo".
  const std::string source_args =
      fmt::format("time_base=1/{0}:sample_rate={0}:sample_fmt=flt:channel_layout={1}",
                  built.sample_rate, layout_text);
  int status = avfilter_graph_create_filter(&built.source, abuffer, "in", source_args.c_str(),
                                            nullptr, built.graph.get());
  if (status < 0) return std::unexpected(GraphFailure{status});
  // The sink takes the input's layout: a chain ending in a filter that leaves
  // the layout open (loudnorm) cannot be configured otherwise.
  built.sink = avfilter_graph_alloc_filter(built.graph.get(), abuffersink, "out");
  if (built.sink == nullptr) return std::unexpected(GraphFailure{AVERROR(ENOMEM)});
  // Options have to be set between allocation and initialisation, so the sink is not made in one
  // call as the source is. ch_layouts belongs to the filter's private options, which are found
  // only with the search of children.
  status = av_opt_set(built.sink, "ch_layouts", layout_text, AV_OPT_SEARCH_CHILDREN);
  if (status >= 0) status = avfilter_init_str(built.sink, nullptr);
  if (status < 0) return std::unexpected(GraphFailure{status});

  // The description's open input "in" is fed by the source, its output "out"
  // feeds the sink.
  InOutPtr source_end = labelled_end("in", built.source);
  InOutPtr sink_end = labelled_end("out", built.sink);
  // Both ends stay in their owners until both are known to exist, so if one allocation fails the
  // other is still freed.
  if (!source_end || !sink_end) return std::unexpected(GraphFailure{AVERROR(ENOMEM)});
  // The names are seen from the existing graph, not from the chain: the source has an open output,
  // which feeds the chain's input, and the sink has an open input.
  AVFilterInOut* outputs = source_end.release();
  AVFilterInOut* inputs = sink_end.release();
  // The chain "anull" becomes "anull,aformat=sample_fmts=flt", so the sink receives interleaved
  // float whatever format the chain ends in.
  const std::string description = fmt::format("{},aformat=sample_fmts=flt", chain);
  status =
      avfilter_graph_parse_ptr(built.graph.get(), description.c_str(), &inputs, &outputs, nullptr);
  // The parser rewrites both lists and may leave unlinked ends in them, so they are freed before
  // the status is looked at, on success and failure alike.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (status < 0) return std::unexpected(GraphFailure{status});
  // This step checks the links and negotiates formats, so a chain that parsed well can still be
  // refused here.
  status = avfilter_graph_config(built.graph.get(), nullptr);
  if (status < 0) return std::unexpected(GraphFailure{status});
  return built;
}

}  // namespace vc
