/*
 * Walks, reshapes and builds edit commands. The walkers visit the family variant first and then
 * the record inside it, and they recurse through Compound, whose members may be Compounds
 * themselves. Time collection feeds the tick-grid check, so a time that the collectors miss is
 * also missed by that check. The builders at the end turn lists of ranges or ids into commands of
 * a single kind, ready to be wrapped by single_or_list_command.
 */
#include "core/edit/command.h"

#include "core/base/overloaded.h"

namespace vc {

namespace {

void append_range(std::vector<Rational>& times, const TimeRange& range) {
  times.push_back(range.start);
  times.push_back(range.end);
}

// Overload resolution prefers the typed lambdas to the generic one. A new structural record
// therefore compiles without a lambda of its own, but any time it carries stays uncollected until
// one is added here.
void collect_structural(const StructuralCommand& command, std::vector<Rational>& times) {
  std::visit(Overloaded{
                 [&](const ToggleStrike& c) { append_range(times, c.range); },
                 [&](const RestoreRegion& c) { append_range(times, c.range); },
                 [&](const RestoreStrike& c) { append_range(times, c.range); },
                 [&](const BladeAt& c) { times.push_back(c.at); },
                 [&](const HealAt& c) { times.push_back(c.at); },
                 [&](const TrimBoundary& c) {
                   times.insert(times.end(), {c.boundary, c.by});
                 },
                 [&](const NudgeCutPoint& c) {
                   times.insert(times.end(), {c.cut, c.by});
                 },
                 [&](const TrimClipIn& c) { times.push_back(c.to); },
                 [&](const TrimClipOut& c) { times.push_back(c.to); },
                 [&](const RollEdit& c) { times.push_back(c.to); },
                 [](const auto&) {},  // DeleteWords, DeleteClips, MoveClips carry none
             },
             command);
}

// There is no generic lambda here, so a new transition record fails to compile until its times are
// dealt with. For SetTransition the order is seam start, seam end, duration.
void collect_transition(const TransitionCommand& command, std::vector<Rational>& times) {
  std::visit(Overloaded{
                 [&](const SetTransition& c) {
                   append_range(times, c.seam);
                   times.push_back(c.spec.duration);
                 },
                 [&](const RemoveTransition& c) { append_range(times, c.seam); },
                 [&](const SetTailTransition& c) { times.push_back(c.spec.duration); },
                 [](const RemoveTailTransition&) {},
             },
             command);
}

// The generic lambda takes the lane, frame, content and delete records, which hold no time field
// of their own.
void collect_connected(const ConnectedCommand& command, std::vector<Rational>& times) {
  std::visit(Overloaded{
                 [&](const AddConnectedClip& c) {
                   times.insert(times.end(), {c.connected.at, c.connected.duration});
                 },
                 [&](const MoveConnectedClip& c) { times.push_back(c.at); },
                 [&](const SetConnectedClipDuration& c) { times.push_back(c.duration); },
                 [](const auto&) {},
             },
             command);
}

void collect(const Command& command, std::vector<Rational>& times) {
  std::visit(Overloaded{
                 [&](const StructuralCommand& c) { collect_structural(c, times); },
                 [&](const TransitionCommand& c) { collect_transition(c, times); },
                 [&](const ConnectedCommand& c) { collect_connected(c, times); },
                 [&](const Compound& c) {
                   // Members are visited in list order, so times come out in the order in which
                   // the commands are stored, however deep the nesting.
                   for (const Command& sub : c.commands) collect(sub, times);
                 },
                 [](const auto&) {},  // corrections, annotations and framing carry none
             },
             command.value);
}

// Moves the leaves out of `commands`, leaving moved-from elements behind, so the caller must own
// that list and not read it afterwards. For A, Compound{B, Compound{C}} the output is A, B, C; an
// empty Compound adds nothing.
void flatten_into(std::vector<Command>& out, std::vector<Command>& commands) {
  for (Command& command : commands) {
    if (auto* compound = std::get_if<Compound>(&command.value)) {
      flatten_into(out, compound->commands);
    } else {
      out.push_back(std::move(command));
    }
  }
}

// `make` must return a record that StructuralCommand can hold. Empty or repeated ranges are not
// filtered out, so the result has exactly as many commands as there were ranges.
template <class Make>
std::vector<Command> one_command_per_range(std::vector<TimeRange> ranges, Make make) {
  std::vector<Command> commands;
  commands.reserve(ranges.size());
  for (TimeRange& range : ranges) commands.emplace_back(StructuralCommand{make(std::move(range))});
  return commands;
}

}  // namespace

std::string_view command_variant_name(const Command& command) {
  return std::visit(Overloaded{
                        [](const Compound&) { return std::string_view{"Compound"}; },
                        [](const auto& family) {
                          using Family = std::decay_t<decltype(family)>;
                          // The variant index selects the row of the names table, so the table
                          // must list its rows in the variant's order; the static_asserts in the
                          // header compare sizes, not order. The returned view points at a string
                          // literal and outlives the command.
                          return family_names<Family>().variants[family.index()].name;
                        },
                    },
                    command.value);
}

std::vector<Command> into_command_list(const Command& command) {
  // Opens one level only: a Compound nested inside stays whole, unlike in flatten_commands.
  if (const auto* compound = std::get_if<Compound>(&command.value)) return compound->commands;
  return {command};
}

Command single_or_list_command(std::vector<Command> commands) {
  // An empty list falls through and becomes an empty Compound. A list whose one member is a
  // Compound returns that member without wrapping it again.
  if (commands.size() == 1) return std::move(commands.front());
  return Compound{std::move(commands)};
}

bool contains_structural_command(const Command& command) {
  if (std::holds_alternative<StructuralCommand>(command.value)) return true;
  const auto* compound = std::get_if<Compound>(&command.value);
  if (compound == nullptr) return false;
  // The search stops at the first structural member, and an empty Compound yields false.
  for (const Command& sub : compound->commands) {
    if (contains_structural_command(sub)) return true;
  }
  return false;
}

std::vector<Rational> collect_command_times(const Command& command) {
  std::vector<Rational> times;
  collect(command, times);
  return times;
}

std::optional<Rational> find_off_grid_command_time(const Command& command) {
  // The whole list is gathered before the first check, and the loop keeps that temporary alive.
  // Returning t copies it out before the list is destroyed.
  for (const Rational& t : collect_command_times(command)) {
    if (!is_on_tick_grid(t)) return t;
  }
  return std::nullopt;
}

std::vector<Command> flatten_commands(std::vector<Command> commands) {
  std::vector<Command> flat;
  // This is a starting size, not a limit: nested Compounds can make the result longer than the
  // input.
  flat.reserve(commands.size());
  flatten_into(flat, commands);
  return flat;
}

std::vector<Command> toggle_strike_commands(std::vector<TimeRange> ranges) {
  return one_command_per_range(std::move(ranges), [](TimeRange r) { return ToggleStrike{r}; });
}

std::vector<Command> restore_strike_commands(std::vector<TimeRange> ranges) {
  return one_command_per_range(std::move(ranges), [](TimeRange r) { return RestoreStrike{r}; });
}

std::vector<Command> restore_region_commands(std::vector<TimeRange> ranges) {
  return one_command_per_range(std::move(ranges), [](TimeRange r) { return RestoreRegion{r}; });
}

std::vector<Command> delete_export_range_commands(const std::vector<ExportRangeId>& ids) {
  std::vector<Command> commands;
  commands.reserve(ids.size());
  // Repeated ids are kept, giving one delete command for each occurrence.
  for (ExportRangeId id : ids) commands.emplace_back(AnnotationCommand{DeleteExportRange{id}});
  return commands;
}

}  // namespace vc
