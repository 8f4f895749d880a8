// The console front end: option parsing, the usage and version texts, the
// encrypted copy (-e), the console output callback and the native-call hook.
// The entry itself (main) is in main.cpp; Console_Main is what it runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct Interpreter;

// ---- options ----
// The option string of the command line: letters followed by ":" take the
// whole next word as their value.
constexpr const char* kOptionString = "mevl:c:d:o:";

// One option per call. Returns the letter found, '?' for an unknown letter,
// ":" or a missing value, and 0 at the end of the options (a word that does
// not begin with "-", a lone "-", or "--", which is consumed). `index` is the
// next word (start at 1); `value` receives a value text or null. The position
// inside a group of letters (-ml) is process-wide; Opt_Reset clears it.
int Opt_GetOpt(int argc, char* const* argv, const char* options, int* index, const char** value);
void Opt_Reset();

// The usage text to standard error. `noScript` selects the -l line of the
// "no script file named" case.
void Console_PrintUsage(const char* program, bool noScript);
// The version lines to standard output.
void Console_PrintVersion();

// ---- paths ----
// The absolute form of a path (relative to the current directory), with "."
// and ".." parts resolved; the file need not exist.
std::string Console_FullPath(const char* path);
// The directory part of a path ("/" or "\" separate), without the separator;
// "" when there is none.
std::string Console_DirectoryOf(const std::string& path);

// ---- the encrypted copy ----
// Copies the script (plain or layered) into a layered file. Returns the exit
// status: 0 after a complete copy, 1 after any failure (reported on standard
// error with the program name).
int Console_CopyEncrypted(const char* program, const char* scriptFullPath, const char* outPath);

// ---- the character-set configuration ----
class HostSystem;
// Most bytes a character-set configuration file may hold.
constexpr size_t kCharsetConfigMaxBytes = size_t(1) << 20;
// Reads the character-set configuration (HostSystem_LoadCharsetConfig) only
// from a regular file of at most kCharsetConfigMaxBytes, read once and in
// bounded time: a device, FIFO, directory or larger file is refused, and
// *refusal then names the reason ("is not a regular file" ...). A file that
// cannot be opened is passed over without a refusal. Returns whether the
// configuration was read.
bool Console_LoadCharsetConfig(HostSystem* host, const char* path, char* internalName, char* displayName,
                               std::string* refusal);

// ---- console output ----
struct CharsetSelection;
// Selects the internal and display character sets of the console output (and
// of the script text: the interpreter's internal set is set too).
void Console_SelectCharsets(Interpreter* ip, const char* internalName, const char* displayName);
// The host's outputChar callback (context: the Interpreter): bytes are
// collected until they form one character of the internal set, which is
// written converted to the display set; a line feed is written as carriage
// return and line feed. Without an internal set bytes pass unchanged. Always
// true.
bool Console_OutputChar(void* context, uint8_t byte);
// Writes and clears the bytes of an incomplete character still pending.
void Console_FlushPendingChar();

// ---- the console thread ----
class KeyInputQueue;
// Forwards the bytes of the input descriptor into the key queue until `done`
// is set or the wake descriptor becomes readable, waiting in poll() with a
// short timeout (console output that waited is flushed then). At the end of
// the input the readers are told (ConsoleIn_SetEnded) and only the wake
// descriptor is watched. A full queue holds the input back; nothing is dropped.
void Console_KeyLoop(int inputFd, KeyInputQueue* queue, const std::atomic<uint8_t>* done, int wakeFd);

// ---- native calls ----
// The host's native-call hook: the console program offers no native functions,
// so every call gives 0 and no result text.
int32_t NativeCall(uint32_t userData, char** resultText, const char* name, int32_t argCount, const char** argTexts);

// Installs the handlers of every builtin family the program has (the builtin
// pages of docs/builtins/ are checked against what this installs).
void Console_InstallBuiltins();

// The whole program: parses the command line and runs or copies the script.
// Returns the exit status (a run ends the process itself).
int Console_Main(int argc, char** argv);
