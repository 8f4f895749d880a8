#include "interp/arrays.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interp/array_store.h"
#include "interp/evaluator.h"
#include "interp/operators.h"
#include "interp/interpreter.h"
#include "interp/script_token.h"
#include "interp/value.h"
#include "interp/variables.h"

namespace {

void AppendIndex(std::string& s, int64_t i) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    s += '[';
    s.append(buf, r.ptr);
    s += ']';
}

ScriptValue* NewInt(int32_t n) { return Value_NewInt32(VT_INT, n); }

// The int a cell holds as Value_ToInt32 reads it (0 for no variable).
int32_t CellInt32(const ArrayCell* c) {
    if (!c) return 0;
    int64_t k;
    if (ArrayCell_SmallInteger(*c, &k) && k >= INT32_MIN && k <= INT32_MAX) return int32_t(k);
    ScriptValue* v = ArrayCell_Value(*c);
    int32_t n = Value_ToInt32(v);
    Value_Free(v);
    return n;
}

// The length variable of the prefix index[0..depth) as a lookup finds it.
ArrayCell* LengthCell(Interpreter* ip, const std::string& base, int32_t depth, const int32_t* prefix) {
    return ArrayStore_Resolve(ip, base, FAMILY_LENGTHS, depth, prefix);
}

// Stores n into an existing length variable (an assignment).
void AssignLength(Interpreter* ip, const std::string& base, int32_t depth, const int32_t* prefix, int32_t n) {
    if (ArrayCell* c = LengthCell(ip, base, depth, prefix)) {
        ScriptValue* v = ArrayStore_NewLength(n);
        ArrayCell_Assign(ip, *c, v);
        Value_Free(v);
    }
}

// Moves the element counters c (of count dimensions sized sizes) to the next
// element; each row just completed gets its length variable (the array's
// declared size of that dimension).
void NextElement(Interpreter* ip, int scope, const ArrayRef* ref, int32_t* c, const int32_t* sizes, int count) {
    int d = count - 1;
    ++c[d];
    while (d > 0 && c[d] >= sizes[d]) {
        ArrayStore_DeclareLength(ip, scope, ref->baseName, d, c, ref->indices[d]);
        c[d] = 0;
        --d;
        ++c[d];
    }
}

// Product of the sizes from..to-1 (each at least 0); -1 when it exceeds the
// element limit.
int64_t SliceCount(const int32_t* sizes, int from, int to) {
    int64_t total = 1;
    for (int d = from; d < to; ++d) {
        if (sizes[d] <= 0) return 0;
        total *= sizes[d];
        if (total > kArrayMaxElements) return -1;
    }
    return total;
}

// The slice of an open reference: the sizes of its open dimensions read from
// the length variables (the fixed indices, 0 for each open dimension before,
// ".length"); raw as read, sizes the same with negative ones as 0. The
// reference is left as parsed, so it can serve again. index holds the fixed
// indices followed by the counters of a walk; elements resolve through the
// blocks found once (local first, then global).
struct Slice {
    int first = 0;  // first open dimension
    int count = 0;  // dimensionCount
    int32_t sizes[kArrayMaxDimensions];
    int32_t raw[kArrayMaxDimensions];
    int32_t index[kArrayMaxDimensions];
    int64_t total = 0;  // elements of the slice, -1 when too many to walk
    ArrayBlocks blocks;

    Slice() : sizes{}, raw{}, index{} {}
    // Only the entries up to and including dimension `dims` zero (all a walk
    // of that many dimensions reads), for a path that sets them at once: the
    // whole arrays cost more to clear than a short call does.
    struct Short {
        int dims;
    };
    explicit Slice(Short s) {
        int n = s.dims < kArrayMaxDimensions ? s.dims + 1 : kArrayMaxDimensions;
        for (int d = 0; d < n; ++d) sizes[d] = raw[d] = index[d] = 0;
    }

    ArrayCell* Element() const { return ArrayBlocks_Cell(blocks, index); }
    // The next element in row-major order; false when the walk is over.
    bool Advance(const int32_t* bounds) {
        int d = count - 1;
        ++index[d];
        while (d > first && index[d] >= bounds[d]) {
            index[d] = 0;
            --d;
            ++index[d];
        }
        return index[first] < bounds[first];
    }
    void Restart() {
        for (int d = first; d < count; ++d) index[d] = 0;
    }
};

void ResolveSlice(Interpreter* ip, const ArrayRef* ref, Slice* s) {
    s->first = ArrayRef_FixedCount(ref);
    s->count = ref->dimensionCount;
    for (int d = 0; d < s->first; ++d) s->index[d] = ref->indices[d];
    for (int d = s->first; d < s->count; ++d) s->index[d] = 0;
    for (int d = s->first; d < s->count; ++d) {
        int32_t n = CellInt32(LengthCell(ip, ref->baseName, d, s->index));
        s->raw[d] = n;
        s->sizes[d] = n < 0 ? 0 : n;
    }
    s->total = SliceCount(s->sizes, s->first, s->count);
    ArrayStore_FindBoth(ip, ref->baseName, FAMILY_ELEMENTS, s->count, &s->blocks);
}

// The value of a name of the array family, or of an ordinary variable, read
// without handing out the variable's record.
ScriptValue* NameValue(Interpreter* ip, std::string_view name) {
    ArrayName n;
    if (ArrayName_Parse(name, &n)) {
        ArrayCell* c = ArrayStore_Resolve(ip, n.base, n.length ? FAMILY_LENGTHS : FAMILY_ELEMENTS, n.rank, n.index);
        return c ? ArrayCell_Value(*c) : nullptr;
    }
    return Value_Copy(Interpreter_LookupVariable(ip, name));
}

// The cell a reference without an open dimension names (an element, or a
// length variable); null when absent or when the reference names another
// kind of variable (*other then tells).
ArrayCell* FixedCell(Interpreter* ip, const ArrayRef* ref, bool* other) {
    *other = false;
    if (ref->kind != AREF_FIXED || ref->dimensionCount <= 0) {
        *other = true;
        return nullptr;
    }
    if (ref->member.empty())
        return ArrayStore_Resolve(ip, ref->baseName, FAMILY_ELEMENTS, ref->dimensionCount, ref->indices);
    if (ref->member == "length")
        return ArrayStore_Resolve(ip, ref->baseName, FAMILY_LENGTHS, ref->dimensionCount, ref->indices);
    *other = true;
    return nullptr;
}

}  // namespace

