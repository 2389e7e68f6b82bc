/*
 * Keeps the process-wide record of who holds the dispatcher mutex and turns slow waits and holds
 * into breadcrumbs and a log line. The header's lock functions set the record once they have the
 * mutex, and their guard's end calls note_release while still holding it. The record has its own
 * mutex, let go before any breadcrumb or line is written, so a snapshot never waits for the
 * dispatcher.
 */
#include "shell/observe/dispatcher_lock.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "shell/observe/telemetry.h"

namespace vc::observe {

namespace {

constexpr uint64_t kBreadcrumbMs = 100;
constexpr uint64_t kLogLineMs = 1000;

}  // namespace

DispatcherHolder::DispatcherHolder() : record_("dispatcher holder mutex poisoned") {}

void DispatcherHolder::set(std::string_view label, Instant since) {
  if (auto held = record_.lock_unless_poisoned()) **held = Record{label, since};
}

void DispatcherHolder::clear() {
  if (auto held = record_.lock_unless_poisoned()) (*held)->reset();
}

std::optional<DispatcherHolderSnapshot> DispatcherHolder::snapshot() {
  const Instant now = monotonic_now();
  auto held = record_.lock_unless_poisoned();
  if (!held || !**held) return std::nullopt;
  return DispatcherHolderSnapshot{(**held)->label, now - (**held)->since};
}

DispatcherHolder& dispatcher_holder() {
  // Never destroyed: a checkpoint may still lock while the process exits.
  static DispatcherHolder* const holder = new DispatcherHolder;
  return *holder;
}

namespace dispatcher_detail {

void note_wait(std::string_view label, const std::optional<DispatcherHolderSnapshot>& blocked_by,
               Instant t0) {
  const uint64_t wait_ms = whole_millis(monotonic_now() - t0);
  if (wait_ms < kBreadcrumbMs) return;
  Value data = Value::object();
  // The holder seen before the wait began; "unknown" when the record was empty then, as after an
  // untracked lock.
  data.set("blocked_by", Value(blocked_by ? blocked_by->label : std::string_view("unknown")));
  data.set("wait_ms", Value(wait_ms));
  record_breadcrumb({"dispatcher.wait", Level::Info, std::string(label), std::move(data), {}});
}

void note_release(std::string_view label, Instant acquired) noexcept {
  // Must happen before the dispatcher mutex is unlocked, or it could wipe the record the next
  // holder has just set.
  dispatcher_holder().clear();
  const uint64_t hold_ms = whole_millis(monotonic_now() - acquired);
  if (hold_ms < kBreadcrumbMs) return;
  Value data = Value::object();
  data.set("hold_ms", Value(hold_ms));
  record_breadcrumb({"dispatcher.hold", Level::Info, std::string(label), std::move(data), {}});
  // A hold of 450 ms leaves only the breadcrumb, one of 1200 ms the line as well.
  if (hold_ms < kLogLineMs) return;
  fmt::print(stderr,
             "[dispatcher] '{}' held the dispatcher mutex {} ms — every concurrent op queued "
             "behind it (ADR-023 budget is ~50 ms)\n",
             label, hold_ms);
}

void log_recovery(std::string_view label) {
  fmt::print(stderr, "[dispatcher] '{}' recovering a poisoned dispatcher mutex\n", label);
}

void fail_poisoned() {
  throw InternalError(std::string(kDispatcherPoisoned));
}

}  // namespace dispatcher_detail

}  // namespace vc::observe
