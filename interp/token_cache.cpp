/*
 * Caches, per interpreter and keyed by byte offset into the program text, the scanned tokens (in
 * zeroed pages allocated on first use), literal values and expression and loop plans. Stored bytes
 * are charged against a budget, and going past it empties the cache. TokenCache_Refresh rebuilds
 * the cache when the program text pointer changes. It empties the cache (NewEpoch) when the
 * function list, its generation, the builtins, the radix generation or the program epoch differ
 * from the recorded ones, and otherwise returns it unchanged. The store and lookup functions turn
 * a cursor into an offset and do nothing when it lies outside the text. Every emptying takes a
 * fresh global stamp and calls Program_Changed.
 */
#include "interp/token_cache.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interp/builtin_table.h"
#include "interp/expr_plan.h"
#include "interp/func_plan.h"
#include "interp/interpreter.h"
#include "interp/program_changes.h"
#include "interp/script_token.h"
#include "interp/value.h"

namespace {

bool InitialSwitch() {
#ifdef QV_NO_CACHES
    return false;
#else
    // Caches are off only when QV_NO_CACHES is set to a non-empty value other than "0". Unset,
    // empty or "0" leaves them on.
    const char* env = std::getenv("QV_NO_CACHES");
    return !(env && *env && std::strcmp(env, "0") != 0);
#endif
}

}  // namespace

std::atomic<bool> g_cachesEnabled{InitialSwitch()};

namespace {

// QV_CACHE_BUDGET (bytes) replaces every cache's budget, so that tests can
// make the caches empty themselves again and again.
size_t InitialBudget() {
    const char* env = std::getenv("QV_CACHE_BUDGET");
    if (!env || !*env) return 0;
    // strtoull reads decimal digits, so a value without leading digits gives 0, which means no
    // override.
    return size_t(std::strtoull(env, nullptr, 10));
}

std::atomic<size_t> g_budgetOverride{InitialBudget()};

}  // namespace

namespace {}  // namespace

// The stamp counter starts at 0, so the first fetch_add(...) + 1 gives stamp 1.
std::atomic<uint64_t> g_programEpoch{1};
std::atomic<uint64_t> g_programChanges{1};
std::atomic<uint64_t> g_tokenCacheStamps{0};

// An open-addressing table with linear probing, where key -1 marks an empty slot, so only keys of
// 0 or more can be stored. It starts at 64 slots and doubles. On an allocation failure it returns
// false and leaves the old table in place.
bool OffsetMap::Grow() {
    uint32_t oldSize = slots_ ? mask_ + 1 : 0;
    uint32_t size = oldSize ? oldSize * 2 : 64;
    auto* fresh = static_cast<Slot*>(std::malloc(size_t(size) * sizeof(Slot)));
    if (!fresh) return false;
    for (uint32_t i = 0; i < size; ++i) fresh[i].key = -1;
    uint32_t mask = size - 1;
    for (uint32_t i = 0; i < oldSize; ++i) {
        if (slots_[i].key < 0) continue;
        uint32_t j = Hash(slots_[i].key) & mask;
        while (fresh[j].key >= 0) j = (j + 1) & mask;
        fresh[j] = slots_[i];
    }
    std::free(slots_);
    slots_ = fresh;
    mask_ = mask;
    return true;
}

bool OffsetMap::Put(int32_t key, void* value) {
    // The table grows before the load would pass one half: with 64 slots and 32 keys, the next Put
    // computes 33 * 2 = 66 > 64 and doubles. It also grows when the key is already present.
    if (!slots_ || (count_ + 1) * 2 > mask_ + 1) {
        if (!Grow()) return false;
    }
    uint32_t i = Hash(key) & mask_;
    while (slots_[i].key >= 0 && slots_[i].key != key) i = (i + 1) & mask_;
    // Overwriting a present key does not change the count.
    if (slots_[i].key < 0) ++count_;
    slots_[i].key = key;
    slots_[i].value = value;
    return true;
}

TokenCacheEntry* TokenCache::MakeEntry(size_t off) {
    // The offset selects a page and a slot within it: with pageBits 8 there are 256 entries per
    // page, so offset 1000 is page 3, entry 232.
    TokenCacheEntry*& page = pages[off >> pageBits];
    size_t entries = size_t(1) << pageBits;
    if (!page) {
        size_t size = entries * sizeof(TokenCacheEntry);
        // Past its budget the cache starts again from nothing.
        if (bytes + size > budget) NewEpoch();
        // calloc zeroes the entries, so kind 0 marks a position with no cached token.
        page = static_cast<TokenCacheEntry*>(std::calloc(entries, sizeof(TokenCacheEntry)));
        if (!page) return nullptr;
        bytes += size;
    }
    return page + (off & (entries - 1));
}

