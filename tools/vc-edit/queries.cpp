/*
 * Answers one transcript query against the edit model, choosing the handler by the type the query
 * variant holds. Queries that only look compute their result from the transcript and the edit
 * state and wrap it in a reply. Queries that edit first build a list of commands, then pass it to
 * apply_compound, and then report a count with the undo state. Failures leave each handler as an
 * IpcError, whichever step they come from.
 */
#include "tools/vc-edit/queries.h"

#include <utility>

#include "core/base/overloaded.h"
#include "core/edit/edit_model.h"
#include "core/edit/fillers.h"
#include "core/edit/word_view.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/reply.h"
#include "core/transcribe/disclosure.h"
#include "core/transcribe/phrase_list.h"
#include "core/transcribe/retake.h"
#include "core/transcribe/search.h"

namespace vc {
namespace {

// Handlers call this after apply_compound, so the flags describe the model with the new edit in
// it.
UndoState undo_state(const EditModel& model) {
  return {!model.undo.empty(), !model.redo.empty()};
}

// Applies the commands as one undo step; none leaves the model alone.
[[nodiscard]] std::expected<void, IpcError> apply_compound(EditModel& model,
                                                           std::vector<Command> commands,
                                                           EditOrigin origin) {
  // Without this return an edit that finds nothing to change would still send an empty Compound to
  // the model; instead the caller replies with its count and the unchanged undo state.
  if (commands.empty()) return {};
  auto applied = apply_command(model, Compound{std::move(commands)}, origin);
  if (!applied) return std::unexpected(to_ipc_error(applied.error()));
  return {};
}

// Shared by the looking and the striking filler query, so both work from views built with the same
// vocabulary for a language.
std::expected<std::vector<WordView>, IpcError> word_views_for(
    const EditModel& model, const std::optional<std::string>& language) {
  return map_error(
      compute_word_views(model.transcript, model.edit_state, filler_words_for_language(language)));
}

}  // namespace

std::expected<Reply, IpcError> run_query(EditModel& model, const TranscriptQuery& query,
                                         EditOrigin origin) {
  // Each alternative of TranscriptQuery needs a handler here, or the visit does not compile. The
  // handlers spell out their return type because std::visit needs the same one from all of them.
  return std::visit(
      Overloaded{
          [&](const FillersQuery& q) -> std::expected<Reply, IpcError> {
            auto views = word_views_for(model, q.language);
            if (!views) return std::unexpected(views.error());
            return replies::WordViews{std::move(*views)};
          },
          [&](const StrikeFillersQuery& q) -> std::expected<Reply, IpcError> {
            auto views = word_views_for(model, q.language);
            if (!views) return std::unexpected(views.error());
            // The spans are searched with the vocabulary that the views were built with; both
            // calls must be given the same language.
            const auto spans = find_filler_spans(*views, filler_words_for_language(q.language));
            std::vector<Command> commands = filler_strike_commands(spans, model.transcript.words);
            // Counted before the list is moved into apply_compound, after which its size no longer
            // tells anything. The number is that of commands, so an empty list reports 0.
            const auto struck = static_cast<int64_t>(commands.size());
            if (auto applied = apply_compound(model, std::move(commands), origin); !applied) {
              return std::unexpected(applied.error());
            }
            return replies::FillersStruck{struck, undo_state(model)};
          },
          [&](const SearchQuery& q) -> std::expected<Reply, IpcError> {
            return replies::SearchResults{
                search_transcript(model.transcript, model.edit_state, q.query)};
          },
          [&](const CorrectAllQuery& q) -> std::expected<Reply, IpcError> {
            // A query without the field excludes nothing.
            const std::vector<uint64_t> exclude = q.exclude.value_or(std::vector<uint64_t>{});
            CorrectionPlan plan = correct_all_matches(model.transcript, model.edit_state, q.query,
                                                      q.replacement, exclude);
            // Only the commands are moved out of the plan; its corrected count is still read for
            // the reply.
            if (auto applied = apply_compound(model, std::move(plan.commands), origin); !applied) {
              return std::unexpected(applied.error());
            }
            return replies::MatchesCorrected{plan.corrected, undo_state(model)};
          },
          [&](const DisclosureQuery& q) -> std::expected<Reply, IpcError> {
            const std::vector<std::string> phrases = split_phrase_list(q.phrases);
            // An absent limit takes the default, while a given 0 is passed on as 0.
            auto report =
                map_error(check_disclosure(model.transcript, model.edit_state, phrases,
                                           q.within_secs.value_or(kDefaultDisclosureWithinSecs)));
            if (!report) return std::unexpected(report.error());
            return replies::Disclosure{std::move(*report)};
          },
          [&](const DetectTakesQuery& q) -> std::expected<Reply, IpcError> {
            auto groups = map_error(
                detect_takes(model.transcript, model.edit_state,
                             take_detect_options(q.max_gap_secs, q.min_similarity_permille)));
            if (!groups) return std::unexpected(groups.error());
            return replies::Takes{std::move(*groups)};
          },
          [&](const StrikeTakesQuery& q) -> std::expected<Reply, IpcError> {
            std::vector<Command> commands =
                strike_takes(model.transcript, model.edit_state, q.takes, q.keeper);
            // As with the fillers, the count must be taken before the move.
            const auto struck = static_cast<int64_t>(commands.size());
            if (auto applied = apply_compound(model, std::move(commands), origin); !applied) {
              return std::unexpected(applied.error());
            }
            return replies::TakesStruck{struck, undo_state(model)};
          },
      },
      query);
}

}  // namespace vc
