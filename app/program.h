// Program loading and running: the script file and every file it pulls in
// with #include are read (plain or layered, converted into the internal
// character set) and joined into the interpreter's program text; then the
// entry function is called with the script's arguments.
#pragma once

#include <cstdint>

struct Interpreter;
struct ScriptValue;

// What a run returns: the entry function's result (a copy of the value on top
// of the return stack when it ended, or an empty string).
struct RunResult {
    ScriptValue* value = nullptr;
    bool loaded = false;  // the script file itself could be read
};
void RunResult_Free(RunResult* result);

// Loads every file of the interpreter's source list: first the #include lines
// of each listed file are followed (each file is scanned once, so include
// cycles end; a repeated name moves to the end of the list, so a file is
// loaded once, at the place of its last mention), then each file is appended
// to the program text. Files that cannot be opened are passed over. Both the
// source list and the include directories are cleared afterwards. Returns
// whether the first listed file was loaded.
bool Interpreter_LoadSources(Interpreter* ip);
// The #include lines of one file, put into the source list.
void Interpreter_ScanIncludes(Interpreter* ip, const char* name);
// Appends one file's converted text to the program text; false when it cannot
// be opened or read.
bool Interpreter_LoadFile(Interpreter* ip, const char* name);

// The text of an #include line's file name (the line without "#include",
// trimmed, without one leading '"' or '<' and one trailing '"' or '>'); false
// when the line is no include line.
bool Program_ParseIncludeLine(const char* line, char* name, int32_t size);

// Steps of a run before the entry function is called: the program text is
// cleared, the script path becomes the only source file and the sources are
// loaded. Returns whether the script file itself was loaded.
bool Program_Load(Interpreter* ip, const char* scriptPath);
// Queues the script's arguments for the entry function as one string array:
// int 1 (one open dimension), int count, then one string per argument.
void Program_QueueArguments(Interpreter* ip, int32_t argc, const char* const* argv);

// A whole run: load, prescan, queue the arguments, call the entry function
// (null: "main"), keep its result, then free the variables and functions.
// Returns null when the record cannot be allocated.
RunResult* Interpreter_RunFileWithArgs(Interpreter* ip, const char* scriptPath, const char* entryName, int32_t argc,
                                       const char* const* argv);
// The same without arguments and without the clean-up: variables, functions
// and the scope path stay.
RunResult* Interpreter_RunFile(Interpreter* ip, const char* scriptPath);
// Runs a text already in memory (owned by the caller): nothing is loaded, the
// arguments are queued only when argc > 0, and no host is created.
RunResult* Interpreter_RunText(Interpreter* ip, char* text, const char* entryName, int32_t argc,
                               const char* const* argv);
