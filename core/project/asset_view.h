// One connected asset as the front-end is shown it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/values.h"
#include "core/project/asset_kind.h"
#include "core/time/rational.h"

namespace vc {

struct AssetView {
  int64_t id = 0;
  AssetKind kind = AssetKind::Image;
  std::string path;
  std::string file_name;
  uint32_t width = 0;  // pixels
  uint32_t height = 0;
  std::optional<Rational> duration;  // seconds; none for an image
  bool missing = false;              // not found where the project expects it
  bool operator==(const AssetView&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<AssetView>) {
  return record<AssetView>(
      "AssetView", field("id", &AssetView::id), field("kind", &AssetView::kind),
      field("path", &AssetView::path), field("fileName", &AssetView::file_name),
      field("width", &AssetView::width), field("height", &AssetView::height),
      field("duration", &AssetView::duration), field("missing", &AssetView::missing));
}

}  // namespace vc
