#include "interp/builtin_table.h"

#include "interp/interpreter.h"

#include <atomic>
#include <cctype>
#include <cstring>

#include "interp/name_hash.h"
#include "interp/program_changes.h"
#include "interp/value.h"

namespace {

// The rows, in the order their families install them (Builtin_InstallRows),
// followed by a row whose name is null. A row keeps its place once added: a
// name's row number stays valid while the program runs.
BuiltinEntry g_table[kBuiltinCount + 1] = {};
int g_rowCount = 0;

// Open-addressing index over the row names: 1024 slots (load below 0.4),
// each holding row + 1 (0 = empty).
constexpr unsigned kIndexSlots = 1024;
uint16_t g_index[kIndexSlots] = {};

// Whether the name can be written as a builtin's name in a script.
bool IsRowName(const char* name) {
    if (!name || !(std::isalpha(static_cast<unsigned char>(*name)) || *name == '_')) return false;
    for (const char* c = name + 1; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
    return true;
}

// A new row of that name (its handler not installed), or -1 when the table is
// full. The row keeps its own copy of the name for the life of the program.
int AddRow(const char* name) {
    if (g_rowCount == kBuiltinCount) return -1;
    char* copy = strdup(name);
    if (!copy) return -1;
    const int row = g_rowCount++;
    g_table[row].name = copy;
    unsigned i = unsigned(NameHash(name)) & (kIndexSlots - 1);
    while (g_index[i] != 0) i = (i + 1) & (kIndexSlots - 1);
    g_index[i] = uint16_t(row + 1);
    return row;
}

std::atomic<PluginLookupFn> g_pluginLookup{nullptr};
std::atomic<PluginCallFn> g_pluginCall{nullptr};
std::atomic<int32_t> g_lastError{0};
std::atomic<BuiltinValueCaller> g_valueCaller{nullptr};

// The row's handler called at the cursor.
inline ScriptValue* CallRow(Interpreter* ip, const BuiltinEntry& e, const char** cursor) {
    BuiltinValueCaller caller = g_valueCaller.load(std::memory_order_acquire);
    return e.values && caller ? caller(ip, e, cursor) : nullptr;
}

}  // namespace

BuiltinEntry* Builtin_Table() { return g_table; }
int Builtin_RowCount() { return g_rowCount; }

namespace {

// Row of the name whether or not its family has installed a handler.
int FindRow(std::string_view name) {
    unsigned i = unsigned(NameHash(name)) & (kIndexSlots - 1);
    while (g_index[i] != 0) {
        int row = g_index[i] - 1;
        const char* n = g_table[row].name;
        if (std::strlen(n) == name.size() && std::memcmp(n, name.data(), name.size()) == 0) return row;
        i = (i + 1) & (kIndexSlots - 1);
    }
    return -1;
}

}  // namespace

// A row is a builtin while its handler is installed: the names of families
// that are not built, and of rows uninstalled, are ordinary names.
int Builtin_Find(std::string_view name) {
    int row = FindRow(name);
    return row >= 0 && g_table[row].values ? row : -1;
}

bool Builtin_Installed(int row) {
    return row >= 0 && row < g_rowCount && g_table[row].values;
}

bool Builtin_SetValueHandler(const char* name, BuiltinValueHandler handler, const char* pattern, uint16_t nameSize) {
    if (!IsRowName(name) || (handler && !pattern)) return false;
    int row = FindRow(name);
    if (row < 0 && handler) row = AddRow(name);
    if (row < 0) return false;
    BuiltinEntry& e = g_table[row];
    e.values = handler;
    e.pattern = handler ? pattern : nullptr;
    e.nameSize = nameSize;
    e.computedFixed = -1;
    e.computedTail = false;
    e.computedOutputs = 0;
    const size_t letters = e.pattern ? std::strlen(e.pattern) : 0;
    if (e.pattern && !std::strpbrk(e.pattern, "a+") && letters <= size_t(kBuiltinComputedMax)) {
        // (A 'w' and the value letter after it are one argument.)
        e.computedTail = letters > 0 && e.pattern[letters - 1] == '*';
        int32_t fixed = 0;
        for (const char* p = e.pattern; *p && *p != '*'; ++p, ++fixed) {
            if (*p == 'v' || *p == 'w') ++e.computedOutputs;
            if (*p == 'w' && p[1]) ++p;
        }
        e.computedFixed = int8_t(fixed);
    }
    Builtin_BumpGeneration();
    return true;
}

void Builtin_SetValueCaller(BuiltinValueCaller caller) { g_valueCaller.store(caller, std::memory_order_release); }

namespace {
std::atomic<BuiltinComputedCaller> g_computedCaller{nullptr};
}

void Builtin_SetComputedCaller(BuiltinComputedCaller caller) {
    g_computedCaller.store(caller, std::memory_order_release);
}

std::atomic<BuiltinLentCaller> g_builtinLentCaller{nullptr};
std::atomic<const BuiltinLentFrameOps*> g_builtinLentFrameOps{nullptr};

bool Builtin_CallComputed(Interpreter* ip, int row, const BuiltinComputedList& list, const char** cursor,
                          BuiltinSmallResult* slot, ScriptValue** result) {
    BuiltinComputedCaller caller = g_computedCaller.load(std::memory_order_acquire);
    *result = nullptr;
    return caller && caller(ip, row, list, cursor, slot, result);
}

const char* Builtin_Pattern(int row) {
    // (A list holding an array reference, a tail of items or an output that is
    // also a value is read from the text only.)
    const char* p = Builtin_Installed(row) ? g_table[row].pattern : nullptr;
    return p && !std::strpbrk(p, "a+w") ? p : nullptr;
}

const char* Builtin_ValuePattern(int row) {
    if (!Builtin_Installed(row) || !g_table[row].values) return nullptr;
    const char* p = g_table[row].pattern;
    return p && !std::strpbrk(p, "a+") ? p : nullptr;
}

char Builtin_ArgumentLetter(const char* pattern, int32_t k) {
    for (int32_t arg = 0; *pattern; ++pattern, ++arg) {
        if (*pattern == '*' && pattern[1] == 0) return k < kBuiltinComputedMax ? 'x' : 0;
        if (arg == k) return *pattern;
        if (*pattern == 'w' && pattern[1]) ++pattern;
    }
    return 0;
}

void Builtin_SetPluginLookup(PluginLookupFn fn) {
    g_pluginLookup.store(fn);
    Builtin_BumpGeneration();
}

void Builtin_SetPluginCall(PluginCallFn fn) { g_pluginCall.store(fn); }

constinit thread_local BuiltinSmallResult* t_builtinSmallResult = nullptr;
ScriptValue g_builtinSmallMark;

ScriptValue* Interpreter_CallBuiltinRow(Interpreter* ip, int row, const char** cursor) {
    if (row < 0 || row >= g_rowCount) return nullptr;
    const BuiltinEntry& e = g_table[row];
    // (A call made while a handler runs under an offered slot is offered none.)
    if (__builtin_expect(t_builtinSmallResult != nullptr, 0)) {
        BuiltinSmallOffer none(nullptr);
        return CallRow(ip, e, cursor);
    }
    return CallRow(ip, e, cursor);
}

bool Builtin_Replayed(Interpreter* ip, const char** cursor, ScriptValue** value, bool inPlace) {
    BuiltinReplay* r = ip->builtinReplay;
    if (r->next >= r->count || *cursor != r->calls[r->next].at) {
        if (r->next < r->count && r->calls[r->next].outer && *cursor >= r->calls[r->next].outer &&
            *cursor < r->calls[r->next].at)
            return false;
        if (inPlace && r->next < r->count) return false;
        ip->builtinReplay = nullptr;
        return false;
    }
    BuiltinReplay::Call& c = r->calls[r->next++];
    *value = c.value;
    c.value = nullptr;
    *cursor = c.end;
    if (r->next == r->count) ip->builtinReplay = nullptr;
    return true;
}

ScriptValue* Interpreter_CallBuiltin(Interpreter* ip, std::string_view name, const char** cursor) {
    int row = Builtin_Find(name);
    if (row >= 0) return Interpreter_CallBuiltinRow(ip, row, cursor);
    PluginCallFn call = g_pluginCall.load(std::memory_order_relaxed);
    return call ? call(ip, name, cursor) : nullptr;
}

bool Plugin_HasFunctionName(std::string_view name) {
    PluginLookupFn fn = g_pluginLookup.load(std::memory_order_relaxed);
    return fn && fn(name);
}

std::atomic<uint64_t> g_builtinGeneration{1};
void Builtin_BumpGeneration() {
    g_builtinGeneration.fetch_add(1, std::memory_order_acq_rel);
    Program_Changed();
}

void Builtin_SetLastError(int32_t code) { g_lastError.store(code, std::memory_order_relaxed); }
int32_t Builtin_GetLastError() { return g_lastError.load(std::memory_order_relaxed); }
