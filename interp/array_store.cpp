#include "interp/array_store.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "interp/interpreter.h"
#include "interp/name_hash.h"
#include "platform/memory.h"
#include "interp/operators.h"
#include "interp/symbols.h"
#include "interp/token_cache.h"
#include "interp/value.h"
#include "interp/variables.h"

// ---- names ----

bool ArrayName_Parse(std::string_view name, ArrayName* out) {
    static constexpr std::string_view kLength = ".length";
    std::string_view p = name;
    bool length = false;
    if (p.size() > kLength.size() && p.substr(p.size() - kLength.size()) == kLength) {
        length = true;
        p.remove_suffix(kLength.size());
    } else if (p.empty() || p.back() != ']') {
        return false;
    }
    size_t open = p.find('[');
    std::string_view base = p.substr(0, open);
    if (base.empty() || base.find_first_of("]()") != std::string_view::npos) return false;
    int32_t rank = 0;
    size_t i = open;
    while (i != std::string_view::npos && i < p.size()) {
        if (p[i] != '[' || rank >= kArrayMaxDimensions) return false;
        size_t j = i + 1;
        uint64_t v = 0;
        size_t digits = 0;
        while (j < p.size() && p[j] >= '0' && p[j] <= '9') {
            v = v * 10 + uint64_t(p[j] - '0');
            if (v > uint64_t(INT32_MAX)) return false;
            ++j;
            ++digits;
        }
        if (digits == 0 || (digits > 1 && p[i + 1] == '0') || j >= p.size() || p[j] != ']') return false;
        out->index[rank++] = int32_t(v);
        i = j + 1;
    }
    if (!length && rank == 0) return false;
    out->base = base;
    out->length = length;
    out->rank = rank;
    return true;
}

// ---- cells ----

namespace {

inline bool FitsStatus(int32_t s) { return s >= INT8_MIN && s <= INT8_MAX; }

inline ScriptValue* BoxOf(const ArrayCell& c) { return reinterpret_cast<ScriptValue*>(c.word); }

char* CopyText(const char* src, int32_t n) {
    char* p = static_cast<char*>(std::malloc(size_t(n) + 1));
    if (!p) Interp_OutOfMemory();
    std::memcpy(p, src, size_t(n));
    p[n] = 0;
    return p;
}

// Writes a number record into the cell when it fits in place; false when it
// needs a record of its own.
inline bool PackRecord(ArrayCell& c, const BigFloat& r) {
    if (!Value_HighWordsZero(r.mantissa) || (r.sign != 1 && r.sign != -1)) return false;
    c.word = (uint64_t(r.mantissa.words[1]) << 32) | r.mantissa.words[0];
    c.aux = r.exponent;
    c.sign = int8_t(r.sign);
    c.form = CELL_RECORD;
    return true;
}

// The value's number written into the cell as PackRecord writes its record.
inline bool PackNumber(ArrayCell& c, const ScriptValue* v) {
    int64_t k;
    if (!Value_SmallInPlace(v, &k)) return PackRecord(c, Value_Number(v));
    int e;
    Value_SmallRecordParts(k, &c.word, &e);
    c.aux = e;
    c.sign = k < 0 ? -1 : 1;
    c.form = CELL_RECORD;
    return true;
}

// The number k whose canonical record (Value_SetInt64Record) the cell holds;
// false for any other record.
inline bool CanonicalSmall(const ArrayCell& c, int64_t* k) {
    if (c.aux < 0 || c.aux > 18 || (c.sign != 1 && c.sign != -1)) return false;
    uint64_t m = c.word;
    if (m == 0) {
        *k = 0;
        return c.aux == 0 && c.sign == 1;
    }
    if (m % 10 == 0) return false;
    for (int e = c.aux; e > 0; --e) {
        if (m > (uint64_t(1) << 62) / 10) return false;
        m *= 10;
    }
    if (m >> 62) return false;
    *k = c.sign < 0 ? -int64_t(m) : int64_t(m);
    return true;
}

inline void UnpackRecord(const ArrayCell& c, BigFloat& r) {
    r.mantissa.words[0] = uint32_t(c.word);
    r.mantissa.words[1] = uint32_t(c.word >> 32);
    r.exponent = int16_t(c.aux);
    r.sign = c.sign;
}

// Releases what the cell owns and leaves it absent.
void ReleaseCell(ArrayCell& c) {
    if (c.form == CELL_TEXT) std::free(reinterpret_cast<char*>(c.word));
    else if (c.form == CELL_BOXED) Value_Free(BoxOf(c));
    c = ArrayCell{};
}

// Makes an absent cell hold the value (the value is read, not taken).
void FillCell(ArrayCell& c, const ScriptValue* v) {
    c.tag = v->tag;
    c.status = int8_t(v->status);
    bool fits = FitsStatus(v->status);
    if (fits && Type_IsNumeric(v->tag) && PackNumber(c, v)) return;
    if (fits && v->tag == VT_STRING) {
        c.form = CELL_TEXT;
        bool has = v->length > 0 && v->text;
        c.word = has ? reinterpret_cast<uint64_t>(CopyText(v->text, v->length)) : 0;
        c.aux = has ? v->length : 0;
        return;
    }
    if (fits && v->tag == VT_HANDLE) {
        c.form = CELL_HANDLE;
        c.word = v->handle;
        return;
    }
    c.form = CELL_BOXED;
    c.word = reinterpret_cast<uint64_t>(Value_Copy(v));
}

// The same taking the value over (it is freed or kept as the cell's record).
void AdoptCell(ArrayCell& c, ScriptValue* v) {
    c.tag = v->tag;
    c.status = int8_t(v->status);
    bool fits = FitsStatus(v->status);
    if (fits && Type_IsNumeric(v->tag) && PackNumber(c, v)) {
        Value_Free(v);
        return;
    }
    if (fits && v->tag == VT_STRING) {
        c.form = CELL_TEXT;
        bool has = v->length > 0 && v->text;
        c.word = has ? reinterpret_cast<uint64_t>(v->text) : 0;
        c.aux = has ? v->length : 0;
        if (has) v->text = nullptr;
        Value_Free(v);
        return;
    }
    if (fits && v->tag == VT_HANDLE) {
        c.form = CELL_HANDLE;
        c.word = v->handle;
        Value_Free(v);
        return;
    }
    c.form = CELL_BOXED;
    c.word = reinterpret_cast<uint64_t>(v);
}

// A record handed out stays the same record when the variable is declared
// again: it takes the new value in place.
void RedeclareBoxed(ScriptValue* box, const ScriptValue* v) {
    std::free(box->text);
    box->text = nullptr;
    box->length = 0;
    Value_ForgetNul(box);
    box->handle = 0;
    Value_ClearNumber(box);
    Value_CopyInto(box, v);
    box->status = v->status;
}

// Declares the cell (present or not) from the value (read, not taken).
// Returns whether the cell was absent.
bool DeclareCell(ArrayCell& c, const ScriptValue* v) {
    if (c.tag && c.form == CELL_BOXED) {
        RedeclareBoxed(BoxOf(c), v);
        c.tag = v->tag;
        return false;
    }
    bool absent = c.tag == 0;
    if (!absent) ReleaseCell(c);
    FillCell(c, v);
    return absent;
}

bool DeclareCellTaking(ArrayCell& c, ScriptValue* v) {
    if (c.tag && c.form == CELL_BOXED) {
        RedeclareBoxed(BoxOf(c), v);
        c.tag = v->tag;
        Value_Free(v);
        return false;
    }
    bool absent = c.tag == 0;
    if (!absent) ReleaseCell(c);
    AdoptCell(c, v);
    return absent;
}

}  // namespace

