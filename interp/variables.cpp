#include "interp/variables.h"

#include <cstdlib>
#include <cstring>

#include "interp/array_store.h"
#include "interp/interpreter.h"
#include "interp/name_hash.h"
#include "interp/token_cache.h"
#include "numeric/winstr.h"

namespace {

// Stores or removes a local of the innermost frame (the frame's locals change).
// A declaration removes the old variable before it makes the new value, so
// the name is not in the list when the value is stored.
// The key, when given, is the name's Interpreter_LocalKey (the frame and the
// scope path are the same from the removal to the store).
// A local stored under its frame's id is numbered among the frame's kept
// nodes: the number of the variable of that name it replaces (kept), or the
// next one, so that a name keeps its number while it is declared again.
void PutRemovedLocal(Interpreter* ip, std::string_view name, ScriptValue* v, const SplitName* key = nullptr,
                     int32_t kept = -1) {
    SplitName k = key ? *key : Interpreter_LocalKey(ip, name);
    k.scope = Interpreter_ScopeHead(ip);
    SymbolNode* node = ip->locals->PutAbsent(k, v);
    const Interpreter::ScopeFrames& f = ip->scopeFrames;
    if (k.frame != 0 && k.frame == f.instance && Interpreter_FramesInSync(ip)) {
        uint32_t count = ip->locals->KeptCount();
        bool reuse = kept >= int32_t(f.keptBase) && uint32_t(kept) < count && !ip->locals->Kept(uint32_t(kept));
        ip->locals->Keep(node, reuse ? uint32_t(kept) : count);
    }
    Interpreter_FrameLocalsChanged(ip);
}

// A parameter slot of the innermost frame holding the name is one of its
// locals: names are unique among the live slots and never also in the list
// (a declaration removes the old variable first).
bool RemoveLocal(Interpreter* ip, std::string_view name, const SplitName* key = nullptr, int32_t* kept = nullptr) {
    if (kept) *kept = -1;
    int slot = Interpreter_ParamSlotOf(ip, name);
    if (slot >= 0) {
        Interpreter::ParamSlot& p = ip->paramSlots[ip->scopeFrames.slotBase + uint32_t(slot)];
        Value_Free(p.value);
        p.value = nullptr;
        Interpreter_FrameLocalsChanged(ip);
        return true;
    }
    if (!ip->locals || !ip->locals->Remove(key ? *key : Interpreter_LocalKey(ip, name), kept)) return false;
    Interpreter_FrameLocalsChanged(ip);
    return true;
}

// A node holding an array block is no variable.
inline ScriptValue* ValueOf(const SymbolNode* n) {
    return n && !ArrayStore_IsBlockPayload(n->payload) ? static_cast<ScriptValue*>(n->payload) : nullptr;
}

// (*kept: the local's number among its frame's kept nodes, counted from the
// frame's first, or -1.)
ScriptValue* FindLocal(Interpreter* ip, std::string_view name, int32_t* kept = nullptr) {
    int slot = Interpreter_ParamSlotOf(ip, name);
    if (slot >= 0) return ip->paramSlots[ip->scopeFrames.slotBase + uint32_t(slot)].value;
    if (!ip->locals || ip->locals->Empty()) return nullptr;
    const SymbolNode* n = ip->locals->Find(Interpreter_LocalKey(ip, name));
    ScriptValue* v = ValueOf(n);
    const Interpreter::ScopeFrames& f = ip->scopeFrames;
    if (kept && v && n->kept >= int32_t(f.keptBase) && n->frame == f.instance) *kept = n->kept - int32_t(f.keptBase);
    return v;
}

// The local a site found by its number in an earlier frame (FindLocal's
// kept), when this frame's local of that number has the same name: a local of
// the innermost frame is the variable of its name (parameters and locals
// never share a name), whatever the globals hold. Null otherwise.
inline ScriptValue* KeptLocal(Interpreter* ip, std::string_view name, int32_t kept) {
    const Interpreter::ScopeFrames& f = ip->scopeFrames;
    if (kept < 0 || !ip->locals || !Interpreter_FramesInSync(ip)) return nullptr;
    const SymbolNode* n = ip->locals->Kept(f.keptBase + uint32_t(kept));
    // (Stored under the frame's id: its name is "scopePath:" and a tail.)
    if (!n || n->frame != f.instance) return nullptr;
    return SymbolNode_TailIs(n, ip->scopePath.size(), name) ? ValueOf(n) : nullptr;
}

// The value a declaration of the tag makes from an initial text (see
// Interpreter_DeclareVariable), for a known tag.
ScriptValue* NewDeclaredValue(Interpreter* ip, int tag, const char* text, int32_t length);

// The integer a real's text gives read back as an integer (truncated toward
// zero), where that text is exact: a mantissa below 2^62 with at most 18
// decimals, or an integer Value_SmallInteger reads. False for anything else,
// for a radix other than 10, and for a negative number above -1 (whose zero
// keeps its sign).
bool SmallIntegerPartOfReal(const Interpreter* ip, const ScriptValue* value, int64_t* out) {
    if (!value || !Type_IsReal(value->tag) || ip->radix != 10 || Value_GeneralPathOnly()) return false;
    const BigFloat& r = Value_Real(value);
    if (r.exponent >= 0) {
        if (!Value_SmallInteger(static_cast<const BigInteger&>(r), out)) return false;
    } else {
        if (r.exponent < -18 || !Value_HighWordsZero(r.mantissa)) return false;
        uint64_t m = (uint64_t(r.mantissa.words[1]) << 32) | r.mantissa.words[0];
        if (m >> 62) return false;
        for (int e = r.exponent; e < 0; ++e) m /= 10;
        *out = r.sign < 0 ? -int64_t(m) : int64_t(m);
    }
    return *out != 0 || r.sign > 0;
}

// A small integer k narrowed to an integer tag as its text declares it.
ScriptValue* NewNarrowedSmallInteger(int tag, int64_t k) {
    ScriptValue* v = Value_New(uint8_t(tag));
    int64_t n;
    if (!Value_GeneralPathOnly() && Value_NarrowSmallInt64(tag, k, &n))
        Value_SetSmall(v, n);
    else Value_Integer(v) = BigInteger_NarrowToType(tag, Value_IntegerFromInt64(k));
    return v;
}

// The value Interpreter_DeclareSmallInteger declares, or null when it does
// not apply.
ScriptValue* NewSmallIntegerValue(Interpreter* ip, int tag, const ScriptValue* value) {
    int64_t n = 0;
    if (!value || !Type_IsInteger(tag) || !Type_IsInteger(value->tag) || ip->radix != 10 ||
        !Value_SmallNumberSigned(value, &n))
        return nullptr;
    return NewNarrowedSmallInteger(tag, n);
}

// The value a declaration of a float or float64 from the text of a number
// declares, made from the number itself: a non-zero mantissa below 2^425 (at
// most 128 digits) at a moderate exponent comes back from its radix-10 text
// as the same number (the writer keeps 153 digits, the reader 128), and the
// narrowing to those tags reads only the number. Null when that does not
// apply (a zero keeps the text: the sign it is written with).
ScriptValue* NewShortRealValue(const Interpreter* ip, int tag, const ScriptValue* value) {
    if (!value || (tag != VT_FLOAT && tag != VT_FLOAT64) || !Type_IsNumeric(value->tag) || ip->radix != 10 ||
        Value_GeneralPathOnly())
        return nullptr;
    const BigFloat& n = Type_IsInteger(value->tag) ? static_cast<const BigFloat&>(Value_Integer(value)) : Value_Real(value);
    if (n.exponent < -400 || n.exponent > 400 || Int1024_IsZero(n.mantissa) || Int1024_BitLength(n.mantissa) > 425)
        return nullptr;
    ScriptValue* v = Value_New(uint8_t(tag));
    BigFloat_NarrowInto(tag, n, &Value_Real(v));
    return v;
}

ScriptValue* FindGlobal(Interpreter* ip, std::string_view name) {
    if (!ip->globals) return nullptr;
    return ValueOf(ip->globals->Find(name));
}

// Elements and length variables ("a[1]", "a.length") live in the array store.
inline bool ArrayFamilyName(std::string_view name, ArrayName* out) {
    if (name.empty() || (name.back() != ']' && name.back() != 'h')) return false;
    return ArrayName_Parse(name, out);
}

// The record of the compiled call's local of that name named as an output
// of the builtin call it is making, or null.
ScriptValue* OutputRecordNamed(const Interpreter* ip, std::string_view name) {
    const Interpreter::OutputRecords& o = *ip->outputRecords;
    for (int j = 0; j < o.count; ++j)
        if (name == o.names[j]) return o.records[j];
    return nullptr;
}

// The variable a name of the program text names (local first, then global),
// remembered per text position. The answer holds while the innermost frame's
// locals are the same (its version; calls in between restore it), nothing was
// stored or removed in the locals by whole name, and the globals are
// unchanged. Names from elsewhere (built element names) are looked up.
ScriptValue* FindVariable(Interpreter* ip, std::string_view name) {
    if (__builtin_expect(ip->outputRecords != nullptr, 0))
        if (ScriptValue* o = OutputRecordNamed(ip, name)) return o;
    TokenCache* c = ip->tokenCache;
    VariableSite* site = nullptr;
    uint64_t frameVersion = 0;
    if (c && c->base && c->base == ip->programText && g_cachesEnabled.load(std::memory_order_relaxed) &&
        name.data() >= c->base && name.data() + name.size() <= c->base + c->length) {
        int32_t off = int32_t(name.data() - c->base);
        site = &c->sites[size_t(off) % kVariableSites];
        frameVersion = Interpreter_FrameVersion(ip);
        if (site->offset == off && site->length == int32_t(name.size()) && site->locals == ip->locals &&
            site->globals == ip->globals && site->frameVersion == frameVersion &&
            (!ip->locals || site->localsGeneration == ip->locals->WholeNameGeneration()) &&
            (!ip->globals || site->globalsGeneration == ip->globals->Generation()))
            return site->value;
    }
    ArrayName array;
    ScriptValue* v = nullptr;
    int32_t kept = -1;
    int32_t* siteKept = site ? &c->siteKept[site - c->sites] : nullptr;
    if (site && site->offset == int32_t(name.data() - c->base) && site->length == int32_t(name.size()) &&
        *siteKept >= 0 && site->locals == ip->locals) {
        // Another frame (of the same function, mostly) or the same one after
        // a change of its locals: the local of the number found before.
        v = KeptLocal(ip, name, *siteKept);
        if (v) kept = *siteKept;
    }
    if (!v && ArrayFamilyName(name, &array)) {
        v = ArrayStore_LookupName(ip, array);
    } else if (!v) {
        v = FindLocal(ip, name, &kept);
        if (!v) v = FindGlobal(ip, name);
    }
    if (site && v) {
        *siteKept = kept;
        site->offset = int32_t(name.data() - c->base);
        site->length = int32_t(name.size());
        site->value = v;
        site->locals = ip->locals;
        site->globals = ip->globals;
        site->localsGeneration = ip->locals ? ip->locals->WholeNameGeneration() : 0;
        site->globalsGeneration = ip->globals ? ip->globals->Generation() : 0;
        site->frameVersion = frameVersion;
    }
    return v;
}

// A new string value holding the string value's bytes, which it hands over
// (it is left empty): what a declaration from the value's text makes.
ScriptValue* NewStringTaking(ScriptValue* from) {
    ScriptValue* v = Value_TakeString(from);
    v->status = 0;  // (a new variable's)
    return v;
}

uint32_t LiveHandleNumber(uint32_t number) { return Handle_Lookup(number) ? number : 0; }

char* CopyBytes(const char* src, size_t n) {
    char* p = static_cast<char*>(std::calloc(n + 1, 1));
    if (!p) Interp_OutOfMemory();
    if (n) std::memcpy(p, src, n);
    return p;
}

}  // namespace

