#include "interp/interpreter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/hostsystem.h"
#include "interp/array_store.h"
#include "interp/name_hash.h"
#include "interp/program_changes.h"
#include "interp/token_cache.h"
#include "interp/value.h"
#include "numeric/bigmath.h"
#include "numeric/int1024.h"

const char* const kReservedWords[kReservedWordCount + 1] = {
    "void",   "string", "char",  "byte",   "int8",   "uint8", "int16",   "uint16",   "int",
    "int32",  "uint32", "int64", "uint64", "bigint", "float", "float32", "float64",  "bigfloat",
    "handle", "if",     "else",  "for",    "return", "break", "while",   "continue", nullptr,
};

namespace {

// Both switches belong to the numeric engine: its text output reads the
// digit-letter switch, its math kernels the enhanced-math switch.
void StoreSwitches(bool upper, bool enhanced) {
    UpperCaseDigits.store(upper ? 1 : 0);
    EnhancedMath.store(enhanced ? 1 : 0);
}

void FreeValuePayload(void* p) {
    if (ArrayStore_IsBlockPayload(p)) ArrayBlock_FreePayload(p);
    else Value_Free(static_cast<ScriptValue*>(p));
}
void FreeFunctionPayload(void* p) { delete static_cast<FunctionEntry*>(p); }

void MakeLists(Interpreter* ip) {
    ip->globals = new SymbolList(FreeValuePayload);
    ip->functions = new SymbolList(FreeFunctionPayload);
    ip->globals->WatchChanges();
    ip->functions->WatchChanges();
    ip->locals = new SymbolList(FreeValuePayload);
    ip->sourceFiles = new SymbolList(nullptr);
    ip->includeDirs = new SymbolList(nullptr);
    ip->ownsLists = true;
}

// The scope frames' heads go (the frames are forgotten).
void ReleaseHeads(Interpreter* ip);

void FreeLists(Interpreter* ip) {
    delete ip->includeDirs;
    if (!ip->sharesParentLists) {
        delete ip->globals;
        delete ip->functions;
    }
    delete ip->locals;
    delete ip->sourceFiles;
    ip->includeDirs = ip->globals = ip->locals = ip->functions = ip->sourceFiles = nullptr;
    ip->ownsLists = false;
}

}  // namespace

bool Interpreter_UpperCaseDigits() { return UpperCaseDigits.load() != 0; }
bool Interpreter_EnhancedMath() { return EnhancedMath.load() != 0; }

void Interpreter_Construct(Interpreter* ip, const Interpreter* parent) {
    MakeLists(ip);
    ip->returnCount = 0;
    ip->argCount = 0;
    ip->argHead = 0;
    ip->returnStack = new ScriptValue*[kValueStoreSlots]();
    ip->argQueue = new ScriptValue*[kValueStoreSlots]();
    ip->reservedWords = kReservedWords;
    ip->radix = 10;
    ip->bigfloatLiterals = 0;
    ip->realBitwise = 0;
    ip->options = 0;
    ip->host = nullptr;
    ip->ownsHost = 0;
    ip->nativeHook = nullptr;
    ip->nativeUserData = 0;
    ip->stopFlag = nullptr;
    ip->internalCharset = nullptr;
    ip->displayCharset[0] = 0;
    // The switches are process-wide: a child interpreter, made while its parent
    // runs, must not change what the parent (and every other thread) sees.
    if (!parent) StoreSwitches(true, false);
}

void Interpreter_Destroy(Interpreter* ip) {
    if (ip->ownsHost) {
        delete ip->host;
        ip->host = nullptr;
        ip->ownsHost = 0;
    }
    Interpreter_ClearArguments(ip);
    Interpreter_FreeParamSlots(ip, 0);
    while (ip->returnCount > 0) Value_Free(ip->returnStack[--ip->returnCount]);
    delete[] ip->returnStack;
    delete[] ip->argQueue;
    ip->returnStack = ip->argQueue = nullptr;
    TokenCache_Free(ip);
    if (ip->ownsLists) FreeLists(ip);
    if (ip->ownsText) {
        std::free(ip->programText);
        ip->programText = nullptr;
        ip->ownsText = 0;
    }
    ip->scopePath.clear();
    ip->hasScopePath = false;
    ReleaseHeads(ip);
    std::vector<CallPlan>().swap(ip->callPlans);
    std::vector<SourceSpan>().swap(ip->sources);
    std::vector<Interpreter::ScopeFrames::Outer>().swap(ip->scopeFrames.outer);
    std::vector<Interpreter::ParamSlot>().swap(ip->paramSlots);
}