ScriptValue* ArrayRef_Value(Interpreter* ip, const ArrayRef* ref) {
    bool other;
    ArrayCell* c = FixedCell(ip, ref, &other);
    if (other) return NameValue(ip, ref->fullName);
    return c ? ArrayCell_Value(*c) : nullptr;
}

int ArrayRef_Type(Interpreter* ip, const ArrayRef* ref) {
    bool other;
    ArrayCell* c = FixedCell(ip, ref, &other);
    if (other) return Interpreter_GetVariableType(ip, ref->fullName);
    return c ? c->tag : -1;
}

bool ArrayRef_Assign(Interpreter* ip, const ArrayRef* ref, const ScriptValue* value) {
    bool other;
    ArrayCell* c = FixedCell(ip, ref, &other);
    if (other) return Interpreter_AssignVariable(ip, ref->fullName, value);
    if (!c) return false;
    ArrayCell_Assign(ip, *c, value);
    return true;
}

ScriptValue* ArrayRef_Step(Interpreter* ip, const ArrayRef* ref, bool increment) {
    bool other;
    ArrayCell* c = FixedCell(ip, ref, &other);
    if (other) {
        ScriptValue* var = Interpreter_LookupVariable(ip, ref->fullName);
        if (!var) return nullptr;
        if (increment) Value_Increment(ip, var);
        else Value_Decrement(ip, var);
        return Value_Copy(var);
    }
    return c ? ArrayCell_Step(ip, *c, increment) : nullptr;
}

int ArrayRef_FixedCount(const ArrayRef* ref) {
    for (int d = 0; d < ref->dimensionCount; ++d)
        if (ref->indices[d] < 0) return d;
    return ref->dimensionCount;
}

namespace {

// How an index pair ended.
enum IndexEnd { INDEX_TAKEN, INDEX_REFUSED, INDEX_UNCLOSED };

// After an index expression that gave v (taken): its "]", and the index. An
// index that is closed but cannot be taken (no value, negative, after an open
// dimension) refuses the reference; the rest of it is still read, so that a
// refused reference is passed over whole wherever its bad index stands.
IndexEnd ParseIndexEnd(Interpreter* ip, const char** cursor, ArrayRef* ref, ScriptValue* v, bool open) {
    bool hasValue = v != nullptr;
    int32_t index = Value_ToInt32(v);
    Value_Free(v);
    ScriptToken t;
    Script_Next(ip, cursor, &t);
    if (!t.Is(TK_BRACKET, ']')) return INDEX_UNCLOSED;
    if (!hasValue || index < 0 || open) {
        ++ref->dimensionCount;
        return INDEX_REFUSED;
    }
    ref->indices[ref->dimensionCount++] = index;
    AppendIndex(ref->fullName, index);
    ref->kind = AREF_FIXED;
    return INDEX_TAKEN;
}

// The brackets and the member after the name or after a bracket pair
// (refused: an index before them refused the reference).
bool ParseRefRest(Interpreter* ip, const char** cursor, ArrayRef* ref, bool refused) {
    bool open = ref->kind == AREF_OPEN;
    ScriptToken t;
    while (ref->dimensionCount < kArrayMaxDimensions) {
        Script_Next(ip, cursor, &t);
        if (t.kind == TK_MEMBER) {
            ref->fullName += '.';
            ref->fullName.append(t.Member());
            ref->member.assign(t.Member());
            break;
        }
        if (!t.Is(TK_BRACKET, '[')) {
            Script_Unget(cursor, t);
            break;
        }
        Script_Next(ip, cursor, &t);
        if (t.Is(TK_BRACKET, ']')) {
            ref->indices[ref->dimensionCount++] = -1;
            ref->kind = AREF_OPEN;
            open = true;
            continue;
        }
        Script_Unget(cursor, t);
        IndexEnd end = ParseIndexEnd(ip, cursor, ref, Interpreter_EvalExpression(ip, cursor, -1), open);
        if (end == INDEX_UNCLOSED) return false;
        if (end == INDEX_REFUSED) refused = true;
    }
    if (refused) ref->kind = AREF_NONE;  // it names nothing (its indices are not all read)
    return !refused;
}

}  // namespace

bool Interpreter_ParseArrayRef(Interpreter* ip, const char** cursor, ArrayRef* ref) {
    ref->baseName.clear();
    ref->fullName.clear();
    ref->member.clear();
    ref->dimensionCount = 0;
    ref->kind = AREF_NONE;
    const char* start = *cursor;
    ScriptToken t;
    Script_Next(ip, cursor, &t);
    ScriptToken b;
    Script_Peek(ip, *cursor, &b);
    if (t.kind != TK_NAME || !b.Is(TK_BRACKET, '[')) {
        *cursor = start;
        return false;
    }
    ref->baseName.assign(t.Text());
    ref->fullName = ref->baseName;
    return ParseRefRest(ip, cursor, ref, false);
}

void ArrayRef_Whole(ArrayRef* ref, std::string_view base, int32_t rank) {
    ref->baseName.assign(base);
    ref->fullName = ref->baseName;
    ref->member.clear();
    ref->dimensionCount = rank;
    for (int32_t d = 0; d < rank; ++d) ref->indices[d] = -1;
    ref->kind = AREF_OPEN;
}

int64_t Interpreter_DeclareArray(Interpreter* ip, int scope, ArrayRef* ref, int tag, const char* text, int32_t length) {
    int count = ref->dimensionCount;
    if (count <= 0) return 0;
    int32_t sizes[kArrayMaxDimensions];
    int64_t total = 1;
    for (int d = 0; d < count; ++d) {
        // An open dimension counts as one element; a size of 0 still gets its
        // first element.
        sizes[d] = ref->indices[d] < 0 ? 1 : ref->indices[d];
        total *= sizes[d] > 0 ? sizes[d] : 1;
        if (total > kArrayMaxElements) return 0;  // refused: nothing declared
    }
    ScriptValue* v = Interpreter_NewDeclaredValue(ip, tag, text, length);
    if (v && sizes[0] > 0) {
        // Every element of the box (a size of 0 further in counts as 1) and
        // the length variable of every row of it.
        int32_t box[kArrayMaxDimensions];
        for (int d = 0; d < count; ++d) box[d] = sizes[d] > 0 ? sizes[d] : 1;
        ArrayStore_DeclareBox(ip, scope, ref->baseName, count, box, v, ref->indices);
        Value_Free(v);
        return total;
    }
    // A first size of 0 (or a type that declares nothing): element by element
    // as the walk below stops, after the first element.
    int32_t c[kArrayMaxDimensions] = {};
    int64_t declared = 0;
    for (;;) {
        if (v) ArrayStore_DeclareValue(ip, scope, ref->baseName, FAMILY_ELEMENTS, count, c, Value_Copy(v));
        else ArrayStore_Remove(ip, scope, ref->baseName, FAMILY_ELEMENTS, count, c);
        ++declared;
        NextElement(ip, scope, ref, c, sizes, count);
        if (c[0] >= sizes[0]) break;
    }
    Value_Free(v);
    ArrayStore_DeclareLength(ip, scope, ref->baseName, 0, nullptr, ref->indices[0]);
    return declared;
}