SplitName Interpreter_LocalKey(Interpreter* ip, std::string_view name) {
    SplitName k;
    k.head = ip->scopePath;
    k.sep = ':';
    k.tail = name;
    k.hash = NameHashFinish(NameHashStep(NameHashStep(Interpreter_ScopePathHash(ip), ':'), name));
    k.frame = Interpreter_FrameInstance(ip);
    return k;
}

SplitName Interpreter_LocalStoreKey(Interpreter* ip, std::string_view name) {
    SplitName k = Interpreter_LocalKey(ip, name);
    k.scope = Interpreter_ScopeHead(ip);
    return k;
}

ScriptValue* Interpreter_LookupVariable(Interpreter* ip, std::string_view name) { return FindVariable(ip, name); }

ScriptValue* Interpreter_LookupGlobal(Interpreter* ip, std::string_view name) { return FindGlobal(ip, name); }

ScriptValue* Interpreter_LookupVariableNumbered(Interpreter* ip, std::string_view name, int32_t* kept) {
    *kept = -1;
    ArrayName array;
    if (ArrayFamilyName(name, &array)) return ArrayStore_LookupName(ip, array);
    ScriptValue* v = FindLocal(ip, name, kept);
    return v ? v : FindGlobal(ip, name);
}

int Interpreter_GetVariableType(Interpreter* ip, std::string_view name) {
    ArrayName array;
    if (ArrayFamilyName(name, &array)) return ArrayStore_TypeOfName(ip, array);
    ScriptValue* v = Interpreter_LookupVariable(ip, name);
    return v ? v->tag : -1;
}