void Interpreter_SetOptions(Interpreter* ip, uint32_t word) {
    // The new switch values are computed first and stored once, so another
    // thread never sees the intermediate reset.
    ip->bigfloatLiterals = (word & OPT_BIGFLOAT_LITERALS) ? 1 : 0;
    ip->realBitwise = (word & OPT_REAL_BITWISE) ? 1 : 0;
    StoreSwitches((word & OPT_LOWER_DIGITS) == 0, (word & OPT_ENHANCED_MATH) != 0);
    ip->options = word;
    Program_Changed();
}

uint32_t Interpreter_GetOptions(const Interpreter* ip) { return ip->options; }

void Interpreter_SetRadix(Interpreter* ip, int32_t radix) {
    if (ip->radix != radix) {
        ++ip->radixGeneration;
        Program_Changed();
    }
    ip->radix = radix;
}

int32_t Interpreter_GetRadix(const Interpreter* ip) { return ip->radix; }

void Interpreter_SetNativeCallback(Interpreter* ip, NativeCallHook hook, uint32_t userData) {
    ip->nativeHook = hook;
    ip->nativeUserData = userData;
}

void Interpreter_SetStopFlag(Interpreter* ip, int32_t* flag) {
    ip->stopFlag = flag;
    if (ip->host) HostSystem_SetStopFlag(ip->host, flag);
}

int Interpreter_CreateHostSystem(Interpreter* ip) {
    if (ip->ownsHost) delete ip->host;
    ip->host = new HostSystem();
    HostSystem_SetStopFlag(ip->host, ip->stopFlag);
    ip->ownsHost = 1;
    return 1;
}

namespace {

inline uint64_t NewFrameId(Interpreter* ip) { return ++ip->scopeFrames.counter; }

// The enclosing frames are forgotten: their heads go with them.
void ClearOuter(Interpreter* ip) {
    Interpreter::ScopeFrames& f = ip->scopeFrames;
    for (Interpreter::ScopeFrames::Outer& o : f.outer) ScopeHead::Release(o.head);
    f.outer.clear();
}

// The innermost frame's path changed: its head no longer describes it.
inline void DropHead(Interpreter* ip) {
    ScopeHead::Release(ip->scopeFrames.head);
    ip->scopeFrames.head = nullptr;
}

// Brings the frame fields in line with a path changed from outside the scope
// operations (a new length): a frame of its own, no enclosing ones known.
// The innermost frame keeps no parameter slots (a new frame, or one whose
// path is no longer known); the slots from base on are freed.
inline void NoSlots(Interpreter* ip, size_t base) {
    Interpreter::ScopeFrames& f = ip->scopeFrames;
    if (base < ip->paramSlots.size()) Interpreter_FreeParamSlots(ip, base);
    f.slotFunction = nullptr;
    f.slotBase = uint32_t(ip->paramSlots.size());
    f.slotCount = 0;
}

// A new frame numbers its locals after every kept node there is.
inline void NewKeptBase(Interpreter* ip) { ip->scopeFrames.keptBase = ip->locals ? ip->locals->KeptCount() : 0; }

// (The frames whose parameters were in slots are gone with the old path.)
inline void SyncFrames(Interpreter* ip) {
    Interpreter::ScopeFrames& f = ip->scopeFrames;
    if (f.length == ip->scopePath.size() && f.instance != 0) return;
    f.length = ip->scopePath.size();
    f.hashValid = false;
    f.instance = NewFrameId(ip);
    f.version = NewFrameId(ip);
    ClearOuter(ip);
    DropHead(ip);
    NoSlots(ip, 0);
    NewKeptBase(ip);
}

// Whether the remembered hash describes the scope path as it is. (The hash
// is carried from frame to frame in every mode: recomputing it would cost the
// length of the path on every access to a local.)
inline bool HashCurrent(const Interpreter* ip) {
    const Interpreter::ScopeFrames& f = ip->scopeFrames;
    return f.hashValid && f.hashGeneration == ip->scopeGeneration && f.length == ip->scopePath.size();
}

void ReleaseHeads(Interpreter* ip) {
    ClearOuter(ip);
    DropHead(ip);
}

}  // namespace

