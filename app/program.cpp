#include "app/program.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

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

// Opens a text file at one path; null when it cannot be opened. (A text file
// costs a table of its own to make, so a path that names nothing is passed
// over before one is made.)
std::unique_ptr<TextFile> OpenText(Interpreter* ip, const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0) return nullptr;
    auto file = std::make_unique<TextFile>();
    if (ip->internalCharset) file->SetCharset(ip->internalCharset->name);
    if (!file->Open(path, false, false, false)) return nullptr;
    return file;
}

// Opens the file by its name, else in each include directory; null when it
// cannot be opened.
std::unique_ptr<TextFile> OpenSource(Interpreter* ip, const char* name) {
    if (auto file = OpenText(ip, name)) return file;
    if (!ip->includeDirs) return nullptr;
    for (SymbolNode* dir = ip->includeDirs->Head(); dir; dir = dir->next) {
        std::string path = dir->Name() + "/" + name;
        if (auto file = OpenText(ip, path.c_str())) return file;
    }
    return nullptr;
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

namespace {

// Reads the #include lines of one file and puts each named file into the
// source list; put(name) is told of every name put.
template <class Put> void ScanIncludeLines(Interpreter* ip, const char* name, Put put) {
    std::unique_ptr<TextFile> file = OpenSource(ip, name);
    if (!file) return;
    char line[kIncludeLineSize];
    char include[kIncludeLineSize];
    for (;;) {
        std::memset(line, 0, sizeof line);
        if (file->ReadLine(line, kIncludeLineSize - 1) < 0) break;
        if (Program_ParseIncludeLine(line, include, sizeof include)) {
            ip->sourceFiles->Put(include, nullptr);
            put(include);
        }
    }
}

// Memory for the joined program text (the run ends when there is none).
char* NewProgramText(size_t length) {
    char* text = static_cast<char*>(std::calloc(length + 1, 1));
    if (!text) Interp_OutOfMemory();
    return text;
}

}  // namespace

void Interpreter_ScanIncludes(Interpreter* ip, const char* name) {
    ScanIncludeLines(ip, name, [](const char*) {});
}

bool Interpreter_LoadFile(Interpreter* ip, const char* name) {
    std::unique_ptr<TextFile> file = OpenSource(ip, name);
    if (!file) return false;
    const int64_t length = file->GetLength();
    if (length < 0) return false;
    const size_t oldLength = ip->programText ? std::strlen(ip->programText) : 0;
    char* joined = NewProgramText(oldLength + size_t(length));
    if (oldLength) std::memcpy(joined, ip->programText, oldLength);
    if (length > 0 && file->Text()) std::memcpy(joined + oldLength, file->Text(), size_t(length));
    if (ip->ownsText) std::free(ip->programText);
    ip->programText = joined;
    ip->ownsText = 1;
    ip->sources.push_back(SourceSpan{oldLength, name});
    return true;
}

bool Interpreter_LoadSources(Interpreter* ip) {
    if (!ip->sourceFiles) return false;
    // Follow the includes: each name is scanned once, always the first name
    // in list order that has not been scanned yet. Put moves a repeated name
    // to the end of the list, so the names waiting for their scan are kept by
    // their place in the list (a number that grows with every put), which
    // keeps the walk in n log n for n include lines.
    std::unordered_set<std::string> scanned;
    std::unordered_map<std::string, uint64_t> placeOf;  // names waiting
    std::map<uint64_t, std::string> waiting;            // by place
    uint64_t place = 0;
    auto putAtEnd = [&](const std::string& name) {
        auto found = placeOf.find(name);
        if (found != placeOf.end()) {
            waiting.erase(found->second);
            found->second = place;
            waiting.emplace(place, name);
        } else if (!scanned.count(name)) {
            placeOf.emplace(name, place);
            waiting.emplace(place, name);
        }
        ++place;
    };
    std::string first = ip->sourceFiles->Head() ? ip->sourceFiles->Head()->Name() : std::string();
    for (SymbolNode* node = ip->sourceFiles->Head(); node; node = node->next) putAtEnd(node->Name());
    while (!waiting.empty()) {
        std::string name = std::move(waiting.begin()->second);
        waiting.erase(waiting.begin());
        placeOf.erase(name);
        scanned.insert(name);
        ScanIncludeLines(ip, name.c_str(), [&](const char* include) { putAtEnd(include); });
    }

    // Load in list order, joined once. Each file's text runs up to its first
    // NUL: the next file is joined there (and nothing after a NUL is read).
    std::vector<std::unique_ptr<TextFile>> files;
    const size_t firstSource = ip->sources.size();
    ip->sources.reserve(firstSource + 8);  // a script and a few includes without moving
    bool firstLoaded = false;
    size_t total = ip->programText ? std::strlen(ip->programText) : 0;
    for (SymbolNode* node = ip->sourceFiles->Head(); node; node = node->next) {
        std::unique_ptr<TextFile> file = OpenSource(ip, node->Name().c_str());
        bool ok = file && file->GetLength() >= 0;
        if (node->NameIs(first)) firstLoaded = ok;
        if (!ok) continue;
        total += file->Text() ? strnlen(file->Text(), size_t(file->GetLength())) : 0;
        files.push_back(std::move(file));
        ip->sources.push_back(SourceSpan{0, node->Name()});  // its offset comes with the join
    }
    if (!files.empty()) {
        char* joined = NewProgramText(total);
        size_t at = ip->programText ? std::strlen(ip->programText) : 0;
        if (at) std::memcpy(joined, ip->programText, at);
        for (size_t i = 0; i < files.size(); ++i) {
            const char* text = files[i]->Text();
            size_t n = text ? strnlen(text, size_t(files[i]->GetLength())) : 0;
            if (n) std::memcpy(joined + at, text, n);
            ip->sources[firstSource + i].offset = at;
            at += n;
            files[i].reset();
        }
        if (ip->ownsText) std::free(ip->programText);
        ip->programText = joined;
        ip->ownsText = 1;
    }
    ip->sourceFiles->Clear();
    if (ip->includeDirs) ip->includeDirs->Clear();
    return firstLoaded;
}

bool Program_Load(Interpreter* ip, const char* scriptPath) {
    if (ip->ownsText) std::free(ip->programText);
    ip->programText = nullptr;
    ip->ownsText = 0;
    ip->sources.clear();
    if (!ip->sourceFiles || !scriptPath) return false;
    ip->sourceFiles->Put(scriptPath, nullptr);
    return Interpreter_LoadSources(ip);
}

void Program_QueueArguments(Interpreter* ip, int32_t argc, const char* const* argv) {
    Interpreter_PushArgument(ip, Value_NewInt32(VT_INT, 1));
    Interpreter_PushArgument(ip, Value_NewInt32(VT_INT, argc));
    for (int32_t i = 0; i < argc; ++i) Interpreter_PushArgument(ip, Value_NewFromText(ip, VT_STRING, argv[i], -1));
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

// A run that memory could not be had for ends as a failed run (with a
// failure handler, the handler ends the process). Its result is the empty
// string; the call state of the interrupted run is reset.
void EndRunOutOfMemory(Interpreter* ip, RunResult* result) {
    Interpreter_FailRun(ip, RUN_FAILURE_MEMORY, nullptr);
    ip->callDepth = 0;
    ip->evalDepth = 0;
    ip->returning = false;
    Value_Free(result->value);
    result->value = Value_NewEmptyString();
}

// Loads the script, prescans it and calls the entry function; with
// queueArguments the script's arguments are queued for it first.
RunResult* LoadAndRun(Interpreter* ip, const char* scriptPath, const char* entryName, bool queueArguments, int32_t argc,
                      const char* const* argv) {
    RunResult* result = new (std::nothrow) RunResult;
    if (!result) return nullptr;
    Interpreter_ClearFailure(ip);
    try {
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
    } catch (const std::bad_alloc&) {
        result->loaded = true;
        EndRunOutOfMemory(ip, result);
    }
    return result;
}

}  // namespace

RunResult* Interpreter_RunFileWithArgs(Interpreter* ip, const char* scriptPath, const char* entryName, int32_t argc,
                                       const char* const* argv) {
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
    Interpreter_ClearFailure(ip);
    ip->sources.clear();
    try {
        Interpreter_ResetScopePath(ip);
        if (text) Interpreter_Prescan(ip, text);
        if (argc > 0) Program_QueueArguments(ip, argc, argv);
        CallEntry(ip, entryName, result);
    } catch (const std::bad_alloc&) {
        EndRunOutOfMemory(ip, result);
    }
    return result;
}
