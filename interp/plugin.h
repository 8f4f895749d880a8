// Native plug-in libraries: shared libraries loaded with dlopen whose declared
// functions scripts call like builtins. Values cross the boundary in NativeArg
// records (interp/qv_plugin.h documents the layout for plug-in authors).
//
// The library list is process-wide. It is changed only by Plugin_Load and
// Plugin_Free (the LoadLibrary and FreeLibrary builtins) and read by the lexer
// and the dispatcher; script threads reach all of them under the global
// interpreter lock, and a mutex keeps the list itself consistent.
#pragma once

#include <cstdint>
#include <string_view>

#include "interp/qv_plugin.h"

struct Interpreter;
struct ScriptValue;

// Loads the library at path and registers it. Returns the dlopen handle, or
// null when it cannot be loaded, lacks one of the four exports or its
// "Initialize" fails (then *errorCode is 15; it stays 0 when dlopen failed).
void* Plugin_Load(const char* path, int32_t* errorCode);
// Unregisters and unloads the library of that handle. False when no
// registered library has it (nothing is unloaded then).
bool Plugin_Free(void* module);

// Whether some loaded library has an entry with that name or a null name.
bool Plugin_HasFunction(std::string_view name);
// Calls the first matching entry (library list order, then table order) with
// the arguments at the cursor (standing after the name). Null: no library has
// the name, or the call gave no value.
ScriptValue* Plugin_CallByName(Interpreter* ip, std::string_view name, const char** cursor);

// Fills a record from a value converted to the tag; false for a tag outside
// 26 to 41 or when a text cannot be allocated. Texts of tags 26, 37 and 40 are
// malloc'd and freed by Plugin_FreeNativeArg.
bool Value_ToNativeArg(const Interpreter* ip, NativeArg* out, int32_t tag, const ScriptValue* value);
void Plugin_FreeNativeArg(NativeArg* arg);
// The new value of a result record (tags 26 to 41; any other tag gives int 0).
// Texts are copied; the caller hands them back to the library.
ScriptValue* Plugin_ResultToValue(const NativeArg* result);

// Number of registered libraries (tests).
int32_t Plugin_LoadedCount();
