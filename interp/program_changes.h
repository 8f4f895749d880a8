// One counter of the changes under a running program that what is cached or
// compiled from its text may have taken as fixed: a new program or text, a
// function defined or redefined, a global variable declared or removed, a
// builtin installed or a plug-in loaded, the radix or the options set, the
// shortcuts or the caches switched, a cache emptied, script threads started.
// Every operation that makes such a change bumps it where it makes it, so
// code that runs on what it assumed compares this one number (after a builtin
// call, on entry) and checks the details only when it moved.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint64_t> g_programChanges;

inline uint64_t Program_Changes() { return g_programChanges.load(std::memory_order_relaxed); }
inline void Program_Changed() { g_programChanges.fetch_add(1, std::memory_order_relaxed); }
