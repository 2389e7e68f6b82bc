/*
 * Registers shell commands with the host and carries each invoke from its JSON arguments to an
 * answer. A row's mode decides which thread reads the arguments and which runs the body; all modes
 * then share the same steps of reading, running, answering and starting follow-up jobs. Failed
 * argument reading rejects the invoke before the body runs.
 */
#include "shell/commands/command_table.h"

#include <fmt/format.h>

#include <exception>
#include <memory>

namespace vc::commands {

host::InvokeAnswer null_answer() {
  return host::InvokeOutcome("null");
}

host::InvokeAnswer answer_of(const std::expected<void, std::string>& done) {
  if (!done) return host::InvokeOutcome(std::unexpected(done.error()));
  return null_answer();
}

void give_answer(const host::Resolver& resolver, host::InvokeAnswer answer) {
  if (auto* raw = std::get_if<host::RawReply>(&answer))
    return resolver.resolve_bytes(std::move(raw->bytes));
  if (auto* rejection = std::get_if<host::JsonRejection>(&answer)) {
    return resolver.reject_json(std::move(rejection->json_text));
  }
  // What remains must be an `InvokeOutcome`; a further alternative in the variant would make this
  // `std::get` throw.
  auto& outcome = std::get<host::InvokeOutcome>(answer);
  if (outcome) return resolver.resolve_json(std::move(*outcome));
  resolver.reject(std::move(outcome.error()));
}

// Values are kept in the order of `row.args`, so the position of a spec is the position of its
// value. The first spec that fails ends the reading and its error is the answer.
std::expected<CommandArgs, std::string> read_command_args(const ShellCommand& row,
                                                          const Value& args) {
  std::vector<std::any> values;
  values.reserve(row.args.size());
  for (const ArgSpec& spec : row.args) {
    auto value = spec.read(args, row.name, spec.key);
    if (!value) return std::unexpected(std::move(value.error()));
    values.push_back(std::move(*value));
  }
  return CommandArgs(std::move(values));
}

namespace {

// The body's answer; an exception leaving it is the command's failure.
host::InvokeAnswer run_body(const ShellCommand& row, const host::AppHandle& app,
                            const CommandArgs& args, std::vector<host::Job>& after_answer) {
  // Catching everything here turns a throwing body into a rejection, so the caller still gets an
  // answer and nothing escapes into the pool's thread.
  try {
    return row.body(CommandCall{app, args, after_answer});
  } catch (const std::exception& error) {
    return host::InvokeOutcome(
        std::unexpected(fmt::format("{} task failed: {}", row.name, error.what())));
  } catch (...) {
    return host::InvokeOutcome(std::unexpected(
        fmt::format("{} task failed: an exception that is not std::exception", row.name)));
  }
}

// Runs the body, gives its answer, then starts the work it left for after.
void run_and_answer(const ShellCommand& row, const host::AppHandle& app, const CommandArgs& args,
                    const host::Resolver& resolver, host::HostPools& pools) {
  // The body fills this through `CommandCall`. Jobs it added before failing or throwing are
  // started as well, after the rejection is given.
  std::vector<host::Job> after_answer;
  give_answer(resolver, run_body(row, app, args, after_answer));
  for (host::Job& job : after_answer) pools.blocking.spawn(std::move(job));
}

void read_and_run(const ShellCommand& row, const host::AppHandle& app, const Value& args,
                  const host::Resolver& resolver, host::HostPools& pools) {
  auto read = read_command_args(row, args);
  if (!read) return resolver.reject(std::move(read.error()));
  run_and_answer(row, app, *read, resolver, pools);
}

// The invoke's arguments carried to another thread; none for a bytes payload,
// which is told apart by identity.
struct CarriedArgs {
  std::optional<Value> value;
  // Copies ordinary arguments because the invoke's reference may be gone when the job runs. A
  // copied bytes payload would lose the identity it is known by, so `get` hands back the host's
  // own object instead.
  explicit CarriedArgs(const Value& args)
      : value(host::is_bytes_payload(args) ? std::nullopt : std::optional<Value>(args)) {}
  const Value& get() const { return value ? *value : host::bytes_payload_args(); }
};

}  // namespace

void dispatch_shell_command(std::shared_ptr<const ShellCommand> row, const host::AppHandle& app,
                            host::HostPools& pools, const Value& args, host::Resolver resolver) {
  switch (row->mode) {
    case RunMode::MainThread:
      // Runs within the call itself, so the arguments can be used by reference without a copy.
      return read_and_run(*row, app, args, resolver, pools);
    case RunMode::Task:
      // The job shares ownership of the row and the carried arguments but holds `pools` by
      // reference, so the pools must outlive every job spawned here.
      return pools.tasks.spawn([row, app, &pools, carried = std::make_shared<CarriedArgs>(args),
                                resolver = std::move(resolver)] {
        read_and_run(*row, app, carried->get(), resolver, pools);
      });
    case RunMode::TaskPool:
      return pools.tasks.spawn([row, app, &pools, carried = std::make_shared<CarriedArgs>(args),
                                resolver = std::move(resolver)] {
        // Arguments are read on the task pool and only the body moves to the blocking pool, so an
        // invoke with bad arguments never takes up a blocking thread.
        auto read = read_command_args(*row, carried->get());
        if (!read) return resolver.reject(std::move(read.error()));
        pools.blocking.spawn([row, app, &pools,
                              read = std::make_shared<CommandArgs>(std::move(*read)),
                              resolver] { run_and_answer(*row, app, *read, resolver, pools); });
      });
  }
}

void add_shell_commands(host::CommandTable& table, const std::vector<ShellCommand>& rows,
                        const host::AppHandle& app, host::HostPools& pools) {
  for (const ShellCommand& row : rows) {
    // Each handler owns a copy of its row, so `rows` may be destroyed after this call; `pools` is
    // captured by reference and must live as long as the handlers can be called.
    table.add(std::string(row.name), [row = std::make_shared<const ShellCommand>(row), app, &pools](
                                         const Value& args, host::Resolver resolver) {
      dispatch_shell_command(row, app, pools, args, std::move(resolver));
    });
  }
}

}  // namespace vc::commands