void ArrayCell_LoadInto(const ArrayCell& c, ScriptValue* v) {
    switch (c.form) {
        case CELL_RECORD: {
            int64_t k;
            if (CanonicalSmall(c, &k)) Value_SetSmall(v, k);
            else UnpackRecord(c, Value_Number(v));
            break;
        }
        case CELL_TEXT:
            if (c.aux > 0 && c.word) {
                v->text = CopyText(reinterpret_cast<const char*>(c.word), c.aux);
                v->length = c.aux;
                Value_ForgetNul(v);
            }
            break;
        case CELL_HANDLE: v->handle = uint32_t(c.word); break;
        default:
            Value_CopyInto(v, BoxOf(c));
            v->status = BoxOf(c)->status;
            return;
    }
    v->status = c.status;
}

ScriptValue* ArrayCell_Value(const ArrayCell& c) {
    if (c.form == CELL_BOXED) return Value_Copy(BoxOf(c));
    ScriptValue* v = Value_New(c.tag);
    ArrayCell_LoadInto(c, v);
    return v;
}

bool ArrayCell_SmallInteger(const ArrayCell& c, int64_t* k) {
    if (c.form != CELL_RECORD || !Type_IsInteger(c.tag) || c.aux < 0 || c.aux > 18) return false;
    uint64_t m = c.word;
    for (int e = c.aux; e > 0; --e) {
        if (m > (uint64_t(1) << 62) / 10) return false;
        m *= 10;
    }
    if (m >> 62) return false;
    *k = c.sign < 0 ? -int64_t(m) : int64_t(m);
    return true;
}

bool ArrayCell_AssignSmall(ArrayCell& c, int64_t k) {
    if (c.form != CELL_RECORD || !Type_IsNumeric(c.tag)) return false;
    // The record Value_SetInt64Record writes, packed as PackRecord packs it.
    int e;
    Value_SmallRecordParts(k, &c.word, &e);
    c.aux = e;
    c.sign = k < 0 ? -1 : 1;
    return true;
}

void ArrayCell_Assign(const Interpreter* ip, ArrayCell& c, const ScriptValue* x) {
    if (!c.tag) return;
    if (c.form == CELL_BOXED) {
        Value_AssignConverted(ip, BoxOf(c), x);
        return;
    }
    if (!x) return;  // nothing to convert: unchanged
    // The assignment's own conversions where they copy a record or a text.
    if (((Type_IsInteger(c.tag) && Type_IsInteger(x->tag)) || (Type_IsReal(c.tag) && Type_IsReal(x->tag))) &&
        PackNumber(c, x))
        return;
    if (c.tag == VT_STRING && x->tag == VT_STRING) {
        bool has = x->length > 0 && x->text;
        char* text = has ? CopyText(x->text, x->length) : nullptr;
        std::free(reinterpret_cast<char*>(c.word));
        c.word = reinterpret_cast<uint64_t>(text);
        c.aux = has ? x->length : 0;
        return;
    }
    ScriptValue* t = Value_New(c.tag);
    ArrayCell_LoadInto(c, t);
    Value_AssignConverted(ip, t, x);
    ReleaseCell(c);
    AdoptCell(c, t);
}

ScriptValue* ArrayCell_Step(const Interpreter* ip, ArrayCell& c, bool increment) {
    if (c.form == CELL_BOXED) {
        ScriptValue* var = BoxOf(c);
        if (increment) Value_Increment(ip, var);
        else Value_Decrement(ip, var);
        return Value_Copy(var);
    }
    // The operator works on the variable's record in place: on a copy of it
    // here, which then becomes the cell's value again.
    ScriptValue* v = ArrayCell_Value(c);
    if (increment) Value_Increment(ip, v);
    else Value_Decrement(ip, v);
    ArrayCell_Replace(c, v);
    return ArrayCell_Value(c);
}