namespace {

// Passes over the rest of an initializer item that cannot be read: up to the
// "," or "}" that ends it at this depth (left in the text), nested braces and
// parentheses included.
void SkipInitializerItem(Interpreter* ip, const char** cursor) {
    long depth = 0;
    ScriptToken t;
    for (;;) {
        if (Script_Peek(ip, *cursor, &t) == TK_END) return;
        if (depth == 0 && (t.kind == TK_COMMA || t.Is(TK_BRACE, '}'))) return;
        if (t.Is(TK_BRACE, '{') || t.Is(TK_PAREN, '(')) ++depth;
        else if ((t.Is(TK_BRACE, '}') || t.Is(TK_PAREN, ')')) && depth > 0) --depth;
        *cursor = t.end;
    }
}

// Passes over the rest of a list to the "}" that closes it (read with it).
void SkipInitializerList(Interpreter* ip, const char** cursor) {
    ScriptToken t;
    for (;;) {
        SkipInitializerItem(ip, cursor);
        if (Script_Next(ip, cursor, &t) == TK_END || t.kind != TK_COMMA) return;
    }
}

}  // namespace

namespace {

// The list at the cursor for the elements whose first depth indices are
// index[0..depth).
int32_t ParseInitializer(Interpreter* ip, int scope, int tag, ArrayRef* ref, int32_t* index, int depth,
                         const char** cursor) {
    if (depth >= kArrayMaxDimensions || !Interpreter_NestingRoom(ip, *cursor)) return 0;
    int32_t bound = depth < ref->dimensionCount ? ref->indices[depth] : -1;
    int32_t i = 0;
    bool item = false;  // an item was written since the last ","
    std::string text;
    auto declareElement = [&](const char* bytes, int32_t length) {
        index[depth] = i;
        ArrayStore_DeclareValue(ip, scope, ref->baseName, FAMILY_ELEMENTS, depth + 1, index,
                                Interpreter_NewDeclaredValue(ip, tag, bytes, length));
    };
    while (bound < 0 || i < bound) {
        ScriptToken t;
        Script_Next(ip, cursor, &t);
        if (t.kind == TK_END) return i;
        if (t.Is(TK_BRACE, '}')) {
            int32_t count = item ? i + 1 : i;  // "{}" holds nothing, "{1, 2,}" two
            if (depth == 0) ArrayStore_DeclareLength(ip, scope, ref->baseName, 0, index, count);
            return count;
        }
        if (t.kind == TK_COMMA) {
            ++i;
            item = false;
            continue;
        }
        item = true;
        if (t.Is(TK_BRACE, '{') && depth + 1 < ref->dimensionCount) {
            index[depth] = i;
            int32_t n = ParseInitializer(ip, scope, tag, ref, index, depth + 1, cursor);
            ref->indices[depth + 1] = n;
            index[depth] = i;
            ArrayStore_DeclareLength(ip, scope, ref->baseName, depth + 1, index, n);
            SkipInitializerItem(ip, cursor);  // anything written after the nested list
            continue;
        }
        // A number, with the sign written before it.
        bool negative = false;
        if (t.kind == TK_ADDOP && Type_IsNumeric(tag)) {
            ScriptToken n;
            Script_Peek(ip, *cursor, &n);
            if (n.kind >= TK_INT && n.kind <= TK_BIGFLOAT) {
                negative = t.C0() == '-';
                *cursor = n.end;
                t = n;
            }
        }
        // An item is a literal alone: "1 + 2" is an expression the list
        // does not read.
        ScriptToken after;
        Script_Peek(ip, *cursor, &after);
        bool alone = after.kind == TK_END || after.kind == TK_COMMA || after.Is(TK_BRACE, '}');
        if (alone && t.kind >= TK_CHARLIT && t.kind <= TK_BIGFLOAT && Type_IsNumeric(tag)) {
            Script_LiteralText(t, &text);
            if (text.size() > 126) text.resize(126);  // element tokens are read into 128 bytes
            if (negative) text.insert(0, 1, '-');
            declareElement(text.c_str(), -1);
        } else if (alone && t.kind == TK_STRING && tag == VT_STRING) {
            Script_StringBytes(ip, t, &text, 127);
            declareElement(text.c_str(), int32_t(text.size()));
        } else {
            // An item the list cannot take (an expression, a name, a value of
            // another kind, a list nested deeper than declared): this element
            // is not declared, and the list goes on with the next item.
            Script_Unget(cursor, t);
            SkipInitializerItem(ip, cursor);
        }
    }
    // The bound is reached: the rest of the list is passed over.
    if (depth == 0) ArrayStore_DeclareLength(ip, scope, ref->baseName, 0, index, i);
    SkipInitializerList(ip, cursor);
    return i;
}

}  // namespace

int32_t Interpreter_ParseArrayInitializer(Interpreter* ip, int scope, int tag, ArrayRef* ref, const std::string& prefix,
                                          int depth, const char** cursor) {
    // The prefix names the enclosing lists' positions: "[i]" for each.
    int32_t index[kArrayMaxDimensions + 1] = {};
    int d = 0;
    for (size_t k = 0; k < prefix.size() && d < kArrayMaxDimensions; ++k) {
        if (prefix[k] != '[') continue;
        index[d++] = int32_t(std::strtol(prefix.c_str() + k + 1, nullptr, 10));
    }
    return ParseInitializer(ip, scope, tag, ref, index, depth, cursor);
}

void Interpreter_AssignArrayElements(Interpreter* ip, ArrayRef* ref, const ScriptValue* value) {
    if (ref->kind != AREF_OPEN) {
        ArrayRef_Assign(ip, ref, value);
        return;
    }
    Slice s;
    ResolveSlice(ip, ref, &s);
    if (s.total > 0) {
        do {
            if (ArrayCell* c = s.Element()) ArrayCell_Assign(ip, *c, value);
        } while (s.Advance(s.sizes));
    }
    s.Restart();
    AssignLength(ip, ref->baseName, s.first, s.index, s.raw[s.first]);
}