ScriptValue* Interpreter_DeclareVariable(Interpreter* ip, int scope, std::string_view name, int tag, const char* text,
                                         int32_t length) {
    if (scope != SCOPE_GLOBAL && scope != SCOPE_LOCAL) return nullptr;
    ArrayName array;
    if (ArrayFamilyName(name, &array)) {
        if (!Type_IsKnown(tag)) {
            ArrayStore_RemoveName(ip, scope, array);
            return nullptr;
        }
        return ArrayStore_DeclareName(ip, scope, array, NewDeclaredValue(ip, tag, text, length));
    }
    // A declaration that runs again replaces the variable with a fresh one.
    if (scope == SCOPE_GLOBAL) {
        if (ip->globals) ip->globals->Remove(name);
        if (!Type_IsKnown(tag)) return nullptr;
        ScriptValue* v = NewDeclaredValue(ip, tag, text, length);
        ip->globals->Put(name, v);
        return v;
    }
    const SplitName key = Interpreter_LocalKey(ip, name);  // (made once)
    int32_t kept;
    RemoveLocal(ip, name, &key, &kept);
    if (!Type_IsKnown(tag)) return nullptr;
    ScriptValue* v = NewDeclaredValue(ip, tag, text, length);
    PutRemovedLocal(ip, name, v, &key, kept);
    return v;
}

