#include "interp/token_cache.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interp/builtin_table.h"
#include "interp/block_plan.h"
#include "interp/expr_plan.h"
#include "interp/interpreter.h"
#include "interp/script_token.h"
#include "interp/value.h"

namespace {

bool InitialSwitch() {
#ifdef QV_NO_CACHES
    return false;
#else
    const char* env = std::getenv("QV_NO_CACHES");
    return !(env && *env && std::strcmp(env, "0") != 0);
#endif
}

}  // namespace

std::atomic<bool> g_cachesEnabled{InitialSwitch()};

namespace {

}  // namespace

std::atomic<uint64_t> g_programEpoch{1};
std::atomic<uint64_t> g_tokenCacheStamps{0};

void TokenCache::DropLiterals() {
    for (int32_t off : literalSlots) {
        Value_Free(literals[off]);
        literals[off] = nullptr;
    }
    literalSlots.clear();
}

// A plan may be running (a call inside it can change what the cache depends
// on): dropped plans are freed once no plan runs.
void TokenCache::DropPlans() {
    for (int32_t off : planSlots) {
        ExprPlan* p = plans[off];
        plans[off] = nullptr;
        if (p != ExprPlan_Unplannable() && p != ExprPlan_SeenOnce()) retiredPlans.push_back(p);
    }
    planSlots.clear();
    for (int32_t off : blockSlots) {
        BlockPlan* p = blockPlans[off];
        blockPlans[off] = nullptr;
        if (p != BlockPlan_Unplannable() && p != BlockPlan_SeenOnce()) retiredBlocks.push_back(p);
    }
    blockSlots.clear();
    if (planRuns == 0) FreeRetiredPlans();
}

void TokenCache::FreeRetiredPlans() {
    for (ExprPlan* p : retiredPlans) ExprPlan_Free(p);
    retiredPlans.clear();
    for (BlockPlan* p : retiredBlocks) BlockPlan_Free(p);
    retiredBlocks.clear();
}

