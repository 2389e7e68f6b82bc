/*
 * Spells how failure texts name a record; the form with an element count extends the plain one.
 */
#include "core/json/record.h"

#include <fmt/format.h>

namespace vc {

std::string RecordWhat::text() const {
  if (variant.empty()) return fmt::format("struct {}", type);
  return fmt::format("struct variant {}::{}", type, variant);
}

std::string RecordWhat::with_elements(size_t count) const {
  // Zero takes the plural too.
  return fmt::format("{} with {} element{}", text(), count, count == 1 ? "" : "s");
}

}  // namespace vc