int32_t Interpreter_AssignArray(Interpreter* ip, ArrayRef* source, ArrayRef* target) {
    if (source->kind != AREF_OPEN || target->kind != AREF_OPEN) return 0;
    Slice src;
    Slice tgt;
    ResolveSlice(ip, source, &src);
    ResolveSlice(ip, target, &tgt);
    int32_t copied = 0;
    if (src.total > 0 && tgt.total > 0) {
        int srcOpen = src.count - src.first;
        int tgtOpen = tgt.count - tgt.first;
        bool copy = true;
        for (;;) {
            bool sourceDone = false;
            if (copy) {
                const ArrayCell* e = src.Element();
                if (!e) break;  // a missing source element ends the copy
                if (ArrayCell* t = tgt.Element()) {
                    ScriptValue* v = ArrayCell_Value(*e);
                    ArrayCell_Assign(ip, *t, v);
                    Value_Free(v);
                }
                ++copied;
                sourceDone = !src.Advance(src.sizes);
            }
            if (!tgt.Advance(tgt.sizes) || sourceDone) break;
            // Copy again only while the target position lies within the
            // source's rows.
            copy = true;
            for (int k = 1; k < tgtOpen && k < srcOpen; ++k) {
                if (tgt.index[tgt.first + k] >= src.sizes[src.first + k]) {
                    copy = false;
                    break;
                }
            }
        }
    }
    if (tgt.first == 0) AssignLength(ip, target->baseName, 0, tgt.index, tgt.raw[0]);
    return copied;
}

int32_t Interpreter_PassArray(Interpreter* ip, ArrayRef* ref, Interpreter* target) {
    Interpreter* t = target ? target : ip;
    Slice s;
    ResolveSlice(ip, ref, &s);
    if (s.total < 0) {
        Interpreter_PushArgument(ip, NewInt(0), t);  // too large to pass: no dimensions
        return s.first;
    }
    Interpreter_PushArgument(ip, NewInt(s.count - s.first), t);
    for (int d = s.first; d < s.count; ++d) Interpreter_PushArgument(ip, NewInt(s.raw[d]), t);
    for (int64_t i = 0; i < s.total; ++i) {
        if (t->argCount >= kValueStoreUsable) break;  // every further push would be dropped
        const ArrayCell* e = s.Element();
        Interpreter_PushArgument(ip, e ? ArrayCell_Value(*e) : NewInt(0), t);
        s.Advance(s.sizes);
    }
    return s.first;
}

namespace {

// The value a parameter array's element is declared with from a queued value
// (the value's text in the parameter's type, as a declaration reads it), or
// null when the binding stops there (a kind the parameter's type does not
// take).
ScriptValue* BoundElement(Interpreter* ip, int tag, const ScriptValue* x) {
    int64_t n;
    if (Type_IsInteger(tag) && x && Type_IsInteger(x->tag) && ip->radix == 10 && Value_SmallNumberSigned(x, &n)) {
        // The text of a small integer reads back as its own number.
        ScriptValue* v = Value_New(uint8_t(tag));
        Value_Integer(v) = BigInteger_NarrowToType(tag, Value_IntegerFromInt64(n));
        return v;
    }
    char* text = nullptr;
    int32_t len = 0;
    if (Type_IsInteger(tag)) {
        text = Value_IntegerText(Value_ToBigIntegerOfType(ip, tag, x), ip->radix, &len);
    } else if (Type_IsReal(tag)) {
        text = Value_RealText(Value_ToBigFloatOfType(ip, tag, x), ip->radix, &len);
    } else if (tag == VT_STRING) {
        if (!x || !(Type_IsNumeric(x->tag) || x->tag == VT_STRING)) return nullptr;
        text = Value_ToCString(ip, x, &len);
    } else if (tag == VT_HANDLE) {
        if (!x || x->tag != VT_HANDLE) return nullptr;
        text = Value_ToCString(ip, x, &len);
    } else {
        return nullptr;
    }
    ScriptValue* v;
    if (text) v = Interpreter_NewDeclaredValue(ip, tag, text, len);
    else v = Interpreter_NewDeclaredValue(ip, tag, tag == VT_STRING ? "" : "0", tag == VT_STRING ? 0 : -1);
    std::free(text);
    return v;
}

}  // namespace

void Interpreter_BindArrayParameter(Interpreter* ip, int scope, ArrayRef* param, int tag) {
    ScriptValue* first = Interpreter_TakeFirstArgument(ip);
    int32_t n = Value_ToInt32(first);
    Value_Free(first);
    if (n != param->dimensionCount || n <= 0) return;
    int count = param->dimensionCount;
    int open = ArrayRef_FixedCount(param);
    int32_t sizes[kArrayMaxDimensions];
    for (int d = 0; d < count; ++d) {
        if (d >= open) {
            ScriptValue* v = Interpreter_TakeFirstArgument(ip);
            param->indices[d] = Value_ToInt32(v);
            Value_Free(v);
        }
        sizes[d] = param->indices[d] < 0 ? 0 : param->indices[d];
    }
    int64_t total = SliceCount(sizes, 0, count);
    if (total < 0) return;  // refused: larger than any array
    int32_t c[kArrayMaxDimensions] = {};
    for (int64_t i = 0; i < total; ++i) {
        ScriptValue* x = Interpreter_TakeFirstArgument(ip);
        ScriptValue* v = BoundElement(ip, tag, x);
        Value_Free(x);
        if (!v) return;
        ArrayStore_DeclareValue(ip, scope, param->baseName, FAMILY_ELEMENTS, count, c, v);
        NextElement(ip, scope, param, c, sizes, count);
    }
    if (open == 0) ArrayStore_DeclareLength(ip, scope, param->baseName, 0, c, param->indices[0]);
}

int32_t Interpreter_ReturnArray(Interpreter* ip, ArrayRef* ref) {
    Slice s;
    ResolveSlice(ip, ref, &s);
    if (s.total < 0) {
        Interpreter_PushReturnValue(ip, NewInt(0));  // too large to return: no dimensions
        return 0;
    }
    int32_t n = s.count - s.first;
    if (s.total > 0) {
        // Elements are pushed from the last to the first; only as many as the
        // stack still takes are read (the others would be dropped).
        int64_t room = kValueStoreUsable - ip->returnCount;
        int64_t from = s.total > room ? s.total - room : 0;
        std::vector<ScriptValue*> values;
        values.reserve(size_t(s.total - from));
        for (int64_t i = 0; i < s.total; ++i) {
            if (i >= from) {
                const ArrayCell* e = s.Element();
                values.push_back(e ? ArrayCell_Value(*e) : NewInt(0));
            }
            s.Advance(s.sizes);
        }
        for (size_t k = values.size(); k-- > 0;) Interpreter_PushReturnValue(ip, values[k]);
    }
    for (int d = s.count - 1; d >= s.first; --d) Interpreter_PushReturnValue(ip, NewInt(s.raw[d]));
    Interpreter_PushReturnValue(ip, NewInt(n));
    return n;
}

