// vc-media hash FILE: each progress fraction on a line, then the digest (exit
// 0), or the failure (exit 1).
#pragma once

int hash_command(const char* path);