void ArrayCell_Replace(ArrayCell& c, ScriptValue* v) {
    ReleaseCell(c);
    AdoptCell(c, v);
}

ScriptValue* ArrayCell_Box(ArrayCell& c) {
    if (c.form == CELL_BOXED) return BoxOf(c);
    ScriptValue* v = Value_New(c.tag);
    if (c.form == CELL_TEXT) {
        // The text moves into the record.
        v->text = reinterpret_cast<char*>(c.word);
        v->length = c.aux;
        v->status = c.status;
        Value_ForgetNul(v);
    } else {
        ArrayCell_LoadInto(c, v);
    }
    c.form = CELL_BOXED;
    c.word = reinterpret_cast<uint64_t>(v);
    return v;
}

// ---- blocks ----

namespace {

constexpr int kInlineRank = 4;

}  // namespace

struct ArrayBlock {
    int32_t rank = 0;
    int64_t count = 0;    // cells allocated: the product of the extents
    int64_t present = 0;  // cells of the box holding a variable
    ArrayCell* cells = nullptr;
    int32_t* extent = extentInline;
    int64_t* stride = strideInline;
    // Variables outside the box, by their indices (as raw bytes).
    std::unordered_map<std::string, ArrayCell>* aside = nullptr;
    int32_t extentInline[kInlineRank] = {};
    int64_t strideInline[kInlineRank] = {};
    bool roomy = false;  // cells has room for a spare block's cells (kSpareBlockCells)

    ArrayBlock() = default;
    ArrayBlock(const ArrayBlock&) = delete;
    ArrayBlock& operator=(const ArrayBlock&) = delete;
};

