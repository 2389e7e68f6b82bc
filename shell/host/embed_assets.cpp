// embed_assets OUT FUNCTION ROOT [FILE...]: writes OUT, a C++ source defining
// `std::span<const vc::host::EmbeddedAsset> vc::host::FUNCTION()`, the table of
// the FILEs (paths relative to ROOT, served as "/<relative path>") packed with
// Brotli at its best quality. Without FILEs it packs every file under ROOT, in
// the order of their paths, so that the same folder gives the same source.
#include <brotli/encode.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "shell/host/assets.h"

namespace {

std::vector<uint8_t> pack(const std::string& bytes) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64);
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             out.data())) {
    return {};
  }
  out.resize(size);
  return out;
}

// Every regular file under root, sorted by its path.
std::vector<std::filesystem::path> files_under(const std::filesystem::path& root,
                                               std::error_code& error) {
  std::vector<std::filesystem::path> files;
  for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.generic_string() < b.generic_string(); });
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<size_t>(argc));
  if (args.size() < 4) {
    fmt::print(stderr, "usage: embed_assets OUT FUNCTION ROOT [FILE...]\n");
    return 2;
  }
  const std::filesystem::path root = args[3];
  std::vector<std::filesystem::path> files(args.begin() + 4, args.end());
  if (files.empty()) {
    std::error_code error;
    files = files_under(root, error);
    if (error) {
      fmt::print(stderr, "embed_assets: cannot list ROOT {}: {}\n", root.string(), error.message());
      return 1;
    }
    if (files.empty()) {
      fmt::print(stderr, "embed_assets: ROOT {} holds no file\n", root.string());
      return 1;
    }
  }
  std::string out = "#include \"shell/host/assets.h\"\n\nnamespace {\n";
  std::string rows;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::filesystem::path& file = files[i];
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      fmt::print(stderr, "embed_assets: cannot read {}\n", file.string());
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::vector<uint8_t> packed = pack(bytes);
    out += fmt::format("constexpr uint8_t kAsset{}[] = {{{}}};\n", i, fmt::join(packed, ","));
    const std::string path = "/" + std::filesystem::relative(file, root).generic_string();
    rows += fmt::format("    {{\"{}\", \"{}\", kAsset{}}},\n", path,
                        vc::host::content_type_for(path), i);
  }
  out += fmt::format(
      "constexpr vc::host::EmbeddedAsset kAssets[] = {{\n{}}};\n}}  // namespace\n\n"
      "namespace vc::host {{\nstd::span<const EmbeddedAsset> {}() {{\n  return kAssets;\n}}\n}}"
      "  // namespace vc::host\n",
      rows, args[2]);
  std::ofstream(args[1], std::ios::binary) << out;
  return 0;
}