ScopeHead* Interpreter_ScopeHead(Interpreter* ip) {
    SyncFrames(ip);
    Interpreter::ScopeFrames& f = ip->scopeFrames;
    if (f.head) return f.head;
    // The enclosing frames' paths are the first characters of this one, each
    // a head of its own: those that have none yet get theirs (once per frame).
    size_t i = f.outer.size();
    while (i > 0 && !f.outer[i - 1].head) --i;
    ScopeHead* parent = i > 0 ? f.outer[i - 1].head : nullptr;
    size_t from = i > 0 ? f.outer[i - 1].length : 0;
    const std::string_view path = ip->scopePath;
    for (; i < f.outer.size(); ++i) {
        Interpreter::ScopeFrames::Outer& o = f.outer[i];
        o.head = ScopeHead::Make(parent, path.substr(from, o.length - from));
        parent = o.head;
        from = o.length;
    }
    f.head = ScopeHead::Make(parent, path.substr(from, f.length - from));
    return f.head;
}

uint64_t Interpreter_ScopePathHash(Interpreter* ip) {
    Interpreter::ScopeFrames& f = ip->scopeFrames;
    if (HashCurrent(ip)) return f.hash;
    SyncFrames(ip);
    f.hash = NameHashStep(kNameHashSeed, ip->scopePath);
    f.hashValid = true;
    f.hashGeneration = ip->scopeGeneration;
    return f.hash;
}

uint64_t Interpreter_FrameInstanceSlow(Interpreter* ip) {
    SyncFrames(ip);
    return ip->scopeFrames.instance;
}

uint64_t Interpreter_FrameVersionSlow(Interpreter* ip) {
    SyncFrames(ip);
    return ip->scopeFrames.version;
}

void Interpreter_FrameLocalsChanged(Interpreter* ip) {
    SyncFrames(ip);
    ip->scopeFrames.version = NewFrameId(ip);
}

void Interpreter_FreeParamSlots(Interpreter* ip, size_t from) {
    std::vector<Interpreter::ParamSlot>& slots = ip->paramSlots;
    for (size_t i = from; i < slots.size(); ++i) Value_Free(slots[i].value);
    if (from < slots.size()) slots.resize(from);
}

void Interpreter_ResetScopePath(Interpreter* ip) {
    NoSlots(ip, 0);
    ++ip->scopeGeneration;
    ip->scopePath = "local";
    ip->hasScopePath = true;
    Interpreter::ScopeFrames& f = ip->scopeFrames;
    f.length = ip->scopePath.size();
    f.hashValid = false;
    f.instance = NewFrameId(ip);
    f.version = NewFrameId(ip);
    ClearOuter(ip);
    DropHead(ip);
    NewKeptBase(ip);
}

void Interpreter_PushScope(Interpreter* ip, const char* name) {
    Interpreter_PushScope(ip, name ? std::string_view(name) : std::string_view());
}

void Interpreter_PopScope(Interpreter* ip, const char* name) {
    Interpreter_PopScope(ip, name ? std::string_view(name) : std::string_view());
}