namespace {

ScriptValue* NewDeclaredValue(Interpreter* ip, int tag, const char* text, int32_t length) {
    ScriptValue* v = Value_New(uint8_t(tag));
    // "0" (a declaration without a value) reads as zero in every radix: the new
    // value's number records already are.
    if (Type_IsNumeric(tag) && text && text[0] == '0' && text[1] == '\0') return v;
    if (Type_IsInteger(tag)) {
        if (text) Value_Integer(v) = BigInteger_NarrowToType(tag, BigInteger_Parse(text, ip->radix));
    } else if (Type_IsReal(tag)) {
        Value_Real(v) = BigFloat_NarrowToType(tag, text ? BigFloat_Parse(text, ip->radix) : BigFloat{});
    } else if (tag == VT_STRING) {
        size_t n = 0;
        if (length == -1) n = text ? std::strlen(text) : 0;
        else if (length > 0 && text) n = size_t(length);
        if (n > 0) {
            v->text = CopyBytes(text, n);  // (memory that cannot be had ends the run)
            v->length = int32_t(n);
        }
    } else {  // handle
        if (text) v->handle = LiveHandleNumber(Win32_strtoul(text, nullptr, 16));
    }
    return v;
}

}  // namespace

ScriptValue* Interpreter_NewDeclaredValue(Interpreter* ip, int tag, const char* text, int32_t length) {
    return Type_IsKnown(tag) ? NewDeclaredValue(ip, tag, text, length) : nullptr;
}

