// vc-transcribe COMMAND ARGS: runs one model file operation of the engine and
// prints its reply JSON (exit 0), or the error object (exit 1).
//   status DIR ID...   the local state of each model in the models folder
//   prune DIR          deletes the retired model files there
//   download DIR ID URL  installs the model from an https address, printing
//                      each downloadProgress event as a line before the reply
#include <fmt/format.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ipc/event.h"
#include "core/ipc/ipc_error_json.h"
#include "core/ipc/model_download_reply.h"
#include "core/ipc/model_replies.h"
#include "core/json/writer.h"
#include "core/transcribe/model_fetch.h"

namespace {

template <class ReplyRecord>
int print_outcome(const std::expected<ReplyRecord, vc::IpcError>& outcome) {
  std::string out;
  vc::JsonWriter writer(out);
  if (outcome) {
    vc::serialize_reply(vc::Reply(*outcome), writer);
  } else {
    vc::write_ipc_error(writer, outcome.error());
  }
  fmt::print("{}\n", out);
  return outcome ? 0 : 1;
}

int status_command(std::span<char* const> args) {
  if (args.size() < 2) return -1;
  const std::vector<std::string> ids(args.begin() + 1, args.end());
  return print_outcome(vc::model_statuses_reply(ids, args[0]));
}

int prune_command(std::span<char* const> args) {
  if (args.size() != 1) return -1;
  return print_outcome(vc::prune_retired_models_reply(args[0]));
}

int download_command(std::span<char* const> args) {
  if (args.size() != 3) return -1;
  const vc::ModelDownloadPeers peers{
      vc::https_model_fetch(vc::HttpsClient{}),
      [](vc::events::DownloadProgress event) {
        fmt::print("{}\n", vc::event_text(vc::EngineEvent(std::move(event))));
      },
      {}};
  return print_outcome(vc::model_download_reply({args[1], {args[0]}, args[2]}, peers));
}

struct TranscribeCommand {
  std::string_view name;
  std::string_view usage;
  int (*run)(std::span<char* const> args);  // -1: wrong arguments
};

constexpr TranscribeCommand kCommands[] = {
    {"status", "status DIR ID...   the local state of each model (modelStatuses)", status_command},
    {"prune", "prune DIR          delete the retired model files (retiredModelsPruned)",
     prune_command},
    {"download", "download DIR ID URL  install a model over https (modelDownloaded)",
     download_command},
};

void print_usage(std::FILE* out) {
  fmt::print(out, "usage: vc-transcribe COMMAND ARGS\nCommands:\n");
  for (const TranscribeCommand& command : kCommands) fmt::print(out, "  {}\n", command.usage);
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char* const> args(argv, static_cast<size_t>(argc));
  if (args.size() == 2 &&
      (std::string_view(args[1]) == "--help" || std::string_view(args[1]) == "-h")) {
    print_usage(stdout);
    return 0;
  }
  if (args.size() >= 2) {
    for (const TranscribeCommand& command : kCommands) {
      if (command.name != args[1]) continue;
      const int status = command.run(args.subspan(2));
      if (status >= 0) return status;
    }
  }
  print_usage(stderr);
  return 2;
}
