// The commands of the host probe, the program the host's tests drive in
// WebKit and through the fake host alike:
//   echo {value}          resolves with the value
//   echo_json {text}      resolves with the text as ready JSON
//   fail {message}        rejects with the message
//   fail_json {error}     rejects with the error as a JSON value
//   burst {event, count}  emits count events {"n": i, "text": ...} in order from
//                         a pool thread, then resolves with null
//   channel_burst {channel, count, size}  sends count messages of size bytes
//                         from a pool thread (probe_byte gives their bytes),
//                         then resolves with null or the send's error
//   channel_hold {channel}  keeps a holder of the channel
//   channel_send_held {}  sends one byte on it: null, or the send's error
//   raw_reply {size}      resolves with size bytes of message 0
//   menu_set {model}, menu_update {id, label?, enabled?, checked?},
//   menu_read {}, menu_activate {id}  the invoking window's menu bar
//   menu_clicks {}        the ids clicked since the last call, each with
//                         whether it arrived on the main thread
//   watch_window {}       emits each event of the invoking window as
//                         "window_event" {kind, paths}, a path that is not
//                         UTF-8 as {bytes: [...]}
//   close_window {listener}  closes the invoking window with a listener that
//                         holds the close ("hold"), lets it go ("release"),
//                         or with none ("none")
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/host/app.h"
#include "shell/host/commands.h"
#include "shell/host/pools.h"

namespace vc::host {

// The text each burst event carries: quotes, U+2028 and a NUL.
using std::string_view_literals::operator""sv;
inline constexpr std::string_view kBurstText = "say \"hi\"\u2028\\ and \u0000"sv;

// Byte `at` of channel message `index`: the check of order and content.
inline uint8_t probe_byte(uint64_t index, uint64_t at) {
  return static_cast<uint8_t>(index * 31 + at);
}

// Made on the main thread, which the menu clicks are checked against; each
// click recorded goes on to `forward` too, when given.
CommandTable probe_commands(const AppHandle& app, WorkerPool& pool, MenuHandler forward = {});

}  // namespace vc::host
