/*
 * Turns an engine event into JSON text, appended to a caller's string or returned in a new one,
 * and checks the event list against the variant at compile time.
 */
#include "core/ipc/event.h"

#include <type_traits>

namespace vc {

// Each row's index is its record's place in EngineEvent.
#define VC_EVENT_CHECK(index, name, event)                                                    \
  static_assert(std::is_same_v<std::variant_alternative_t<index, EngineEvent>, events::name>, \
                event);
VC_ENGINE_EVENTS(VC_EVENT_CHECK, VC_EVENT_CHECK)
#undef VC_EVENT_CHECK

namespace {

// Only a starting reservation: a longer event still grows the string.
constexpr size_t kEventCapacity = 128;

}  // namespace

void serialize_event(const EngineEvent& event, std::string& out) {
  JsonWriter writer(out);
  write_json(writer, event);
}

std::string event_text(const EngineEvent& event) {
  std::string out;
  out.reserve(kEventCapacity);
  serialize_event(event, out);
  return out;
}

}  // namespace vc
