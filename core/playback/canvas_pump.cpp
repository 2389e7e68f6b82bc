/*
 * Drives the video of a play from its audio clock. On each tick of the pacer, run_canvas_pump
 * reads the clock position, lets the dead band turn it into a frame time, and renders and emits
 * one frame if the sink is ready, until playback ends or a stop is requested. prime_standby_frame
 * renders a single frame without a play and can leave an open decoder in the PlaybackFrameState,
 * which a later run_canvas_pump takes over instead of opening its own. Timings gather in a log
 * window of about a second and in the metrics behind the final report.
 */
#include "core/playback/canvas_pump.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/base/env.h"
#include "core/media/media_probe.h"
#include "core/playback/playback_metrics.h"

namespace vc {
namespace {

double ms_between(MonoInstant from, MonoInstant to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double seconds_of(const Rational& t) {
  return rational_to_seconds(t.num, t.den);
}

std::string_view placement_name(CaptionPlacement placement) {
  switch (placement) {
    case CaptionPlacement::Top:
      return "Top";
    case CaptionPlacement::Middle:
      return "Middle";
    case CaptionPlacement::Bottom:
      return "Bottom";
  }
  return "Bottom";
}

// The NV12 path needs a 4:2:0 source and an even output size.
bool nv12_fits(const VideoDecoder& decoder) {
  const AVPixelFormat format = decoder.source_format;
  const bool planar_420 =
      format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_NV12;
  // 4:2:0 chroma has half the width and height of the picture, so an odd size would leave a column
  // or row without a whole chroma sample.
  return planar_420 && decoder.width % 2 == 0 && decoder.height % 2 == 0;
}

// x × 1,000,000 to the nearest integer, NaN as 0, saturating.
int64_t rounded_micros(double seconds) {
  const double micros = std::round(seconds * 1'000'000);
  // NaN has to be caught before the range checks: it compares false with both limits and would
  // reach the cast, which is undefined for it.
  if (std::isnan(micros)) return 0;
  // The literal is 2^63, the first double above the int64_t range, hence >= here; casting a value
  // outside the range would be undefined.
  if (micros >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (micros <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(micros);
}

struct SourceRate {
  bool known = false;
  double fps = 0;
};

// The decoder's rate, else the probe's.
SourceRate source_rate(const VideoDecoder& decoder, const std::filesystem::path& path) {
  if (decoder.frame_rate.num > 0 && decoder.frame_rate.den > 0) {
    // The helper serves as a plain division here: 30000/1001 gives about 29.97 frames a second,
    // not a time.
    return {true, rational_to_seconds(decoder.frame_rate.num, decoder.frame_rate.den)};
  }
  // The file is opened a second time only when the decoder reports no positive rate. A failed
  // probe is not an error for the play: the rate stays unknown and the pump falls back to its
  // default.
  const auto probe = open_media_input(path);
  if (probe && probe->fps_num && probe->fps_den && *probe->fps_num > 0 && *probe->fps_den > 0) {
    return {true, rational_to_seconds(*probe->fps_num, *probe->fps_den)};
  }
  return {};
}

PlaybackSourceInfo source_info(const FrameSeeker& seeker, const std::filesystem::path& path) {
  const VideoDecoder& decoder = seeker.primary.decoder;
  // The frame format comes from the open decoder, not from the switch, so the log shows Rgba8 when
  // NV12 was asked for but the source did not allow it.
  return {path.string(), decoder.width, decoder.height, source_pixel_format_name(decoder),
          decoder.conversion.nv12 ? "Nv12" : "Rgba8"};
}

// The pump's one-second window of the log.
struct PumpWindow {
  MonoInstant started{};
  uint64_t presented = 0;
  uint64_t late = 0;
  uint64_t held_back = 0;
  double render_sum_ms = 0;
  double render_max_ms = 0;
};

void print_window(const PumpWindow& window, MonoInstant now, const FramePacer& pacer) {
  // The pump prints a window once it has lasted a second, so the frame rate below never divides by
  // 0.
  const double seconds = std::chrono::duration<double>(now - window.started).count();
  const double average =
      window.presented == 0 ? 0 : window.render_sum_ms / static_cast<double>(window.presented);
  fmt::print(stderr,
             "[canvas_play] {:.1f} fps presented | decode avg {:.1f} ms max {:.1f} ms | {} late "
             "slots (budget {:.1f} ms) | {} held back\n",
             static_cast<double>(window.presented) / seconds, average, window.render_max_ms,
             window.late, std::chrono::duration<double, std::milli>(pacer.interval).count(),
             window.held_back);
}

// The dead band's memory between ticks.
struct DeadBand {
  // Both memories start empty, so the first frame follows the clock. last_presented is the output
  // time of the last emitted frame in seconds; previous_target is the last time asked for, and
  // moves even on ticks whose frame is held back.
  bool eligible = false;
  double frame_duration = 0;
  std::optional<double> last_presented;
  std::optional<double> previous_target;
};

Rational frame_time_at(DeadBand& band, const Rational& position) {
  if (!band.eligible) return position;
  const double target =
      next_present_time(band.last_presented.has_value(), band.last_presented.value_or(0),
                        band.previous_target.has_value(), band.previous_target.value_or(0),
                        seconds_of(position), band.frame_duration);
  // Remembered as the floor of the next tick, so that a hold does not step back behind a time
  // already asked for.
  band.previous_target = target;
  const int64_t micros = rounded_micros(target);
  // A target of 1.06 s becomes 1060000/1000000, reduced to 53/50. A negative target is not passed
  // on; the clock position stands in for it.
  return micros >= 0 ? rational_reduce(micros, 1'000'000) : position;
}

}  // namespace

std::optional<double> pump_fps_from_value(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  double fps = 0;
  const char* end = value->data() + value->size();
  const auto [stop, error] = std::from_chars(value->data(), end, fps);
  // from_chars skips no leading space and ignores the locale, and the end check refuses trailing
  // text such as "24 fps". Writing !(fps > 0) instead of fps <= 0 refuses NaN too. Infinity gets
  // through and is clamped in choose_pump_fps.
  if (error != std::errc{} || stop != end || !(fps > 0)) return std::nullopt;
  return fps;
}

std::optional<double> read_canvas_pump_fps() {
  return pump_fps_from_value(env_value(kCanvasPumpFpsVariable));
}

double choose_pump_fps(std::optional<double> override_fps, bool source_fps_known,
                       double source_fps) {
  // The override may exceed the cap of 60 that holds for source rates: 120 stays 120, while a 120
  // fps source is pumped at 60.
  if (override_fps) return std::clamp(*override_fps, kMinPumpFps, kMaxPumpFps);
  if (source_fps_known && std::isfinite(source_fps) && source_fps > 0) {
    return std::min(source_fps, 60.0);
  }
  return 30;
}

double rational_to_seconds(int64_t num, int64_t den) {
  return static_cast<double>(num) / static_cast<double>(den >= 2 ? den : 1);
}

double next_present_time(bool has_previous, double previous, bool has_floor, double floor,
                         double clock, double frame_duration) {
  const double d = frame_duration;
  if (!has_previous || !(d > 0)) return clock;
  // The lag counts source frames from the start of the next frame, so 0 means that the next frame
  // is due exactly now. With previous 1.000 and d 0.040, a clock of 1.035 gives -0.125 and the
  // result 1.060; a clock of 0.95 gives -2.25 and holds 1.000; a clock of 1.25 gives 5.25 and
  // returns the clock.
  const double lag = (clock - (previous + d)) / d;
  if (std::isnan(lag) || lag < -4 || lag >= 2) return clock;
  // Aiming at the middle of the next frame leaves half a frame on either side, so jitter in the
  // clock or rounding to microseconds does not select a neighbouring frame.
  if (lag >= -1) return previous + 1.5 * d;
  return has_floor ? std::fmax(previous, floor) : previous;
}

PacerTick wait_next_tick(FramePacer& pacer, const WaitClock& clock) {
  const MonoInstant now = sleep_until_deadline(pacer.spin_margin, pacer.next_tick, clock);
  PacerTick tick;
  // The due time has to be copied before next_tick moves on, as the caller measures its delay
  // against it.
  tick.scheduled = pacer.next_tick;
  tick.lateness = std::max(now - pacer.next_tick, MonoDuration::zero());
  pacer.next_tick += pacer.interval;
  // One interval further on is still in the past, so at least one whole tick was missed. With 40
  // ms ticks and a wake-up 100 ms late, the next tick is set 40 ms from now, and the missed ones
  // are not made up in a burst.
  if (pacer.next_tick <= now) {
    pacer.next_tick = now + pacer.interval;
    tick.reanchored = true;
  }
  // Multiplying the lateness avoids the truncation of dividing the interval. At 40 ms, a delay of
  // exactly 10 ms is still on time.
  tick.late = tick.lateness * 4 > pacer.interval;
  return tick;
}

bool read_playback_nv12_switch() {
  return env_switch(kPlaybackNv12Variable, kOnUnlessOff);
}

std::expected<FrameSeeker, MediaError> open_pump_seeker(const std::filesystem::path& path,
                                                        bool nv12) {
  VideoDecodeOptions options;
  options.nv12 = nv12;
  auto seeker = open_play_video_decoders(path, options);
  // The source format is known only after opening, so NV12 is tried first and checked afterwards.
  // A failed open is returned as it is, without a second try in RGBA.
  if (!nv12 || !seeker || nv12_fits(seeker->primary.decoder)) return seeker;
  { FrameSeeker closing = std::move(*seeker); }  // the NV12 decoders close first
  options.nv12 = false;
  return open_play_video_decoders(path, options);
}

bool frame_state_matches(const PlaybackFrameState& state, const PumpPlayJob& job) {
  if (!state.open) return false;
  const OpenFrameState& open = *state.open;
  const bool nv12 = open.seeker.primary.decoder.conversion.nv12;
  // A decoder opened for NV12 is refused when the job has an overlay plan, even for the same
  // source and plan, because the overlays are drawn on RGBA frames.
  return open.source_path == job.source_path && open.plan == job.plan &&
         !(nv12 && job.overlay_plan);
}

// Takes one of two ways. With an overlay plan it detects the caption slot and renders through
// render_scrub_frame, leaving the kept decoder alone. Without one it reuses the kept decoder, or
// reopens it if the source or plan changed, and renders as the pump does. The state is moved in
// and handed back, so a caller must store the returned one.
std::pair<PlaybackFrameState, std::optional<FrameMessage>> prime_standby_frame(
    PlaybackFrameState state, const StandbyStep& standby_step) {
  std::optional<StandbyPlan> plan = standby_step();
  if (!plan) return {std::move(state), std::nullopt};

  if (plan->overlay_plan) {
    const PreviewOverlayPlan& overlays = *plan->overlay_plan;
    if (!overlays.face_cache) return {std::move(state), std::nullopt};
    const CaptionStyle style =
        overlays.caption_style ? overlays.caption_style->get() : CaptionStyle{};
    // A slot that is already known needs no standby frame; detection runs only while the cache has
    // no placement for this plan and style.
    if (overlays.face_cache->placement(plan->plan, style)) return {std::move(state), std::nullopt};
    const MonoInstant began = MonoClock::now();
    const CaptionPlacement placement = overlays.face_cache->detect(plan->plan, style);
    fmt::print(stderr, "[canvas_play] caption slot {} settled in {:.0f} ms\n",
               placement_name(placement), ms_between(began, MonoClock::now()));
    auto frame = render_scrub_frame(plan->plan, plan->source_path, plan->position, plan->frame_seq,
                                    std::nullopt, ScrubControl{}, plan->overlay_plan);
    if (!frame) return {std::move(state), std::nullopt};
    return {std::move(state), std::move(frame->message)};
  }

  if (!state.open || state.open->source_path != plan->source_path ||
      state.open->plan != plan->plan) {
    // The old decoders are released before the new ones open, so two sets are never held at once.
    // If opening fails, the returned state is empty.
    state.open.reset();
    auto seeker = open_pump_seeker(plan->source_path, read_playback_nv12_switch());
    if (!seeker) return {PlaybackFrameState{}, std::nullopt};
    state.open.emplace(OpenFrameState{std::move(*seeker), {}, plan->source_path, plan->plan});
  }
  OpenFrameState& open = *state.open;
  const MonoInstant began = MonoClock::now();
  auto frame =
      render_pump_frame(open.seeker, open.overlays, open.plan, plan->position, plan->frame_seq);
  fmt::print(stderr, "[canvas_play] standby primed at {:.3f} s in {:.0f} ms\n",
             seconds_of(plan->position), ms_between(began, MonoClock::now()));
  // A failed render still returns the open decoder, so the next prime or play can use it.
  if (!frame) return {std::move(state), std::nullopt};
  return {std::move(state), std::move(frame->message)};
}

// Trusts the caller that a primed state belongs to this job: it is not compared with the job's
// source or plan here. The job is changed: its sink is emptied on both ways out.
std::optional<PlaybackReport> run_canvas_pump(PumpPlayJob& job, MonoInstant handed_off_at,
                                              PlaybackFrameState primed, const WaitClock& clock) {
  const double pump_started_ms = ms_between(job.requested_at, clock.now());
  const bool was_primed = primed.open.has_value();
  if (!primed.open) {
    // An overlay plan rules out NV12 whatever the switch says.
    const bool nv12 = !job.overlay_plan && read_playback_nv12_switch();
    auto seeker = open_pump_seeker(job.source_path, nv12);
    if (!seeker) {
      fmt::print(stderr, "[canvas_play] pump aborted: cannot open decoder for {}\n",
                 job.source_path.string());
      job.sink = {};
      job.overlay_plan.reset();
      return std::nullopt;
    }
    primed.open.emplace(OpenFrameState{std::move(*seeker), {}, job.source_path, job.plan});
  }
  OpenFrameState& frames = *primed.open;
  FrameSeeker& seeker = frames.seeker;
  const double decoder_ready_ms = ms_between(job.requested_at, clock.now());

  const SourceRate rate = source_rate(seeker.primary.decoder, job.source_path);
  const double pump_fps = choose_pump_fps(job.pump_fps_override, rate.known, rate.fps);
  const bool deadband_on = env_switch(kFrameDeadbandVariable, kOnUnlessOff);
  // Without a known rate there is no frame duration to work with, so the band is off and frames
  // follow the clock. A 25 fps source gives a duration of 0.04 s.
  DeadBand band{deadband_on && rate.known && rate.fps > 0, rate.known ? 1 / rate.fps : 0, {}, {}};
  install_overlay_plan(frames.overlays, job.overlay_plan);

  const double start_s = seconds_of(job.clock.start);
  PlaybackMetrics metrics = new_playback_metrics(start_s, pump_fps, rate.known, rate.fps);
  if (job.engine_ready_at) {
    set_playback_stage_ms(metrics, PlaybackStage::EngineReady,
                          ms_between(job.requested_at, *job.engine_ready_at));
  }
  set_playback_stage_ms(metrics, PlaybackStage::HandedOff,
                        ms_between(job.requested_at, handed_off_at));
  set_playback_stage_ms(metrics, PlaybackStage::PumpStarted, pump_started_ms);
  set_playback_stage_ms(metrics, PlaybackStage::DecoderReady, decoder_ready_ms);
  const PlaybackSourceInfo info = source_info(seeker, job.source_path);
  set_playback_source(metrics, info);
  fmt::print(stderr,
             "[canvas_play] pump started: {} {}x{} {} → {} frames @ {} fps source, pump "
             "{:.3f} fps, {}, {}\n",
             info.file, info.width, info.height, info.source_pixel, info.frames,
             rate.known ? fmt::format("{:.3f}", rate.fps) : "?", pump_fps,
             deadband_on ? "dead band" : "frame at clock", was_primed ? "primed" : "cold");

  // The first tick is due at once, so the first frame does not wait an interval. At 25 fps the
  // interval is 40 ms.
  FramePacer pacer{
      MonoDuration::zero(),
      std::chrono::duration_cast<MonoDuration>(std::chrono::duration<double>(1 / pump_fps)),
      clock.now()};
  PumpWindow window{pacer.next_tick};
  uint64_t seq = 0;
  while (true) {
    const PacerTick tick = wait_next_tick(pacer, clock);
    if (tick.late) {
      ++window.late;
      ++metrics.overran_slots;
    }
    const MonoInstant now = clock.now();
    // Checked after the wait and before rendering, so a stop that arrives during the sleep costs
    // no further frame.
    if (job.stop_requested->load() || playback_has_ended(job.clock)) break;
    const Rational position = clock_position(job.clock);
    // The clock moving past its start is taken as the sign that audio is being heard; the stage is
    // recorded once.
    if (!metrics.first_audio_ms && seconds_of(position) > start_s) {
      set_playback_stage_ms(metrics, PlaybackStage::FirstAudio, ms_between(job.requested_at, now));
    }
    const Rational frame_time = frame_time_at(band, position);
    // A busy sink skips the tick before any decoding is done. Nothing is queued, and the next tick
    // picks its frame from the clock afresh.
    if (!pump_sink_ready(job.sink, now)) {
      ++window.held_back;
      ++metrics.held_back_slots;
    } else {
      const MonoInstant render_began = clock.now();
      auto frame = render_pump_frame(seeker, frames.overlays, job.plan, frame_time, seq);
      const double render_ms = ms_between(render_began, clock.now());
      window.render_sum_ms += render_ms;
      window.render_max_ms = std::max(window.render_max_ms, render_ms);
      if (frame) {
        const Rational output{frame->header.output_pts_num, frame->header.output_pts_den};
        emit_pump_frame(job.sink, {std::move(frame->message), frame->header, render_ms, pump_fps});
        const double media_s = seconds_of(output);
        record_present_sample(
            metrics, {ms_between(job.requested_at, clock.now()), render_ms, media_s,
                      seconds_of(clock_position(job.clock)), ms_between(tick.scheduled, now)});
        // Counts emitted frames only, so held-back slots and failed renders leave no gap in the
        // sequence numbers.
        ++seq;
        (void)preroll_next_segment(seeker, job.plan, output);
        // The band measures from the time of the frame that was really shown, not from the time
        // asked for, which lies in the middle of a frame.
        band.last_presented = media_s;
        ++window.presented;
      }
    }
    if (const MonoInstant at = clock.now(); at - window.started >= std::chrono::seconds(1)) {
      print_window(window, at, pacer);
      window = PumpWindow{at};
    }
  }

  // The end time is taken before the decoder closes, so the closing does not count as play time.
  PlaybackReport report = finish_playback_metrics(
      metrics, ms_between(job.requested_at, clock.now()), seconds_of(clock_position(job.clock)),
      underrun_seconds(job.clock) * 1000);
  fmt::print(stderr, "[canvas_play] pump ended: {} frames presented\n", seq);
  // `frames` and `seeker` refer into this state and must not be used from here on.
  primed.open.reset();
  job.sink = {};
  return report;
}

}  // namespace vc