void Interpreter_PushScope(Interpreter* ip, std::string_view name) {
    Interpreter::ScopeFrames& f = ip->scopeFrames;
    SyncFrames(ip);
    // (The new frame's hash follows from this one's, made now if need be.)
    if (ip->hasScopePath) Interpreter_ScopePathHash(ip);
    bool hashKeep = ip->hasScopePath && HashCurrent(ip);
    if (ip->hasScopePath) {
        f.outer.push_back({f.length, hashKeep, f.hash, f.instance, f.version, f.slotFunction, f.slotBase, f.slotCount,
                           f.keptBase, f.head});
        f.head = nullptr;  // (the reference went to the enclosing frame)
        NoSlots(ip, ip->paramSlots.size());
    } else {
        ClearOuter(ip);
        DropHead(ip);
        NoSlots(ip, 0);
    }
    ++ip->scopeGeneration;
    if (!ip->hasScopePath) ip->scopePath.clear();
    ip->scopePath += '/';
    ip->scopePath.append(name.data(), name.size());
    ip->hasScopePath = true;
    if (hashKeep) {
        f.hash = NameHashStep(f.hash, '/');
        f.hash = NameHashStep(f.hash, name);
        f.hashGeneration = ip->scopeGeneration;
    } else {
        f.hashValid = false;
    }
    f.length = ip->scopePath.size();
    f.instance = NewFrameId(ip);
    f.version = NewFrameId(ip);
    NewKeptBase(ip);
}

void Interpreter_PopScope(Interpreter* ip, std::string_view name) {
    Interpreter::ScopeFrames& f = ip->scopeFrames;
    SyncFrames(ip);
    bool hashKeep = ip->hasScopePath && HashCurrent(ip);
    ++ip->scopeGeneration;
    if (!ip->hasScopePath) return;
    // Every local of the ending call is named "scopePath:..."; all of them were
    // declared while this call was the innermost one, after every surviving
    // local of the outer calls, so they form the tail of the list.
    size_t removed = ip->locals ? ip->locals->RemoveTailWithPrefix(ip->scopePath, ':', f.head) : 0;
    if (ip->locals) ip->locals->DropKept(f.keptBase);
    if (f.slotCount) ++removed;
    NoSlots(ip, f.slotBase);
    size_t cut = name.size() + 1;
    if (cut < ip->scopePath.size()) ip->scopePath.erase(ip->scopePath.size() - cut);
    size_t n = ip->scopePath.size();
    if (n == f.length) {
        // The path is unchanged (already at the root); its own locals went.
        if (removed) f.version = NewFrameId(ip);
        if (hashKeep) f.hashGeneration = ip->scopeGeneration;
    } else if (!f.outer.empty() && f.outer.back().length == n) {
        // Back to the enclosing frame: none of its locals changed meanwhile
        // (only the innermost frame's locals are stored or removed).
        const Interpreter::ScopeFrames::Outer& o = f.outer.back();
        f.length = n;
        f.hashValid = hashKeep && o.hashValid;
        f.hash = o.hash;
        f.hashGeneration = ip->scopeGeneration;
        f.instance = o.instance;
        f.version = o.version;
        f.slotFunction = o.slotFunction;
        f.slotBase = o.slotBase;
        f.slotCount = o.slotCount;
        f.keptBase = o.keptBase;
        DropHead(ip);
        f.head = o.head;  // (the reference comes back)
        f.outer.pop_back();
    } else {
        // Cut to another length than any enclosing frame had.
        ClearOuter(ip);
        DropHead(ip);
        f.length = n;
        f.hashValid = false;
        f.instance = NewFrameId(ip);
        f.version = NewFrameId(ip);
        NoSlots(ip, 0);
        NewKeptBase(ip);
    }
}

void Interpreter_PushReturnValue(Interpreter* ip, ScriptValue* value) {
    if (ip->returnCount < kValueStoreUsable) {
        ip->returnStack[ip->returnCount++] = value;
    } else {
        Value_Free(value);  // a full stack drops the push
    }
}

ScriptValue* Interpreter_PopReturnValue(Interpreter* ip) {
    if (ip->returnCount <= 0) return Value_NewEmptyString();
    ScriptValue* v = ip->returnStack[--ip->returnCount];
    ip->returnStack[ip->returnCount] = nullptr;
    return v;
}

void Interpreter_DropReturnValuesSlow(Interpreter* ip, int32_t height) {
    if (height < 0) height = 0;
    while (ip->returnCount > height) Value_Free(Interpreter_PopReturnValue(ip));
}