namespace {

std::string AsideKey(const int32_t* index, int32_t rank) {
    return std::string(reinterpret_cast<const char*>(index), size_t(rank) * sizeof(int32_t));
}

inline int64_t Offset(const ArrayBlock* b, const int32_t* index) {
    int64_t off = 0;
    for (int32_t d = 0; d < b->rank; ++d) {
        if (uint32_t(index[d]) >= uint32_t(b->extent[d])) return -1;
        off += int64_t(index[d]) * b->stride[d];
    }
    return off;
}

ArrayCell* AllocCells(int64_t n) {
    // Absent cells are those with tag 0: zero bytes are enough. A large block
    // is asked for huge pages: a declaration then fills it with a fraction of
    // the page faults, and element walks miss the TLB far less.
    void* p = Platform_AllocLarge(size_t(n > 0 ? n : 1) * sizeof(ArrayCell), true);
    if (!p) Interp_OutOfMemory();
    return static_cast<ArrayCell*>(p);
}

void SetExtents(ArrayBlock* b, const int32_t* ext) {
    int64_t n = 1;
    for (int32_t d = b->rank; d-- > 0;) {
        b->extent[d] = ext[d];
        b->stride[d] = n;
        n *= ext[d];
    }
    b->count = n;
}

// Small blocks released on this thread, kept with their cells' memory for
// the next ones: a call's local arrays (and its array parameters) come and go
// with every call.
constexpr int64_t kSpareBlockCells = 64;
constexpr size_t kSpareBlocks = 32;
struct SpareBlocks {
    ArrayBlock* list[kSpareBlocks];
    size_t count = 0;
    ~SpareBlocks();
};
thread_local SpareBlocks t_spareBlocks;

// (filled: the caller writes every cell of the box itself, so a spare's
// cells need not be zeroed first.)
ArrayBlock* NewBlock(int32_t rank, const int32_t* ext, bool filled = false) {
    SpareBlocks& spares = t_spareBlocks;
    if (rank <= kInlineRank && spares.count > 0) {
        int64_t n = 1;
        for (int32_t d = 0; d < rank && n <= kSpareBlockCells; ++d) n *= ext[d];
        if (n <= kSpareBlockCells) {
            // A spare's cells have room for kSpareBlockCells cells.
            ArrayBlock* b = spares.list[--spares.count];
            b->rank = rank;
            SetExtents(b, ext);
            if (!filled) std::memset(static_cast<void*>(b->cells), 0, size_t(n) * sizeof(ArrayCell));
            return b;
        }
    }
    auto* b = new ArrayBlock;
    b->rank = rank;
    if (rank > kInlineRank) {
        b->extent = new int32_t[size_t(rank)];
        b->stride = new int64_t[size_t(rank)];
    }
    SetExtents(b, ext);
    b->cells = AllocCells(b->count);
    return b;
}

// Blocks freed so far, on any thread: a block remembered by its address
// (BoundParameter) is still the one it was while this has not moved.
std::atomic<uint64_t> g_blocksFreed{0};

void FreeBlock(ArrayBlock* b) {
    g_blocksFreed.fetch_add(1, std::memory_order_relaxed);
    // (Only texts and boxed records hold memory; the cells are not read
    // again.)
    for (int64_t i = 0; i < b->count; ++i) {
        const ArrayCell& c = b->cells[i];
        if (c.tag && (c.form == CELL_TEXT || c.form == CELL_BOXED)) ReleaseCell(b->cells[i]);
    }
    if (b->aside) {
        for (auto& e : *b->aside) ReleaseCell(e.second);
        delete b->aside;
        b->aside = nullptr;
    }
    SpareBlocks& spares = t_spareBlocks;
    if (b->extent == b->extentInline && spares.count < kSpareBlocks && b->count <= kSpareBlockCells) {
        bool room = b->roomy || b->count == kSpareBlockCells;
        if (!room) {
            void* p = std::realloc(b->cells, size_t(kSpareBlockCells) * sizeof(ArrayCell));
            if (p) b->cells = static_cast<ArrayCell*>(p);
            room = p != nullptr;
        }
        if (room) {
            b->roomy = true;
            b->count = 0;
            b->present = 0;
            spares.list[spares.count++] = b;
            return;
        }
    }
    std::free(b->cells);
    if (b->extent != b->extentInline) {
        delete[] b->extent;
        delete[] b->stride;
    }
    delete b;
}

SpareBlocks::~SpareBlocks() {
    for (size_t i = 0; i < count; ++i) {
        std::free(list[i]->cells);
        delete list[i];
    }
}

int64_t Volume(const int32_t* ext, int32_t rank, int64_t cap) {
    int64_t n = 1;
    for (int32_t d = 0; d < rank; ++d) {
        n *= ext[d];
        if (n > cap) return cap + 1;
    }
    return n;
}

// Whether a box of that many cells may hold variables of which `live` exist:
// boxes stay within a small multiple of what they hold.
inline bool BoxAffordable(int64_t volume, int64_t live) {
    return volume <= 4 * live + 64 && volume <= int64_t(1) << 31;
}

// Gives the block new extents: every present cell and every variable kept
// aside that falls inside moves to its place; cells outside go aside.
void Reshape(ArrayBlock* b, const int32_t* ext) {
    ArrayCell* old = b->cells;
    int64_t oldCount = b->count;
    int32_t rank = b->rank;
    std::vector<int32_t> oldExt(b->extent, b->extent + rank);
    SetExtents(b, ext);
    b->cells = AllocCells(b->count);
    b->roomy = false;
    b->present = 0;
    std::vector<int32_t> index(size_t(rank), 0);
    auto put = [&](const int32_t* idx, const ArrayCell& c) {
        int64_t off = Offset(b, idx);
        if (off >= 0) {
            b->cells[off] = c;
            ++b->present;
        } else {
            if (!b->aside) b->aside = new std::unordered_map<std::string, ArrayCell>;
            (*b->aside)[AsideKey(idx, rank)] = c;
        }
    };
    for (int64_t i = 0; i < oldCount; ++i) {
        if (old[i].tag) put(index.data(), old[i]);
        for (int32_t d = rank - 1; d >= 0; --d) {  // next index in row-major order
            if (++index[size_t(d)] < oldExt[size_t(d)]) break;
            index[size_t(d)] = 0;
        }
    }
    std::free(old);
    if (b->aside) {
        for (auto it = b->aside->begin(); it != b->aside->end();) {
            int32_t idx[kArrayMaxDimensions];
            std::memcpy(idx, it->first.data(), it->first.size());
            int64_t off = Offset(b, idx);
            if (off >= 0) {
                b->cells[off] = it->second;
                ++b->present;
                it = b->aside->erase(it);
            } else {
                ++it;
            }
        }
        if (b->aside->empty()) {
            delete b->aside;
            b->aside = nullptr;
        }
    }
}

// The slot for a variable at the indices, made ready to be declared: inside
// the box (grown when that stays affordable) or kept aside.
ArrayCell* SlotFor(ArrayBlock* b, const int32_t* index) {
    int64_t off = Offset(b, index);
    if (off >= 0) return &b->cells[off];
    int32_t ext[kArrayMaxDimensions];
    for (int32_t d = 0; d < b->rank; ++d) {
        int32_t e = b->extent[d];
        if (index[d] >= e) {
            int64_t grown = int64_t(e) * 2;
            e = int32_t(std::max<int64_t>(int64_t(index[d]) + 1, std::min<int64_t>(grown, INT32_MAX)));
        }
        ext[d] = e;
    }
    int64_t live = b->present + (b->aside ? int64_t(b->aside->size()) : 0) + 1;
    if (BoxAffordable(Volume(ext, b->rank, int64_t(1) << 32), live)) {
        Reshape(b, ext);
        return &b->cells[Offset(b, index)];
    }
    if (!b->aside) b->aside = new std::unordered_map<std::string, ArrayCell>;
    return &(*b->aside)[AsideKey(index, b->rank)];
}

inline bool InBox(const ArrayBlock* b, const ArrayCell* c) { return c >= b->cells && c < b->cells + b->count; }

// ---- the blocks of the symbol lists ----

void BlockKey(std::string& key, std::string_view base, char family, int32_t rank) {
    char tail[16] = {'(', family};
    char* end = rank >= 0 && rank < 10 ? tail + 2 : std::to_chars(tail + 2, tail + 14, rank).ptr;
    if (end == tail + 2) *end++ = char('0' + rank);
    *end++ = ')';
    key.assign(base.data(), base.size());
    key.append(tail, size_t(end - tail));
}

inline ArrayBlock* BlockOf(const SymbolNode* n) {
    return n && ArrayStore_IsBlockPayload(n->payload) ? ArrayBlock_FromPayload(n->payload) : nullptr;
}

// Array parameters bound as views of their argument's cells
// (ArrayStore_DeclareView) on this thread: their blocks stand for the locals
// the binding would have declared, for as long as the call's frame lasts.
struct ArrayView {
    const Interpreter* ip = nullptr;
    uint64_t instance = 0;  // the call's frame
    std::string base;
    std::string elementsKey;  // BlockKey(base, FAMILY_ELEMENTS, 1)
    std::string lengthKey;    // BlockKey(base, FAMILY_LENGTHS, 0)
    ArrayBlock elements;      // the owner's cells, not owned
    ArrayBlock length;        // one cell: lengthCell
    ArrayCell lengthCell;
    int32_t lengthOf = 0;  // the length lengthCell holds when present
    void* owner = nullptr;
};
constexpr int kArrayViews = 8;
struct ArrayViews {
    ArrayView list[kArrayViews];
    int count = 0;
    ~ArrayViews() {
        for (ArrayView& v : list) ReleaseCell(v.lengthCell);
    }
};
thread_local ArrayViews t_views;
thread_local int t_viewCount = 0;  // t_views.count, read without the set-up check

// The view standing for the local block of the key in the current frame.
ArrayBlock* ViewByKey(Interpreter* ip, const std::string& key) {
    ArrayViews& views = t_views;
    uint64_t instance = Interpreter_FrameInstance(ip);
    for (int i = views.count; i-- > 0;) {
        ArrayView& v = views.list[i];
        if (v.ip != ip || v.instance != instance) continue;
        if (key == v.elementsKey) return &v.elements;
        if (key == v.lengthKey) return &v.length;
    }
    return nullptr;
}

// The same for a block named by its parts.
ArrayBlock* ViewByName(Interpreter* ip, std::string_view base, char family, int32_t rank) {
    bool elements = family == FAMILY_ELEMENTS;
    if (elements ? rank != 1 : family != FAMILY_LENGTHS || rank != 0) return nullptr;
    ArrayViews& views = t_views;
    uint64_t instance = Interpreter_FrameInstance(ip);
    for (int i = views.count; i-- > 0;) {
        ArrayView& v = views.list[i];
        if (v.ip == ip && v.instance == instance && std::string_view(v.base) == base)
            return elements ? &v.elements : &v.length;
    }
    return nullptr;
}

ArrayBlock* FindByKey(Interpreter* ip, int scope, const std::string& key) {
    if (scope == SCOPE_GLOBAL) return ip->globals ? BlockOf(ip->globals->Find(std::string_view(key))) : nullptr;
    if (t_viewCount > 0) {
        if (ArrayBlock* v = ViewByKey(ip, key)) return v;
    }
    if (!ip->locals || ip->locals->Empty()) return nullptr;
    return BlockOf(ip->locals->Find(Interpreter_LocalKey(ip, key)));
}

void Attach(Interpreter* ip, int scope, const std::string& key, ArrayBlock* b) {
    if (scope == SCOPE_GLOBAL) {
        ip->globals->Put(std::string_view(key), ArrayBlock_Payload(b));
    } else {
        ip->locals->Put(Interpreter_LocalStoreKey(ip, key), ArrayBlock_Payload(b));
        Interpreter_FrameLocalsChanged(ip);
    }
}

// The same for a key the scope does not hold.
void AttachAbsent(Interpreter* ip, int scope, const std::string& key, ArrayBlock* b) {
    if (scope == SCOPE_GLOBAL) {
        Attach(ip, scope, key, b);
        return;
    }
    ip->locals->PutAbsent(Interpreter_LocalStoreKey(ip, key), ArrayBlock_Payload(b));
    Interpreter_FrameLocalsChanged(ip);
}

// The set of variables of a scope changed inside a block it already held.
void Touch(Interpreter* ip, int scope) {
    if (scope == SCOPE_GLOBAL) {
        ip->globals->Touch();
    } else {
        ip->locals->Touch();
        Interpreter_FrameLocalsChanged(ip);
    }
}

inline bool ScopeUsable(Interpreter* ip, int scope) {
    return (scope == SCOPE_GLOBAL && ip->globals) || (scope == SCOPE_LOCAL && ip->locals);
}

thread_local std::string t_key;

// The key of the last block of each family declared whole on this thread
// (ArrayStore_DeclareCells, ArrayStore_DeclareNewLength): a call binding an
// array parameter declares the same two on every call.
struct DeclaredKey {
    std::string base;
    int32_t rank = -1;
    std::string key;
};
thread_local DeclaredKey t_declaredKeys[2];

// BlockKey's text for the block, made again only for another name or rank.
const std::string& DeclaredBlockKey(std::string_view base, char family, int32_t rank) {
    DeclaredKey& k = t_declaredKeys[family == FAMILY_LENGTHS ? 1 : 0];
    if (k.rank != rank || std::string_view(k.base) != base || k.key.size() <= base.size() ||
        k.key[base.size() + 1] != family) {
        k.base.assign(base.data(), base.size());
        k.rank = rank;
        BlockKey(k.key, base, family, rank);
    }
    return k.key;
}

// The elements block of the array parameter bound last on this thread: the
// block of that name and rank among the locals of that call's frame for as
// long as no block is freed (a block leaves its list only by being freed,
// and a node keeps its name).
struct BoundParameter {
    const Interpreter* ip = nullptr;
    const SymbolList* locals = nullptr;
    uint64_t instance = 0;
    uint64_t freed = 0;
    int32_t rank = 0;
    std::string base;
    ArrayBlock* block = nullptr;
};
thread_local BoundParameter t_bound;

// The block ArrayStore_Find(ip, SCOPE_LOCAL, base, FAMILY_ELEMENTS, rank)
// finds when it is the one bound last, else null.
ArrayBlock* BoundBlock(Interpreter* ip, std::string_view base, int32_t rank) {
    const BoundParameter& p = t_bound;
    if (!p.block || p.ip != ip || p.locals != ip->locals || p.rank != rank ||
        p.freed != g_blocksFreed.load(std::memory_order_relaxed) || !g_cachesEnabled.load(std::memory_order_relaxed) ||
        p.instance != Interpreter_FrameInstance(ip) || p.base != base)
        return nullptr;
    return p.block;
}

}  // namespace

