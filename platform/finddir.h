// Directory listing over a path or a wildcard pattern, in the manner of the
// classic find-first / find-next interface:
//  - the pattern's last part (after the last "/" or "\") is matched against
//    the names of the directory before it ("." when there is none);
//  - "*" matches any run of bytes, "?" one byte, matching ignores ASCII case,
//    and "*.*" matches every name (also names without a dot);
//  - a last part without wildcards yields the named item itself, if it exists;
//  - "." and ".." are never delivered.
#pragma once

#include <cstdint>

#include "platform/fileio.h"

struct PlatformFindData {
    char name[256];
    PlatformStat stat;
    bool isOffline;  // never set on this platform
};

struct PlatformFind;

// Opens the listing and delivers the first match; null when nothing matches or
// the directory cannot be read.
PlatformFind* Platform_FindFirst(const char* pattern, PlatformFindData* out);
// The next match; false at the end.
bool Platform_FindNext(PlatformFind* find, PlatformFindData* out);
void Platform_FindClose(PlatformFind* find);

// The wildcard rule above, exposed for tests: true when name matches pattern.
bool Platform_WildcardMatch(const char* pattern, const char* name);
