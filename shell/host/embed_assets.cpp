// embed_assets OUT FUNCTION ROOT FILE...: writes OUT, a C++ source defining
// `std::span<const vc::host::EmbeddedAsset> vc::host::FUNCTION()`, the table of
// the FILEs (paths relative to ROOT, served as "/<relative path>") packed with
// Brotli at its best quality.
#include <brotli/encode.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<size_t>(argc));
  if (args.size() < 4) {
    fmt::print(stderr, "usage: embed_assets OUT FUNCTION ROOT FILE...\n");
    return 2;
  }
  const std::filesystem::path root = args[3];
  std::string out = "#include \"shell/host/assets.h\"\n\nnamespace {\n";
  std::string rows;
  for (size_t i = 4; i < args.size(); ++i) {
    const std::filesystem::path file = args[i];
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