bool Interpreter_DeclareSmallInteger(Interpreter* ip, int scope, std::string_view name, int tag,
                                     const ScriptValue* value) {
    int64_t n = 0;
    if (!value || !Type_IsInteger(tag) || !Type_IsInteger(value->tag) || ip->radix != 10 ||
        !Value_SmallNumberSigned(value, &n))
        return false;
    ArrayName array;
    if (ArrayFamilyName(name, &array)) return false;                 // declared through the text
    if (scope != SCOPE_GLOBAL && scope != SCOPE_LOCAL) return true;  // declares nothing
    // As a declaration from the text: the old variable goes first, then the
    // new value is made and stored.
    if (scope == SCOPE_GLOBAL) {
        if (ip->globals) ip->globals->Remove(name);
        ip->globals->Put(name, NewSmallIntegerValue(ip, tag, value));
        return true;
    }
    const SplitName key = Interpreter_LocalKey(ip, name);  // (made once)
    int32_t kept;
    RemoveLocal(ip, name, &key, &kept);
    PutRemovedLocal(ip, name, NewSmallIntegerValue(ip, tag, value), &key, kept);
    return true;
}

bool Interpreter_DeclareLocalString(Interpreter* ip, std::string_view name, int tag, ScriptValue* value) {
    if (tag != VT_STRING || !value || value->tag != VT_STRING) return false;
    ArrayName array;
    if (ArrayFamilyName(name, &array)) return false;  // declared through the text
    // As a declaration from the text: the old variable goes first, then the
    // new value is made and stored.
    const SplitName key = Interpreter_LocalKey(ip, name);  // (made once)
    int32_t kept;
    RemoveLocal(ip, name, &key, &kept);
    PutRemovedLocal(ip, name, NewStringTaking(value), &key, kept);
    return true;
}

int Interpreter_ParamSlotOf(const Interpreter* ip, std::string_view name) {
    const Interpreter::ScopeFrames& f = ip->scopeFrames;
    if (f.slotCount == 0 || !Interpreter_FramesInSync(ip)) return -1;
    const Interpreter::ParamSlot* slots = ip->paramSlots.data() + f.slotBase;
    for (uint32_t i = 0; i < f.slotCount; ++i)
        if (slots[i].value && slots[i].name == name) return int(i);
    return -1;
}

ScriptValue* Interpreter_ParameterValue(Interpreter* ip, int tag, ScriptValue* arg) {
    if (tag == VT_STRING && arg && arg->tag == VT_STRING) {
        // A string into a string: its bytes, which the argument hands over.
        ScriptValue* v = NewStringTaking(arg);
        Value_Free(arg);
        return v;
    }
    ScriptValue* v = Interpreter_NumberParameterValue(ip, tag, arg);
    Value_Free(arg);
    return v;
}

