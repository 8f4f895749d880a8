#include "app/program.h"

#include <cstdlib>
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/layered_file.h"
#include "interp/interpreter.h"
#include "interp/statements.h"
#include "interp/symbols.h"
#include "interp/value.h"

void RunResult_Free(RunResult* result) {
    if (!result) return;
    Value_Free(result->value);
    delete result;
}

namespace {

constexpr int32_t kIncludeLineSize = 1024;

// Opens the file by its name, else in each include directory.
bool OpenSource(Interpreter* ip, TextFile* file, const char* name) {
    if (ip->internalCharset) file->SetCharset(ip->internalCharset->name);
    if (file->Open(name, false, false, false)) return true;
    if (!ip->includeDirs) return false;
    for (SymbolNode* dir = ip->includeDirs->Head(); dir; dir = dir->next) {
        std::string path = dir->name + "/" + name;
        if (file->Open(path.c_str(), false, false, false)) return true;
    }
    return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool Program_ParseIncludeLine(const char* line, char* name, int32_t size) {
    if (!line || !name || size <= 0 || std::strncmp(line, "#include", 8) != 0) return false;
    const char* p = line + 8;
    const char* end = p + std::strlen(p);
    while (p < end && IsBlank(*p)) ++p;
    while (end > p && IsBlank(end[-1])) --end;
    if (p < end && (*p == '"' || *p == '<')) ++p;
    if (end > p && (end[-1] == '"' || end[-1] == '>')) --end;
    size_t n = size_t(end - p);
    if (n >= size_t(size)) n = size_t(size) - 1;
    std::memcpy(name, p, n);
    name[n] = 0;
    return true;
}

void Interpreter_ScanIncludes(Interpreter* ip, const char* name) {
    TextFile file;
    if (!OpenSource(ip, &file, name)) return;
    char line[kIncludeLineSize];
    char include[kIncludeLineSize];
    for (;;) {
        std::memset(line, 0, sizeof line);
        if (file.ReadLine(line, kIncludeLineSize - 1) < 0) break;
        if (Program_ParseIncludeLine(line, include, sizeof include)) ip->sourceFiles->Put(include, nullptr);
    }
}

bool Interpreter_LoadFile(Interpreter* ip, const char* name) {
    TextFile file;
    if (!OpenSource(ip, &file, name)) return false;
    const int64_t length = file.GetLength();
    if (length < 0) return false;
    const size_t oldLength = ip->programText ? std::strlen(ip->programText) : 0;
    char* joined = static_cast<char*>(std::calloc(oldLength + size_t(length) + 1, 1));
    if (!joined) return false;  // the previous text stays
    if (oldLength) std::memcpy(joined, ip->programText, oldLength);
    if (length > 0 && file.Text()) std::memcpy(joined + oldLength, file.Text(), size_t(length));
    if (ip->ownsText) std::free(ip->programText);
    ip->programText = joined;
    ip->ownsText = 1;
    return true;
}

bool Interpreter_LoadSources(Interpreter* ip) {
    if (!ip->sourceFiles) return false;
    // Follow the includes. Each name is scanned once; Put moves a repeated
    // name to the end of the list, so the walk position is kept by name.
    std::vector<std::string> scanned;
    auto wasScanned = [&](const std::string& n) {
        for (const std::string& s : scanned)
            if (s == n) return true;
        return false;
    };
    std::string first = ip->sourceFiles->Head() ? ip->sourceFiles->Head()->name : std::string();
    for (;;) {
        SymbolNode* next = nullptr;
        for (SymbolNode* node = ip->sourceFiles->Head(); node; node = node->next) {
            if (!wasScanned(node->name)) {
                next = node;
                break;
            }
        }
        if (!next) break;
        std::string name = next->name;
        scanned.push_back(name);
        Interpreter_ScanIncludes(ip, name.c_str());
    }
    // Load in list order.
    std::vector<std::string> order;
    for (SymbolNode* node = ip->sourceFiles->Head(); node; node = node->next) order.push_back(node->name);
    bool firstLoaded = false;
    for (const std::string& name : order) {
        const bool ok = Interpreter_LoadFile(ip, name.c_str());
        if (name == first) firstLoaded = ok;
    }
    ip->sourceFiles->Clear();
    if (ip->includeDirs) ip->includeDirs->Clear();
    return firstLoaded;
}

bool Program_Load(Interpreter* ip, const char* scriptPath) {
    if (ip->ownsText) std::free(ip->programText);
    ip->programText = nullptr;
    ip->ownsText = 0;
    if (!ip->sourceFiles || !scriptPath) return false;
    ip->sourceFiles->Put(scriptPath, nullptr);
    return Interpreter_LoadSources(ip);
}

void Program_QueueArguments(Interpreter* ip, int32_t argc, const char* const* argv) {
    Interpreter_PushArgument(ip, Value_NewInt32(VT_INT, 1));
    Interpreter_PushArgument(ip, Value_NewInt32(VT_INT, argc));
    for (int32_t i = 0; i < argc; ++i)
        Interpreter_PushArgument(ip, Value_NewFromText(ip, VT_STRING, argv[i], -1));
}

namespace {

// Calls the entry function and keeps a copy of its result.
void CallEntry(Interpreter* ip, const char* entryName, RunResult* result) {
    const char* entry = entryName ? entryName : "main";
    if (Interpreter_FunctionExists(ip, entry)) {
        Interpreter_CallScriptFunction(ip, entry);
    } else {
        Interpreter_ClearArguments(ip);  // nobody takes them
    }
    ScriptValue* top = Interpreter_PopReturnValue(ip);  // an empty string when none
    result->value = Value_Copy(top);
    Value_Free(top);
    if (!result->value) result->value = Value_NewEmptyString();
}

}  // namespace

namespace {

// Loads the script, prescans it and calls the entry function; with
// queueArguments the script's arguments are queued for it first.
RunResult* LoadAndRun(Interpreter* ip, const char* scriptPath, const char* entryName, bool queueArguments,
                      int32_t argc, const char* const* argv) {
    RunResult* result = new (std::nothrow) RunResult;
    if (!result) return nullptr;
    result->loaded = Program_Load(ip, scriptPath);
    if (!result->loaded) {
        // Nothing runs when the script itself cannot be read.
        result->value = Value_NewEmptyString();
        return result;
    }
    Interpreter_ResetScopePath(ip);
    if (ip->programText) Interpreter_Prescan(ip, ip->programText);
    if (queueArguments) Program_QueueArguments(ip, argc, argv);
    if (!ip->host) Interpreter_CreateHostSystem(ip);
    CallEntry(ip, entryName, result);
    return result;
}

}  // namespace

RunResult* Interpreter_RunFileWithArgs(Interpreter* ip, const char* scriptPath, const char* entryName,
                                       int32_t argc, const char* const* argv) {
    RunResult* result = LoadAndRun(ip, scriptPath, entryName, true, argc, argv);
    if (!result || !result->loaded) return result;

    // Variables and functions go; values left in the stores are freed too.
    if (ip->globals) ip->globals->Clear();
    if (ip->locals) ip->locals->Clear();
    if (ip->functions) ip->functions->Clear();
    Interpreter_ClearArguments(ip);
    while (ip->returnCount > 0) Value_Free(Interpreter_PopReturnValue(ip));
    ip->scopePath.clear();
    ip->hasScopePath = false;
    return result;
}

RunResult* Interpreter_RunFile(Interpreter* ip, const char* scriptPath) {
    return LoadAndRun(ip, scriptPath, nullptr, false, 0, nullptr);
}

RunResult* Interpreter_RunText(Interpreter* ip, char* text, const char* entryName, int32_t argc,
                               const char* const* argv) {
    RunResult* result = new (std::nothrow) RunResult;
    if (!result) return nullptr;
    if (ip->ownsText) std::free(ip->programText);
    ip->programText = text;
    ip->ownsText = 0;
    result->loaded = text != nullptr;
    Interpreter_ResetScopePath(ip);
    if (text) Interpreter_Prescan(ip, text);
    if (argc > 0) Program_QueueArguments(ip, argc, argv);
    CallEntry(ip, entryName, result);
    return result;
}
