// What the tests see of the crash reporter: a recording end published once
// for the test program, and the forwarded messages as short texts.
#pragma once

#include <string>
#include <vector>

#include "core/json/codec.h"
#include "core/json/node.h"
#include "shell/observe/telemetry.h"

namespace vc::observe::testing {

inline Receiver<ScopeMessage>& recorder() {
  static Receiver<ScopeMessage> receiver = [] {
    Channel<ScopeMessage> channel = make_channel<ScopeMessage>(4096);
    (void)publish_scope_forward(std::move(channel.sender));
    return std::move(channel.receiver);
  }();
  return receiver;
}

// "category message {data}" for a breadcrumb, "key=value" for a tag.
inline std::vector<std::string> take_forwarded() {
  std::vector<std::string> shown;
  while (true) {
    Received<ScopeMessage> got = recorder().recv_for(std::chrono::seconds(0));
    if (got.status != RecvStatus::Received) return shown;
    if (const auto* b = std::get_if<Breadcrumb>(&*got.value)) {
      shown.push_back(b->category + " " + b->message + " " + to_json_text(b->data));
    } else if (const auto* tag = std::get_if<Tag>(&*got.value)) {
      shown.push_back(tag->key + "=" + tag->value);
    }
  }
}

}  // namespace vc::observe::testing
