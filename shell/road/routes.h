// The shell's routing rows: how an operation of the page is carried out when
// the dispatcher alone does not do it. One row per shell-handled operation;
// an operation without a row goes to the dispatcher under its own name.
// Handlers that come later add one row each.
#pragma once

#include <optional>
#include <string_view>

#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "core/ipc/request_values.h"
#include "shell/host/app.h"

namespace vc::road {

// The phases of a shell-handled operation (see phases.h).
struct PhaseRow {
  std::string_view prepare_label;  // "<op>#prepare"; static text
  std::string_view commit_label;   // "<op>#commit"; static text
  std::optional<ScanKind> scan;    // a cancellable scan of this kind
  bool read_gate = false;          // takes a read turn by its read-admission row
  bool raises_threshold = false;   // a long source raises the hang threshold
};

using RouteHandler = ReplyOutcome (*)(IpcRequest&, const host::AppHandle&);

struct RouteRow {
  std::string_view op;
  bool switches_project = false;  // every running scan is cancelled first
  // Answers the operation itself; none: the dispatcher, under the op's name.
  RouteHandler handle = nullptr;
  // After a success.
  void (*after)(const host::AppHandle&) = nullptr;
  PhaseRow phases{};
};

// The op's row, or none.
const RouteRow* route_of(std::string_view op);
// The phases of a handled op's row; a handled op without one is a fault of
// the program, thrown as an internal error.
const PhaseRow& phases_of(std::string_view op);

}  // namespace vc::road