void ArrayStore_NoteBound(Interpreter* ip, std::string_view base, int32_t rank, ArrayBlock* b) {
    BoundParameter& p = t_bound;
    p.block = nullptr;
    // (The frame's key names a frame only with the caches on.)
    if (!b || !ip->locals || !g_cachesEnabled.load(std::memory_order_relaxed)) return;
    p.ip = ip;
    p.locals = ip->locals;
    p.instance = Interpreter_FrameInstance(ip);
    p.freed = g_blocksFreed.load(std::memory_order_relaxed);
    p.rank = rank;
    if (std::string_view(p.base) != base) p.base.assign(base.data(), base.size());
    p.block = b;
}

void* ArrayBlock_Payload(ArrayBlock* b) { return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(b) | 1); }
ArrayBlock* ArrayBlock_FromPayload(void* p) {
    return reinterpret_cast<ArrayBlock*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(1));
}
void ArrayBlock_FreePayload(void* p) { FreeBlock(ArrayBlock_FromPayload(p)); }

ArrayBlock* ArrayStore_Find(Interpreter* ip, int scope, std::string_view base, char family, int32_t rank) {
    BlockKey(t_key, base, family, rank);
    return FindByKey(ip, scope, t_key);
}

ArrayCell* ArrayBlock_Cell(ArrayBlock* b, const int32_t* index) {
    int64_t off = Offset(b, index);
    if (off >= 0) {
        ArrayCell* c = &b->cells[off];
        return c->tag ? c : nullptr;
    }
    if (!b->aside) return nullptr;
    auto it = b->aside->find(AsideKey(index, b->rank));
    return it == b->aside->end() ? nullptr : &it->second;
}