int32_t Interpreter_AssignArrayFromReturn(Interpreter* ip, ArrayRef* target) {
    Slice tgt;
    ResolveSlice(ip, target, &tgt);
    int32_t popped[kArrayMaxDimensions] = {};
    for (int d = tgt.first; d < tgt.count; ++d) {
        ScriptValue* v = Interpreter_PopReturnValue(ip);
        int32_t n = Value_ToInt32(v);
        Value_Free(v);
        popped[d] = n < 0 ? 0 : n;
    }
    int64_t total = SliceCount(popped, tgt.first, tgt.count);
    if (total > 0 && tgt.first < tgt.count) {
        // The values arrive in the popped shape's row-major order: those that
        // fall inside the target are assigned, the surplus of a row is
        // released, and rows beyond the target's first dimension stay.
        for (int64_t i = 0; i < total; ++i) {
            if (tgt.index[tgt.first] >= tgt.sizes[tgt.first]) break;
            ScriptValue* v = Interpreter_PopReturnValue(ip);
            bool inside = true;
            for (int d = tgt.first; d < tgt.count; ++d) {
                if (tgt.index[d] >= tgt.sizes[d]) {
                    inside = false;
                    break;
                }
            }
            if (inside) {
                if (ArrayCell* c = tgt.Element()) ArrayCell_Assign(ip, *c, v);
            }
            Value_Free(v);
            tgt.Advance(popped);
        }
    }
    tgt.Restart();
    if (tgt.first < tgt.count) AssignLength(ip, target->baseName, tgt.first, tgt.index, tgt.raw[tgt.first]);
    return target->dimensionCount;
}

int32_t Interpreter_LoadMatrix(Interpreter* ip, ArrayRef* ref, BigFloat* cells, int32_t maxCells) {
    Slice s;
    ResolveSlice(ip, ref, &s);
    if (s.total <= 0) return 0;
    int32_t written = 0;
    for (int64_t i = 0; i < s.total && written < maxCells; ++i) {
        const ArrayCell* e = s.Element();
        ScriptValue* v = e ? ArrayCell_Value(*e) : nullptr;
        cells[written++] = Value_GetBigFloat(ip, v);
        Value_Free(v);
        s.Advance(s.sizes);
    }
    return written;
}

namespace {

int64_t CellCount(int32_t n, const int32_t* sizes) {
    int64_t total = n > 0 ? 1 : 0;
    for (int32_t d = 0; d < n; ++d) {
        if (sizes[d] <= 0) return 0;
        total *= sizes[d];
        if (total > kArrayMaxElements) return 0;
    }
    return total;
}

}  // namespace

int32_t Interpreter_StoreMatrix(Interpreter* ip, const BigFloat* cells, int32_t n, const int32_t* sizes) {
    if (n < 0 || n > kArrayMaxDimensions) return 0;
    for (int64_t i = CellCount(n, sizes); i-- > 0;)
        Interpreter_PushReturnValue(ip, Value_NewFromBigFloat(ip, VT_BIGFLOAT, cells[i]));
    for (int32_t d = n; d-- > 0;) Interpreter_PushReturnValue(ip, NewInt(sizes[d]));
    return n;
}

// ---- arrays handed to a script call without the argument queue ----

namespace {

// Spare records of this thread, kept with their cells' memory.
struct PassedArraySpares {
    std::vector<PassedArray*> list;
    ~PassedArraySpares() {
        for (PassedArray* a : list) {
            std::free(a->cells);
            delete a;
        }
    }
};
thread_local PassedArraySpares t_passedSpares;

void ReleasePassedCells(PassedArray* a) {
    for (int64_t i = 0; i < a->count; ++i)
        if (a->cells[i].form == CELL_BOXED) Value_Free(reinterpret_cast<ScriptValue*>(a->cells[i].word));
    a->count = 0;
}

// The element a missing cell is passed as.
ScriptValue* PassedValue(const ArrayCell& c) { return c.tag ? ArrayCell_Value(c) : NewInt(0); }

}  // namespace

PassedArray* PassedArray_Acquire() {
    if (t_passedSpares.list.empty()) return new PassedArray;
    PassedArray* a = t_passedSpares.list.back();
    t_passedSpares.list.pop_back();
    return a;
}

void PassedArray_Release(PassedArray* a) {
    if (!a) return;
    ReleasePassedCells(a);
    a->dims = 0;
    a->total = 0;
    a->plain = true;
    a->uniform = true;
    if (t_passedSpares.list.size() < 64 && a->capacity <= 4096) {
        t_passedSpares.list.push_back(a);
        return;
    }
    std::free(a->cells);
    delete a;
}

PassedArray* PassedArray_Copy(const PassedArray* a) {
    PassedArray* c = PassedArray_Acquire();
    if (a->count > c->capacity) {
        void* p = std::realloc(c->cells, size_t(a->count) * sizeof(ArrayCell));
        if (!p) {
            PassedArray_Release(c);
            Interp_OutOfMemory();
        }
        c->cells = static_cast<ArrayCell*>(p);
        c->capacity = a->count;
    }
    c->dims = a->dims;
    std::copy(a->sizes, a->sizes + kArrayMaxDimensions, c->sizes);
    c->total = a->total;
    c->plain = a->plain;
    c->uniform = a->uniform;
    c->uniformTag = a->uniformTag;
    for (int64_t i = 0; i < a->count; ++i) {
        c->cells[i] = a->cells[i];
        if (a->cells[i].form == CELL_BOXED)
            c->cells[i].word = reinterpret_cast<uint64_t>(Value_Copy(reinterpret_cast<ScriptValue*>(a->cells[i].word)));
        c->count = i + 1;
    }
    return c;
}

int64_t PassedArray_QueueLength(const PassedArray* a) { return a->total < 0 ? 1 : 1 + a->dims + a->count; }

