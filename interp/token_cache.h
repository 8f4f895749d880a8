// Caches of the interpreter that give exactly the results of reading the text
// again: the token found at each position of the program text (kind, start,
// end, builtin row) and the value of each number literal. Each interpreter has
// its own cache (a script thread's child reads the same text through its own),
// so nothing in it is shared between threads.
//
// What a token's kind depends on besides the text is checked on every use: the
// function list (its identity and generation), the builtin and plug-in names
// (Builtin_Generation), the radix (its generation) and the program (a new
// prescan, or a new text); each of those changes moves the program's change
// counter (program_changes.h), so a use compares the counter alone while it
// stands still. Any change empties the cache. The stop flag is checked before
// a cached token is handed out.
//
// The caches can be switched off: at build time with -DQV_NO_CACHES=ON, at run
// time with the environment variable QV_NO_CACHES set to anything but "0", or
// by Interp_SetCachesEnabled (tests).
//
// Memory: the entries are kept in pages made as the text is read, plans and
// literal values in tables by offset; all of it together stays within a
// budget of four times the program text (at least kTokenCacheMinBudget).
// When a new page would pass it, the cache empties itself (a new epoch: a new
// stamp, the plans freed) and fills again from what runs next.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "interp/builtin_table.h"
#include "interp/interpreter.h"
#include "interp/program_changes.h"

struct ScriptValue;
struct ScriptToken;
struct ExprPlan;

bool Interp_CachesEnabled();
void Interp_SetCachesEnabled(bool on);
// Replaces the budget of the caches made from now on (0: four times the
// program text, at least kTokenCacheMinBudget); the environment variable
// QV_CACHE_BUDGET sets it at start-up. For tests.
void Interp_SetCacheBudget(size_t bytes);

// One cached token: offsets into the program text. Kept in pages of
// TokenCache::pageBits text positions, made as the text is read.
struct TokenCacheEntry {
    int32_t start;
    int32_t end;
    int32_t blockEnd;  // cursor after the block skipped from here, as offset + 1 (0: not known)
    int16_t builtinRow;
    uint8_t kind;        // 0: no token cached at this position
    uint8_t literalTag;  // tag of the cached literal value (0: none)
};
static_assert(sizeof(TokenCacheEntry) == 16, "a token entry is 16 bytes");

// Text positions per page: 2^kTokenCachePageBits (2^6 within a budget set for
// tests, so that small scripts fill several pages).
constexpr unsigned kTokenCachePageBits = 12;
constexpr unsigned kTokenCacheTestPageBits = 6;

// A variable found from a name in the program text: valid while the innermost
// scope frame's locals (its version), the locals stored by whole name and the
// globals have not changed since (variables.cpp).
struct VariableSite {
    int32_t offset = -1;
    int32_t length = 0;
    ScriptValue* value = nullptr;
    const void* locals = nullptr;
    const void* globals = nullptr;
    uint64_t localsGeneration = 0;  // the locals' WholeNameGeneration()
    uint64_t globalsGeneration = 0;
    uint64_t frameVersion = 0;
};

constexpr size_t kVariableSites = 512;  // direct-mapped by text offset

// Pointers kept for some text positions (plans, literal values): an open
// addressing table by offset.
class OffsetMap {
public:
    OffsetMap() = default;
    ~OffsetMap() { std::free(slots_); }
    OffsetMap(const OffsetMap&) = delete;
    OffsetMap& operator=(const OffsetMap&) = delete;

    void* Get(int32_t key) const {
        if (!slots_) return nullptr;
        for (uint32_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i].key == key) return slots_[i].value;
            if (slots_[i].key < 0) return nullptr;
        }
    }
    // Stores the value (null is a value too); false when memory could not be had.
    bool Put(int32_t key, void* value);
    // Calls fn(value) for every entry, then empties the table (keeping none of its memory).
    template <typename Fn> void Drain(Fn fn) {
        if (!slots_) return;
        for (uint32_t i = 0; i <= mask_; ++i)
            if (slots_[i].key >= 0) fn(slots_[i].value);
        std::free(slots_);
        slots_ = nullptr;
        mask_ = 0;
        count_ = 0;
    }
    size_t Bytes() const { return slots_ ? size_t(mask_ + 1) * sizeof(Slot) : 0; }

private:
    struct Slot {
        int32_t key;  // -1: empty
        void* value;
    };
    static uint32_t Hash(int32_t key) { return uint32_t(key) * 2654435761u; }
    bool Grow();

    Slot* slots_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t count_ = 0;
};