void ArrayBlock_Box(ArrayBlock* b, ArrayBox* box) {
    box->cells = b->cells;
    box->extent = b->extent;
    box->stride = b->stride;
    box->rank = b->rank;
}

ArrayCell* ArrayStore_Resolve(Interpreter* ip, std::string_view base, char family, int32_t rank, const int32_t* index,
                              ArrayBlock** owner) {
    BlockKey(t_key, base, family, rank);
    for (int scope : {SCOPE_LOCAL, SCOPE_GLOBAL}) {
        if (ArrayBlock* b = FindByKey(ip, scope, t_key)) {
            if (ArrayCell* c = ArrayBlock_Cell(b, index)) {
                if (owner) *owner = b;
                return c;
            }
        }
    }
    return nullptr;
}

void ArrayStore_FindBoth(Interpreter* ip, std::string_view base, char family, int32_t rank, ArrayBlocks* s) {
    const SymbolList* locals = ip->locals;
    const SymbolList* globals = ip->globals;
    uint64_t frameVersion = Interpreter_FrameVersion(ip);
    if (s->valid && s->locals == locals && s->globals == globals && s->frameVersion == frameVersion &&
        (!locals || s->localsGeneration == locals->WholeNameGeneration()) &&
        (!globals || s->globalsGeneration == globals->Generation()))
        return;
    // Each half is found again only when its own conditions changed (a new
    // call's frame leaves the global block where it was).
    bool localHolds = s->valid && s->locals == locals && s->frameVersion == frameVersion &&
                      (!locals || s->localsGeneration == locals->WholeNameGeneration());
    bool globalHolds = s->valid && s->globals == globals && (!globals || s->globalsGeneration == globals->Generation());
    bool keyMade = false;
    if (!localHolds) {
        ArrayBlock* bound = t_viewCount > 0 ? ViewByName(ip, base, family, rank) : nullptr;
        if (!bound && family == FAMILY_ELEMENTS) bound = BoundBlock(ip, base, rank);
        if (bound) {
            s->local = bound;
        } else {
            BlockKey(t_key, base, family, rank);
            keyMade = true;
            s->local = FindByKey(ip, SCOPE_LOCAL, t_key);
        }
    }
    if (!globalHolds) {
        if (!keyMade) BlockKey(t_key, base, family, rank);
        s->global = FindByKey(ip, SCOPE_GLOBAL, t_key);
    }
    s->locals = locals;
    s->globals = globals;
    s->localsGeneration = locals ? locals->WholeNameGeneration() : 0;
    s->globalsGeneration = globals ? globals->Generation() : 0;
    s->frameVersion = frameVersion;
    s->valid = true;
}

ArrayBlock* ArrayStore_DeclareValue(Interpreter* ip, int scope, std::string_view base, char family, int32_t rank,
                                    const int32_t* index, ScriptValue* value) {
    if (!ScopeUsable(ip, scope)) {
        Value_Free(value);
        return nullptr;
    }
    BlockKey(t_key, base, family, rank);
    ArrayBlock* b = FindByKey(ip, scope, t_key);
    if (!b) {
        int32_t ext[kArrayMaxDimensions];
        for (int32_t d = 0; d < rank; ++d) ext[d] = index[d] + 1;
        if (Volume(ext, rank, int64_t(1) << 20) > (int64_t(1) << 20)) {
            for (int32_t d = 0; d < rank; ++d) ext[d] = 1;  // far out: the cell goes aside
        }
        b = NewBlock(rank, ext);
        std::string key = t_key;
        Attach(ip, scope, key, b);
        ArrayCell* slot = SlotFor(b, index);
        DeclareCellTaking(*slot, value);
        if (InBox(b, slot)) ++b->present;
        return b;
    }
    ArrayCell* slot = SlotFor(b, index);
    if (DeclareCellTaking(*slot, value)) {
        if (InBox(b, slot)) ++b->present;
        Touch(ip, scope);
    }
    return b;
}

