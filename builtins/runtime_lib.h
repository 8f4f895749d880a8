// Runtime-library services of the builtins that keep process-wide state: the
// random generator, the environment, the debug log and the buffered console
// output on descriptor 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- random numbers ----
// The generator of the 32-bit Windows runtime: state = state * 214013 +
// 2531011, result bits 16..30 (0 to 32767). The state starts at 1.
constexpr int32_t kRuntimeRandMax = 32767;
int32_t Runtime_Rand();
void Runtime_Srand(uint32_t seed);

// ---- environment ----
// The runtime's copy of the environment, taken once (at the first use, which the
// entry makes at start-up): getenv reads it, so a later setenv is not seen.
// False when the name is unset or empty.
bool Runtime_GetEnv(const char* name, std::string* value);
// Sets the process environment (inherited by programs the script starts).
// False for an empty name or value, or a name holding "=".
bool Runtime_SetEnv(const char* name, const char* value);
// localtime_r under the environment lock (the time zone is read from the
// environment, which setenv may be changing on another thread). False when the
// time cannot be converted.
bool Runtime_LocalTime(int64_t t, struct tm* out);
// Takes the environment copy now (the entry calls it before any thread starts).
void Runtime_InitEnvironment();

// ---- debug log ----
// Appends "<text> : <number>\n" to "interpreter.log" in the current directory
// (a null text writes an empty one). False when the file cannot be opened.
bool Runtime_DebugLog(const char* text, int32_t number);

// ---- console output on descriptor 1 ----
// Bytes collect in a buffer that leaves with one write() when it fills, when
// Flush is called, and (when line flushing is on) after each line feed.
// Thread-safe.
void ConsoleOut_Write(const char* bytes, size_t length);
void ConsoleOut_Flush();
void ConsoleOut_SetLineFlush(bool on);
// Bytes waiting in the buffer.
size_t ConsoleOut_Pending();
// Redirects the output to another descriptor (tests); -1 restores 1.
void ConsoleOut_SetDescriptor(int fd);

// Ends the process with the status: console output and the C streams are
// flushed first; no destructor runs (other threads may still be running).
[[noreturn]] void Runtime_Exit(int32_t status);