namespace {

// A row read from one block only, every cell of which is a present small
// integer record below 2^62 with no exponent, other than a negative zero:
// copied whole, and the flags set as the per-element read below sets them
// (plain stays; uniform as that read decides it). False, with nothing
// changed but cells past out->count, for any other row: the caller reads it
// element by element.
bool CopySmallRow(const ArrayCell* row, int64_t len, PassedArray* out, int64_t at) {
    ArrayCell* to = out->cells + at;
    std::memcpy(static_cast<void*>(to), row, size_t(len) * sizeof(ArrayCell));
    bool uniform = out->uniform;
    uint8_t uniformTag = at == 0 && len > 0 ? to[0].tag : out->uniformTag;
    int64_t j = 0;
    if (uniform && Type_IsInteger(uniformTag)) {
        // The cells that keep the row uniform, each read as its number and
        // one 8-byte word for the rest (no exponent, the tag, a record,
        // status 0, the sign +1 or -1): a number |k| <= 2^31 - 1 in its
        // canonical record (no trailing zero digit; zero only positive).
        // They are small integers too. The loop below takes the first other
        // cell on.
        ArrayCell plus;
        plus.tag = uniformTag;
        ArrayCell minus = plus;
        minus.sign = -1;
        uint64_t plusRest;
        uint64_t minusRest;
        std::memcpy(&plusRest, reinterpret_cast<const char*>(&plus) + 8, 8);
        std::memcpy(&minusRest, reinterpret_cast<const char*>(&minus) + 8, 8);
        for (; j < len; ++j) {
            uint64_t word = to[j].word;
            uint64_t rest;
            std::memcpy(&rest, reinterpret_cast<const char*>(&to[j]) + 8, 8);
            bool keeps = rest == plusRest    ? word <= uint64_t(INT32_MAX) && (word == 0 || word % 10 != 0)
                         : rest == minusRest ? word - 1 < uint64_t(INT32_MAX) && word % 10 != 0
                                             : false;
            if (!keeps) break;
        }
    }
    for (; j < len; ++j) {
        const ArrayCell& c = to[j];
        bool small = c.tag && c.form == CELL_RECORD && c.aux == 0 && c.word < (uint64_t(1) << 62) &&
                     Type_IsInteger(c.tag) && !(c.word == 0 && c.sign < 0);
        if (!small) return false;
        if (uniform && !(c.tag == uniformTag && c.status == 0 && c.word <= uint64_t(INT32_MAX) &&
                         (c.sign == 1 || (c.sign == -1 && c.word != 0)) && ArrayCell_SmallCanonical(c)))
            uniform = false;
    }
    out->uniform = uniform;
    out->uniformTag = uniformTag;
    return true;
}

// The record emptied for one row of total elements (its length variable
// raw), room made for the n of them it reads.
void StartRow(PassedArray* out, int64_t total, int32_t raw, int64_t n) {
    ReleasePassedCells(out);
    out->plain = true;
    out->uniform = true;
    out->uniformTag = 0;
    out->total = total;
    out->dims = 1;
    out->sizes[0] = raw;
    if (n > out->capacity) {
        void* p = std::realloc(out->cells, size_t(n) * sizeof(ArrayCell));
        if (!p) Interp_OutOfMemory();
        out->cells = static_cast<ArrayCell*>(p);
        out->capacity = n;
    }
}

// One element (null: missing) copied into the record's cell c as the queue
// would pass it.
__attribute__((always_inline)) inline void TakePassedCell(PassedArray* out, const ArrayCell* e, ArrayCell& c) {
    if (!e) {
        c = ArrayCell{};
        out->uniform = false;
    } else if (e->form == CELL_RECORD) {
        c = *e;
        int64_t k;
        // (A number below 2^62 with no exponent is a small integer at once.)
        bool small = c.aux == 0 && c.word < (uint64_t(1) << 62) && Type_IsInteger(c.tag);
        if (out->plain && !small && !ArrayCell_SmallInteger(c, &k)) out->plain = false;
        if (c.word == 0 && c.sign < 0) out->plain = false;  // a negative zero
        if (out->count == 0) out->uniformTag = c.tag;
        if (out->uniform && !(small && c.tag == out->uniformTag && c.status == 0 && c.word <= uint64_t(INT32_MAX) &&
                              (c.sign == 1 || (c.sign == -1 && c.word != 0)) && ArrayCell_SmallCanonical(c)))
            out->uniform = false;
    } else {
        c = ArrayCell{};
        c.tag = e->tag;
        c.form = CELL_BOXED;
        c.word = reinterpret_cast<uint64_t>(ArrayCell_Value(*e));
        out->plain = false;
        out->uniform = false;
    }
}

void ReadPassedArrayInto(Interpreter* ip, const ArrayRef* ref, PassedArray* out, const PassedArraySites* sites,
                         Slice& s) {
    if (sites && ref->dimensionCount <= kPassedSiteRank) {
        // ResolveSlice, each length variable found as ArrayStore_Resolve
        // finds it (the current call's, else the global one).
        s.first = ArrayRef_FixedCount(ref);
        s.count = ref->dimensionCount;
        for (int d = 0; d < s.first; ++d) s.index[d] = ref->indices[d];
        for (int d = s.first; d < s.count; ++d) s.index[d] = 0;
        for (int d = s.first; d < s.count; ++d) {
            ArrayBlocks& b = sites->lengths[d];
            ArrayStore_FindBoth(ip, ref->baseName, FAMILY_LENGTHS, d, &b);
            int32_t n = CellInt32(ArrayBlocks_Cell(b, s.index));
            s.raw[d] = n;
            s.sizes[d] = n < 0 ? 0 : n;
        }
        s.total = SliceCount(s.sizes, s.first, s.count);
        ArrayStore_FindBoth(ip, ref->baseName, FAMILY_ELEMENTS, s.count, sites->elements);
        s.blocks = *sites->elements;
    } else {
        ResolveSlice(ip, ref, &s);
    }
    ReleasePassedCells(out);
    out->plain = true;
    out->uniform = true;
    out->uniformTag = 0;
    out->total = s.total;
    if (s.total < 0) {
        out->dims = 0;  // too large to pass: no dimensions
        return;
    }
    out->dims = s.count - s.first;
    for (int d = s.first; d < s.count; ++d) out->sizes[d - s.first] = s.raw[d];
    // No more than the queue could ever hold is read.
    int64_t n = s.total < kValueStoreUsable ? s.total : kValueStoreUsable;
    if (n > out->capacity) {
        void* p = std::realloc(out->cells, size_t(n) * sizeof(ArrayCell));
        if (!p) Interp_OutOfMemory();
        out->cells = static_cast<ArrayCell*>(p);
        out->capacity = n;
    }
    // Rows lying in the boxes of both blocks are read in place.
    int last = s.count - 1;
    int64_t rowLength = s.count > s.first ? s.sizes[last] : 1;
    const ArrayCell* localRow = nullptr;
    const ArrayCell* globalRow = nullptr;
    bool inRows = false;
    auto take = [out](const ArrayCell* e, ArrayCell& c) { TakePassedCell(out, e, c); };
    for (int64_t i = 0; i < n;) {
        int32_t at = s.count > s.first ? s.index[last] : 0;
        if (at == 0) {
            localRow = s.blocks.local ? ArrayBlock_Row(s.blocks.local, s.index, rowLength) : nullptr;
            globalRow = s.blocks.global ? ArrayBlock_Row(s.blocks.global, s.index, rowLength) : nullptr;
            inRows = s.count > s.first && (!s.blocks.local || localRow) && (!s.blocks.global || globalRow);
            if (inRows) {
                // The whole row at once (the walk ends inside it, or goes
                // on at the next row).
                int64_t len = n - i < rowLength ? n - i : rowLength;
                const ArrayCell* only = !globalRow ? localRow : !localRow ? globalRow : nullptr;
                if (only && CopySmallRow(only, len, out, i)) {
                    out->count = i + len;
                } else {
                    for (int64_t j = 0; j < len; ++j) {
                        const ArrayCell* e = localRow && localRow[j].tag     ? &localRow[j]
                                             : globalRow && globalRow[j].tag ? &globalRow[j]
                                                                             : nullptr;
                        take(e, out->cells[i + j]);
                        out->count = i + j + 1;
                    }
                }
                i += len;
                if (len < rowLength) break;
                s.index[last] = int32_t(rowLength - 1);
                s.Advance(s.sizes);
                continue;
            }
        }
        const ArrayCell* e;
        if (inRows) {
            e = localRow && localRow[at].tag     ? &localRow[at]
                : globalRow && globalRow[at].tag ? &globalRow[at]
                                                 : nullptr;
        } else {
            e = s.Element();
        }
        take(e, out->cells[i]);
        out->count = i + 1;
        ++i;
        s.Advance(s.sizes);
    }
}

// A whole one-dimensional array (`a[]`) through its sites, when its one row
// lies in one block and holds only small integers: what ReadPassedArrayInto
// reads for it, without the walk. False when the general read is needed (it
// then reads everything again: finding the blocks, the length and the
// record's fields have no effects).
bool ReadWholeRow(Interpreter* ip, const ArrayRef* ref, PassedArray* out, const PassedArraySites* sites) {
    const int32_t origin[1] = {0};
    ArrayBlocks& lengths = sites->lengths[0];
    ArrayStore_FindBoth(ip, ref->baseName, FAMILY_LENGTHS, 0, &lengths);
    int32_t raw = CellInt32(ArrayBlocks_Cell(lengths, origin));
    int32_t size = raw < 0 ? 0 : raw;
    int64_t total = SliceCount(&size, 0, 1);
    if (total <= 0) return false;
    ArrayStore_FindBoth(ip, ref->baseName, FAMILY_ELEMENTS, 1, sites->elements);
    const ArrayBlocks& blocks = *sites->elements;
    if (blocks.local && blocks.global) return false;
    const ArrayBlock* block = blocks.local ? blocks.local : blocks.global;
    int64_t n = total < kValueStoreUsable ? total : kValueStoreUsable;
    const ArrayCell* row = block ? ArrayBlock_Row(block, origin, size) : nullptr;
    if (!row) return false;
    StartRow(out, total, raw, n);
    if (!CopySmallRow(row, n, out, 0)) return false;
    out->count = n;
    return true;
}

}  // namespace