struct TokenCache {
    const char* base = nullptr;  // the program text the entries describe
    size_t length = 0;
    const SymbolList* functions = nullptr;
    uint64_t functionGeneration = 0;
    uint64_t builtinGeneration = 0;
    uint64_t radixGeneration = 0;
    uint64_t changes = 0;  // Program_Changes() when all of the above were last found to hold
    uint64_t programEpoch = 0;
    // Unique over all caches and never reused: a new value whenever the cached
    // tokens are dropped (new epoch, new text), so that what is built from
    // them elsewhere can tell whether it still holds.
    uint64_t stamp = 0;
    TokenCacheEntry** pages = nullptr;  // one per 2^pageBits positions (null: none yet)
    size_t pageCount = 0;
    unsigned pageBits = kTokenCachePageBits;
    OffsetMap literals;  // literal values by offset (TokenCacheEntry::literalTag)
    VariableSite sites[kVariableSites];
    // Beside each site whose value is a local of the innermost frame, that
    // local's number among the frame's kept nodes (-1: none; read only with a
    // site stored for the same name, interp/variables.cpp).
    int32_t siteKept[kVariableSites] = {};
    OffsetMap plans;  // expression plan or mark by offset (interp/expr_plan.h)
    // The positions where a literal's value has been made, one bit each (the
    // value is kept the second time): code that runs once leaves nothing in
    // the table. Made when first needed.
    std::vector<uint64_t> literalSeen;
    OffsetMap loopUnits;  // a loop's compiled passes or mark, by offset of its test (interp/func_plan.h)
    // Memory the caches hold (pages, tables, literal values, plans) and the
    // most they may: four times the text (at least kTokenCacheMinBudget).
    // Past it, everything is dropped (a new epoch) and the caches fill again.
    size_t bytes = 0;
    size_t budget = 0;

    // Marks the position (<= length) in the bits; whether it was marked.
    bool SeenBefore(std::vector<uint64_t>& bits, size_t off) {
        if (bits.empty()) {
            size_t words = length / 64 + 1;
            bits.resize(words, 0);
            Account(words * sizeof(uint64_t));
        }
        uint64_t& w = bits[off / 64];
        uint64_t bit = uint64_t(1) << (off % 64);
        bool seen = (w & bit) != 0;
        w |= bit;
        return seen;
    }

    // The entry for a text offset (<= length), or null when its page is not made.
    TokenCacheEntry* Entry(size_t off) const {
        TokenCacheEntry* page = pages[off >> pageBits];
        return page ? page + (off & ((size_t(1) << pageBits) - 1)) : nullptr;
    }
    // The same, making the page (null when the memory could not be had).
    TokenCacheEntry* MakeEntry(size_t off);
    // Counts memory made for the caches (a plan, a table's growth).
    void Account(size_t n) { bytes += n; }

    void DropLiterals();
    void DropPlans();
    void Release();
    void NewEpoch();
};

constexpr size_t kTokenCacheMinBudget = size_t(16) << 20;

extern std::atomic<bool> g_cachesEnabled;
extern std::atomic<uint64_t> g_programEpoch;
extern std::atomic<uint64_t> g_tokenCacheStamps;

// Brings the interpreter's cache up to date (slow path of TokenCache_Current).
TokenCache* TokenCache_Refresh(Interpreter* ip);

// The interpreter's cache, emptied when what token kinds depend on has
// changed; null when caching is off or there is no text. Each of those
// changes moves the program's change counter, so while it stands still the
// cache found current last time still is.
inline TokenCache* TokenCache_Current(Interpreter* ip) {
    TokenCache* c = ip->tokenCache;
    if (c && c->base == ip->programText && c->base && c->changes == Program_Changes()) return c;
    return TokenCache_Refresh(ip);
}

// Cached token at the cursor (its entry; the cache's text is *base), or null
// (the caller scans and may store).
inline const TokenCacheEntry* TokenCache_Lookup(Interpreter* ip, const char* cursor, const char** base) {
    TokenCache* c = TokenCache_Current(ip);
    if (!c) return nullptr;
    size_t off = size_t(cursor - c->base);
    if (cursor < c->base || off > c->length) return nullptr;
    const TokenCacheEntry* e = c->Entry(off);
    if (!e || e->kind == 0) return nullptr;
    // A raised stop flag turns every token into the end token.
    if (Interpreter_StopRequested(ip)) return nullptr;
    *base = c->base;
    return e;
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
