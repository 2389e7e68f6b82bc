// vc-welcome-image OUT.cpp: builds the Welcome project at schema version 1
// through the store's own first migration (which makes its three tracks),
// and writes it as the byte array
// that welcome_project.cpp hands out. Fixed timestamps keep the bytes the same
// from build to build.
#include <fmt/format.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/project/schema.h"

namespace {

namespace fs = std::filesystem;

// Adjacent literals join with nothing between them, so each piece but the last ends in a space;
// otherwise two words would merge and the count below would not match. Punctuation stays with its
// word: "works." is one.
constexpr std::string_view kWelcomeText =
    "Welcome to Vellumcast. This short project shows how editing by text works. Click any word "
    "to jump to that moment in the recording. Press Delete to strike a word: struck words are "
    "skipped on export, never destroyed, so you can bring them back. Double-click a word to "
    "correct a typo in the transcript. When it reads well, choose File then Export to render it. "
    "To start a real project, choose File then Import Media and pick a recording of your own.";
// Must follow the text: fill compares the two, so an edit that adds or drops a word fails the run
// until this number changes as well.
constexpr size_t kWelcomeWords = 81;
constexpr std::string_view kFixedTime = "2024-01-01T00:00:00.000Z";

std::vector<std::string> words_of(std::string_view text) {
  // Braces, because with parentheses this line would declare a function named in.
  std::istringstream in{std::string(text)};
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

bool run(sqlite3* db, std::string_view sql) {
  char* error = nullptr;
  // The copy supplies the terminating zero that sqlite3_exec needs and a view does not promise.
  // One call runs every statement in the text, so a whole script can be passed.
  if (sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &error) == SQLITE_OK)
    return true;
  fmt::print(stderr, "vc-welcome-image: {}\n", error != nullptr ? error : "unknown error");
  sqlite3_free(error);
  return false;
}

// Each row's values, bound in order as text or integer.
bool insert_rows(sqlite3* db, std::string_view sql,
                 const std::vector<std::vector<std::string>>& rows) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
      SQLITE_OK) {
    fmt::print(stderr, "vc-welcome-image: {}\n", sqlite3_errmsg(db));
    return false;
  }
  bool ok = true;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      // Each value is bound as text, so a statement that needs integers casts them itself, as the
      // one for words does. Parameters count from 1, hence i + 1.
      sqlite3_bind_text(statement, static_cast<int>(i + 1), row[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    if (sqlite3_step(statement) != SQLITE_DONE) {
      fmt::print(stderr, "vc-welcome-image: {}\n", sqlite3_errmsg(db));
      ok = false;
      break;
    }
    // Needed before new values can be bound. The old bindings survive a reset, so the rows of one
    // call must have equal lengths: a shorter one would inherit values from the row before.
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  return ok;
}

bool fill(sqlite3* db) {
  const std::vector<std::string> words = words_of(kWelcomeText);
  if (words.size() != kWelcomeWords) {
    fmt::print(stderr, "vc-welcome-image: the text has {} words, not {}\n", words.size(),
               kWelcomeWords);
    return false;
  }
  std::vector<std::vector<std::string>> word_rows;
  for (size_t i = 0; i < words.size(); ++i) {
    // Word i gets id i + 1, seq i and the span from i/1 to (i + 1)/1: "Welcome" becomes 1, 0,
    // Welcome, 0, 1 and the last word, "own.", becomes 81, 80, own., 80, 81.
    word_rows.push_back({std::to_string(i + 1), std::to_string(i), words[i], std::to_string(i),
                         std::to_string(i + 1)});
  }
  // The first failure stops the chain, and the order matters: the page size is set while the
  // database is still empty, the tables exist before the inserts, and VACUUM packs the file once
  // it is filled.
  return run(db, "PRAGMA page_size = 4096;") && run(db, vc::migration_script(1)) &&
         insert_rows(db, "INSERT INTO meta (key, value) VALUES (?1, ?2)",
                     {{"schema_version", "1"},
                      {"app_version", "0.1.0"},
                      {"created_app_version", "0.1.0"}}) &&
         insert_rows(db,
                     "INSERT INTO sources (source_id, rel_path, content_hash, probe_json, added_at)"
                     " VALUES (1, ?1, ?2, '{}', ?3)",
                     {{"welcome.txt", std::string(64, '0'), std::string(kFixedTime)}}) &&
         insert_rows(db,
                     "INSERT INTO words (word_id, source_id, seq, text, start_num, start_den,"
                     " end_num, end_den) VALUES (CAST(?1 AS INTEGER), 1, CAST(?2 AS INTEGER), ?3,"
                     " CAST(?4 AS INTEGER), 1, CAST(?5 AS INTEGER), 1)",
                     word_rows) &&
         run(db, "VACUUM;");
}

std::string byte_array_source(const std::string& bytes) {
  std::string out =
      "// Made by vc-welcome-image at build time.\n"
      "#include \"shell/road/welcome_project.h\"\n\n"
      "namespace vc::road {\n\nnamespace {\nconstexpr unsigned char kImage[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out += "\n   ";
    // As unsigned char the byte is formatted as a number from 0 to 255, where a plain char would
    // be printed as a character: the S that starts an SQLite file gives " 83,".
    out += fmt::format(" {},", static_cast<unsigned char>(bytes[i]));
  }
  out +=
      "\n};\n}  // namespace\n\n"
      "std::span<const unsigned char> welcome_project_image() { return kImage; }\n\n"
      "}  // namespace vc::road\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: vc-welcome-image OUT.cpp\n", stderr);
    return 2;
  }
  const fs::path out(argv[1]);
  const fs::path image = fs::path(out).replace_extension(".vellumcast");
  std::error_code ignored;
  // SQLite would open a file left by an earlier run and the migration would meet its old tables. A
  // missing file is no error here.
  fs::remove(image, ignored);
  sqlite3* db = nullptr;
  if (sqlite3_open(image.c_str(), &db) != SQLITE_OK) {
    fmt::print(stderr, "vc-welcome-image: cannot open {}\n", image.string());
    return 1;
  }
  const bool filled = fill(db);
  // Closed before the file is read back as raw bytes below, and on failure too.
  sqlite3_close(db);
  if (!filled) return 1;
  std::ifstream in(image, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::ofstream(out) << byte_array_source(bytes);
  return 0;
}
