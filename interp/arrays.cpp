#include "interp/arrays.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interp/evaluator.h"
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

// Name of the element (or prefix) base + "[c]" for the counters from..to-1.
void BuildName(std::string& out, const std::string& base, const int32_t* counters, int from, int to) {
    out.assign(base);
    for (int d = from; d < to; ++d) AppendIndex(out, counters[d]);
}

// Declares an int variable holding n (independent of the radix).
void DeclareInt(Interpreter* ip, int scope, const std::string& name, int32_t n) {
    ScriptValue* v = Interpreter_DeclareVariable(ip, scope, name, VT_INT, "0", -1);
    if (v) v->integer = BigInteger_FromInt(n);
}

// Moves the element counters c (of count dimensions sized sizes) to the next
// element; each row just completed gets its length variable (the array's
// declared size of that dimension). name is scratch space.
void NextElement(Interpreter* ip, int scope, const ArrayRef* ref, int32_t* c, const int32_t* sizes, int count,
                 std::string* name) {
    int d = count - 1;
    ++c[d];
    while (d > 0 && c[d] >= sizes[d]) {
        BuildName(*name, ref->baseName, c, 0, d);
        *name += ".length";
        DeclareInt(ip, scope, *name, ref->indices[d]);
        c[d] = 0;
        --d;
        ++c[d];
    }
}

// Stores n into an existing variable (an assignment).
void AssignInt(Interpreter* ip, const std::string& name, int32_t n) {
    ScriptValue v;
    v.tag = VT_INT;
    v.integer = BigInteger_FromInt(n);
    Interpreter_AssignVariable(ip, name, &v);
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

// The sizes of an open reference's open dimensions, read from the length
// variables (fixed indices, "[0]" for each open dimension before, ".length").
// raw receives them as read (the reference itself is left as parsed, so it
// can serve again),
// sizes the same with negative ones as 0. The prefix is the name of the fixed
// indices. Returns the number of elements of the slice, or -1 when the slice
// is too large to walk.
struct Slice {
    int first = 0;  // first open dimension
    int count = 0;  // dimensionCount
    int32_t sizes[kArrayMaxDimensions] = {};
    int32_t raw[kArrayMaxDimensions] = {};
    std::string prefix;
    int64_t total = 0;
};

void ResolveSlice(Interpreter* ip, ArrayRef* ref, Slice* s) {
    s->first = ArrayRef_FixedCount(ref);
    s->count = ref->dimensionCount;
    s->prefix = ref->baseName;
    for (int d = 0; d < s->first; ++d) AppendIndex(s->prefix, ref->indices[d]);
    std::string name = s->prefix;
    for (int d = s->first; d < s->count; ++d) {
        size_t keep = name.size();
        name += ".length";
        int32_t n = Value_ToInt32(Interpreter_LookupVariable(ip, name));
        name.resize(keep);
        name += "[0]";
        s->raw[d] = n;
        s->sizes[d] = n < 0 ? 0 : n;
    }
    s->total = SliceCount(s->sizes, s->first, s->count);
}

// Advances the counters of dimensions first..count-1 in row-major order.
// False when the walk is over (the first counter reached its size).
bool Advance(int32_t* c, const int32_t* sizes, int first, int count) {
    int d = count - 1;
    ++c[d];
    while (d > first && c[d] >= sizes[d]) {
        c[d] = 0;
        --d;
        ++c[d];
    }
    return c[first] < sizes[first];
}

ScriptValue* NewInt(int32_t n) { return Value_NewInt32(VT_INT, n); }

}  // namespace

int ArrayRef_FixedCount(const ArrayRef* ref) {
    for (int d = 0; d < ref->dimensionCount; ++d)
        if (ref->indices[d] < 0) return d;
    return ref->dimensionCount;
}

