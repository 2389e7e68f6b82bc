// What the GTK host and its web-process extension say to each other about a
// page's bytes. Channel messages and raw replies reach the page as user
// messages to its web page, the bytes in a memory file that goes with the
// message, and become ArrayBuffers in the page's own context there; a custom
// scheme or a socket would carry them in many small pieces through the network
// process, and bytes inside the message would be copied through WebKit's IPC.
// The page reads the file before it replies, so the host may fill it again.
// - kChannelMessage (s id, t size) and a file, host to page: the next message
//   of channel `id`. The page's reply, empty, says it has taken it; the host
//   sends the channel's messages in order, with at most two not yet taken.
// - kParkBytes (s token, t size) and a file, host to page: a raw reply's
//   bytes, parked in the page until its shim takes them once under `token`.
//   The reply says they are parked; only then does the invoke answer with the
//   token.
// - kChannelOpened (s id), page to host: the page made channel `id`.
// The extension gives all this only to the main frame of a document from the
// app's origin, under kNativeGlobal, which the shim takes and deletes before
// any other script runs; the host sends only to a view showing such a document.
#pragma once

#include <string_view>

namespace vc::host {

inline constexpr std::string_view kChannelMessage = "vc-channel-message";
inline constexpr std::string_view kParkBytes = "vc-park-bytes";
inline constexpr std::string_view kChannelOpened = "vc-channel-opened";
inline constexpr std::string_view kNativeGlobal = "__vcNative";
inline constexpr std::string_view kAppOrigin = "vc://app";
// Whether a document at `uri` comes from the app's origin.
inline bool from_app_origin(std::string_view uri) {
  return uri.starts_with(kAppOrigin) &&
         (uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == '/');
}

// The extension's file, found under lib/vellumcast/web-extensions.
inline constexpr std::string_view kPageExtensionFile = "libvc_page_extension.so";

}  // namespace vc::host