ScriptValue* Interpreter_NumberParameterValue(Interpreter* ip, int tag, const ScriptValue* arg) {
    // A small integer directly, a short real into an integer type by its
    // integer part (what its text reads as), a short number into float or
    // float64 narrowed directly; anything else through its text.
    ScriptValue* v = NewSmallIntegerValue(ip, tag, arg);
    int64_t k;
    if (!v && Type_IsInteger(tag) && SmallIntegerPartOfReal(ip, arg, &k)) v = NewNarrowedSmallInteger(tag, k);
    if (!v) v = NewShortRealValue(ip, tag, arg);
    if (!v) {
        int32_t len = 0;
        char* text = Value_ToCString(ip, arg, &len);
        const char* t = text;
        if (!t && tag != VT_STRING) t = "0";  // a number or handle with no text reads "0"
        v = NewDeclaredValue(ip, tag, t ? t : "", t ? len : 0);
        std::free(text);
    }
    return v;
}

ScriptValue* Interpreter_ShortRealValue(const Interpreter* ip, int tag, const ScriptValue* number) {
    return NewShortRealValue(ip, tag, number);
}

void Interpreter_BindParameterSlot(Interpreter* ip, const char* function, std::string_view name, ScriptValue* v) {
    ArrayName array;
    if (ArrayFamilyName(name, &array)) {
        // A parameter named as a length variable ("a.length") is one.
        ArrayStore_DeclareValue(ip, SCOPE_LOCAL, array.base, array.length ? FAMILY_LENGTHS : FAMILY_ELEMENTS,
                                array.rank, array.index, v);
        return;
    }
    Interpreter::ScopeFrames& f = ip->scopeFrames;
    if (f.slotFunction != function || !Interpreter_FramesInSync(ip)) {
        // The frame's first parameter: it has no locals yet.
        if (!Interpreter_FramesInSync(ip)) Interpreter_FrameVersionSlow(ip);
        if (f.slotBase < ip->paramSlots.size()) Interpreter_FreeParamSlots(ip, f.slotBase);
        f.slotFunction = function;
        f.slotCount = 0;
    }
    // A parameter of the same name bound before goes, as a declaration
    // removes the variable it replaces. (The locals list holds none of a frame
    // just pushed: a frame's locals go with it.)
    int same = f.slotCount ? Interpreter_ParamSlotOf(ip, name) : -1;
    if (same >= 0) {
        Interpreter::ParamSlot& p = ip->paramSlots[f.slotBase + uint32_t(same)];
        Value_Free(p.value);
        p.value = nullptr;
    }
    ip->paramSlots.push_back({name, v});
    ++f.slotCount;
    // (The frames are in line here: a new version of the frame's locals.)
    f.version = ++f.counter;
}

namespace {

// Whether the record is what Value_Copy of it makes, bit for bit, but for its
// text block (and what is known of its NUL bytes): an integer with no text and
// no handle, or a string with no handle and the number zero.
bool CopyLikeRecord(const ScriptValue* v) {
    if (v->handle != 0) return false;
    if (Type_IsInteger(v->tag)) return !v->text && v->length == 0;
    return v->tag == VT_STRING && Value_NumberIsZeroRecord(v);
}

}  // namespace

ScriptValue* Interpreter_TakeParameterRecord(Interpreter* ip, const ScriptValue* v) {
    const Interpreter::ScopeFrames& f = ip->scopeFrames;
    if (!v || f.slotCount == 0 || !Interpreter_FramesInSync(ip)) return nullptr;
    if (!CopyLikeRecord(v)) return nullptr;
    for (uint32_t i = 0; i < f.slotCount && f.slotBase + i < ip->paramSlots.size(); ++i) {
        Interpreter::ParamSlot& p = ip->paramSlots[f.slotBase + i];
        if (p.value != v) continue;
        ScriptValue* own = p.value;
        p.value = nullptr;
        Interpreter_FrameLocalsChanged(ip);
        return own;
    }
    return nullptr;
}

