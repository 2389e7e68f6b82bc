// fuzz_project_seeds FOLDER: writes the project-file harness's seeds into the
// folder: a file at each schema version 1 to 7, as a build that stopped at that
// version made it (its migration scripts in order), and damaged files the store
// must refuse untouched. Small pages keep the seeds small for the fuzzer.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/project/schema.h"
#include "core/project/sqlite.h"

namespace {

namespace fs = std::filesystem;

struct Seed {
  std::string name;
  int64_t version;     // the migration scripts run
  std::string damage;  // SQL run afterwards, none for a sound file
};

std::string set_version(std::string_view value) {
  return "UPDATE meta SET value = " + std::string(value) + " WHERE key = 'schema_version';";
}

std::vector<Seed> seeds() {
  std::vector<Seed> out;
  for (int64_t version = 1; version <= vc::kSupportedSchemaVersion; ++version) {
    out.push_back({"version-" + std::to_string(version), version, ""});
  }
  const std::vector<Seed> damaged = {
      {"meta-alone-v1", 0,
       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
       "INSERT INTO meta VALUES ('schema_version', '1');"},
      {"relabelled-v2", 7, set_version("'2'")},
      {"relabelled-v5", 7, set_version("'5'")},
      {"version-as-blob", 7, set_version("x'37'")},
      {"missing-words", 7, "DROP TABLE words;"},
      {"missing-column", 4, "ALTER TABLE sources DROP COLUMN voice_track;"},
  };
  out.insert(out.end(), damaged.begin(), damaged.end());
  return out;
}

bool write_seed(const fs::path& path, const Seed& seed) {
  fs::remove(path);
  auto connection = vc::SqliteConnection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!connection) return false;
  std::string sql = "PRAGMA page_size = 512; BEGIN;";
  for (int64_t n = 1; n <= seed.version; ++n) sql += vc::migration_script(n);
  if (seed.version > 0) {
    sql += "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema_version', '" +
           std::to_string(seed.version) + "');";
  }
  sql += seed.damage + "COMMIT;";
  auto ran = connection->execute_batch(sql);
  if (!ran) std::fprintf(stderr, "%s: %s\n", seed.name.c_str(), ran.error().message.c_str());
  return ran.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_project_seeds FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[1];
  fs::create_directories(folder);
  for (const Seed& seed : seeds()) {
    if (!write_seed(folder / (seed.name + ".vellumcast"), seed)) return 1;
  }
  return 0;
}