void Interpreter_PushArgument(Interpreter* ip, ScriptValue* value, Interpreter* target) {
    Interpreter* t = target ? target : ip;
    if (t->argCount < kValueStoreUsable) {
        t->argQueue[(t->argHead + t->argCount) % kValueStoreSlots] = value;
        ++t->argCount;
    } else {
        Value_Free(value);  // a full queue drops the push
    }
}

ScriptValue* Interpreter_TakeFirstArgument(Interpreter* ip) {
    if (ip->argCount <= 0) return Value_NewEmptyString();
    ScriptValue* v = ip->argQueue[ip->argHead];
    ip->argQueue[ip->argHead] = nullptr;
    ip->argHead = (ip->argHead + 1) % kValueStoreSlots;
    --ip->argCount;
    if (ip->argCount == 0) ip->argHead = 0;
    return v;
}

void Interpreter_ClearArguments(Interpreter* ip) {
    if (!ip->argQueue) return;
    while (ip->argCount > 0) Value_Free(Interpreter_TakeFirstArgument(ip));
    ip->argHead = 0;
}

void ArgumentFrame::SetAside() {
    ScriptValue** to = inline_;
    if (ip_->argCount > int32_t(sizeof inline_ / sizeof inline_[0])) {
        more_ = new ScriptValue*[size_t(ip_->argCount)];
        to = more_;
    }
    count_ = ip_->argCount;
    for (int32_t i = 0; i < count_; ++i) {
        int32_t slot = (ip_->argHead + i) % kValueStoreSlots;
        to[i] = ip_->argQueue[slot];
        ip_->argQueue[slot] = nullptr;
    }
    ip_->argCount = 0;
    ip_->argHead = 0;
}

void ArgumentFrame::PutBack() {
    Interpreter_ClearArguments(ip_);  // what the inner call left behind
    ScriptValue** from = more_ ? more_ : inline_;
    for (int32_t i = 0; i < count_; ++i) ip_->argQueue[i] = from[i];
    ip_->argCount = count_;
    ip_->argHead = 0;
    count_ = 0;
    delete[] more_;
    more_ = nullptr;
}

namespace {

// Hash set of the reserved words (32 slots, linear probing).
struct ReservedIndex {
    int8_t slot[64];
    ReservedIndex() {
        for (auto& s : slot) s = -1;
        for (int i = 0; i < kReservedWordCount; ++i) {
            unsigned h = Hash(kReservedWords[i]);
            while (slot[h] >= 0) h = (h + 1) & 63;
            slot[h] = int8_t(i);
        }
    }
    static unsigned Hash(std::string_view s) {
        unsigned h = unsigned(s.size()) * 31u;
        if (!s.empty()) h += unsigned((unsigned char)s[0]) * 7u + unsigned((unsigned char)s.back()) * 13u;
        return h & 63;
    }
    bool Contains(std::string_view s) const {
        if (s.size() < 2 || s.size() > 8) return false;
        unsigned h = Hash(s);
        while (slot[h] >= 0) {
            if (s == kReservedWords[slot[h]]) return true;
            h = (h + 1) & 63;
        }
        return false;
    }
};

const ReservedIndex& Reserved() {
    static const ReservedIndex index;
    return index;
}

}  // namespace

bool Interpreter_IsReservedWord(std::string_view name) { return Reserved().Contains(name); }

bool Interpreter_IsReservedWord(const char* name) {
    if (!name) return true;
    return Reserved().Contains(name);
}

void Interpreter_RegisterFunction(Interpreter* ip, uint8_t returnType, std::string_view name, const char* position) {
    FunctionEntry* f = new FunctionEntry;
    f->returnType = returnType;
    f->position = position;
    ip->functions->Put(name, f);
}

bool Interpreter_FunctionExists(const Interpreter* ip, std::string_view name) {
    return ip->functions && ip->functions->Contains(name);
}

const char* Interpreter_GetFunctionPosition(const Interpreter* ip, std::string_view name) {
    if (!ip->functions) return nullptr;
    auto* f = static_cast<FunctionEntry*>(ip->functions->Lookup(name));
    return f ? f->position : nullptr;
}

uint8_t Interpreter_GetFunctionReturnType(const Interpreter* ip, std::string_view name) {
    if (!ip->functions) return 0;
    auto* f = static_cast<FunctionEntry*>(ip->functions->Lookup(name));
    return f ? f->returnType : 0;
}