ArrayBlock* ArrayStore_DeclareCells(Interpreter* ip, int scope, std::string_view base, int32_t rank,
                                    const int32_t* sizes, const ArrayCell* cells, bool allPresent) {
    if (!ScopeUsable(ip, scope)) {
        for (int64_t i = 0, n = Volume(sizes, rank, kArrayMaxElements); i < n; ++i) {
            ArrayCell c = cells[i];
            ReleaseCell(c);
        }
        return nullptr;
    }
    const std::string& key = DeclaredBlockKey(base, FAMILY_ELEMENTS, rank);
    ArrayBlock* b = NewBlock(rank, sizes, true);
    std::memcpy(static_cast<void*>(b->cells), cells, size_t(b->count) * sizeof(ArrayCell));
    if (allPresent) {
        b->present = b->count;
    } else {
        for (int64_t i = 0; i < b->count; ++i) b->present += b->cells[i].tag != 0;
    }
    AttachAbsent(ip, scope, key, b);
    return b;
}

bool ArrayStore_DeclareView(Interpreter* ip, std::string_view base, int32_t size, ArrayCell* cells, void* owner) {
    ArrayViews& views = t_views;
    if (size <= 0 || !ScopeUsable(ip, SCOPE_LOCAL) || views.count >= kArrayViews ||
        !g_cachesEnabled.load(std::memory_order_relaxed))
        return false;
    ArrayView& v = views.list[views.count];
    if (std::string_view(v.base) != base || v.elementsKey.empty()) {
        v.base.assign(base.data(), base.size());
        BlockKey(v.elementsKey, base, FAMILY_ELEMENTS, 1);
        BlockKey(v.lengthKey, base, FAMILY_LENGTHS, 0);
    }
    v.ip = ip;
    v.instance = Interpreter_FrameInstance(ip);
    v.owner = owner;
    // The elements block ArrayStore_DeclareCells would make: the box [0, size)
    // with these cells, every one present.
    ArrayBlock& e = v.elements;
    e.rank = 1;
    e.extent[0] = size;
    e.stride[0] = 1;
    e.count = size;
    e.present = size;
    e.cells = cells;
    // The length ArrayStore_DeclareNewLength would declare.
    if (!v.lengthCell.tag || v.lengthCell.form != CELL_RECORD || v.lengthOf != size) {
        ReleaseCell(v.lengthCell);
        v.lengthCell = ArrayCell{};
        AdoptCell(v.lengthCell, ArrayStore_NewLength(size));
        v.lengthOf = size;
    }
    ArrayBlock& l = v.length;
    l.rank = 0;
    l.count = 1;
    l.present = 1;
    l.cells = &v.lengthCell;
    ++views.count;
    t_viewCount = views.count;
    return true;
}

void ArrayStore_DropViews(Interpreter* ip, void (*release)(void*)) {
    ArrayViews& views = t_views;
    uint64_t instance = Interpreter_FrameInstance(ip);
    for (int i = 0; i < views.count; ++i) {
        ArrayView& v = views.list[i];
        if (v.ip != ip || v.instance != instance) continue;
        // (An ended view matches nothing; the list shrinks past it below.)
        v.ip = nullptr;
        v.elements.cells = nullptr;
        if (v.elements.aside) {  // (nothing declares into a view; kept clean all the same)
            for (auto& e : *v.elements.aside) ReleaseCell(e.second);
            delete v.elements.aside;
            v.elements.aside = nullptr;
        }
        void* owner = v.owner;
        v.owner = nullptr;
        if (owner) release(owner);
    }
    // A call's views are the last ones (a call that has views calls nothing).
    while (views.count > 0 && !views.list[views.count - 1].ip) --views.count;
    t_viewCount = views.count;
}

void ArrayStore_DeclareNewLength(Interpreter* ip, int scope, std::string_view base, int32_t n) {
    if (!ScopeUsable(ip, scope)) return;
    // The cell of the last length declared this way, made again only for
    // another length.
    thread_local int32_t lastLength = 0;
    thread_local ArrayCell lastCell;
    const std::string& key = DeclaredBlockKey(base, FAMILY_LENGTHS, 0);
    ArrayBlock* b = NewBlock(0, nullptr);
    if (lastCell.tag && lastLength == n) {
        b->cells[0] = lastCell;
    } else {
        AdoptCell(b->cells[0], ArrayStore_NewLength(n));
        if (b->cells[0].form == CELL_RECORD) {
            lastCell = b->cells[0];
            lastLength = n;
        }
    }
    b->present = 1;
    AttachAbsent(ip, scope, key, b);
}

const ArrayCell* ArrayBlock_Row(const ArrayBlock* b, const int32_t* index, int64_t n) {
    int64_t off = Offset(b, index);
    if (off < 0 || b->rank == 0 || index[b->rank - 1] + n > b->extent[b->rank - 1]) return nullptr;
    return b->cells + off;
}

ScriptValue* ArrayStore_NewLength(int32_t n) {
    ScriptValue* v = Value_New(VT_INT);
    Value_Integer(v) = BigInteger_FromInt(n);
    return v;
}

void ArrayStore_DeclareLength(Interpreter* ip, int scope, std::string_view base, int32_t depth, const int32_t* prefix,
                              int32_t n) {
    ArrayStore_DeclareValue(ip, scope, base, FAMILY_LENGTHS, depth, prefix, ArrayStore_NewLength(n));
}

bool ArrayStore_Remove(Interpreter* ip, int scope, std::string_view base, char family, int32_t rank,
                       const int32_t* index) {
    if (!ScopeUsable(ip, scope)) return false;
    ArrayBlock* b = ArrayStore_Find(ip, scope, base, family, rank);
    if (!b) return false;
    int64_t off = Offset(b, index);
    if (off >= 0) {
        if (!b->cells[off].tag) return false;
        ReleaseCell(b->cells[off]);
        --b->present;
    } else {
        if (!b->aside) return false;
        auto it = b->aside->find(AsideKey(index, rank));
        if (it == b->aside->end()) return false;
        ReleaseCell(it->second);
        b->aside->erase(it);
    }
    Touch(ip, scope);
    return true;
}

