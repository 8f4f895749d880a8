// Caches of the interpreter that give exactly the results of reading the text
// again: the token found at each position of the program text (kind, start,
// end, builtin row) and the value of each number literal. Each interpreter has
// its own cache (a script thread's child reads the same text through its own),
// so nothing in it is shared between threads.
//
// What a token's kind depends on besides the text is checked on every use: the
// function list (its identity and generation), the builtin and plug-in names
// (Builtin_Generation), the radix (its generation) and the program (a new
// prescan, or a new text). Any change empties the cache. The stop flag is
// checked before a cached token is handed out.
//
// The caches can be switched off: at build time with -DQV_NO_CACHES=ON, at run
// time with the environment variable QV_NO_CACHES set to anything but "0", or
// by Interp_SetCachesEnabled (tests).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "interp/builtin_table.h"
#include "interp/interpreter.h"

struct ScriptValue;
struct ScriptToken;
struct ExprPlan;
struct BlockPlan;

bool Interp_CachesEnabled();
void Interp_SetCachesEnabled(bool on);

// One cached token: offsets into the program text.
struct TokenCacheEntry {
    uint32_t epoch;      // valid when equal to the cache's epoch
    int32_t start;
    int32_t end;
    int16_t builtinRow;
    uint8_t kind;
    uint8_t literalTag;  // tag of the cached literal value (0: none)
    int32_t blockEnd;    // cursor after the block skipped from here, as offset + 1 (0: not known)
};

// A variable found from a name in the program text: valid while the innermost
// scope frame's locals (its version), the locals stored by whole name and the
// globals have not changed since (variables.cpp).
struct VariableSite {
    int32_t offset = -1;
    int32_t length = 0;
    ScriptValue* value = nullptr;
    const void* locals = nullptr;
    const void* globals = nullptr;
    uint64_t localsGeneration = 0;   // the locals' WholeNameGeneration()
    uint64_t globalsGeneration = 0;
    uint64_t frameVersion = 0;
};

constexpr size_t kVariableSites = 512;  // direct-mapped by text offset

struct TokenCache {
    const char* base = nullptr;  // the program text the entries describe
    size_t length = 0;
    const SymbolList* functions = nullptr;
    uint64_t functionGeneration = 0;
    uint64_t builtinGeneration = 0;
    uint64_t radixGeneration = 0;
    uint64_t programEpoch = 0;
    uint32_t epoch = 1;
    // Unique over all caches and never reused: a new value whenever the cached
    // tokens are dropped (new epoch, new text), so that what is built from
    // them elsewhere can tell whether it still holds.
    uint64_t stamp = 0;
    TokenCacheEntry* entries = nullptr;  // one per text offset
    ScriptValue** literals = nullptr;    // literal values, one per text offset
    std::vector<int32_t> literalSlots;   // offsets holding a literal value
    VariableSite sites[kVariableSites];
    ExprPlan** plans = nullptr;          // expression plan per text offset (interp/expr_plan.h)
    std::vector<int32_t> planSlots;      // offsets holding a plan or a mark
    std::vector<ExprPlan*> retiredPlans; // dropped while a plan was running
    BlockPlan** blockPlans = nullptr;    // block plan per text offset of a "{" (interp/block_plan.h)
    std::vector<int32_t> blockSlots;
    std::vector<BlockPlan*> retiredBlocks;
    int32_t planRuns = 0;                // expression and block plans running now

    bool HasRetiredPlans() const { return !retiredPlans.empty() || !retiredBlocks.empty(); }

    void DropLiterals();
    void DropPlans();
    void FreeRetiredPlans();
    void Release();
    void NewEpoch();
};

extern std::atomic<bool> g_cachesEnabled;
extern std::atomic<uint64_t> g_programEpoch;
extern std::atomic<uint64_t> g_tokenCacheStamps;

// Brings the interpreter's cache up to date (slow path of TokenCache_Current).
TokenCache* TokenCache_Refresh(Interpreter* ip);

// The interpreter's cache, emptied when what token kinds depend on has
// changed; null when caching is off or there is no text.
inline TokenCache* TokenCache_Current(Interpreter* ip) {
    TokenCache* c = ip->tokenCache;
    if (c && c->base == ip->programText && c->base && g_cachesEnabled.load(std::memory_order_relaxed)) {
        const SymbolList* fl = ip->functions;
        if (c->functions == fl && (!fl || c->functionGeneration == fl->Generation()) &&
            c->builtinGeneration == Builtin_Generation() && c->radixGeneration == ip->radixGeneration &&
            c->programEpoch == g_programEpoch.load(std::memory_order_relaxed))
            return c;
    }
    return TokenCache_Refresh(ip);
}

// Cached token at the cursor (its entry; the cache's text is *base), or null
// (the caller scans and may store).
inline const TokenCacheEntry* TokenCache_Lookup(Interpreter* ip, const char* cursor, const char** base) {
    TokenCache* c = TokenCache_Current(ip);
    if (!c) return nullptr;
    size_t off = size_t(cursor - c->base);
    if (cursor < c->base || off > c->length) return nullptr;
    const TokenCacheEntry& e = c->entries[off];
    if (e.epoch != c->epoch) return nullptr;
    // A raised stop flag turns every token into the end token.
    if (Interpreter_StopRequested(ip)) return nullptr;
    *base = c->base;
    return &e;
}

void TokenCache_Store(Interpreter* ip, const char* cursor, const ScriptToken& t);

// The entry of the token cached at the cursor, for what is remembered beside
// it (null as for TokenCache_Lookup).
inline TokenCacheEntry* TokenCache_EntryAt(Interpreter* ip, const char* cursor, const char** base) {
    return const_cast<TokenCacheEntry*>(TokenCache_Lookup(ip, cursor, base));
}

// Cached value of the literal starting at start with the tag, or null. The
// value belongs to the cache; callers copy it.
const ScriptValue* TokenCache_Literal(Interpreter* ip, const char* start, uint8_t tag);
// Hands the cache a copy of a freshly made literal value (ignored when the
// position is not cacheable).
void TokenCache_StoreLiteral(Interpreter* ip, const char* start, uint8_t tag, const ScriptValue* value);

// Forgets every cached token of every interpreter (a new program is loaded).
void TokenCache_NewProgram();
void TokenCache_Free(Interpreter* ip);
