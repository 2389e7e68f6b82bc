// The lines vc-edit prints: one per step, then the edit as the project keeps
// it (the timeline Shadow, the edit state, the render plan) or, with --wire, as
// the front-end sees it, and on request the word views.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/edit/edit_error.h"
#include "core/edit/word_view.h"
#include "core/ipc/ipc_error.h"
#include "core/ipc/reply_table.h"

namespace vc {

struct EditModel;

// {"ok":true}, or {"ok":false,"code":"<wire code>","message":"<edit error text>"}.
std::string step_result_line(const std::expected<void, EditError>& result);

// The word views as a JSON array of their wire records.
std::string word_views_line(const std::vector<WordView>& views);

// The Shadow, edit-state and render-plan lines, each without its newline, or
// the text of the arithmetic failure that kept the plan from being built.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> final_lines(
    const EditModel& model);

// With --wire, a step's line: {"ok":true}, or for a refused step the error
// envelope its request would get, with the step number (from 1) as the id.
std::string wire_step_line(uint64_t step, const std::expected<void, EditError>& result);

// With --wire, the edit as the replies that carry it: timeline, connectedClips,
// transitions and timelineKept, with the ids first_id and on; each a line
// without its newline. Or the text of the arithmetic failure that kept the
// kept summary from being built.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> wire_lines(
    const EditModel& model, uint64_t first_id);

// A query step's line: its reply object or its error object, or with --wire
// the envelope with the step number as the id.
std::string query_step_line(uint64_t step, std::expected<Reply, IpcError> outcome, bool wire);

// The wordViews reply envelope.
std::string word_views_reply_line(uint64_t id, std::vector<WordView> views);

}  // namespace vc