bool Interpreter_ParseArrayRef(Interpreter* ip, const char** cursor, ArrayRef* ref) {
    ref->baseName.clear();
    ref->fullName.clear();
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
    bool open = false;
    while (ref->dimensionCount < kArrayMaxDimensions) {
        Script_Next(ip, cursor, &t);
        if (t.kind == TK_MEMBER) {
            ref->fullName += '.';
            ref->fullName.append(t.Member());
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
        ScriptValue* v = Interpreter_EvalExpression(ip, cursor, -1);
        bool hasValue = v != nullptr;
        int32_t index = Value_ToInt32(v);
        Value_Free(v);
        Script_Next(ip, cursor, &t);
        if (!hasValue || !t.Is(TK_BRACKET, ']') || index < 0 || open) return false;
        ref->indices[ref->dimensionCount++] = index;
        AppendIndex(ref->fullName, index);
        ref->kind = AREF_FIXED;
    }
    return true;
}

ArrayRef* Interpreter_ParseArrayRefNew(Interpreter* ip, const char** cursor) {
    ArrayRef* ref = new ArrayRef;
    if (Interpreter_ParseArrayRef(ip, cursor, ref)) return ref;
    delete ref;
    return nullptr;
}

int64_t Interpreter_DeclareArray(Interpreter* ip, int scope, ArrayRef* ref, int tag, const char* text,
                                 int32_t length) {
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
    int32_t c[kArrayMaxDimensions] = {};
    std::string name;
    int64_t declared = 0;
    for (;;) {
        BuildName(name, ref->baseName, c, 0, count);
        Interpreter_DeclareVariable(ip, scope, name, tag, text, length);
        ++declared;
        NextElement(ip, scope, ref, c, sizes, count, &name);
        if (c[0] >= sizes[0]) break;
    }
    DeclareInt(ip, scope, ref->baseName + ".length", ref->indices[0]);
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

int32_t Interpreter_ParseArrayInitializer(Interpreter* ip, int scope, int tag, ArrayRef* ref,
                                          const std::string& prefix, int depth, const char** cursor) {
    if (depth >= kArrayMaxDimensions || !Interpreter_NestingRoom(ip, *cursor)) return 0;
    int32_t bound = depth < ref->dimensionCount ? ref->indices[depth] : -1;
    int32_t i = 0;
    bool item = false;  // an item was written since the last ","
    std::string name;
    std::string text;
    auto elementName = [&]() {
        name = ref->baseName + prefix;
        AppendIndex(name, i);
    };
    while (bound < 0 || i < bound) {
        ScriptToken t;
        Script_Next(ip, cursor, &t);
        if (t.kind == TK_END) return i;
        if (t.Is(TK_BRACE, '}')) {
            int32_t count = item ? i + 1 : i;  // "{}" holds nothing, "{1, 2,}" two
            if (depth == 0) DeclareInt(ip, scope, ref->baseName + ".length", count);
            return count;
        }
        if (t.kind == TK_COMMA) {
            ++i;
            item = false;
            continue;
        }
        item = true;
        if (t.Is(TK_BRACE, '{') && depth + 1 < ref->dimensionCount) {
            std::string sub = prefix;
            AppendIndex(sub, i);
            int32_t n = Interpreter_ParseArrayInitializer(ip, scope, tag, ref, sub, depth + 1, cursor);
            ref->indices[depth + 1] = n;
            DeclareInt(ip, scope, ref->baseName + sub + ".length", n);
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
            elementName();
            Interpreter_DeclareVariable(ip, scope, name, tag, text.c_str(), -1);
        } else if (alone && t.kind == TK_STRING && tag == VT_STRING) {
            Script_StringBytes(ip, t, &text, 127);
            elementName();
            Interpreter_DeclareVariable(ip, scope, name, tag, text.c_str(), int32_t(text.size()));
        } else {
            // An item the list cannot take (an expression, a name, a value of
            // another kind, a list nested deeper than declared): this element
            // is not declared, and the list goes on with the next item.
            Script_Unget(cursor, t);
            SkipInitializerItem(ip, cursor);
        }
    }
    // The bound is reached: the rest of the list is passed over.
    if (depth == 0) DeclareInt(ip, scope, ref->baseName + ".length", i);
    SkipInitializerList(ip, cursor);
    return i;
}

void Interpreter_AssignArrayElements(Interpreter* ip, ArrayRef* ref, const ScriptValue* value) {
    if (ref->kind != AREF_OPEN) {
        Interpreter_AssignVariable(ip, ref->fullName, value);
        return;
    }
    Slice s;
    ResolveSlice(ip, ref, &s);
    if (s.total > 0) {
        int32_t c[kArrayMaxDimensions] = {};
        std::string name;
        for (;;) {
            BuildName(name, s.prefix, c, s.first, s.count);
            Interpreter_AssignVariable(ip, name, value);
            if (!Advance(c, s.sizes, s.first, s.count)) break;
        }
    }
    AssignInt(ip, s.prefix + ".length", s.raw[s.first]);
}

int32_t Interpreter_AssignArray(Interpreter* ip, ArrayRef* source, ArrayRef* target) {
    if (source->kind != AREF_OPEN || target->kind != AREF_OPEN) return 0;
    Slice src;
    Slice tgt;
    ResolveSlice(ip, source, &src);
    ResolveSlice(ip, target, &tgt);
    int32_t copied = 0;
    if (src.total > 0 && tgt.total > 0) {
        int32_t sc[kArrayMaxDimensions] = {};
        int32_t tc[kArrayMaxDimensions] = {};
        int srcOpen = src.count - src.first;
        int tgtOpen = tgt.count - tgt.first;
        bool copy = true;
        std::string sname;
        std::string tname;
        for (;;) {
            bool sourceDone = false;
            if (copy) {
                BuildName(sname, src.prefix, sc, src.first, src.count);
                const ScriptValue* e = Interpreter_LookupVariable(ip, sname);
                if (!e) break;  // a missing source element ends the copy
                BuildName(tname, tgt.prefix, tc, tgt.first, tgt.count);
                Interpreter_AssignVariable(ip, tname, e);
                ++copied;
                sourceDone = !Advance(sc, src.sizes, src.first, src.count);
            }
            if (!Advance(tc, tgt.sizes, tgt.first, tgt.count) || sourceDone) break;
            // Copy again only while the target position lies within the
            // source's rows.
            copy = true;
            for (int k = 1; k < tgtOpen && k < srcOpen; ++k) {
                if (tc[tgt.first + k] >= src.sizes[src.first + k]) {
                    copy = false;
                    break;
                }
            }
        }
    }
    if (tgt.first == 0) AssignInt(ip, tgt.prefix + ".length", tgt.raw[0]);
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
    if (s.total > 0) {
        int32_t c[kArrayMaxDimensions] = {};
        std::string name;
        for (int64_t i = 0; i < s.total; ++i) {
            if (t->argCount >= kValueStoreUsable) break;  // every further push would be dropped
            BuildName(name, s.prefix, c, s.first, s.count);
            const ScriptValue* e = Interpreter_LookupVariable(ip, name);
            Interpreter_PushArgument(ip, e ? Value_Copy(e) : NewInt(0), t);
            Advance(c, s.sizes, s.first, s.count);
        }
    }
    return s.first;
}

namespace {

// Declares one element of a parameter array from a queued value. False stops
// the binding (a kind the parameter's type does not take).
bool BindElement(Interpreter* ip, int scope, const std::string& name, int tag, const ScriptValue* x) {
    char* text = nullptr;
    int32_t len = 0;
    if (Type_IsInteger(tag)) {
        text = Value_IntegerText(Value_ToBigIntegerOfType(ip, tag, x), ip->radix, &len);
    } else if (Type_IsReal(tag)) {
        text = Value_RealText(Value_ToBigFloatOfType(ip, tag, x), ip->radix, &len);
    } else if (tag == VT_STRING) {
        if (!x || !(Type_IsNumeric(x->tag) || x->tag == VT_STRING)) return false;
        text = Value_ToCString(ip, x, &len);
    } else if (tag == VT_HANDLE) {
        if (!x || x->tag != VT_HANDLE) return false;
        text = Value_ToCString(ip, x, &len);
    } else {
        return false;
    }
    if (text) Interpreter_DeclareVariable(ip, scope, name, tag, text, len);
    else Interpreter_DeclareVariable(ip, scope, name, tag, tag == VT_STRING ? "" : "0", tag == VT_STRING ? 0 : -1);
    std::free(text);
    return true;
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
    std::string name;
    for (int64_t i = 0; i < total; ++i) {
        BuildName(name, param->baseName, c, 0, count);
        ScriptValue* x = Interpreter_TakeFirstArgument(ip);
        bool ok = BindElement(ip, scope, name, tag, x);
        Value_Free(x);
        if (!ok) return;
        NextElement(ip, scope, param, c, sizes, count, &name);
    }
    if (open == 0) DeclareInt(ip, scope, param->baseName + ".length", param->indices[0]);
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
        // stack still takes are looked up (the others would be dropped).
        int64_t room = kValueStoreUsable - ip->returnCount;
        int64_t from = s.total > room ? s.total - room : 0;
        std::vector<ScriptValue*> values;
        values.reserve(size_t(s.total - from));
        int32_t c[kArrayMaxDimensions] = {};
        std::string name;
        for (int64_t i = 0; i < s.total; ++i) {
            if (i >= from) {
                BuildName(name, s.prefix, c, s.first, s.count);
                const ScriptValue* e = Interpreter_LookupVariable(ip, name);
                values.push_back(e ? Value_Copy(e) : NewInt(0));
            }
            Advance(c, s.sizes, s.first, s.count);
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
        int32_t c[kArrayMaxDimensions] = {};
        std::string name;
        for (int64_t i = 0; i < total; ++i) {
            if (c[tgt.first] >= tgt.sizes[tgt.first]) break;
            ScriptValue* v = Interpreter_PopReturnValue(ip);
            bool inside = true;
            for (int d = tgt.first; d < tgt.count; ++d) {
                if (c[d] >= tgt.sizes[d]) {
                    inside = false;
                    break;
                }
            }
            if (inside) {
                BuildName(name, tgt.prefix, c, tgt.first, tgt.count);
                Interpreter_AssignVariable(ip, name, v);
            }
            Value_Free(v);
            Advance(c, popped, tgt.first, tgt.count);
        }
    }
    if (tgt.first < tgt.count) AssignInt(ip, tgt.prefix + ".length", tgt.raw[tgt.first]);
    return target->dimensionCount;
}

int32_t Interpreter_LoadMatrix(Interpreter* ip, ArrayRef* ref, BigFloat* cells, int32_t maxCells) {
    Slice s;
    ResolveSlice(ip, ref, &s);
    if (s.total <= 0) return 0;
    int32_t c[kArrayMaxDimensions] = {};
    std::string name;
    int32_t written = 0;
    for (int64_t i = 0; i < s.total && written < maxCells; ++i) {
        BuildName(name, s.prefix, c, s.first, s.count);
        cells[written++] = Value_GetBigFloat(ip, Interpreter_LookupVariable(ip, name));
        Advance(c, s.sizes, s.first, s.count);
    }
    return written;
}

int32_t Interpreter_LoadIntMatrix(Interpreter* ip, ArrayRef* ref, int32_t* cells, int32_t maxCells) {
    Slice s;
    ResolveSlice(ip, ref, &s);
    if (s.total <= 0) return 0;
    int32_t c[kArrayMaxDimensions] = {};
    std::string name;
    int32_t written = 0;
    for (int64_t i = 0; i < s.total && written < maxCells; ++i) {
        BuildName(name, s.prefix, c, s.first, s.count);
        cells[written++] = Value_ToInt32(Interpreter_LookupVariable(ip, name));
        Advance(c, s.sizes, s.first, s.count);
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

int32_t Interpreter_StoreIntMatrix(Interpreter* ip, const int32_t* cells, int32_t n, const int32_t* sizes) {
    if (n < 0 || n > kArrayMaxDimensions) return 0;
    for (int64_t i = CellCount(n, sizes); i-- > 0;) Interpreter_PushReturnValue(ip, NewInt(cells[i]));
    for (int32_t d = n; d-- > 0;) Interpreter_PushReturnValue(ip, NewInt(sizes[d]));
    return n;
}