namespace {

// Declares every cell of the box sizes (inside the block's extents) from the
// value; returns how many were absent. In a new block (fresh: every cell
// absent) a plain cell is written without reading the old one: a block of
// fresh pages is then faulted in once, by the write, not first by a read.
int64_t FillBox(ArrayBlock* b, const int32_t* sizes, const ScriptValue* v, bool fresh = false) {
    int32_t rank = b->rank;
    ArrayCell proto;
    bool plain = false;  // the value's cell can be copied as it is
    if (FitsStatus(v->status)) {
        FillCell(proto, v);
        plain = proto.form == CELL_RECORD || proto.form == CELL_HANDLE;
        if (!plain) ReleaseCell(proto);
    }
    int64_t absent = 0;
    int32_t last = rank > 0 ? sizes[rank - 1] : 1;
    std::vector<int32_t> index(size_t(rank), 0);
    for (;;) {
        int64_t off = rank > 0 ? Offset(b, index.data()) : 0;
        ArrayCell* row = b->cells + off;
        if (plain && fresh) {
            for (int32_t i = 0; i < last; ++i) row[i] = proto;
            absent += last;
        } else {
            for (int32_t i = 0; i < last; ++i) {
                ArrayCell& c = row[i];
                if (plain && (c.tag == 0 || c.form == CELL_RECORD || c.form == CELL_HANDLE)) {
                    absent += c.tag == 0;
                    c = proto;
                } else {
                    absent += DeclareCell(c, v);
                }
            }
        }
        int32_t d = rank - 2;
        for (; d >= 0; --d) {
            if (++index[size_t(d)] < sizes[d]) break;
            index[size_t(d)] = 0;
        }
        if (d < 0) break;
    }
    b->present += absent;
    return absent;
}

// Declares the box in the scope's block of that family and rank.
void DeclareBoxIn(Interpreter* ip, int scope, std::string_view base, char family, int32_t rank, const int32_t* sizes,
                  const ScriptValue* v) {
    BlockKey(t_key, base, family, rank);
    ArrayBlock* b = FindByKey(ip, scope, t_key);
    if (!b) {
        b = NewBlock(rank, sizes);
        std::string key = t_key;
        Attach(ip, scope, key, b);
        FillBox(b, sizes, v, true);
        return;
    }
    bool inside = true;
    int32_t ext[kArrayMaxDimensions];
    for (int32_t d = 0; d < rank; ++d) {
        ext[d] = std::max(b->extent[d], sizes[d]);
        if (sizes[d] > b->extent[d]) inside = false;
    }
    if (!inside) {
        int64_t live = b->present + (b->aside ? int64_t(b->aside->size()) : 0);
        int64_t box = Volume(sizes, rank, INT64_MAX / 4);
        if (BoxAffordable(Volume(ext, rank, int64_t(1) << 32), live + box)) {
            Reshape(b, ext);
        } else {
            // The new box replaces the old one; the old variables outside it
            // are kept aside.
            Reshape(b, sizes);
        }
    }
    if (FillBox(b, sizes, v) > 0) Touch(ip, scope);
}

}  // namespace

void ArrayStore_DeclareBox(Interpreter* ip, int scope, std::string_view base, int32_t rank, const int32_t* sizes,
                           const ScriptValue* value, const int32_t* lengths) {
    if (!ScopeUsable(ip, scope) || rank <= 0) return;
    DeclareBoxIn(ip, scope, base, FAMILY_ELEMENTS, rank, sizes, value);
    for (int32_t d = 1; d < rank; ++d) {
        ScriptValue* n = ArrayStore_NewLength(lengths[d]);
        DeclareBoxIn(ip, scope, base, FAMILY_LENGTHS, d, sizes, n);
        Value_Free(n);
    }
    ScriptValue* n = ArrayStore_NewLength(lengths[0]);
    DeclareBoxIn(ip, scope, base, FAMILY_LENGTHS, 0, sizes, n);
    Value_Free(n);
}

// ---- by name ----

ScriptValue* ArrayStore_LookupName(Interpreter* ip, const ArrayName& n) {
    ArrayCell* c = ArrayStore_Resolve(ip, n.base, n.length ? FAMILY_LENGTHS : FAMILY_ELEMENTS, n.rank, n.index);
    return c ? ArrayCell_Box(*c) : nullptr;
}

int ArrayStore_TypeOfName(Interpreter* ip, const ArrayName& n) {
    ArrayCell* c = ArrayStore_Resolve(ip, n.base, n.length ? FAMILY_LENGTHS : FAMILY_ELEMENTS, n.rank, n.index);
    return c ? c->tag : -1;
}

bool ArrayStore_AssignName(Interpreter* ip, const ArrayName& n, const ScriptValue* value) {
    ArrayCell* c = ArrayStore_Resolve(ip, n.base, n.length ? FAMILY_LENGTHS : FAMILY_ELEMENTS, n.rank, n.index);
    if (!c) return false;
    ArrayCell_Assign(ip, *c, value);
    return true;
}

ScriptValue* ArrayStore_DeclareName(Interpreter* ip, int scope, const ArrayName& n, ScriptValue* value) {
    char family = n.length ? FAMILY_LENGTHS : FAMILY_ELEMENTS;
    ArrayBlock* b = ArrayStore_DeclareValue(ip, scope, n.base, family, n.rank, n.index, value);
    if (!b) return nullptr;
    ArrayCell* c = ArrayBlock_Cell(b, n.index);
    return c ? ArrayCell_Box(*c) : nullptr;
}

bool ArrayStore_RemoveName(Interpreter* ip, int scope, const ArrayName& n) {
    return ArrayStore_Remove(ip, scope, n.base, n.length ? FAMILY_LENGTHS : FAMILY_ELEMENTS, n.rank, n.index);
}
