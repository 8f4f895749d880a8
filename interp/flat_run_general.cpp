// The executor's slower paths: operators and stores on values, the general
// statements' hand-overs, materialised calls and builtin calls.

#include "interp/flat_runner.h"

namespace funcplan {

namespace {

// Register x's small number and its tag: its own, or that of the record of
// an integer type it refers to where that holds one (a function's local of
// several types holds its record, Func::kindSlots; an outcome the run made
// holds none, Runner::Outcome).
bool SmallOf(int32_t x, const int64_t* R, const uint8_t* T, int64_t* k, uint8_t* tag) {
    if (!(T[x] & kNotSmall)) {
        *k = R[x];
        *tag = T[x];
        return true;
    }
    if (T[x] != VT_VALUE_REF) return false;
    // (Only a number held in place: a record's number, small or not, goes
    // the general way, which a long big integer takes anyway.)
    const ScriptValue* v = Runner::SlotValue(R[x]);
    if (!v || !Type_IsInteger(v->tag) || v->status != 0 || v->numberInRecord || Value_GeneralPathOnly()) return false;
    *k = v->small;
    *tag = v->tag;
    return true;
}

}  // namespace

__attribute__((noinline)) bool Runner::FlatFraction(const FlatInsn& i, int64_t* R, uint8_t* T, int64_t* D) {
    uint8_t tag = T[i.a];
    int64_t k = R[i.a];
    if ((tag == VT_VALUE || tag == VT_VALUE_REF) && i.sub == C_INDEX) {
        // A value as an index: the number the index reads from it.
        const ScriptValue* v = SlotValue(k);
        if (!v) return false;
        R[i.c] = Value_ToInt32(v);
        T[i.c] = VT_INT;
        return R[i.c] >= 0;
    }
    if (tag != VT_QUOTIENT) {
        switch (i.sub) {
            case C_FRACTION_NEG:
                if (k == 0 || !(Type_IsInteger(tag) || tag == VT_BIGFLOAT) || !Value_SmallStoreOutOfLine(tag, -k, &k))
                    return false;
                break;
            case C_FRACTION_NOT:
                if (!Value_SmallStoreOutOfLine(tag, k == 0, &k)) return false;
                break;
            default: break;
        }
        R[i.c] = k;
        T[i.c] = tag;
        return true;
    }
    int64_t d = D[i.a];
    switch (i.sub) {
        case C_FRACTION_NEG:
            R[i.c] = -k;
            T[i.c] = VT_QUOTIENT;
            D[i.c] = d;
            return true;
        case C_FRACTION_NOT:
            R[i.c] = 0;
            T[i.c] = VT_BIGFLOAT;
            return true;
        case C_TRUTH32:
        case C_TRUTH:
            R[i.c] = Value_QuotientTruth(k, d, i.sub == C_TRUTH32);
            T[i.c] = VT_BIGINT;
            return true;
        case C_INDEX:
            R[i.c] = k / d;
            T[i.c] = VT_BIGFLOAT;
            return k / d <= INT32_MAX;
        default: return false;
    }
}

__attribute__((noinline)) bool Runner::StringArgument(int64_t r, CallArgument* given) {
    const ScriptValue* v = r ? SlotValue(r) : nullptr;
    if (!v || v->tag != VT_STRING) return false;
    new (given) CallArgument{};
    given->borrowed = true;
    given->value = const_cast<ScriptValue*>(v);
    return true;
}

__attribute__((noinline)) bool Runner::GlobalLoad(const FlatInsn& i, int64_t* R, uint8_t* T) const {
    // As a small number read from its canonical record.
    const ScriptValue* r = loopRecords[i.a];
    if (!Value_ReadSmallCanonical(r, &R[i.c])) return false;
    T[i.c] = r->tag;
    return true;
}

__attribute__((noinline, cold)) bool Runner::GlobalText(const FlatInsn& i, int64_t* R, uint8_t* T) {
    const ScriptValue* r = loopRecords[i.a];
    if (r->tag != VT_STRING) return false;
    ScriptValue* v = Value_Copy(r);
    held.push_back(v);
    R[i.c] = int64_t(reinterpret_cast<intptr_t>(v));
    T[i.c] = VT_VALUE;
    return true;
}

__attribute__((noinline)) bool Runner::GlobalStore(const FlatInsn& i, const int64_t* R, const uint8_t* T) const {
    if (!Type_IsNumeric(T[i.b])) return false;
    Value_SetSmall(loopRecords[i.a], R[i.b]);
    return true;
}

__attribute__((noinline)) void Runner::GlobalsOut(const int64_t* R, const uint8_t* T) const {
    for (uint32_t m = *loopGlobals; m; m &= m - 1) {
        int32_t x = __builtin_ctz(m);
        if (u->vars[size_t(x)].kind == V_NUMBER && !(T[x] & kNotSmall)) Value_SetSmall(loopRecords[x], R[x]);
    }
}

__attribute__((noinline)) bool Runner::GlobalsIn(int64_t* R, uint8_t* T) const {
    bool kept = true;
    for (uint32_t m = *loopGlobals; m; m &= m - 1) {
        int32_t x = __builtin_ctz(m);
        const LoopVar& v = u->vars[size_t(x)];
        ScriptValue* r = loopRecords[x];
        if (v.kind == V_STRING || v.kind == V_TEXT) {
            // (A string's record is its register's, or its length is.)
            if (r->tag != VT_STRING) kept = false;
            else if (v.kind == V_STRING) R[x] = Value_TextLength(r);
            continue;
        }
        if (r->tag == v.tag && Value_ReadSmallCanonical(r, &R[x])) {
            T[x] = v.tag;
            continue;
        }
        // (Nothing writes the record back from the register now.)
        R[x] = int64_t(reinterpret_cast<intptr_t>(r));
        T[x] = VT_VALUE_REF;
        if (!v.held || r->tag != v.tag) kept = false;
    }
    return kept;
}

__attribute__((noinline)) bool Runner::ZeroOutcome(const FlatInsn& i, int64_t* R, uint8_t* T) {
    uint8_t lt = T[i.a], rt = T[i.b];
    if (i.rule != TAG_BIGFLOAT || !Type_IsNumeric(lt) || !Type_IsNumeric(rt)) return false;
    int64_t a = R[i.a], b = R[i.b];
    bool zero = i.sub == SOP_MUL ? (a == 0 || b == 0) && (i.anyZero || (a >= 0 && b >= 0))
                                 : a == 0 && (i.anyZero ? b != 0 : b > 0);
    if (!zero) return false;
    R[i.c] = 0;
    T[i.c] = VT_BIGFLOAT;
    return true;
}

__attribute__((noinline)) bool Runner::BinGeneral(const FlatInsn& i, int64_t* R, uint8_t* T) {
    if (T[i.a] == VT_QUOTIENT || T[i.b] == VT_QUOTIENT || i.sub == SOP_NONE || i.sub > SOP_SHIFT_LEFT) return false;
    if (ZeroProduct(i, R, T)) return true;
    if (uint8_t(i.sub - SOP_ADD) <= uint8_t(SOP_DIV - SOP_ADD) && NumberRegister(i.a, R, T) &&
        NumberRegister(i.b, R, T)) {
        // (An operand that is an integer's record holding a small number:
        // the operator's small case, as on a register's.)
        int64_t l, r, out;
        uint8_t lt, rt;
        if (SmallOf(i.a, R, T, &l, &lt) && SmallOf(i.b, R, T, &r, &rt)) {
            const uint8_t tag = Small_ResultTag(i.rule, lt, rt);
            if (Value_SmallBinary(SmallOp(i.sub), lt, l, rt, r, tag, &out)) {
                R[i.c] = out;
                T[i.c] = tag;
                return true;
            }
        }
        return BinArith(i, R, T);
    }
    bool ownL, ownR;
    ScriptValue* l = Operand(i.a, R, T, &ownL);
    ScriptValue* r = Operand(i.b, R, T, &ownR);
    // (The evaluator's "+" and "-" of a string give a string.)
    uint8_t tag = i.rule == TAG_LARGER && (l->tag == VT_STRING || r->tag == VT_STRING)
                      ? uint8_t(VT_STRING)
                      : Small_ResultTag(i.rule, l->tag, r->tag);
    ScriptValue* res = Value_New(tag);
    kBinaryOps[i.sub](ip, l, r, res);
    if (ownL) Value_Free(l);
    if (ownR) Value_Free(r);
    return Outcome(i, R, T, res);
}

__attribute__((noinline)) bool Runner::BinArith(const FlatInsn& i, int64_t* R, uint8_t* T) {
    const bool ls = !(T[i.a] & kNotSmall), rs = !(T[i.b] & kNotSmall);
    const uint8_t lt = ls ? T[i.a] : SlotValue(R[i.a])->tag, rt = rs ? T[i.b] : SlotValue(R[i.b])->tag;
    bool ownL = false, ownR = false;
    ScriptValue* l = ls ? nullptr : Operand(i.a, R, T, &ownL);
    ScriptValue* r = rs ? nullptr : i.b == i.a ? l : Operand(i.b, R, T, &ownR);
    const uint8_t tag = Small_ResultTag(i.rule, lt, rt);
    // An operand the run made, of the outcome's tag and holding no text or
    // handle, takes the outcome (the operators read their operands whole
    // before they write it), as a new value would: status 0.
    ScriptValue* res;
    if (ownL && l->tag == tag && !l->text && !l->handle) {
        res = l;
        ownL = false;
        res->status = 0;
    } else if (ownR && r->tag == tag && !r->text && !r->handle) {
        res = r;
        ownR = false;
        res->status = 0;
    } else {
        res = Value_New(tag);
    }
    Value_ArithmeticOf(ip, SmallOp(i.sub), lt, ls ? SmallRecord(i.a, R[i.a]) : NumberOf(l), rt,
                       rs ? SmallRecord(i.b, R[i.b]) : NumberOf(r), res, false);
    if (ownL) Value_Free(l);
    if (ownR) Value_Free(r);
    return Outcome(i, R, T, res);
}

__attribute__((noinline)) bool Runner::PassGeneral(const FlatInsn& i, int64_t* R, uint8_t* T) {
    if (T[i.a] == VT_QUOTIENT || T[i.b] == VT_QUOTIENT || i.sub == SOP_NONE || i.sub > SOP_SHIFT_LEFT) return false;
    if (T[i.a] == VT_VALUE || T[i.b] == VT_VALUE) return BinGeneral(i, R, T);
    if (ZeroProduct(i, R, T)) return true;
    if (uint8_t(i.sub - SOP_ADD) <= uint8_t(SOP_DIV - SOP_ADD)) {
        int done = PassArith(i, R, T);
        if (done >= 0) return done != 0;
    }
    return PassBin(i, R, T);
}

__attribute__((noinline, cold)) bool Runner::CompoundGeneral(uint8_t op, uint8_t tag, int64_t x, uint8_t rt, int64_t r,
                                                             int64_t* next) const {
    if (op == SOP_NONE || op > SOP_SHIFT_LEFT || !Type_IsNumeric(tag) || !Type_IsNumeric(rt)) return false;
    ScriptValue* l = Value_New(tag);
    ScriptValue* v = Value_New(rt);
    ScriptValue* res = Value_New(tag);
    Value_SetSmall(l, x);
    Value_SetSmall(v, r);
    kBinaryOps[op](ip, l, v, res);
    int64_t k;
    bool done = Value_ReadSmallCanonical(res, &k);
    if (done) *next = k;
    Value_Free(l);
    Value_Free(v);
    Value_Free(res);
    return done;
}

__attribute__((noinline, cold)) ScriptValue* Runner::OwnLent(int32_t x, int64_t* R) {
    R[x] = int64_t(reinterpret_cast<intptr_t>(Value_Copy(SlotValue(R[x]))));
    frame->lent &= ~(1u << x);
    return SlotValue(R[x]);
}

__attribute__((noinline)) bool Runner::BoundElement(const FlatInsn& i, int64_t* R, uint8_t* T) const {
    const PassedArray* a = arrays[i.b];
    int64_t off = 0;
    for (int32_t g = 0; g < i.d; ++g) {
        int32_t r = i.d == 1 ? i.a : u->flatArgs[size_t(i.a + g)];
        if ((T[r] & kNotSmall) || R[r] < 0 || R[r] >= a->sizes[g]) return false;
        off = off * a->sizes[g] + R[r];
    }
    if (i.d < a->dims) {
        if (a->total <= 0) return false;
        R[i.c] = a->sizes[i.d];
        T[i.c] = VT_INT;
        return true;
    }
    if (off >= a->count) return false;
    const ArrayCell& c = a->cells[off];
    int64_t k = 0;
    if (c.tag && !(Type_IsInteger(c.tag) && ArrayCell_SmallInteger(c, &k))) return false;
    if (!Value_NarrowSmallInt64(i.sub, k, &R[i.c])) return false;
    T[i.c] = i.sub;
    return true;
}

__attribute__((noinline)) bool Runner::ParamLength(const FlatInsn& i, int64_t* R, uint8_t* T) const {
    const PassedArray* a = arrays[i.b];
    if (a->sizes[0] <= 0) return false;
    R[i.c] = a->sizes[0];
    T[i.c] = VT_INT;
    return true;
}

__attribute__((noinline, cold)) void Runner::Measure(const FlatInsn& i, int64_t* R, uint8_t* T) {
    // (A string a run measures is mostly one made since its NUL bytes
    // were last known: scanned at once.)
    R[i.c] = Value_TextLengthScanned(SlotValue(R[i.a]));
    T[i.c] = VT_INT;
}

__attribute__((noinline, cold)) bool Runner::NotOfRecord(const FlatInsn& i, int64_t* R, uint8_t* T) const {
    const ScriptValue* v = SlotValue(R[i.a]);
    if (!v || !Type_IsNumeric(v->tag)) return false;
    ScriptValue* c = Value_Copy(v);
    if (!c) return false;
    Value_LogicalNot(ip, c);
    int64_t k;
    const bool small = Value_ReadSmallCanonical(c, &k);
    if (small) {
        R[i.c] = k;
        T[i.c] = c->tag;
    }
    Value_Free(c);
    return small;
}

__attribute__((noinline, cold)) bool Runner::SetString(const FlatInsn& i, int64_t* R, const uint8_t* T) {
    // (A global string variable: its record, as a loop's string variable's.)
    if (i.sub == 1) return i.op == F_SAPPEND ? AppendString(i, R, T, loopRecords[i.a]) : LoopSetString(i, R, T);
    if (i.op == F_SAPPEND) {
        // (A parameter that reads its argument in place appends to a copy
        // of its own; "s += s" reads that copy.)
        if (__builtin_expect(LentSlot(i.a), 0) && SlotValue(R[i.a])->tag == VT_STRING) OwnLent(i.a, R);
        return AppendString(i, R, T);
    }
    ScriptValue* v = i.b >= 0 && T[i.b] == VT_VALUE_REF ? TakeCallValue(SlotValue(R[i.b])) : nullptr;
    if (!v) v = i.b >= 0 ? OwnString(i.b, R, T) : Value_NewEmptyString();
    if (!v && i.b >= 0 && !(T[i.b] & kNotSmall)) v = NumberText(i.b, R, T);
    if (!v && i.b >= 0 && (T[i.b] == VT_VALUE || T[i.b] == VT_VALUE_REF)) {
        // (A real or big integer value, or a handle assigned: its text, as
        // the declaration or the assignment converts it; a declaration
        // takes no handle.)
        bool owned;
        ScriptValue* x = Operand(i.b, R, T, &owned);
        if (x && (Type_IsNumeric(x->tag) || (i.op == F_SSET && x->tag == VT_HANDLE))) {
            v = Value_New(VT_STRING);
            Value_AssignConverted(ip, v, x);
        }
        if (owned) Value_Free(x);
    }
    if (!v) return false;
    FreeSlot(i.a, R);
    R[i.a] = int64_t(reinterpret_cast<intptr_t>(v));
    if (i.op == F_SDECL) frame->Declare(i.a);
    return true;
}

__attribute__((noinline)) bool Runner::SetValueSlot(const FlatInsn& i, int64_t* R, const uint8_t* T,
                                                  ScriptValue* var) {
    if (i.b >= 0 && T[i.b] == VT_QUOTIENT) return false;
    if (i.op == F_VDECL) {
        bool owned = false;
        ScriptValue* x = i.b >= 0 ? Operand(i.b, R, T, &owned) : nullptr;
        if (i.b >= 0 && !x) return false;
        ScriptValue* v = Statement_DeclaredValue(ip, i.d ? i.d : frame->fn->slotTags[i.a], x);
        if (owned) Value_Free(x);
        if (!v) return false;
        FreeSlot(i.a, R);
        R[i.a] = int64_t(reinterpret_cast<intptr_t>(v));
        frame->Declare(i.a);
        return true;
    }
    if (!var) var = SlotValue(R[i.a]);
    if (!var) return false;
    if (i.b < 0) {
        // (A step, as the statements step the variable in place.)
        if (i.d > 0) Value_Increment(ip, var);
        else Value_Decrement(ip, var);
        return true;
    }
    if (i.sub != SOP_NONE) {
        // (An integer's record holding a small number and a small operand:
        // the small case, the variable's tag kept, as F_SETOP takes it.)
        int64_t x, r, next;
        uint8_t rt;
        if (Type_IsInteger(var->tag) && var->status == 0 && i.sub <= SOP_SHIFT_LEFT &&
            Value_ReadSmallCanonical(var, &x) && SmallOf(i.b, R, T, &r, &rt) &&
            Value_SmallBinary(SmallOp(i.sub), var->tag, x, rt, r, var->tag, &next)) {
            Value_SetSmall(var, next);
            return true;
        }
        ScriptValue* result = CompoundValue(i.sub, var, i.b, R, T, var->tag);
        if (!result) return false;
        Value_AssignConverted(ip, var, result);
        Value_Free(result);
        return true;
    }
    bool owned;
    ScriptValue* x = Operand(i.b, R, T, &owned);
    if (!x) return false;
    if (x != var) Value_AssignConverted(ip, var, x);
    if (owned) Value_Free(x);
    return true;
}

__attribute__((noinline, cold)) bool Runner::AssignedInteger(uint8_t tag, int32_t x, const int64_t* R,
                                                             const uint8_t* T, int64_t* k) {
    bool owned;
    ScriptValue* v = Operand(x, R, T, &owned);
    if (!v) return false;
    ScriptValue* target = Value_New(tag);
    Value_AssignConverted(ip, target, v);
    if (owned) Value_Free(v);
    const bool small = Value_ReadSmallCanonical(target, k);
    Value_Free(target);
    return small;
}

__attribute__((noinline)) bool Runner::DeclaredInteger(uint8_t tag, int32_t x, const int64_t* R, const uint8_t* T,
                                                     int64_t* k) {
    bool owned;
    ScriptValue* v = Operand(x, R, T, &owned);
    if (!v) return false;
    ScriptValue* declared = Statement_DeclaredValue(ip, tag, v);
    if (owned) Value_Free(v);
    const bool small = declared && Value_ReadSmallCanonical(declared, k);
    Value_Free(declared);
    return small;
}

__attribute__((noinline, cold)) bool Runner::ElementText(ArrayCell* c, int64_t* R, uint8_t* T, int32_t x,
                                                         bool numbers) {
    if (!c || !(c->tag == VT_STRING || (numbers && Type_IsNumeric(c->tag)))) return false;
    R[x] = int64_t(reinterpret_cast<intptr_t>(ArrayCell_Box(*c)));
    T[x] = VT_VALUE_REF;
    return true;
}

__attribute__((noinline, cold)) bool Runner::StoreElement(ArrayCell& c, int32_t x, const int64_t* R,
                                                          const uint8_t* T) {
    if (T[x] == VT_QUOTIENT) return false;
    bool owned;
    ScriptValue* v = Operand(x, R, T, &owned);
    // (A cell given its own record, "w[k] = w[k]", holds it already.)
    if (owned || c.form != CELL_BOXED || ArrayCell_Box(c) != v) ArrayCell_Assign(ip, c, v);
    if (owned) Value_Free(v);
    return true;
}

__attribute__((noinline, cold)) bool Runner::CompoundElement(ArrayCell& c, uint8_t op, int32_t x, const int64_t* R,
                                                             const uint8_t* T) {
    if (op == SOP_NONE || op > SOP_SHIFT_LEFT || T[x] == VT_QUOTIENT || !c.tag) return false;
    ScriptValue* current = ArrayCell_Value(c);
    if (!current) return false;
    ScriptValue* result = CompoundValue(op, current, x, R, T, c.tag);
    if (result) ArrayCell_Assign(ip, c, result);
    Value_Free(result);
    Value_Free(current);
    return result != nullptr;
}

__attribute__((noinline, cold)) ScriptValue* Runner::CompoundValue(uint8_t op, const ScriptValue* current, int32_t x,
                                                                   const int64_t* R, const uint8_t* T, uint8_t tag) {
    bool owned;
    ScriptValue* right = Operand(x, R, T, &owned);
    if (!right) return nullptr;
    ScriptValue* result = Value_New(tag);
    kBinaryOps[op](ip, current, right, result);
    if (owned) Value_Free(right);
    return result;
}

__attribute__((noinline)) void Runner::CopyRegister(const FlatInsn& i, int64_t* R, uint8_t* T, int64_t* D) {
    if (T[i.a] == VT_VALUE_REF) {
        ScriptValue* v = Value_Copy(SlotValue(R[i.a]));
        held.push_back(v);
        R[i.c] = int64_t(reinterpret_cast<intptr_t>(v));
        T[i.c] = VT_VALUE;
        return;
    }
    R[i.c] = R[i.a];
    T[i.c] = T[i.a];
    D[i.c] = D[i.a];
}

namespace {

// An ordered compound assignment's outcome (F_OSET with an operator): the
// variable read after the value as the text reads it (a global by its name
// where a call left the run's records behind), the operator computed into a
// record of the variable's type as the text's compound assignment computes
// it, and that outcome put in register b for the store, a small number
// where it is one.
void OrderedOutcome(Runner& run, const FlatInsn& i, int64_t* R, uint8_t* T) {
    const LoopVar& v = run.u->vars[size_t(i.a)];
    ScriptValue* current = nullptr;
    bool ownCurrent = false;
    if (run.lost && v.byName) {
        current = Interpreter_LookupVariable(run.ip, v.name);
    } else if (T[i.a] & kNotSmall) {
        current = Runner::SlotValue(R[i.a]);
    } else {
        current = Value_New(T[i.a]);
        Value_SetSmall(current, R[i.a]);
        ownCurrent = true;
    }
    bool ownRight = false;
    ScriptValue* right = run.Operand(i.b, R, T, &ownRight);
    ScriptValue* result = Value_New(v.tag);
    if (current && right) Runner::kBinaryOps[i.sub](run.ip, current, right, result);
    if (ownCurrent) Value_Free(current);
    if (ownRight) Value_Free(right);
    if (Value_ReadSmallCanonical(result, &R[i.b])) {
        T[i.b] = result->tag;
        Value_Free(result);
        return;
    }
    run.held.push_back(result);
    R[i.b] = int64_t(reinterpret_cast<intptr_t>(result));
    T[i.b] = VT_VALUE;
}

}  // namespace

__attribute__((noinline)) bool Runner::OrderedSet(const FlatInsn& i, int64_t* R, uint8_t* T, const int64_t* D) {
    const LoopVar& v = u->vars[size_t(i.a)];
    if (i.sub != SOP_NONE) OrderedOutcome(*this, i, R, T);
    uint8_t t = T[i.b];
    if (t != VT_QUOTIENT && (lost || ((t & kNotSmall) && !v.held))) {
        // (An ordered assignment's value stored as the assignment stores
        // it, into the variable the text finds now when the run's records
        // may be behind; the pass then goes on after it by the statements.)
        ScriptValue* var = lost ? Interpreter_LookupVariable(ip, v.name) : loopRecords[i.a];
        lost = false;
        bool own = false;
        ScriptValue* x = t & kNotSmall ? (t == VT_VALUE ? Operand(i.b, R, T, &own) : SlotValue(R[i.b])) : nullptr;
        if (!x) {
            x = Value_New(t);
            Value_SetSmall(x, R[i.b]);
            own = true;
        }
        if (!var || x == var) {
        } else if ((Type_IsReal(x->tag) && Type_IsReal(var->tag)) ||
                   (Type_IsInteger(x->tag) && Type_IsInteger(var->tag))) {
            Value_CopyNumber(var, x);
        } else {
            Value_AssignConverted(ip, var, x);
        }
        if (own) Value_Free(x);
        // (The register refers to the record: nothing writes it back.)
        R[i.a] = int64_t(reinterpret_cast<intptr_t>(loopRecords[i.a]));
        T[i.a] = VT_VALUE_REF;
        return false;
    }
    return SetNumber(i, R, T, D);
}

__attribute__((noinline)) bool Runner::SetNumber(const FlatInsn& i, int64_t* R, uint8_t* T, const int64_t* D) {
    const LoopVar& v = u->vars[size_t(i.a)];
    uint8_t t = T[i.b];
    if (!(t & kNotSmall)) {
        R[i.a] = R[i.b];
        T[i.a] = v.tag;
        return true;
    }
    if (t == VT_QUOTIENT) {
        int64_t k;
        if (!Type_IsInteger(v.tag) || !Value_QuotientAssigned(R[i.b], D[i.b], &k)) return false;
        R[i.a] = k;
        T[i.a] = v.tag;
        return true;
    }
    if (t != VT_VALUE && t != VT_VALUE_REF) return false;
    const ScriptValue* x = SlotValue(R[i.b]);
    if (!x || !Type_IsNumeric(x->tag)) return false;
    ScriptValue* var = loopRecords[i.a];
    ScriptValue* target = v.held ? var : Value_New(v.tag);
    // (A number of the variable's class is its record copied, as the
    // assignment converts it.)
    if (x == target) {
    } else if ((Type_IsReal(x->tag) && Type_IsReal(target->tag)) ||
               (Type_IsInteger(x->tag) && Type_IsInteger(target->tag))) {
        Value_CopyNumber(target, x);
    } else {
        Value_AssignConverted(ip, target, x);
    }
    if (t == VT_VALUE) Value_Free(Operand(i.b, R, T, nullptr));
    int64_t k;
    if (Value_ReadSmallCanonical(target, &k)) {
        R[i.a] = k;
        T[i.a] = v.tag;
    } else if (v.held) {
        R[i.a] = int64_t(reinterpret_cast<intptr_t>(var));
        T[i.a] = VT_VALUE_REF;
    } else {
        Value_Free(target);
        return false;
    }
    if (target != var) Value_Free(target);
    return true;
}

// A held variable's register after its record changed: the small number it
// now holds in its tag, or the record itself.
static void HoldRegister(int32_t a, ScriptValue* var, uint8_t tag, int64_t* R, uint8_t* T) {
    int64_t k;
    if (Value_ReadSmallCanonical(var, &k)) {
        R[a] = k;
        T[a] = tag;
    } else {
        R[a] = int64_t(reinterpret_cast<intptr_t>(var));
        T[a] = VT_VALUE_REF;
    }
}

__attribute__((noinline)) bool Runner::HeldDeclare(const FlatInsn& i, int64_t* R, uint8_t* T) {
    const LoopVar& v = u->vars[size_t(i.a)];
    ScriptValue* var = loopRecords ? loopRecords[i.a] : nullptr;
    if (v.kind != V_NUMBER || !v.held || !var || var->tag != v.tag) return false;
    if (i.b >= 0 && (T[i.b] == VT_QUOTIENT || (!(T[i.b] & kNotSmall) && !Type_IsNumeric(T[i.b])))) return false;
    bool owned = false;
    ScriptValue* x = i.b >= 0 ? Operand(i.b, R, T, &owned) : nullptr;
    if (i.b >= 0 && !x) return false;
    ScriptValue* declared = Statement_DeclaredValue(ip, v.tag, x);
    if (owned) Value_Free(x);
    if (!declared) return false;
    // (The declaration makes a fresh record: the variable's takes all of
    // it, the old value going with the one freed.)
    std::swap(*var, *declared);
    Value_Free(declared);
    HoldRegister(i.a, var, v.tag, R, T);
    return true;
}

__attribute__((noinline)) bool Runner::HeldStep(const FlatInsn& i, int64_t* R, uint8_t* T, const int64_t* D) {
    const bool step = i.op == F_STEP;
    if (!(T[i.a] & kNotSmall) && (step || !(T[i.b] & kNotSmall) || T[i.b] == VT_QUOTIENT)) {
        // (Each instruction's own small case.)
        int64_t next;
        bool done;
        if (step) {
            next = R[i.a] + i.b;
            done = next > -(int64_t(1) << 62) && next < (int64_t(1) << 62);
        } else if (i.op == F_SETQ) {
            done = Value_SmallCompound(SmallOp(i.sub), T[i.a], R[i.a], T[i.b], R[i.b], D[i.b], &next) ||
                   (T[i.b] != VT_QUOTIENT && CompoundGeneral(i.sub, T[i.a], R[i.a], T[i.b], R[i.b], &next));
        } else {
            done = T[i.b] != VT_QUOTIENT &&
                   (Value_SmallBinary(SmallOp(i.sub), T[i.a], R[i.a], T[i.b], R[i.b], T[i.a], &next) ||
                    CompoundGeneral(i.sub, T[i.a], R[i.a], T[i.b], R[i.b], &next));
        }
        if (done) {
            R[i.a] = next;
            return true;
        }
    }
    if (i.a < 0 || size_t(i.a) >= u->vars.size() || !loopRecords) return false;
    const LoopVar& v = u->vars[size_t(i.a)];
    ScriptValue* var = loopRecords[i.a];
    if (v.kind != V_NUMBER || !v.held || !var || var->tag != v.tag) return false;
    if (!step && (T[i.b] == VT_QUOTIENT || i.sub == SOP_NONE || i.sub > SOP_SHIFT_LEFT)) return false;
    if (T[i.a] != VT_VALUE_REF) {
        if (T[i.a] & kNotSmall) return false;
        Value_SetSmall(var, R[i.a]);
    }
    if (step) {
        if (i.b > 0) Value_Increment(ip, var);
        else Value_Decrement(ip, var);
    } else {
        ScriptValue* res = CompoundValue(i.sub, var, i.b, R, T, v.tag);
        if (!res) return false;
        Value_AssignConverted(ip, var, res);
        Value_Free(res);
    }
    HoldRegister(i.a, var, v.tag, R, T);
    return true;
}

__attribute__((noinline, cold)) bool Runner::LoopSetString(const FlatInsn& i, const int64_t* R, const uint8_t* T) {
    if (i.op == F_SAPPEND) return AppendString(i, R, T);
    uint8_t t = T[i.b];
    if (!(t & kNotSmall)) {
        // A small number: its text, as the assignment converts it.
        ScriptValue* n = NumberText(i.b, R, T);
        Value_MoveText(loopRecords[i.a], n);
        Value_Free(n);
        return true;
    }
    if (t != VT_VALUE && t != VT_VALUE_REF) return false;
    ScriptValue* v = SlotValue(R[i.b]);
    if (!v) return false;
    ScriptValue* var = loopRecords[i.a];
    if (v->tag != VT_STRING) {
        // A real or big integer value, or a handle: its text, as the
        // assignment converts it.
        if (!Type_IsNumeric(v->tag) && v->tag != VT_HANDLE) return false;
        Value_AssignConverted(ip, var, v);
        if (t == VT_VALUE) Value_Free(Operand(i.b, R, T, nullptr));
        return true;
    }
    if (t == VT_VALUE_REF) {
        // (The value a call gave, which the statement's record of its
        // calls holds until the statement ends.)
        for (int32_t k = 0; k < replay.count; ++k)
            if (replay.calls[k].value == v) {
                replay.calls[k].value = nullptr;
                Value_MoveText(var, v);
                Value_Free(v);
                return true;
            }
        Value_AssignConverted(ip, var, v);
        return true;
    }
    v = Operand(i.b, R, T, nullptr);
    Value_MoveText(var, v);
    Value_Free(v);
    return true;
}

__attribute__((noinline, cold)) void Runner::ReturnValue(const FlatInsn& i, int64_t* R, const uint8_t* T) {
    ret.tag = 0;
    DropRetValue();
    if (!(T[i.a] & kNotSmall)) {
        ret = Small{R[i.a], T[i.a], 0};
        return;
    }
    if (T[i.a] == VT_VALUE) {
        retValue = Operand(i.a, R, T, nullptr);
    } else {
        retValue = SlotValue(R[i.a]);
        // (A variable's own string goes with the call; a lent one, or a
        // literal, is copied.)
        if (i.a < frame->fn->slotCount && !LentSlot(i.a)) R[i.a] = 0;
        else retValue = Value_Copy(retValue);
    }
    if (retValue) ret.tag = VT_VALUE;
}

__attribute__((noinline, cold)) void Runner::ReleaseHeld() {
    for (ScriptValue* v : held) Value_Free(v);
    held.clear();
}

__attribute__((noinline)) bool Runner::RealArgument(uint8_t tag, uint8_t t, int64_t k, int64_t d, int64_t* out) {
    if (t == VT_QUOTIENT && !Value_QuotientAssigned(k, d, &k)) return false;
    if (t != VT_QUOTIENT && !Type_IsNumeric(t)) return false;
    return Value_NarrowSmallInt64(tag, k, out) && *out == k;
}

__attribute__((always_inline)) inline int Runner::LentBuiltin(const FlatInsn& i, const Node& n, const UnitBuiltin& b,
                                                             const int64_t* R, const uint8_t* T, Small* out) {
    constexpr size_t kLentArgs = 8;
    const size_t count = b.kinds.size();
    if (count > kLentArgs || b.lazyFrom >= 0 || replay.count >= BuiltinReplay::kCalls) return -1;
    const int32_t* regs = u->flatArgs.data() + i.b;
    const uint8_t* kinds = b.kinds.data();
    // (The values written into the call's kept record where it is free: a
    // call of the same place made while its handler runs has its own.)
    BuiltinLentFrame* frame = b.lentFrame.get();
    if (!frame && !b.lentRefused) {
        b.lentFrame.reset(Builtin_LentFrameMake(b.row, int32_t(count)));
        frame = b.lentFrame.get();
        b.lentRefused = !frame;
    }
    if (frame && frame->busy) frame = nullptr;
    ScriptValue* own[kLentArgs];
    ScriptValue** records = frame ? frame->values : own;
    uint32_t taken = 0;
    for (size_t k = 0; k < count; ++k) {
        // (A number in its record kept from the last call, set only when
        // it changed; a value's own record; a string variable's or a
        // literal's.)
        if (kinds[k] == A_VALUE) {
            const int32_t r = regs[k];
            const uint8_t t = T[r];
            ScriptValue* v = b.scratch[k];
            if (t == VT_VALUE_REF || t == VT_VALUE) {
                records[k] = SlotValue(R[r]);
                if (t == VT_VALUE) taken |= uint32_t(1) << k;
            } else if (v && v->tag == t) {
                if (b.numbers[k] != R[r]) {
                    Value_SetSmall(v, R[r]);
                    b.numbers[k] = R[r];
                }
                records[k] = v;
            } else {
                records[k] = Scratch(b, int32_t(k), Small{R[r], t, 0});
            }
        } else if (kinds[k] == A_STRING) {
            records[k] = loopRecords[b.refs[k]];
        } else if (kinds[k] == A_LITERAL) {
            records[k] = u->literals[size_t(b.refs[k])].get();
        } else {
            return -1;
        }
    }
    const int32_t height = ip->returnCount;
    ScriptValue* v = nullptr;
    BuiltinSmallResult small;
    if (!(frame ? Builtin_LentFrameCall(ip, frame, &small, &v)
                : Builtin_CallLent(ip, b.row, records, int32_t(count), &small, &v)))
        return -1;
    const bool inSlot = v == Builtin_SmallResultMark();
    Interpreter_DropReturnValues(ip, height);
    if (replay.count > 0) DropListCalls(b);
    const int32_t at = replay.count++;
    if (inSlot) {
        v = nullptr;
        replaySmall |= uint8_t(1u << at);
        replayNumbers[at] = Small{small.k, small.tag, 0};
    }
    replay.calls[at] = BuiltinReplay::Call{b.open, b.listEnd, v, b.outer};
    if (__builtin_expect(Stopping(), 0)) return 0;
    if (__builtin_expect(Program_Changes() != seenChanges, 0) && !HoldsAfterCall()) return 0;
    if (!CallValue(n, v, inSlot, small, out, i.value)) return 0;
    if (taken) FreeTaken(regs, taken, R, T);
    return 1;
}

__attribute__((noinline)) bool Runner::ComputedFrame(const UnitBuiltin& b, ScriptValue* const* records,
                                                    ScriptValue* const* outputs, const BuiltinComputedList& list,
                                                    BuiltinSmallResult* small, ScriptValue** v) {
    BuiltinLentFrame* frame = b.lentFrame.get();
    if (!frame) {
        if (b.lentRefused) return false;
        b.lentFrame.reset(Builtin_ComputedFrameMake(b.row, list));
        frame = b.lentFrame.get();
        b.lentRefused = !frame;
        if (!frame) return false;
    }
    return Builtin_ComputedFrameCall(ip, frame, records, outputs, small, v);
}

// The run's kept values (small: its small records) made, or made again
// for register x of a function of more than kFlatRegs. (The small records
// before are kept while an instruction that read one of them may still
// refer to it.)
void Runner::GrowRecords(int32_t x, bool small) {
    const int32_t n = x < kFlatRegs ? kFlatRegs : kFuncRegs;
    if (small) {
        smallRecordsBefore = std::move(smallRecords);
        smallRecords.reset(new BigFloat[size_t(n)]());
        smallRecordCount = n;
        return;
    }
    std::unique_ptr<ScriptValue*[]> grown(new ScriptValue*[2 * size_t(n)]());
    std::copy(kept.get(), kept.get() + keptCount, grown.get());
    kept = std::move(grown);
    keptCount = 2 * n;
}

__attribute__((noinline)) bool Runner::FlatBuiltin(const FlatInsn& i, int64_t* R, uint8_t* T, int64_t* D,
                                                  Small* out) {
    const Node& n = u->nodes[size_t(i.a)];
    const UnitBuiltin& b = u->calls[size_t(n.a)];
    if (b.valuesOnly) {
        const int lent = LentBuiltin(i, n, b, R, T, out);
        if (lent >= 0) return lent != 0;
    }
    return GivenBuiltin(i, n, b, R, T, D, out);
}

__attribute__((noinline)) bool Runner::GivenBuiltin(const FlatInsn& i, const Node& n, const UnitBuiltin& b, int64_t* R,
                                                   uint8_t* T, int64_t* D, Small* out) {
    const int32_t* regs = u->flatArgs.data() + i.b;
    ScriptValue* records[kBuiltinArgs];
    uint32_t taken = 0;
    if (__builtin_expect(b.slotOutputs, 0)) {
        // (The slots it names as outputs given their records first: a 'w'
        // value is one of them. No tail is computed lazily beside them.)
        if (!SlotsOut(b, R)) return false;
        ArgumentRecords(b, regs, R, T, records, &taken);
        // (A real or handle slot that is both: its own record the value.)
        for (size_t k = 0; k < b.kinds.size(); ++k)
            if (b.kinds[k] == A_SLOT_BOTH && frame->fn->ValueSlot(b.refs[k])) records[k] = SlotValue(R[b.refs[k]]);
        if (!CallGivenBuiltin<false, true>(n, b, records, R, out, i.value)) return false;
        FreeTaken(regs, taken, R, T);
        return true;
    }
    if (__builtin_expect(b.lazyFrom >= 0, 0)) {
        // (Its fixed values are literals, its tail computed as asked: no
        // register of its list holds a value to free.)
        ArgumentRecords<true>(b, regs, R, T, records, &taken);
        Lazy lazy{this, &b, R, T, D};
        return CallGivenBuiltin<true>(n, b, records, R, out, i.value, &lazy);
    }
    ArgumentRecords(b, regs, R, T, records, &taken);
    if (!CallGivenBuiltin(n, b, records, R, out, i.value)) return false;
    FreeTaken(regs, taken, R, T);
    return true;
}

__attribute__((noinline)) bool Runner::Hand(int32_t id, const int64_t* R, int* truth) {
    const FlatHand& h = u->flatHands[size_t(id)];
    if (replay.count > 0 && !KeepsCalls(h)) DropCalls();
    switch (h.kind) {
        case H_STOP: ToGeneral(R); return false;
        case H_TOP_TEST: return Tail(F_ON, false, R, truth);
        case H_TOP_STEP: return Tail(F_ON, true, R, truth);
        case H_FROM: return Tail(From(h.block, h.pos, R), true, R, truth);
        case H_AFTER: return Tail(ToGeneral(R) ? Next(h.block, h.pos, R) : F_STOP, true, R, truth);
        default:  // H_LOOP
            return Tail(Resumed(h.block, h.pos, h.phase, R), true, R, truth);
    }
}

__attribute__((noinline)) void Runner::DropCalls() {
    for (int32_t i = 0; i < replay.count; ++i)
        if (ScriptValue* v = replay.calls[i].value) Value_Free(v);
    replay.count = 0;
    replay.next = 0;
    replaySmall = 0;
}

__attribute__((noinline, cold)) void Runner::MakeReplayed() {
    for (int32_t k = 0; k < replay.count; ++k)
        if (replaySmall & (1u << k)) {
            replay.calls[k].value = Value_New(replayNumbers[k].tag);
            Value_SetSmall(replay.calls[k].value, replayNumbers[k].k);
        }
    replaySmall = 0;
}

__attribute__((noinline)) bool Runner::HoldsAfterCall() {
    const uint64_t now = Program_Changes();
    // (A loop's globals held in registers may have been declared again or
    // removed by the handler: the statements take over, as they find them.)
    if (!HoldsNow() || loopGlobals || (u->globals && rebind && !rebind(rebindContext))) return false;
    seenChanges = now;
    return true;
}

__attribute__((noinline)) void Runner::Materialise(Frame& f) {
    const Func& fn = *f.fn;
    f.savedCallDepth = ip->callDepth;
    ip->callDepth = baseCallDepth + f.depth - 1;
    Interpreter_PushScope(ip, f.Name());
    for (int32_t i = 0; i < fn.paramCount; ++i) {
        ScriptValue* v;
        if (fn.paramKinds[i] == P_BOUND) {
            // (Bound from a copy of the call's record, as the general call
            // binds the argument it queued; the arguments another call
            // has queued meanwhile set aside.)
            PassedArray* copy = PassedArray_Copy(f.arrays[i]);
            ArgumentFrame aside(ip);
            PassedArray_Queue(ip, copy);
            PassedArray_Release(copy);
            ArrayRef ref;
            ArrayRef_Whole(&ref, fn.slotNames[i], fn.paramRanks[i]);
            Interpreter_BindArrayParameter(ip, SCOPE_LOCAL, &ref, fn.paramTags[i]);
            Interpreter_ClearArguments(ip);
            continue;
        }
        if (fn.paramKinds[i] == P_ARRAY) {
            // (Bound from a copy: callers and callees on their slots read
            // the record; the call's own settled copy holds the elements
            // as they are now.)
            PassedArray* copy = PassedArray_Copy(f.arrays[i]);
            if ((fn.arraysWritten >> i) & 1) Interpreter_BindSettledArray(ip, fn.slotNames[i], 1, copy);
            else Interpreter_BindPassedArray(ip, fn.slotNames[i], 1, fn.slotTags[i], copy);
            PassedArray_Release(copy);
            continue;
        }
        if (fn.slotTags[i] == VT_STRING) {
            v = f.slots[i] ? Value_Copy(SlotValue(f.slots[i])) : Value_NewEmptyString();
        } else if (fn.ValueSlot(i)) {
            v = f.slots[i] ? Value_Copy(SlotValue(f.slots[i])) : Value_New(fn.slotTags[i]);
        } else {
            v = Value_New(fn.slotTags[i]);
            Value_SetSmall(v, f.slots[i]);
        }
        Interpreter_BindParameterSlot(ip, fn.position, fn.slotNames[i], v);
    }
    ip->returning = false;
    ++ip->callDepth;
    f.savedEvalDepth = ip->evalDepth;
    ip->evalDepth = 0;
    for (int32_t i = fn.paramCount; i < fn.slotCount; ++i) {
        if (!f.Declared(i)) continue;
        if (fn.slotRank[i]) {
            DeclareLocalArray(fn, i, f.slots);
            continue;
        }
        if (fn.slotTags[i] == VT_STRING) {
            ScriptValue* text = f.slots[i] ? Value_Copy(SlotValue(f.slots[i])) : Value_NewEmptyString();
            Interpreter_DeclareLocalString(ip, fn.slotNames[i], VT_STRING, text);
            Value_Free(text);
            continue;
        }
        if (fn.ValueSlot(i)) {
            // (A real or handle local: its record's value.)
            // (One of several types: its record's.)
            const int tag = fn.KindSlot(i) && f.slots[i] ? SlotValue(f.slots[i])->tag : fn.slotTags[i];
            ScriptValue* v = Interpreter_DeclareVariable(ip, SCOPE_LOCAL, fn.slotNames[i], tag, "0", -1);
            if (v && f.slots[i]) Value_CopyInto(v, SlotValue(f.slots[i]));
            continue;
        }
        ScriptValue* zero = Value_New(fn.slotTags[i]);
        Interpreter_DeclareSmallInteger(ip, SCOPE_LOCAL, fn.slotNames[i], fn.slotTags[i], zero);
        Value_Free(zero);
        if (ScriptValue* r = Interpreter_LookupVariable(ip, fn.slotNames[i])) Value_SetSmall(r, f.slots[i]);
    }
    ++materialised;
}

__attribute__((noinline)) bool Runner::StatementAlone(const Stmt& s, int32_t b, int32_t pos, int64_t* slots,
                                                     Flow* flow) {
    const char* c = s.at;
    if (s.kind == S_DECL) {
        ScriptToken w;
        Script_Next(ip, &c, &w);
        Interpreter_ExecDeclaration(ip, &c, Statement_TypeOfWord(w.Text()));
        if (frame) frame->Declare(s.slot);
    } else {
        Interpreter_EvalEffect(ip, &c);
    }
    EndReplay();
    if (s.kind == S_DECL && Scan(ip, c).start != s.end) {
        if (!ToGeneral(slots)) *flow = F_STOP;
        else *flow = u->flatBlocks[size_t(b)].braced ? Rest(b, c, slots) : UpAt(b, c, slots);
        return false;
    }
    // (Only an element store into an array parameter changes one: any
    // other statement leaves the call's copies what the elements hold.)
    if (ReadBack(slots, s.kind == S_ELEM_SET && s.param)) return true;
    *flow = Stopping() ? F_STOP : Next(b, pos, slots);
    return false;
}

__attribute__((noinline)) bool Runner::Alone(const Stmt& s, int32_t b, int32_t pos, int64_t* R, Flow* flow) {
    const char* c = s.at;
    const uint64_t version = frame ? Interpreter_FrameVersion(ip) : 0;
    // As the body's statement loop runs it: in a braced body, up to the
    // next statement (the text may read past its ";", and on).
    const bool braced = u->flatBlocks[size_t(b)].braced;
    bool ended = false;
    int r = Interpreter_ExecBlockFrom(ip, &c, braced, &ended, braced ? 1 : 0, braced ? s.end : nullptr);
    EndReplay();
    if (!ToGeneral(R)) *flow = F_STOP;
    else if (ip->returning) *flow = F_RETURN;
    else if (r != BLOCK_DONE) *flow = Up(b, r == BLOCK_BREAK ? F_BREAK : F_CONTINUE, R);
    else if (braced && ended) *flow = UpAt(b, c, R);
    // (The statement read on to the end of the text: the body's run ends
    // there, and a loop's body with it the loop.)
    else if (!ended && CutAtEnd(b, c)) *flow = Up(b, F_BREAK, R);
    // A word that starts no statement ("else" after the statement's text
    // was read in an unusual way) ends the body there, without its "}":
    // the statements left the cursor after the word, before the next
    // statement (a stop at the next statement leaves it there).
    else if (braced && c < s.end) *flow = Up(b, F_ON, R);
    else if (braced && Scan(ip, c).start != s.end) *flow = Rest(b, c, R);
    // (In a function, a scope whose locals changed is the statements'.)
    else if ((!frame || Interpreter_FrameVersion(ip) == version) && ReadBack(R)) return true;
    else *flow = Next(b, pos, R);
    return false;
}

__attribute__((noinline)) bool Runner::ReadWritten(const Func& fn) {
    for (int32_t x = 0; x < fn.paramCount; ++x) {
        if (!((fn.arraysWritten >> x) & 1)) continue;
        PassedArray* a = frame->arrays[x];
        const int64_t count = a->count;
        ArrayRef ref;
        ArrayRef_Whole(&ref, fn.slotNames[x], 1);
        Interpreter_ReadPassedArray(ip, &ref, a);
        if (!OneRow(a) || a->count != count) return false;
        int64_t k;
        for (int64_t i = 0; i < a->count; ++i) {
            const ArrayCell& c = a->cells[i];
            if (c.tag != fn.slotTags[x] || c.status != 0 || !ArrayCell_SmallNumber(c, &k) ||
                !ArrayCell_SmallCanonical(c))
                return false;
        }
    }
    return true;
}

__attribute__((noinline)) bool Runner::DeclaredFraction(uint8_t tag, int64_t n, int64_t d, int64_t* k) {
    int64_t t;
    return Value_QuotientAssigned(n, d, &t) && Value_NarrowSmallInt64(tag, t, k) && *k == t;
}

__attribute__((noinline)) bool Runner::NumbersOut(const UnitBuiltin& b, const int64_t* slots) const {
    for (size_t k = 0; k < b.kinds.size(); ++k)
        if (b.kinds[k] == A_NUMBER && loopTags && (loopTags[b.refs[k]] & kNotSmall)) return false;
    for (size_t k = 0; k < b.kinds.size(); ++k)
        if (b.kinds[k] == A_NUMBER) Value_SetSmall(loopRecords[b.refs[k]], slots[b.refs[k]]);
    return true;
}

__attribute__((noinline)) void Runner::NumbersIn(const UnitBuiltin& b, const int64_t* slots) const {
    int64_t k = 0;
    for (size_t x = 0; x < b.kinds.size(); ++x)
        if (b.kinds[x] == A_NUMBER && Value_ReadSmallCanonical(loopRecords[b.refs[x]], &k))
            const_cast<int64_t*>(slots)[b.refs[x]] = k;
}

__attribute__((noinline)) bool Runner::SlotsOut(const UnitBuiltin& b, int64_t* R) {
    for (size_t k = 0; k < b.kinds.size(); ++k) {
        if (!FirstSlot(b, k)) continue;
        const int32_t x = b.refs[k];
        const uint8_t tag = frame->fn->slotTags[x];
        // (A real or handle slot's record is the call's own: the handler
        // stores into it.)
        if (frame->fn->ValueSlot(x)) {
            if (!SlotValue(R[x])) return false;
            continue;
        }
        if (tag == VT_STRING) {
            if (LentSlot(x)) OwnLent(x, R);
            else if (!R[x]) R[x] = int64_t(reinterpret_cast<intptr_t>(Value_NewEmptyString()));
            continue;
        }
        ScriptValue*& v = b.scratch[k];
        if (v && v->tag != tag) {
            Value_Free(v);
            v = nullptr;
        }
        if (!v) v = Value_New(tag);
        Value_SetSmall(v, R[x]);
    }
    return true;
}

__attribute__((noinline)) bool Runner::SlotsIn(const UnitBuiltin& b, int64_t* R) const {
    int64_t n = 0;
    bool small = true;
    for (size_t k = 0; k < b.kinds.size(); ++k) {
        if (!FirstSlot(b, k) || frame->fn->RecordSlot(b.refs[k])) continue;
        if (Value_ReadSmallCanonical(b.scratch[k], &n)) R[b.refs[k]] = n;
        else small = false;
    }
    return small;
}

__attribute__((noinline)) bool Runner::InitialCells(const FlatInsn& i, int64_t* R, const uint8_t* T) const {
    const Func& fn = *frame->fn;
    int32_t n = 1;
    for (int32_t g = 0; g < fn.slotRank[i.a]; ++g) n *= fn.slotExtent[i.a][g];
    int64_t* cells = R + fn.slotBase[i.a];
    int64_t k = 0;
    if (i.b >= 0 &&
        (!Type_IsInteger(T[i.b]) || !Value_NarrowSmallInt64(fn.slotTags[i.a], R[i.b], &k) || k != R[i.b]))
        return false;
    std::fill(cells, cells + n, k);
    for (int32_t x = 0; x < i.d; ++x) cells[x] = R[u->flatArgs[size_t(i.c + x)]];
    return true;
}
void Runner::DeclareLocalArray(const Func& fn, int32_t s, const int64_t* R) {
    const char* c = fn.slotDecl[s];
    ScriptToken w;
    Script_Next(ip, &c, &w);
    Interpreter_ExecDeclaration(ip, &c, Statement_TypeOfWord(w.Text()));
    ArrayBlock* b = ArrayStore_Find(ip, SCOPE_LOCAL, fn.slotNames[s], FAMILY_ELEMENTS, fn.slotRank[s]);
    if (!b) return;
    LocalCells(fn, s, [&](const int32_t* index, int64_t off) {
        if (ArrayCell* cell = ArrayBlock_Cell(b, index)) ArrayCell_AssignSmall(*cell, R[fn.slotBase[s] + off]);
        return true;
    });
}

namespace {

// The cell of the length variable name ("a.length"): the array's as the
// statements find it, or (global) the global array's; null when none.
ArrayCell* Flat_LengthCell(Interpreter* ip, std::string_view name, bool global) {
    ArrayName n;
    if (!ArrayName_Parse(name, &n) || !n.length) return nullptr;
    if (!global) return ArrayStore_Resolve(ip, n.base, FAMILY_LENGTHS, n.rank, n.index);
    ArrayBlock* b = ArrayStore_Find(ip, SCOPE_GLOBAL, n.base, FAMILY_LENGTHS, n.rank);
    return b ? ArrayBlock_Cell(b, n.index) : nullptr;
}

}  // namespace

void Flat_StoreLength(Interpreter* ip, std::string_view name, bool global, const ScriptValue* value) {
    if (ArrayCell* c = Flat_LengthCell(ip, name, global)) ArrayCell_Assign(ip, *c, value);
}

bool Flat_ReadLength(Interpreter* ip, std::string_view name, bool global, int64_t* k, uint8_t* tag) {
    const ArrayCell* c = Flat_LengthCell(ip, name, global);
    if (!c || !Type_IsInteger(c->tag)) return false;
    if (c->form == CELL_BOXED) {
        const ScriptValue* v = reinterpret_cast<const ScriptValue*>(c->word);
        *tag = v->tag;
        return Type_IsInteger(v->tag) && Value_ReadSmallCanonical(v, k);
    }
    *tag = c->tag;
    return ArrayCell_SmallNumber(*c, k) && (*k != 0 || ArrayCell_SmallCanonical(*c));
}

bool Flat_OrderedLostCall(Runner& run, const FlatInsn& i, int64_t* R, uint8_t* T) {
    Interpreter* ip = run.ip;
    const Func& callee = run.u->funcs[size_t(i.b)];
    CallArgument args[kParams];
    for (int32_t x = 0; x < i.d; ++x) {
        const int32_t r = run.u->flatArgs[size_t(i.a + x)];
        if (T[r] & kNotSmall) {
            for (int32_t y = 0; y < x; ++y) Value_Free(args[y].value);
            return false;
        }
        args[x].value = Value_New(T[r]);
        Value_SetSmall(args[x].value, R[r]);
    }
    // (Made as the statements make it: nothing of the run's replayed.)
    BuiltinReplay* replay = ip->builtinReplay;
    ip->builtinReplay = nullptr;
    const int32_t height = ip->returnCount;
    const int rc =
        Statement_CallWithValues(ip, callee.entry, callee.name, run.u->callSites[size_t(i.x)], args, i.d);
    ip->builtinReplay = replay;
    ScriptValue* v = nullptr;
    if (rc != CALL_REFUSED) {
        const uint8_t type = rc == CALL_MADE ? ip->calledReturnType : callee.returnType;
        v = type == VT_VOID              ? Value_New(VT_INT)
            : ip->returnCount > height ? Interpreter_PopReturnValue(ip)
                                       : Value_NewEmptyString();
    }
    Interpreter_DropReturnValues(ip, height);
    if (!v) return false;
    if (Value_ReadSmallCanonical(v, &R[i.c])) {
        T[i.c] = v->tag;
        Value_Free(v);
    } else {
        run.held.push_back(v);
        R[i.c] = int64_t(reinterpret_cast<intptr_t>(v));
        T[i.c] = VT_VALUE;
    }
    if (run.loopGlobals && *run.loopGlobals) run.GlobalsIn(R, T);
    return true;
}

bool Flat_ReadArraysAgain(Interpreter* ip, const FuncUnit* u, PassedArray* const* arrays, const FlatInsn& i) {
    for (int32_t x = 0; x < i.d; ++x) {
        if (((uint32_t(i.x) >> x) & 1u) == 0) continue;
        int32_t v = u->flatArgs[size_t(i.a + x)];
        static thread_local ArrayRef ref;
        ArrayRef_Whole(&ref, u->vars[size_t(v)].name, 1);
        Interpreter_ReadPassedArray(ip, &ref, arrays[v]);
        if (!OneRow(arrays[v])) return false;
    }
    return true;
}

bool Runner::FrameArrays(PassedRead* p, const Func& callee, const FlatInsn& i, const int64_t* R) const {
    int64_t queued = 0;
    std::fill(p->records, p->records + callee.paramCount, nullptr);
    p->count = callee.paramCount;
    for (int32_t x = 0; x < callee.paramCount; ++x) {
        if (callee.paramKinds[x] != P_ARRAY) {
            ++queued;
            continue;
        }
        int32_t r = u->flatArgs[size_t(i.a + x)];
        PassedArray* a = frame->fn->slotRank[r] ? LocalRecord(r, R, callee.paramTags[x]) : PassedArray_Copy(arrays[r]);
        if (!(p->records[x] = a)) return false;
        queued += PassedArray_QueueLength(a);
    }
    return queued <= kValueStoreUsable;
}

bool Runner::SlotsGeneral(const UnitBuiltin& b, int64_t* R) {
    ToGeneral(R);
    int64_t n = 0;
    for (size_t k = 0; k < b.kinds.size(); ++k)
        if (FirstSlot(b, k) && !frame->fn->RecordSlot(b.refs[k]) && !Value_ReadSmallCanonical(b.scratch[k], &n))
            Interpreter_AssignVariable(ip, frame->fn->slotNames[b.refs[k]], b.scratch[k]);
    return false;
}

}  // namespace funcplan
