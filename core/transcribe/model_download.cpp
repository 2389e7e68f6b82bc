/*
 * Downloads a model file in rounds into a ".part" file and gives it its final name once its SHA-1
 * matches the catalogue. download_model looks up the row and calls download_catalogue_file, which
 * refuses rows without a digest, takes the lock for that final file and runs download_unlocked.
 * Each round measures the partial file, asks `fetch` for the rest and appends it, so an
 * interrupted transfer resumes where it stopped. A short or refused transfer uses up one attempt;
 * other failures end the call at once.
 */
#include "core/transcribe/model_download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "core/base/file_digest.h"
#include "core/base/file_write.h"
#include "core/base/overloaded.h"
#include "core/base/unique_fd.h"

namespace vc {
namespace {

using Fail = std::unexpected<DownloadError>;

// Takes errno as an argument, so it is read at the call, before building the message can change
// it.
Fail io_failure(std::string_view action, const std::filesystem::path& path, int code) {
  return Fail(DownloadError{io_error_from_errno(action, path, code)});
}

// Removes the file; one that is already gone is fine.
std::expected<void, DownloadError> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return io_failure("delete", path, errno);
  return {};
}

// The partial file's length, 0 when there is none.
std::expected<uint64_t, DownloadError> partial_length(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return static_cast<uint64_t>(info.st_size);
  // A missing file is the normal first round and makes the download start at byte 0.
  if (errno == ENOENT) return 0;
  return io_failure("inspect", path, errno);
}

// How one round of appending ended.
enum class RoundEnd : uint8_t { Complete, Short, Overrun };

// Appends the body to the partial file from `offset`, reporting each block.
std::expected<RoundEnd, DownloadError> append_body(ModelBody& body,
                                                   const std::filesystem::path& partial,
                                                   const ModelCatalogueEntry& entry,
                                                   uint64_t& offset, const DownloadSink& sink) {
  // O_APPEND puts each write at the file's end, whatever `offset` says. `offset` is a running
  // count and must equal the file's length on entry.
  const UniqueFd file(::open(partial.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!file) return io_failure("open", partial, errno);
  std::vector<std::byte> block(kDownloadBlockBytes);
  while (true) {
    auto length = body.read(block);
    // A read error ends the whole download and not just this round. Blocks already written stay in
    // the partial file for a later call to resume from. Code 0 is used because there is no errno
    // here.
    if (!length) return Fail(DownloadError{IoError{0, std::move(length.error())}});
    if (*length == 0) break;
    auto written = write_all(file.get(), std::span(block).first(*length), partial);
    if (!written) return Fail(DownloadError{std::move(written.error())});
    // The caller's variable is updated, so it can report how many bytes were found after an
    // overrun.
    offset += *length;
    if (sink) sink(DownloadProgress{entry.size, offset});
    // Checked after each block, so a body that runs too long is stopped within one block of the
    // expected size. When the size is unknown, the end of the body counts as complete and the
    // digest alone decides.
    if (entry.size && offset > *entry.size) return RoundEnd::Overrun;
  }
  if (entry.size && offset < *entry.size) return RoundEnd::Short;
  return RoundEnd::Complete;
}

std::expected<void, DownloadError> verify_file(const std::filesystem::path& path,
                                               const ModelCatalogueEntry& entry) {
  // The digest must be present; download_catalogue_file has already turned away rows without one.
  return verify_model_checksum(path, entry.id, *entry.sha1);
}

// Step 2: a verified final file is the whole download; a wrong one goes.
std::expected<bool, DownloadError> final_file_verified(const std::filesystem::path& final_path,
                                                       const ModelCatalogueEntry& entry) {
  struct stat info {};
  // Any lstat failure counts as no final file. lstat also sees a link whose target is missing;
  // opening that then fails and is reported as an error.
  if (::lstat(final_path.c_str(), &info) != 0) return false;
  auto verified = verify_file(final_path, entry);
  if (verified) return true;
  // A file that could not be read has not been shown to be wrong, so it is kept and the error is
  // returned.
  if (!std::holds_alternative<DownloadError::ChecksumMismatch>(verified.error().cause)) {
    return Fail(std::move(verified.error()));
  }
  if (auto removed = remove_file(final_path); !removed) return Fail(std::move(removed.error()));
  return false;
}

// Must run with the final file's lock held: rounds measure, append to, delete and rename the same
// partial file, and a second download in between would mix its bytes in.
std::expected<void, DownloadError> download_unlocked(const ModelFetch& fetch,
                                                     const std::filesystem::path& models_dir,
                                                     const ModelCatalogueEntry& entry,
                                                     std::string_view url, uint32_t budget,
                                                     const DownloadSink& sink) {
  const std::filesystem::path final_path = models_dir / entry.file_name;
  std::filesystem::path partial = final_path;
  partial += ".part";

  // Comes before the directory is created and before any fetch, so a model already in place costs
  // one digest pass and no transfer.
  auto verified = final_file_verified(final_path, entry);
  if (!verified) return Fail(std::move(verified.error()));
  if (*verified) return {};

  std::error_code created;
  std::filesystem::create_directories(models_dir, created);
  if (created) return io_failure("create", models_dir, created.value());

  std::string last_failure;
  // With a budget of 3, rounds run with `attempt` at 1, 2 and 3 on entry; the third sets
  // `last_attempt`, and the next pass returns AttemptsExhausted. A budget of 0 returns it at once,
  // with an empty failure text.
  uint32_t attempt = 1;
  bool last_attempt = false;
  while (true) {
    if (last_attempt || attempt > budget) {
      return Fail(DownloadError{DownloadError::AttemptsExhausted{entry.id, budget, last_failure}});
    }
    // The flag ends the loop without counting past the budget, which would wrap around to 0 if the
    // budget were the largest uint32_t.
    if (attempt >= budget) {
      last_attempt = true;
    } else {
      ++attempt;
    }

    // Measured afresh each round, because the round before may have appended bytes or deleted the
    // file.
    auto offset = partial_length(partial);
    if (!offset) return Fail(std::move(offset.error()));
    // A leftover longer than the model cannot be completed by appending. It is deleted and the
    // call fails, so the next call starts from nothing.
    if (entry.size && *offset > *entry.size) {
      if (auto removed = remove_file(partial); !removed) return Fail(std::move(removed.error()));
      return Fail(DownloadError{DownloadError::SizeMismatch{entry.id, *entry.size, *offset}});
    }

    auto body = fetch(url, *offset);
    if (!body) {
      // The source has nothing to send from this offset, so asking again would fail the same way.
      // Deleting the partial file makes the next round start at 0; the round still counts against
      // the budget.
      if (body.error().range_not_satisfiable) {
        if (auto removed = remove_file(partial); !removed) return Fail(std::move(removed.error()));
      }
      last_failure = std::move(body.error().text);
      continue;
    }

    auto end = append_body(**body, partial, entry, *offset, sink);
    if (!end) return Fail(std::move(end.error()));
    if (*end == RoundEnd::Overrun) {
      if (auto removed = remove_file(partial); !removed) return Fail(std::move(removed.error()));
      return Fail(DownloadError{DownloadError::SizeMismatch{entry.id, *entry.size, *offset}});
    }
    if (*end == RoundEnd::Short) {
      // The partial file is kept, and the next round asks for the bytes after it.
      last_failure = "incomplete transfer";
      continue;
    }

    if (auto checked = verify_file(partial, entry); !checked) {
      // Wrong content cannot be mended by resuming, so the partial file goes. After a read error
      // it stays, as its bytes may still be right. Neither case is retried within this call.
      if (std::holds_alternative<DownloadError::ChecksumMismatch>(checked.error().cause)) {
        if (auto removed = remove_file(partial); !removed) return Fail(std::move(removed.error()));
      }
      return checked;
    }
    // Both names are in the same directory, so the rename replaces the final name in one step and
    // readers never see a half-written model there.
    if (::rename(partial.c_str(), final_path.c_str()) != 0) {
      return io_failure("rename", partial, errno);
    }
    return {};
  }
}

// One lock per final file for the whole process, kept while anyone holds it.
std::shared_ptr<std::mutex> final_file_lock(const std::filesystem::path& final_path) {
  static std::mutex locks_mutex;
  // Weak pointers let a mutex die with its last holder; the map by itself keeps none alive.
  static std::map<std::filesystem::path, std::weak_ptr<std::mutex>> locks;
  std::error_code ignored;
  // Resolves links and dot segments, so that different spellings of one path share a lock. The
  // parts that do not exist yet are allowed. If resolving fails, the key falls back to the
  // absolute path, tidied as text.
  std::filesystem::path key = std::filesystem::weakly_canonical(final_path, ignored);
  if (key.empty()) key = std::filesystem::absolute(final_path, ignored).lexically_normal();

  // Guards the map alone and is released on return, before the caller locks the file's own mutex,
  // so a long download does not hold up those of other files.
  const std::lock_guard guard(locks_mutex);
  // Drops entries whose mutex is gone, which keeps the map from growing with each path ever used.
  std::erase_if(locks, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<std::mutex>& slot = locks[key];
  std::shared_ptr<std::mutex> lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    slot = lock;
  }
  return lock;
}

}  // namespace

// The model's name is looked up by id in the catalogue, so the id in the error must be a catalogue
// id. An IoError already carries its full message, which is returned unchanged.
std::string download_error_text(const DownloadError& error) {
  return std::visit(
      Overloaded{
          [](const DownloadError::ChecksumMismatch& cause) {
            return fmt::format("checksum mismatch for {}: expected {}, got {}",
                               model_wire_id(cause.model), cause.expected, cause.computed);
          },
          [](const DownloadError::SizeMismatch& cause) {
            return fmt::format("size mismatch for {}: expected {} bytes, got {}",
                               model_wire_id(cause.model), cause.expected, cause.found);
          },
          [](const DownloadError::AttemptsExhausted& cause) {
            return fmt::format("download of {} failed after {} attempt(s): {}",
                               model_wire_id(cause.model), cause.attempts, cause.last_failure);
          },
          [](const DownloadError::NotDownloadable& cause) {
            const ModelCatalogueEntry& entry = catalogue_entry(cause.model);
            // Tells apart the two reasons for having no download: a model installed by the system
            // and one that merely lacks a digest.
            if (!entry.packaged_file.empty()) {
              return fmt::format(
                  "model '{}' comes with the system package {} and is not downloaded",
                  entry.wire_id, entry.wire_id);
            }
            return fmt::format("model '{}' has no published checksum and is not downloaded",
                               entry.wire_id);
          },
          [](const IoError& cause) { return cause.message; },
      },
      error.cause);
}

std::expected<void, DownloadError> download_catalogue_file(const ModelFetch& fetch,
                                                           const std::filesystem::path& models_dir,
                                                           const ModelCatalogueEntry& entry,
                                                           std::string_view url, uint32_t budget,
                                                           const DownloadSink& sink) {
  // Runs first because paths reach the system calls through c_str(), where a NUL byte would cut
  // them short.
  if (auto refusal = nul_byte_refusal("models_dir", models_dir)) {
    return Fail(DownloadError{IoError{0, std::move(*refusal)}});
  }
  // Without a digest nothing could be verified, and the final name holds only
  // verified bytes.
  if (!entry.sha1) return Fail(DownloadError{DownloadError::NotDownloadable{entry.id}});
  // The shared pointer must outlive the guard. Declared first, it is destroyed last, so the mutex
  // is unlocked before it can be freed.
  const std::shared_ptr<std::mutex> lock = final_file_lock(models_dir / entry.file_name);
  const std::lock_guard guard(*lock);
  return download_unlocked(fetch, models_dir, entry, url, budget, sink);
}

std::expected<void, DownloadError> download_model(const ModelFetch& fetch,
                                                  const std::filesystem::path& models_dir,
                                                  ModelId model, std::string_view url,
                                                  uint32_t budget, const DownloadSink& sink) {
  return download_catalogue_file(fetch, models_dir, catalogue_entry(model), url, budget, sink);
}

std::expected<std::string, IoError> file_sha1_hex(const std::filesystem::path& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::unexpected(io_error_from_errno("open", path, errno));
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // Reads in blocks, so a model of over a gigabyte need not fit in memory.
  return read_digest_hex(file.get(), path, DigestKind::Sha1, kDownloadBlockBytes);
}

std::expected<void, DownloadError> verify_model_checksum(const std::filesystem::path& path,
                                                         ModelId model, std::string_view expected) {
  auto computed = file_sha1_hex(path);
  if (!computed) return Fail(DownloadError{std::move(computed.error())});
  // Compared as text, so `expected` must use the same letter case as the computed digest; the
  // catalogue's digests are lowercase.
  if (*computed == expected) return {};
  return Fail(DownloadError{
      DownloadError::ChecksumMismatch{model, std::string(expected), std::move(*computed)}});
}

}  // namespace vc