ScriptValue* Interpreter_TakeLocalRecord(Interpreter* ip, std::string_view name, const ScriptValue* v) {
    if (!v || v->tag != VT_STRING || !CopyLikeRecord(v)) return nullptr;
    if (ScriptValue* own = Interpreter_TakeParameterRecord(ip, v)) return own;
    // The frame's local of that name, when it is that record.
    if (!ip->locals || ip->locals->Empty()) return nullptr;
    SymbolNode* n = ip->locals->Find(Interpreter_LocalKey(ip, name));
    if (!n || n->payload != v) return nullptr;
    // The record goes to the caller; the local keeps an empty one until the
    // frame ends.
    ScriptValue* own = static_cast<ScriptValue*>(n->payload);
    ScriptValue* empty = Value_New(VT_STRING);
    empty->status = own->status;
    n->payload = empty;
    Interpreter_FrameLocalsChanged(ip);
    return own;
}

namespace {

// The integer part of a real whose mantissa fits 64 bits and whose exponent
// is -19 to 18, when it is a non-zero number below 2^62: written as the
// canonical record of that number, which is what BigInteger_FromBigFloat
// gives (a zero keeps the real's sign there: it goes the general way).
bool TruncateShortReal(const BigFloat& x, BigInteger* out) {
    if (Value_GeneralPathOnly() || x.exponent < -19 || !Value_HighWordsZero(x.mantissa)) return false;
    int64_t k;
    if (x.exponent >= 0) {
        if (!Value_SmallInteger(static_cast<const BigInteger&>(x), &k) || k == 0) return false;
    } else {
        // clang-format off
        static constexpr uint64_t kTen[20] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
            10000000ull, 100000000ull, 1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull,
            10000000000000ull, 100000000000000ull, 1000000000000000ull, 10000000000000000ull,
            100000000000000000ull, 1000000000000000000ull, 10000000000000000000ull};
        // clang-format on
        const uint64_t m = (uint64_t(x.mantissa.words[1]) << 32) | x.mantissa.words[0];
        const uint64_t q = m / kTen[-x.exponent];
        if (q == 0 || (q >> 62)) return false;
        k = x.sign < 0 ? -int64_t(q) : int64_t(q);
    }
    Value_SetInt64Record(*out, k);
    return true;
}

}  // namespace

void Value_AssignConverted(const Interpreter* ip, ScriptValue* t, const ScriptValue* x) {
    int radix = Value_Radix(ip);
    bool xInt = x && Type_IsInteger(x->tag);
    bool xReal = x && Type_IsReal(x->tag);
    bool xStr = x && x->tag == VT_STRING;
    bool xHandle = x && x->tag == VT_HANDLE;
    if (Type_IsInteger(t->tag)) {
        if (xInt) Value_CopyNumber(t, x);
        else if (xReal && !TruncateShortReal(Value_Real(x), &Value_Integer(t))) Value_Integer(t) = BigInteger_FromBigFloat(Value_Real(x));
        else if (xStr) Value_Integer(t) = (x->length > 0 && x->text) ? BigInteger_Parse(x->text, radix) : BigInteger{};
        else if (xHandle) Value_Integer(t) = BigInteger_FromUInt(x->handle);
    } else if (Type_IsReal(t->tag)) {
        if (xInt || xReal) Value_CopyNumber(t, x);
        else if (xStr) Value_Real(t) = (x->length > 0 && x->text) ? BigFloat_Parse(x->text, radix) : BigFloat{};
        else if (xHandle) Value_Real(t) = BigFloat_FromUInt(x->handle);
    } else if (t->tag == VT_STRING) {
        // The new text is made before the old one goes: the value may be the
        // variable itself.
        int32_t len = 0;
        char* text = nullptr;
        if (xStr || xInt || xReal || xHandle) text = Value_ToCString(ip, x, &len);
        std::free(t->text);
        t->text = text;
        t->length = text ? len : 0;
        Value_ForgetNul(t);
    } else if (t->tag == VT_HANDLE) {
        if (xInt) t->handle = LiveHandleNumber(BigInteger_ToUInt(Value_Integer(x)));
        else if (xReal) t->handle = LiveHandleNumber(BigFloat_ToUInt(Value_Real(x)));
        else if (xStr)
            t->handle = (x->length > 0 && x->text) ? LiveHandleNumber(Win32_strtoul(x->text, nullptr, 16)) : 0;
        else if (xHandle) t->handle = x->handle;
    }
}