bool PassedArray_FromNumbers(PassedArray* out, int tag, const int64_t* numbers, int32_t n) {
    static thread_local std::vector<ArrayCell> row;
    if (n <= 0) return false;
    row.assign(size_t(n), ArrayCell{});
    for (int32_t i = 0; i < n; ++i) {
        row[size_t(i)].tag = uint8_t(tag);
        if (!ArrayCell_AssignSmall(row[size_t(i)], numbers[i])) return false;
    }
    StartRow(out, n, n, n);
    if (CopySmallRow(row.data(), n, out, 0)) {
        out->count = n;
        return true;
    }
    for (int32_t i = 0; i < n; ++i) {
        TakePassedCell(out, &row[size_t(i)], out->cells[i]);
        out->count = i + 1;
    }
    return true;
}

void Interpreter_ReadPassedArray(Interpreter* ip, const ArrayRef* ref, PassedArray* out,
                                 const PassedArraySites* sites) {
    if (sites && ref->dimensionCount == 1 && ArrayRef_FixedCount(ref) == 0 && ReadWholeRow(ip, ref, out, sites)) return;
    if (sites && ref->dimensionCount <= kPassedSiteRank) {
        // (Every entry this path reads it sets, up to the slice's rank.)
        Slice s(Slice::Short{ref->dimensionCount});
        ReadPassedArrayInto(ip, ref, out, sites, s);
        return;
    }
    Slice s;
    ReadPassedArrayInto(ip, ref, out, sites, s);
}

void PassedArray_Queue(Interpreter* ip, PassedArray* a) {
    if (a->total < 0) {
        Interpreter_PushArgument(ip, NewInt(0));
        return;
    }
    Interpreter_PushArgument(ip, NewInt(a->dims));
    for (int d = 0; d < a->dims; ++d) Interpreter_PushArgument(ip, NewInt(a->sizes[d]));
    for (int64_t i = 0; i < a->count; ++i) {
        if (ip->argCount >= kValueStoreUsable) break;  // every further push would be dropped
        ArrayCell& c = a->cells[i];
        if (c.form == CELL_BOXED) {
            Interpreter_PushArgument(ip, reinterpret_cast<ScriptValue*>(c.word));
            c = ArrayCell{};
        } else {
            Interpreter_PushArgument(ip, PassedValue(c));
        }
    }
    ReleasePassedCells(a);
}

bool PassedArray_Bindable(const Interpreter* ip, const PassedArray* a, int32_t rank, int tag) {
    return a->plain && a->total >= 0 && a->dims == rank && rank > 0 && a->count == a->total && Type_IsInteger(tag) &&
           ip->radix == 10 && !Value_GeneralPathOnly();
}

namespace {

// The small integer a passed cell stands for (a missing element: 0), and
// whether the cell is already the one the binding makes of it for a
// parameter of the tag: the canonical record of a number the type keeps,
// of that tag (its sign and status aside).
bool PassedCellKept(const ArrayCell& c, int tag, int64_t* k) {
    *k = 0;
    if (c.tag && c.aux == 0 && c.word < (uint64_t(1) << 62)) {
        *k = c.sign < 0 ? -int64_t(c.word) : int64_t(c.word);  // (as ArrayCell_SmallInteger reads it)
    } else if (c.tag) {
        ArrayCell_SmallInteger(c, k);
    }
    int64_t narrowed;
    return c.tag == uint8_t(tag) && ArrayCell_SmallCanonical(c) && Value_NarrowSmallInt64(tag, *k, &narrowed) &&
           narrowed == *k;
}

}  // namespace