void Interpreter_ShareParent(Interpreter* child, Interpreter* parent) {
    if (child->ownsLists) {
        delete child->globals;
        delete child->functions;
    }
    child->globals = parent->globals;
    child->functions = parent->functions;
    // The child keeps its own locals, source and include lists, which it frees.
    child->programText = parent->programText;
    child->ownsText = 0;
    child->host = parent->host;
    child->ownsHost = 0;
    child->radix = parent->radix;
    child->stopFlag = parent->stopFlag;
    child->nativeHook = parent->nativeHook;
    child->nativeUserData = parent->nativeUserData;
    child->internalCharset = parent->internalCharset;
    child->sources = parent->sources;
    std::memcpy(child->displayCharset, parent->displayCharset, sizeof child->displayCharset);
    child->sharesParentLists = true;
}

// ---- run failures ----

namespace {

std::atomic<RunFailureHandler> g_failureHandler{nullptr};

const char* FailureText(RunFailure why) {
    switch (why) {
        case RUN_FAILURE_CALL_DEPTH: return "call depth limit of 10000 calls reached";
        case RUN_FAILURE_NESTING: return "nesting limit of 4096 levels reached";
        case RUN_FAILURE_STACK: return "native stack limit reached (nesting too deep)";
        case RUN_FAILURE_MEMORY: return "out of memory";
        default: return "";
    }
}

}  // namespace

std::string Interpreter_Place(const Interpreter* ip, const char* at) {
    const char* base = ip ? ip->programText : nullptr;
    if (!base || !at || at < base || at > base + std::strlen(base)) return std::string();
    // The file whose text holds the position, and the line within it.
    // Named by the token that starts there.
    while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n') ++at;
    size_t offset = size_t(at - base);
    const SourceSpan* span = nullptr;
    for (const SourceSpan& s : ip->sources)
        if (s.offset <= offset) span = &s;
    size_t from = span ? span->offset : 0;
    long line = 1;
    for (const char* p = base + from; p < at; ++p)
        if (*p == '\n') ++line;
    std::string place = span ? span->name + ", " : std::string();
    return place.append("line ").append(std::to_string(line));
}

size_t Interpreter_FailureMessage(const Interpreter* ip, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!ip || ip->failure == RUN_FAILURE_NONE) return 0;
    const char* text = FailureText(ip->failure);
    std::string place = ip->failure == RUN_FAILURE_MEMORY ? std::string() : Interpreter_Place(ip, ip->failureAt);
    int n =
        place.empty() ? std::snprintf(out, size, "%s", text) : std::snprintf(out, size, "%s: %s", place.c_str(), text);
    if (n < 0) return 0;
    return size_t(n) < size ? size_t(n) : size - 1;
}

void Interpreter_FailRun(Interpreter* ip, RunFailure why, const char* at) {
    if (!ip || why == RUN_FAILURE_NONE) return;
    if (ip->failure == RUN_FAILURE_NONE) {
        ip->failure = why;
        ip->failureAt = at;
        if (RunFailureHandler handler = g_failureHandler.load(std::memory_order_acquire)) {
            char message[1024];
            Interpreter_FailureMessage(ip, message, sizeof message);
            handler(ip, message);
        }
    }
    if (!ip->stopFlag) ip->stopFlag = &ip->haltWord;
    __atomic_store_n(ip->stopFlag, 1, __ATOMIC_RELEASE);
}

void Interpreter_ClearFailure(Interpreter* ip) {
    ip->failure = RUN_FAILURE_NONE;
    ip->failureAt = nullptr;
    if (ip->stopFlag == &ip->haltWord) ip->stopFlag = nullptr;
    ip->haltWord = 0;
}

void Interpreter_SetFailureHandler(RunFailureHandler handler) {
    g_failureHandler.store(handler, std::memory_order_release);
}

void Interp_OutOfMemory() {
    if (RunFailureHandler handler = g_failureHandler.load(std::memory_order_acquire))
        handler(nullptr, FailureText(RUN_FAILURE_MEMORY));
    throw std::bad_alloc();
}