void TokenCache::DropLiterals() {
    literals.Drain([](void* v) { Value_Free(static_cast<ScriptValue*>(v)); });
    // Swapping with an empty vector releases the capacity, which clear() would keep.
    std::vector<uint64_t>().swap(literalSeen);
}

void TokenCache::DropPlans() {
    plans.Drain([](void* v) { ExprPlan_Free(static_cast<ExprPlan*>(v)); });
    // (No compiled loop runs while the cache changes: it is read only
    // between its runs.)
    loopUnits.Drain([](void* v) { FuncPlan_FreeLoop(v); });
}

namespace {

void FreePages(TokenCache* c) {
    for (size_t i = 0; i < c->pageCount; ++i) {
        std::free(c->pages[i]);
        c->pages[i] = nullptr;
    }
}

}  // namespace

void TokenCache::Release() {
    DropLiterals();
    DropPlans();
    for (VariableSite& v : sites) v = VariableSite{};
    // Unlike NewEpoch, this also frees the page array and clears base. The next refresh then
    // rebuilds the cache from the text.
    if (pages) FreePages(this);
    std::free(pages);
    pages = nullptr;
    pageCount = 0;
    base = nullptr;
    length = 0;
    bytes = 0;
    stamp = g_tokenCacheStamps.fetch_add(1, std::memory_order_relaxed) + 1;
    Program_Changed();
}

// Everything cached goes: the tokens, literal values and plans.
void TokenCache::NewEpoch() {
    // The page array, base, length and budget are kept, so only the contents start over.
    stamp = g_tokenCacheStamps.fetch_add(1, std::memory_order_relaxed) + 1;
    Program_Changed();
    DropLiterals();
    DropPlans();
    for (VariableSite& v : sites) v = VariableSite{};
    FreePages(this);
    bytes = pageCount * sizeof(TokenCacheEntry*);
}

TokenCache* TokenCache_Refresh(Interpreter* ip) {
    // Returns null when caches are off or there is no program text, and callers then scan without
    // a cache.
    if (!g_cachesEnabled.load(std::memory_order_relaxed) || !ip->programText) return nullptr;
    TokenCache* c = ip->tokenCache;
    if (!c) c = ip->tokenCache = new TokenCache;
    const SymbolList* fl = ip->functions;
    uint64_t fgen = fl ? fl->Generation() : 0;
    uint64_t bgen = Builtin_Generation();
    uint64_t pgen = g_programEpoch.load(std::memory_order_relaxed);
    // (Read first: a change made from here on moves it past what is kept.)
    uint64_t changes = Program_Changes();
    // The text is identified by its pointer, so the same text at a new address rebuilds the cache.
    if (c->base != ip->programText) {
        c->Release();
        size_t n = std::strlen(ip->programText);
        // Entries store offsets as int32_t, so texts of 2^31 - 1 bytes or more are not cached.
        if (n >= 0x7fffffff) return nullptr;
        size_t fixed = g_budgetOverride.load(std::memory_order_relaxed);
        c->pageBits = fixed ? kTokenCacheTestPageBits : kTokenCachePageBits;
        // One page more than n >> pageBits covers offset n itself, which OffsetOf accepts: with n
        // = 512 and pageBits 8 there are 3 pages, and offset 512 falls in page 2.
        c->pageCount = (n >> c->pageBits) + 1;
        c->pages = static_cast<TokenCacheEntry**>(std::calloc(c->pageCount, sizeof(TokenCacheEntry*)));
        if (!c->pages) {
            c->Release();
            return nullptr;
        }
        c->base = ip->programText;
        c->length = n;
        c->bytes = c->pageCount * sizeof(TokenCacheEntry*);
        // Without an override, the budget is four times the text length but never below
        // kTokenCacheMinBudget.
        c->budget = fixed ? fixed : std::max(4 * n, kTokenCacheMinBudget);
        c->stamp = g_tokenCacheStamps.fetch_add(1, std::memory_order_relaxed) + 1;
    } else if (c->functions == fl && c->functionGeneration == fgen && c->builtinGeneration == bgen &&
               c->radixGeneration == ip->radixGeneration && c->programEpoch == pgen) {
        // Nothing cached has gone stale, so only the change counter read above is recorded.
        c->changes = changes;
        return c;
    } else {
        c->NewEpoch();
    }
    c->functions = fl;
    c->functionGeneration = fgen;
    c->builtinGeneration = bgen;
    c->radixGeneration = ip->radixGeneration;
    c->programEpoch = pgen;
    // (Emptying the cache moved the counter itself: the next look checks
    // again, once.)
    c->changes = changes;
    return c;
}