void TokenCache::Release() {
    if (literals) DropLiterals();
    if (plans) DropPlans();
    std::free(plans);
    std::free(blockPlans);
    plans = nullptr;
    blockPlans = nullptr;
    for (VariableSite& v : sites) v = VariableSite{};
    std::free(entries);
    std::free(literals);
    entries = nullptr;
    literals = nullptr;
    base = nullptr;
    length = 0;
    stamp = g_tokenCacheStamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TokenCache::NewEpoch() {
    stamp = g_tokenCacheStamps.fetch_add(1, std::memory_order_relaxed) + 1;
    DropLiterals();
    DropPlans();
    for (VariableSite& v : sites) v = VariableSite{};
    if (++epoch == 0) {  // wrapped: no stale entry may match
        std::memset(entries, 0, (length + 1) * sizeof(TokenCacheEntry));
        epoch = 1;
    }
}

namespace {

// The cache of the interpreter, brought up to date with what token kinds depend
// on; null when caching is off or the interpreter has no text.
}  // namespace

TokenCache* TokenCache_Refresh(Interpreter* ip) {
    if (!g_cachesEnabled.load(std::memory_order_relaxed) || !ip->programText) return nullptr;
    TokenCache* c = ip->tokenCache;
    if (!c) c = ip->tokenCache = new TokenCache;
    const SymbolList* fl = ip->functions;
    uint64_t fgen = fl ? fl->Generation() : 0;
    uint64_t bgen = Builtin_Generation();
    uint64_t pgen = g_programEpoch.load(std::memory_order_relaxed);
    if (c->base != ip->programText) {
        c->Release();
        size_t n = std::strlen(ip->programText);
        if (n >= 0x7fffffff) return nullptr;
        c->entries = static_cast<TokenCacheEntry*>(std::calloc(n + 1, sizeof(TokenCacheEntry)));
        c->literals = static_cast<ScriptValue**>(std::calloc(n + 1, sizeof(ScriptValue*)));
        c->plans = static_cast<ExprPlan**>(std::calloc(n + 1, sizeof(ExprPlan*)));
        c->blockPlans = static_cast<BlockPlan**>(std::calloc(n + 1, sizeof(BlockPlan*)));
        if (!c->entries || !c->literals || !c->plans || !c->blockPlans) {
            c->Release();
            return nullptr;
        }
        c->base = ip->programText;
        c->length = n;
        c->epoch = 1;
        c->stamp = g_tokenCacheStamps.fetch_add(1, std::memory_order_relaxed) + 1;
    } else if (c->functions == fl && c->functionGeneration == fgen && c->builtinGeneration == bgen &&
               c->radixGeneration == ip->radixGeneration && c->programEpoch == pgen) {
        return c;
    } else {
        c->NewEpoch();
    }
    c->functions = fl;
    c->functionGeneration = fgen;
    c->builtinGeneration = bgen;
    c->radixGeneration = ip->radixGeneration;
    c->programEpoch = pgen;
    return c;
}

namespace {

// Offset of the cursor in the cached text, or -1.
inline long OffsetOf(const TokenCache* c, const char* p) {
    if (p < c->base || p > c->base + c->length) return -1;
    return long(p - c->base);
}

}  // namespace

bool Interp_CachesEnabled() { return g_cachesEnabled.load(std::memory_order_relaxed); }
void Interp_SetCachesEnabled(bool on) { g_cachesEnabled.store(on, std::memory_order_relaxed); }

void TokenCache_NewProgram() { g_programEpoch.fetch_add(1, std::memory_order_relaxed); }

void TokenCache_Store(Interpreter* ip, const char* cursor, const ScriptToken& t) {
    if (t.kind == TK_END) return;
    TokenCache* c = TokenCache_Current(ip);
    if (!c) return;
    long off = OffsetOf(c, cursor);
    if (off < 0 || OffsetOf(c, t.start) < 0 || OffsetOf(c, t.end) < 0) return;
    if (t.builtinRow < -32768 || t.builtinRow > 32767 || t.kind < 0 || t.kind > 255) return;
    TokenCacheEntry& e = c->entries[off];
    e.epoch = c->epoch;
    e.start = int32_t(t.start - c->base);
    e.end = int32_t(t.end - c->base);
    e.builtinRow = int16_t(t.builtinRow);
    e.kind = uint8_t(t.kind);
    e.literalTag = 0;
    e.blockEnd = 0;
}

const ScriptValue* TokenCache_Literal(Interpreter* ip, const char* start, uint8_t tag) {
    TokenCache* c = TokenCache_Current(ip);
    if (!c) return nullptr;
    long off = OffsetOf(c, start);
    if (off < 0) return nullptr;
    const TokenCacheEntry& e = c->entries[off];
    if (e.epoch != c->epoch || e.literalTag != tag || tag == 0) return nullptr;
    return c->literals[off];
}

void TokenCache_StoreLiteral(Interpreter* ip, const char* start, uint8_t tag, const ScriptValue* value) {
    if (!value || tag == 0) return;
    TokenCache* c = TokenCache_Current(ip);
    if (!c) return;
    long off = OffsetOf(c, start);
    if (off < 0) return;
    TokenCacheEntry& e = c->entries[off];
    // Only a position whose token is cached (same epoch) carries a literal.
    if (e.epoch != c->epoch) return;
    ScriptValue* copy = Value_Copy(value);
    if (!copy) return;
    if (c->literals[off]) Value_Free(c->literals[off]);
    else c->literalSlots.push_back(int32_t(off));
    c->literals[off] = copy;
    e.literalTag = tag;
}

void TokenCache_Free(Interpreter* ip) {
    if (!ip->tokenCache) return;
    ip->tokenCache->Release();
    ip->tokenCache->FreeRetiredPlans();
    delete ip->tokenCache;
    ip->tokenCache = nullptr;
}