bool PassedArray_CellKept(const ArrayCell& c, int tag, int64_t* k) { return PassedCellKept(c, tag, k); }

namespace {

// Each cell of the record made what BoundElement makes of it for a parameter
// of the tag: the small integer (a missing element: 0) narrowed to the type,
// in a fresh record of that type (boxed when the type does not hold it as a
// small number). Cells already holding such records of the parameter's type,
// every number of which that type keeps as it is, stay as they are.
void SettleCells(PassedArray* a, int tag) {
    bool asIs = a->uniform && a->uniformTag == uint8_t(tag) && (tag == VT_INT || tag == VT_INT64 || tag == VT_BIGINT);
    for (int64_t i = 0; i < a->count && !asIs; ++i) {
        ArrayCell& c = a->cells[i];
        int64_t k;
        int64_t narrowed;
        if (PassedCellKept(c, tag, &k)) {
            // Already the canonical record of the number the parameter's type
            // keeps: the cell is the one made below.
            c.sign = k < 0 ? -1 : 1;
            c.status = 0;
            continue;
        }
        ScriptValue* boxed = nullptr;
        if (!Value_NarrowSmallInt64(tag, k, &narrowed)) {
            boxed = Value_New(uint8_t(tag));
            Value_Integer(boxed) = BigInteger_NarrowToType(tag, Value_IntegerFromInt64(k));
            narrowed = 0;
        }
        c = ArrayCell{};
        c.tag = uint8_t(tag);
        if (boxed) {
            c.form = CELL_BOXED;
            c.word = reinterpret_cast<uint64_t>(boxed);
            continue;
        }
        uint64_t m;
        int e;
        Value_SmallRecordParts(narrowed, &m, &e);
        c.word = m;
        c.aux = e;
        c.sign = narrowed < 0 ? -1 : 1;
    }
}

// Declares the parameter array from the record's cells as they are (taken:
// the record is left without cells), its row lengths and name.length.
void DeclareSettled(Interpreter* ip, std::string_view name, int32_t rank, PassedArray* a) {
    int32_t sizes[kArrayMaxDimensions];
    for (int32_t d = 0; d < rank; ++d) sizes[d] = a->sizes[d] < 0 ? 0 : a->sizes[d];
    if (a->total > 0) {
        ArrayStore_NoteBound(ip, name, rank,
                             ArrayStore_DeclareCells(ip, SCOPE_LOCAL, name, rank, sizes, a->cells, true));
        a->count = 0;  // the cells are the block's now
        // The length of every row, the innermost rows first (the order in
        // which the element walk completes them first).
        int32_t prefix[kArrayMaxDimensions];
        for (int32_t depth = rank - 1; depth > 0; --depth) {
            for (int32_t d = 0; d < depth; ++d) prefix[d] = 0;
            for (;;) {
                ArrayStore_DeclareLength(ip, SCOPE_LOCAL, name, depth, prefix, a->sizes[depth]);
                int32_t d = depth - 1;
                for (; d >= 0; --d) {
                    if (++prefix[d] < sizes[d]) break;
                    prefix[d] = 0;
                }
                if (d < 0) break;
            }
        }
    }
    ArrayStore_DeclareNewLength(ip, SCOPE_LOCAL, name, a->sizes[0]);
}

}  // namespace

void Interpreter_BindPassedArray(Interpreter* ip, std::string_view name, int32_t rank, int tag, PassedArray* a) {
    SettleCells(a, tag);
    DeclareSettled(ip, name, rank, a);
}

bool PassedArray_Settles(const PassedArray* a, int tag) {
    if (!a->plain || a->total < 0 || a->count != a->total) return false;
    if (a->uniform && a->uniformTag == uint8_t(tag) && (tag == VT_INT || tag == VT_INT64 || tag == VT_BIGINT))
        return true;
    int64_t k;
    int64_t narrowed;
    for (int64_t i = 0; i < a->count; ++i)
        if (!PassedCellKept(a->cells[i], tag, &k) && !Value_NarrowSmallInt64(tag, k, &narrowed)) return false;
    return true;
}

bool PassedArray_Settle(PassedArray* a, int tag) {
    if (!PassedArray_Settles(a, tag)) return false;
    bool asIs = a->uniform && a->uniformTag == uint8_t(tag) && (tag == VT_INT || tag == VT_INT64 || tag == VT_BIGINT);
    SettleCells(a, tag);
    // (Kept uniform only where the cells were kept as they are.)
    a->uniform = asIs;
    return true;
}

void Interpreter_BindSettledArray(Interpreter* ip, std::string_view name, int32_t rank, PassedArray* a) {
    DeclareSettled(ip, name, rank, a);
}

bool Interpreter_BindPassedArrayView(Interpreter* ip, std::string_view name, int32_t rank, int tag, PassedArray* a) {
    // The cells Interpreter_BindPassedArray would declare as they are (every
    // one present, of the parameter's type, a number the type keeps): the
    // record's own, in the box [0, size).
    if (!a->plain || rank != 1 || a->dims != 1 || a->total <= 0 || a->count != a->total || a->sizes[0] != a->count)
        return false;
    bool asIs = a->uniform && a->uniformTag == uint8_t(tag) && (tag == VT_INT || tag == VT_INT64 || tag == VT_BIGINT);
    if (!asIs) {
        // Every cell present and kept as it is (Interpreter_BindPassedArray's
        // loop then only settles each one's sign and status).
        int64_t k;
        for (int64_t i = 0; i < a->count; ++i)
            if (!a->cells[i].tag || !PassedCellKept(a->cells[i], tag, &k)) return false;
        if (!ArrayStore_DeclareView(ip, name, a->sizes[0], a->cells, a)) return false;
        for (int64_t i = 0; i < a->count; ++i) {
            ArrayCell& c = a->cells[i];
            PassedCellKept(c, tag, &k);
            c.sign = k < 0 ? -1 : 1;
            c.status = 0;
        }
        return true;
    }
    return ArrayStore_DeclareView(ip, name, a->sizes[0], a->cells, a);
}

void Interpreter_DropArrayViews(Interpreter* ip) {
    ArrayStore_DropViews(ip, [](void* owner) { PassedArray_Release(static_cast<PassedArray*>(owner)); });
}