namespace {

// Offset of the cursor in the cached text, or -1.
inline long OffsetOf(const TokenCache* c, const char* p) {
    // The end of the text is a valid offset, so a cursor at the terminator can be cached.
    if (p < c->base || p > c->base + c->length) return -1;
    return long(p - c->base);
}

}  // namespace

bool Interp_CachesEnabled() { return g_cachesEnabled.load(std::memory_order_relaxed); }
void Interp_SetCacheBudget(size_t bytes) { g_budgetOverride.store(bytes, std::memory_order_relaxed); }
void Interp_SetCachesEnabled(bool on) {
    g_cachesEnabled.store(on, std::memory_order_relaxed);
    // Other caches keyed on the change counter see the switch.
    Program_Changed();
}

void TokenCache_NewProgram() {
    g_programEpoch.fetch_add(1, std::memory_order_relaxed);
    Program_Changed();
}

void TokenCache_Store(Interpreter* ip, const char* cursor, const ScriptToken& t) {
    if (t.kind == TK_END) return;
    TokenCache* c = TokenCache_Current(ip);
    if (!c) return;
    long off = OffsetOf(c, cursor);
    if (off < 0 || OffsetOf(c, t.start) < 0 || OffsetOf(c, t.end) < 0) return;
    // The fields are narrow (int16_t, uint8_t) and kind 0 means empty, so tokens that do not fit
    // are not cached.
    if (t.builtinRow < -32768 || t.builtinRow > 32767 || t.kind <= 0 || t.kind > 255) return;
    TokenCacheEntry* e = c->MakeEntry(size_t(off));
    if (!e) return;
    e->start = int32_t(t.start - c->base);
    e->end = int32_t(t.end - c->base);
    e->builtinRow = int16_t(t.builtinRow);
    e->kind = uint8_t(t.kind);
    // Clearing the tag detaches any literal stored earlier at this offset, since
    // TokenCache_Literal requires the tag to match.
    e->literalTag = 0;
    e->blockEnd = 0;
}

const ScriptValue* TokenCache_Literal(Interpreter* ip, const char* start, uint8_t tag) {
    TokenCache* c = TokenCache_Current(ip);
    if (!c) return nullptr;
    long off = OffsetOf(c, start);
    if (off < 0) return nullptr;
    const TokenCacheEntry* e = c->Entry(size_t(off));
    // Tag 0 never matches, so a token stored without a literal gives none.
    if (!e || e->kind == 0 || e->literalTag != tag || tag == 0) return nullptr;
    return static_cast<const ScriptValue*>(c->literals.Get(int32_t(off)));
}

void TokenCache_StoreLiteral(Interpreter* ip, const char* start, uint8_t tag, const ScriptValue* value) {
    if (!value || tag == 0) return;
    TokenCache* c = TokenCache_Current(ip);
    if (!c) return;
    long off = OffsetOf(c, start);
    if (off < 0) return;
    // Only a position whose token is cached carries a literal.
    TokenCacheEntry* e = c->Entry(size_t(off));
    if (!e || e->kind == 0) return;
    if (c->bytes + sizeof(ScriptValue) > c->budget) return;   // (kept for the next epoch)
    if (!c->SeenBefore(c->literalSeen, size_t(off))) return;  // kept when made again there
    ScriptValue* copy = Value_Copy(value);
    if (!copy) return;
    auto* old = static_cast<ScriptValue*>(c->literals.Get(int32_t(off)));
    // The charge is the map's own growth plus one ScriptValue for a new key. A replaced value is
    // freed without a new charge.
    size_t before = c->literals.Bytes();
    if (!c->literals.Put(int32_t(off), copy)) {
        // On a failed Put, the map did not take the copy, so it is freed here.
        Value_Free(copy);
        return;
    }
    c->bytes += c->literals.Bytes() - before;
    if (old) Value_Free(old);
    else c->bytes += sizeof(ScriptValue);
    e->literalTag = tag;
}

void TokenCache_Free(Interpreter* ip) {
    if (!ip->tokenCache) return;
    ip->tokenCache->Release();
    delete ip->tokenCache;
    ip->tokenCache = nullptr;
}
