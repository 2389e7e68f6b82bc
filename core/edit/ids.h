// The ids of the edit model's things and of the project's sources, each named
// for what it identifies.
#pragma once

#include <cstdint>

namespace vc {

using ClipId = int64_t;
using ConnectedClipId = int64_t;
using WordId = int64_t;
using ChapterId = int64_t;
using LabelId = int64_t;
using ExportRangeId = int64_t;
using SpeakerId = int64_t;
using SourceId = int64_t;

}  // namespace vc