bool Interpreter_AssignVariable(Interpreter* ip, std::string_view name, const ScriptValue* value) {
    ArrayName array;
    if (ArrayFamilyName(name, &array)) return ArrayStore_AssignName(ip, array, value);
    ScriptValue* target = FindVariable(ip, name);
    if (!target) return false;  // assignment never creates a variable
    Value_AssignConverted(ip, target, value);
    return true;
}

void Interpreter_AddIncludeDir(Interpreter* ip, const char* name) {
    if (name && ip->includeDirs) ip->includeDirs->Put(name, nullptr);
}

char* Interpreter_GetVariableText(Interpreter* ip, std::string_view name, int32_t* length) {
    return Value_ToCString(ip, Interpreter_LookupVariable(ip, name), length);
}
// clang-format off
int8_t Interpreter_GetVariableChar(Interpreter* ip, std::string_view n) { return Value_ToChar(Interpreter_LookupVariable(ip, n)); }
uint8_t Interpreter_GetVariableByte(Interpreter* ip, std::string_view n) { return Value_ToByte(Interpreter_LookupVariable(ip, n)); }
int8_t Interpreter_GetVariableInt8(Interpreter* ip, std::string_view n) { return Value_ToInt8(Interpreter_LookupVariable(ip, n)); }
uint8_t Interpreter_GetVariableUInt8(Interpreter* ip, std::string_view n) { return Value_ToUInt8(Interpreter_LookupVariable(ip, n)); }
int16_t Interpreter_GetVariableInt16(Interpreter* ip, std::string_view n) { return Value_ToInt16(Interpreter_LookupVariable(ip, n)); }
uint16_t Interpreter_GetVariableUInt16(Interpreter* ip, std::string_view n) { return Value_ToUInt16(Interpreter_LookupVariable(ip, n)); }
int32_t Interpreter_GetVariableInt32(Interpreter* ip, std::string_view n) { return Value_ToInt32(Interpreter_LookupVariable(ip, n)); }
uint32_t Interpreter_GetVariableUInt32(Interpreter* ip, std::string_view n) { return Value_ToUInt32(Interpreter_LookupVariable(ip, n)); }
int64_t Interpreter_GetVariableInt64(Interpreter* ip, std::string_view n) { return Value_ToInt64(Interpreter_LookupVariable(ip, n)); }
uint64_t Interpreter_GetVariableUInt64(Interpreter* ip, std::string_view n) { return Value_ToUInt64(Interpreter_LookupVariable(ip, n)); }
BigInteger Interpreter_GetVariableBigInteger(Interpreter* ip, std::string_view n) { return Value_GetBigInteger(ip, Interpreter_LookupVariable(ip, n)); }
float Interpreter_GetVariableFloat(Interpreter* ip, std::string_view n) { return Value_ToFloat(ip, Interpreter_LookupVariable(ip, n)); }
double Interpreter_GetVariableDouble(Interpreter* ip, std::string_view n) { return Value_ToDouble(ip, Interpreter_LookupVariable(ip, n)); }
BigFloat Interpreter_GetVariableBigFloat(Interpreter* ip, std::string_view n) { return Value_GetBigFloat(ip, Interpreter_LookupVariable(ip, n)); }
HandleRecord* Interpreter_GetVariableHandle(Interpreter* ip, std::string_view n) { return Value_GetHandle(Interpreter_LookupVariable(ip, n)); }
// clang-format on
