/*
 * Prints a file's content hash after its progress fractions; failure messages share standard
 * output, so the status tells them apart.
 */
#include "tools/vc-media/hash_command.h"

#include <fmt/format.h>

#include "core/hash/content_hash.h"

int hash_command(const char* path) {
  const auto digest = vc::compute_content_hash(
      path, vc::kContentHashChunkSize, [](float fraction) { fmt::print("{}\n", fraction); });
  if (!digest) {
    fmt::print("{}\n", digest.error().message);
    return 1;
  }
  fmt::print("{}\n", *digest);
  return 0;
}
