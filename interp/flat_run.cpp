// The executor's instruction loop (Runner::FlatRun) with the calls it makes
// of compiled functions, in one file so that what it inlines stays with it.

#include "interp/flat_runner.h"
#include "interp/flat_stop.h"

#include <cstring>
#include <iterator>

namespace funcplan {

// An ordered assignment's call after its first (F_CALLBL) where an earlier
// call of it left the run's records behind (Runner::lost): the call of the
// function the statements make, its integer arguments given as values, its
// value in register c, the loop's globals read again after it
// (flat_run_general.cpp). Whether it was made.
bool Flat_OrderedLostCall(Runner& run, const FlatInsn& i, int64_t* R, uint8_t* T);

// How FlatRun goes from one instruction to the next. With gcc and clang each
// instruction's code ends in its own jump to the next one's, through a table
// of their addresses (labels as values) made from the instruction list: a
// jump of its own for each instruction, which the branch predictor tells
// apart, where a switch makes one jump that every instruction goes back to.
// Elsewhere (or built with QV_FLAT_SWITCH, to compare), that switch.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(QV_FLAT_SWITCH)
#define QV_FLAT_THREADED 1
#else
#define QV_FLAT_THREADED 0
#endif

namespace {

// The small forms of a binary operator in their order, X(a, form) each: an
// operator range's instructions (an entry of count kFlatForms in
// QV_FLAT_OPS), form by form.
// clang-format off
#define QV_FLAT_FORMS(X, a) \
    X(a, SOP_NONE) X(a, SOP_ADD) X(a, SOP_SUB) X(a, SOP_MUL) X(a, SOP_DIV) X(a, SOP_MOD) X(a, SOP_LESS) \
    X(a, SOP_LESS_EQUAL) X(a, SOP_GREATER) X(a, SOP_GREATER_EQUAL) X(a, SOP_EQUAL) X(a, SOP_NOT_EQUAL) \
    X(a, SOP_AND) X(a, SOP_OR) X(a, SOP_BIT_OR) X(a, SOP_BIT_XOR) X(a, SOP_BIT_AND) X(a, SOP_SHIFT_RIGHT) \
    X(a, SOP_SHIFT_LEFT)
// clang-format on
#define QV_FLAT_FORM_ENTRY(a, form) form,
constexpr SmallOp kFormOrder[] = {QV_FLAT_FORMS(QV_FLAT_FORM_ENTRY, _)};
#undef QV_FLAT_FORM_ENTRY
constexpr bool FormsInOrder() {
    for (int k = 0; k < int(std::size(kFormOrder)); ++k)
        if (kFormOrder[k] != k) return false;
    return std::size(kFormOrder) == size_t(kFlatForms);
}
static_assert(FormsInOrder(), "QV_FLAT_FORMS lists each small form once, in order");

}  // namespace

// FLAT_OP(name) { ... } is instruction name's code, i the instruction, and
// FLAT_FORM(name, op) { ... } the code of form op of an operator range. The
// code ends in FLAT_NEXT() (on to the next instruction), FLAT_TO(x) (a
// jump), FLAT_GO() (p set: on from there) or a return; none runs on into the
// next instruction's but F_CALLBL's, into F_CALLB's (FLAT_FALLTHROUGH).
#if QV_FLAT_THREADED
#define FLAT_LABEL(name) L_##name:
#define FLAT_FORM_LABEL(name, op) L_##name##_##op:
#define FLAT_GO() goto* kTargets[p->op]
#define FLAT_FALLTHROUGH
#else
#define FLAT_LABEL(name) case name:
#define FLAT_FORM_LABEL(name, op) case name + int(op):
#define FLAT_GO() goto dispatch
#define FLAT_FALLTHROUGH [[fallthrough]];
#endif
// (The code is the "else" of an "if" that binds i and is never taken: a
// switch's cases then see no way from one instruction's code into the next
// one's but one written out, which -Wimplicit-fallthrough reports.)
#define FLAT_INSN                                                                \
    if ([[maybe_unused]] const FlatInsn& i = *p; false) __builtin_unreachable(); \
    else
#define FLAT_OP(name) FLAT_LABEL(name) FLAT_INSN
#define FLAT_FORM(name, op) FLAT_FORM_LABEL(name, op) FLAT_INSN
#define FLAT_NEXT() \
    do {            \
        ++p;        \
        FLAT_GO();  \
    } while (0)
#define FLAT_TO(x)      \
    do {                \
        p = code + (x); \
        FLAT_GO();      \
    } while (0)

template <Runner::Mode MODE> int Runner::FlatRun(int32_t pc, int64_t* R, uint8_t* T, int64_t* D, int* truth) {
    constexpr bool BODY = MODE == M_BODY;
    const FlatInsn* code = u->flat.data();
    const FlatInsn* p = code + pc;
#if QV_FLAT_THREADED
    // Each instruction's code by its number, in the order of QV_FLAT_OPS.
#define FLAT_FORM_TARGET(name, op) &&L_##name##_##op,
#define FLAT_TARGET_1(name) &&L_##name,
#define FLAT_TARGET_kFlatForms(name) QV_FLAT_FORMS(FLAT_FORM_TARGET, name)
#define FLAT_TARGET(name, count, meaning) FLAT_TARGET_##count(name)
    static const void* const kTargets[] = {QV_FLAT_OPS(FLAT_TARGET)};
#undef FLAT_TARGET
#undef FLAT_TARGET_kFlatForms
#undef FLAT_TARGET_1
#undef FLAT_FORM_TARGET
    // (One for each number an instruction takes.)
#define FLAT_NUMBERS(name, count, meaning) +(count)
    static_assert(std::size(kTargets) == size_t(0 QV_FLAT_OPS(FLAT_NUMBERS)));
#undef FLAT_NUMBERS
#endif
    // (A statement given up frees the values its registers hold: all
    // the run holds. Only a call of a function of "if" and "return" only
    // is made while a caller's operator waits for a value, and a call
    // of one that gives up gives its caller up too.)
#define FLAT_FAIL(id)                                       \
    do {                                                    \
        if (!held.empty()) ReleaseHeld();                   \
        if constexpr (MODE != M_PURE) {                     \
            if (__builtin_expect((id) == kLazyFail, 0)) {   \
                lazyFailed = true;                          \
                return 0;                                   \
            }                                               \
        }                                                   \
        if constexpr (MODE == M_PURE) {                     \
            pureFail = (id);                                \
            return 0;                                       \
        }                                                   \
        int result_;                                        \
        int32_t at_ = GiveUp<BODY>(id, R, truth, &result_); \
        if (at_ < 0) return result_;                        \
        FLAT_TO(at_);                                       \
    } while (0)
#if QV_FLAT_THREADED
    FLAT_GO();
#else
dispatch:
    switch (p->op) {
#endif
// clang-format off
#define FLAT_BIN_CASE(op) \
FLAT_FORM(F_BIN, op) { \
    if (!FlatBin<op>(i, R, T) && !General<MODE>(i, R, T)) FLAT_FAIL(i.fail); \
    FLAT_NEXT(); \
}
// (Each binary operator's form but "/", for the cases of F_BIN and F_VBIN.)
#define FLAT_EACH_BIN(CASE) \
CASE(SOP_ADD) CASE(SOP_SUB) CASE(SOP_MUL) CASE(SOP_MOD) CASE(SOP_LESS) CASE(SOP_LESS_EQUAL) \
CASE(SOP_GREATER) CASE(SOP_GREATER_EQUAL) CASE(SOP_EQUAL) CASE(SOP_NOT_EQUAL) CASE(SOP_AND) CASE(SOP_OR) \
CASE(SOP_BIT_OR) CASE(SOP_BIT_XOR) CASE(SOP_BIT_AND) CASE(SOP_SHIFT_RIGHT) CASE(SOP_SHIFT_LEFT)
    FLAT_EACH_BIN(FLAT_BIN_CASE) FLAT_BIN_CASE(SOP_DIV)
#undef FLAT_BIN_CASE
#define FLAT_SETOP_CASE(op) \
FLAT_FORM(F_SETOP_BIN, op) { \
    if (!FlatSetOp<op>(i, R, T) && !CompoundGeneral(op, T[i.a], R[i.a], T[i.b], R[i.b], &R[i.a])) FLAT_FAIL(i.fail); \
    FLAT_NEXT(); \
}
    FLAT_SETOP_CASE(SOP_ADD) FLAT_SETOP_CASE(SOP_SUB) FLAT_SETOP_CASE(SOP_MUL) FLAT_SETOP_CASE(SOP_DIV)
    FLAT_SETOP_CASE(SOP_MOD) FLAT_SETOP_CASE(SOP_BIT_OR) FLAT_SETOP_CASE(SOP_BIT_XOR)
    FLAT_SETOP_CASE(SOP_BIT_AND) FLAT_SETOP_CASE(SOP_SHIFT_RIGHT) FLAT_SETOP_CASE(SOP_SHIFT_LEFT)
#undef FLAT_SETOP_CASE
    // clang-format on
    FLAT_OP(F_NEG) {
        // Value_Negate of a non-zero number: its opposite in its own tag.
        uint8_t tag = T[i.a];
        int64_t k = R[i.a];
        if (k == 0 || !(Type_IsInteger(tag) || tag == VT_BIGFLOAT) || !Value_SmallStore(tag, -k, &R[i.c]))
            FLAT_FAIL(i.fail);
        T[i.c] = tag;
        FLAT_NEXT();
    }
    FLAT_OP(F_NOT) {
        // The truth stored in the operand's own tag.
        // (A held variable's record: the script's operator on a copy.)
        uint8_t tag = T[i.a];
        if (!Value_SmallStore(tag, R[i.a] == 0, &R[i.c])) {
            if (tag != VT_VALUE_REF || !NotOfRecord(i, R, T)) FLAT_FAIL(i.fail);
            FLAT_NEXT();
        }
        T[i.c] = tag;
        FLAT_NEXT();
    }
    FLAT_LABEL(F_ELEM1)
    FLAT_OP(F_ELEMN) {
        // As it is read on small numbers: each
        // index a number of 0 to 2^31 - 1, the cell present, its
        // record a small integer (not a zero with sign -1, which
        // a product or a returned value keeps).
        int32_t index[kArrayMaxDimensions];
        if (!FlatIndices(i, i.op == F_ELEM1, R, index)) FLAT_FAIL(i.fail);
        ArrayCell* c = FlatCell(i.b, index);
        if (!c || !ArrayCell_SmallNumber(*c, &R[i.c]) || (R[i.c] == 0 && !ArrayCell_SmallCanonical(*c))) {
            if (!i.value || !ElementText(c, R, T, i.c, i.sub != 0)) FLAT_FAIL(i.fail);
            FLAT_NEXT();
        }
        T[i.c] = c->tag;
        FLAT_NEXT();
    }
    FLAT_OP(F_ESTEP) {
        // As the element's variable is stepped (ArrayCell_Step) on
        // a small number: its tag kept, zero and the edge of the
        // small range left to the general step.
        int32_t index[kArrayMaxDimensions];
        if (!FlatIndices(i, false, R, index)) FLAT_FAIL(i.fail);
        ArrayCell* c = FlatCell(i.b, index);
        int64_t k;
        if (!c || !ArrayCell_SmallNumber(*c, &k)) FLAT_FAIL(i.fail);
        k += i.c;
        if (k == 0 || k <= -(int64_t(1) << 62) || k >= (int64_t(1) << 62) || !ArrayCell_AssignSmall(*c, k))
            FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
    FLAT_OP(F_ESETOP) {
        // The operator's small outcome in the element's type stored
        // in place (as F_LSETOP on a local's cell); any other case
        // by the script's operator on the element's value.
        int32_t index[kArrayMaxDimensions];
        if (!FlatIndices(i, false, R, index)) FLAT_FAIL(i.fail);
        ArrayCell* c = FlatCell(i.b, index);
        if (!c) FLAT_FAIL(i.fail);
        int64_t k, next;
        if ((T[i.c] & kNotSmall) || !ArrayCell_SmallNumber(*c, &k) ||
            !Value_SmallBinary(SmallOp(i.sub), c->tag, k, T[i.c], R[i.c], c->tag, &next) ||
            !ArrayCell_AssignSmall(*c, next)) {
            if (!CompoundElement(*c, i.sub, i.c, R, T)) FLAT_FAIL(i.fail);
        }
        FLAT_NEXT();
    }
    FLAT_OP(F_SET) {
        if (__builtin_expect((T[i.b] & kNotSmall) != 0, 0)) {
            // A fraction's integer part into an integer variable;
            // a value (a function's integer slot): the number the
            // assignment gives.
            int64_t v;
            if (!Type_IsInteger(T[i.a]) ||
                !(T[i.b] == VT_QUOTIENT ? Value_QuotientAssigned(R[i.b], D[i.b], &v)
                                        : AssignedInteger(T[i.a], i.b, R, T, &v)))
                FLAT_FAIL(i.fail);
            R[i.a] = v;
            FLAT_NEXT();
        }
        R[i.a] = R[i.b];
        FLAT_NEXT();
    }
    FLAT_OP(F_DIVQ) {
        uint8_t lt = T[i.a], rt = T[i.b];
        uint8_t tag = Small_ResultTag(i.rule, lt, rt);
        if (Value_SmallBinary(SOP_DIV, lt, R[i.a], rt, R[i.b], tag, &R[i.c])) {
            T[i.c] = tag;
            FLAT_NEXT();
        }
        // (A quotient that is not an integer: a fraction; a zero
        // dividend: the zero BinGeneral gives.)
        if (!Value_SmallQuotient(lt, R[i.a], rt, R[i.b], tag, &T[i.c], &R[i.c], &D[i.c]) && !BinGeneral(i, R, T))
            FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
    FLAT_OP(F_FBIN) {
        uint8_t tag = Small_ResultTag(i.rule, T[i.a], T[i.b]);
        if (!Value_SmallBinaryOrQuotient(SmallOp(i.sub), T[i.a], R[i.a], D[i.a], T[i.b], R[i.b], D[i.b], tag, &T[i.c],
                                         &R[i.c], &D[i.c]))
            FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
    FLAT_OP(F_FRAC1) {
        if (!FlatFraction(i, R, T, D)) FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
    FLAT_OP(F_CALL) {
        if (!CallPure<false>(i, R, T, D)) FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
    FLAT_OP(F_CALLQ) {
        if (!CallPureFraction(i, R, T, D)) FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
    FLAT_OP(F_ARRAYS) {
        if (!Flat_ReadArraysAgain(ip, u, loopArrays, i)) FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
    FLAT_OP(F_PLENGTH) {
        // (A function's only: a loop's pass has no array parameter.)
        if constexpr (MODE != M_LOOP) {
            if (!ParamLength(i, R, T)) FLAT_FAIL(i.fail);
        }
        FLAT_NEXT();
    }
    FLAT_OP(F_PELEM) {
        // The element as the parameter declared from the call's
        // copy holds it: an index of any number tag (as an
        // element index is read), inside the copy's cells, of a
        // present cell that the declaration keeps as it is.
        uint8_t it = T[i.a];
        int64_t k = R[i.a];
        const PassedArray* a = arrays[i.b];
        if (!(Type_IsInteger(it) || it == VT_BIGFLOAT) || k < 0 || k >= a->count) FLAT_FAIL(i.fail);
        const ArrayCell& c = a->cells[k];
        if (BODY && i.sub) {
            // (The call's own settled copy: each cell the element
            // itself, whatever number was stored into it.)
            if (c.tag != uint8_t(i.d) || !ArrayCell_SmallNumber(c, &R[i.c]) || !ArrayCell_SmallCanonical(c))
                FLAT_FAIL(i.fail);
            T[i.c] = uint8_t(i.d);
            FLAT_NEXT();
        }
        // (A uniform record of int, int64 or bigint cells holds
        // each number as the declaration keeps it.)
        if (a->uniform && a->uniformTag == uint8_t(i.d) && (i.d == VT_INT || i.d == VT_INT64 || i.d == VT_BIGINT))
            R[i.c] = c.sign < 0 ? -int64_t(c.word) : int64_t(c.word);
        else if (!c.tag || !PassedArray_CellKept(c, uint8_t(i.d), &R[i.c])) FLAT_FAIL(i.fail);
        T[i.c] = uint8_t(i.d);
        FLAT_NEXT();
    }
    FLAT_OP(F_BUILTIN) {
        Small out{0, 0, 0};
        if (!FlatBuiltin(i, R, T, D, i.c >= 0 ? &out : nullptr)) {
            if constexpr (MODE != M_PURE) {
                // (Its handler raised a stop request: the statement
                // finished as the text finishes it.)
                if (__builtin_expect(Stopping(), 0)) {
                    const int f = Flat_BuiltinStopped(*this, i, R, T);
                    if (f == 2) return kYielded;
                    if (f == 1) {
                        if (!held.empty()) ReleaseHeld();
                        if constexpr (BODY) return F_STOP;
                        ToGeneral(R);
                        return 0;
                    }
                }
            }
            FLAT_FAIL(i.fail);
        }
        if (i.c >= 0) {
            R[i.c] = out.k;
            T[i.c] = out.tag;
        }
        FLAT_NEXT();
    }
    FLAT_OP(F_MARK) {
        NewStatement();
        FLAT_NEXT();
    }
    FLAT_OP(F_SETQ) {
        // "op=" whose right side may be a fraction, or "/=": the
        // outcome in the variable's tag.
        int64_t next;
        if (!Value_SmallCompound(SmallOp(i.sub), T[i.a], R[i.a], T[i.b], R[i.b], D[i.b], &next) &&
            (T[i.b] == VT_QUOTIENT || !CompoundGeneral(i.sub, T[i.a], R[i.a], T[i.b], R[i.b], &next)))
            FLAT_FAIL(i.fail);
        R[i.a] = next;
        FLAT_NEXT();
    }
    FLAT_OP(F_SETOP) {
        uint8_t tag = T[i.a];
        int64_t next;
        if (!Value_SmallBinary(SmallOp(i.sub), tag, R[i.a], T[i.b], R[i.b], tag, &next) &&
            !CompoundGeneral(i.sub, tag, R[i.a], T[i.b], R[i.b], &next))
            FLAT_FAIL(i.fail);
        R[i.a] = next;
        FLAT_NEXT();
    }
    FLAT_OP(F_STEP) {
        // A small number stepped in its tag; the edge of the
        // small range is the general step's. A step to zero gives
        // the positive zero, as the general step's sum does.
        int64_t next = R[i.a] + i.b;
        if (next <= -(int64_t(1) << 62) || next >= (int64_t(1) << 62)) FLAT_FAIL(i.fail);
        R[i.a] = next;
        FLAT_NEXT();
    }
    FLAT_LABEL(F_ESET1)
    FLAT_OP(F_ESETN) {
        // The exact small number stored in the present cell in
        // place (ArrayCell_AssignSmall: nothing stored in a cell
        // that holds another kind).
        int32_t index[kArrayMaxDimensions];
        if (!FlatIndices(i, i.op == F_ESET1, R, index)) FLAT_FAIL(i.fail);
        ArrayCell* c = FlatCell(i.b, index);
        if (!c) FLAT_FAIL(i.fail);
        if (((T[i.c] & kNotSmall) || !ArrayCell_AssignSmall(*c, R[i.c])) && !StoreElement(*c, i.c, R, T))
            FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
    FLAT_OP(F_JZ) {
        if (R[i.a] == 0) FLAT_TO(i.x);
        FLAT_NEXT();
    }
    FLAT_OP(F_JNZ) {
        if (R[i.a] != 0) FLAT_TO(i.x);
        FLAT_NEXT();
    }
    FLAT_OP(F_SELECT) {
        // (Both operands computed already, as the text computes them.)
        const int32_t from = R[i.a] != 0 ? i.b : i.d;
        R[i.c] = R[from];
        T[i.c] = T[from];
        D[i.c] = D[from];
        FLAT_NEXT();
    }
    FLAT_OP(F_JCMPF) {
        if (!Compare(i.sub, R[i.a], R[i.b])) FLAT_TO(i.x);
        FLAT_NEXT();
    }
    FLAT_OP(F_JCMPT) {
        if (Compare(i.sub, R[i.a], R[i.b])) FLAT_TO(i.x);
        FLAT_NEXT();
    }
    FLAT_OP(F_JMP) { FLAT_TO(i.x); }
    FLAT_OP(F_STOPCHECK) {
        if (Stopping()) FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
    FLAT_OP(F_YIELD) {
        yielded = i.a;
        return kYielded;
    }
    FLAT_OP(F_COPY) {
        CopyRegister(i, R, T, D);
        FLAT_NEXT();
    }
    FLAT_OP(F_MAYBE) {
        if (frame && frame->Declared(i.b)) {
            R[i.c] = R[i.b];
            T[i.c] = T[i.b];
        } else if (!GlobalLoad(i, R, T) && !GlobalText(i, R, T)) {
            FLAT_FAIL(i.fail);
        }
        FLAT_NEXT();
    }
    FLAT_OP(F_JDECL) {
        if (frame && frame->Declared(i.a)) FLAT_TO(i.x);
        FLAT_NEXT();
    }
    FLAT_OP(F_SMALLOF) {
        if constexpr (MODE != M_LOOP) __builtin_unreachable();
        if (T[i.a] & kNotSmall) FLAT_FAIL(i.fail);
        R[i.c] = R[i.a];
        T[i.c] = T[i.a];
        FLAT_NEXT();
    }
    FLAT_OP(F_OSET) {
        if constexpr (MODE != M_LOOP) __builtin_unreachable();
        if (!OrderedSet(i, R, T, D)) FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
    FLAT_OP(F_END0) {
        *truth = 0;
        return 1;
    }
    FLAT_OP(F_END1) {
        *truth = 1;
        return 1;
    }
    FLAT_OP(F_DECL) {
        // A local declared from a small number (Bound), a
        // fraction (DeclaredFraction) or 0.
        int64_t k = 0;
        if (i.b >= 0 && !(T[i.b] == VT_QUOTIENT      ? DeclaredFraction(T[i.a], R[i.b], D[i.b], &k)
                          : (T[i.b] & kNotSmall) != 0 ? DeclaredInteger(T[i.a], i.b, R, T, &k)
                                                      : Bound(T[i.a], Small{R[i.b], T[i.b], 0}, &k)))
            FLAT_FAIL(i.fail);
        R[i.a] = k;
        if (frame) frame->Declare(i.a);
        FLAT_NEXT();
    }
    FLAT_OP(F_ADECL) {
        if constexpr (BODY) {
            const Func& fn = *frame->fn;
            int32_t n = 1;
            for (int32_t g = 0; g < fn.slotRank[i.a]; ++g) n *= fn.slotExtent[i.a][g];
            std::fill(R + fn.slotBase[i.a], R + fn.slotBase[i.a] + n, 0);
            frame->Declare(i.a);
        }
        FLAT_NEXT();
    }
    FLAT_OP(F_AINIT) {
        if constexpr (BODY) {
            if (!InitialCells(i, R, T)) FLAT_FAIL(i.fail);
            frame->Declare(i.a);
        }
        FLAT_NEXT();
    }
    FLAT_OP(F_LELEM) {
        int64_t* c = LocalCell(i, R, T);
        if (!c) FLAT_FAIL(i.fail);
        R[i.c] = *c;
        T[i.c] = frame->fn->slotTags[i.b];
        FLAT_NEXT();
    }
    FLAT_OP(F_BELEM) {
        if constexpr (BODY) {
            if (!BoundElement(i, R, T)) FLAT_FAIL(i.fail);
        }
        FLAT_NEXT();
    }
    FLAT_OP(F_LESET) {
        // As the element store assigns an integer record to an
        // integer element: the number as it is (another kind of
        // value is the statements' to convert).
        int64_t* c = LocalCell(i, R, T);
        if (!c || !Type_IsInteger(T[i.c])) FLAT_FAIL(i.fail);
        *c = R[i.c];
        FLAT_NEXT();
    }
    FLAT_OP(F_LSETOP) {
        // As F_SETOP on a variable: the operator's small outcome
        // in the element's type (the compound assignment's
        // result, an integer record the element takes as it is).
        int64_t* c = LocalCell(i, R, T);
        uint8_t tag = frame->fn->slotTags[i.b];
        int64_t next;
        if (!c || (!Value_SmallBinary(SmallOp(i.sub), tag, *c, T[i.c], R[i.c], tag, &next) &&
                   !CompoundGeneral(i.sub, tag, *c, T[i.c], R[i.c], &next)))
            FLAT_FAIL(i.fail);
        *c = next;
        FLAT_NEXT();
    }
    FLAT_OP(F_LSTEP) {
        // As F_STEP steps a variable (the element's step is the
        // variable's).
        int64_t* c = LocalCell(i, R, T);
        if (!c) FLAT_FAIL(i.fail);
        int64_t next = *c + i.c;
        if (next <= -(int64_t(1) << 62) || next >= (int64_t(1) << 62)) FLAT_FAIL(i.fail);
        *c = next;
        FLAT_NEXT();
    }
    FLAT_LABEL(F_PESET)
    FLAT_LABEL(F_PESETOP)
    FLAT_OP(F_PESTEP) {
        if constexpr (BODY) {
            // As the element store, compound assignment or step
            // treats the element variable the parameter's binding
            // declared (its cell in the call's own copy): an integer
            // stored as it is (F_LESET), the operator's small outcome
            // in the element's type (F_LSETOP), the step of a small
            // number (F_LSTEP).
            uint8_t it = T[i.a];
            int64_t k = R[i.a];
            PassedArray* a = arrays[i.b];
            if (!(Type_IsInteger(it) || it == VT_BIGFLOAT) || k < 0 || k >= a->count) FLAT_FAIL(i.fail);
            ArrayCell& c = a->cells[k];
            int64_t now, next;
            if (i.op == F_PESET) {
                if (!Type_IsInteger(T[i.c])) FLAT_FAIL(i.fail);
                next = R[i.c];
            } else if (c.tag != uint8_t(i.d) || !ArrayCell_SmallNumber(c, &now) || !ArrayCell_SmallCanonical(c)) {
                FLAT_FAIL(i.fail);
            } else if (i.op == F_PESTEP) {
                next = now + i.c;
                if (next == 0) FLAT_FAIL(i.fail);
            } else if (!Value_SmallBinary(SmallOp(i.sub), uint8_t(i.d), now, T[i.c], R[i.c], uint8_t(i.d), &next) &&
                       !CompoundGeneral(i.sub, uint8_t(i.d), now, T[i.c], R[i.c], &next)) {
                FLAT_FAIL(i.fail);
            }
            if (next <= -(int64_t(1) << 62) || next >= (int64_t(1) << 62) || !ArrayCell_AssignSmall(c, next))
                FLAT_FAIL(i.fail);
            // (A record read as uniform stays so only while each
            // cell is a number of 31 bits without exponent.)
            if (a->uniform && (c.aux != 0 || c.word > uint64_t(INT32_MAX))) a->uniform = false;
        }
        FLAT_NEXT();
    }
    FLAT_LABEL(F_CALLS)
    FLAT_OP(F_CALLV) {
        if constexpr (BODY) {
            CallOutcome o = i.op == F_CALLS ? CallStatement(i, R, T) : CallValue(i, R, T);
            if (__builtin_expect(o != V_ON, 0)) {
                if (o == V_GIVE_UP) FLAT_FAIL(i.fail);
                if (o == V_AFTER) FLAT_FAIL(i.b);
                return o == V_STOP ? F_STOP : F_RETURN;
            }
        }
        FLAT_NEXT();
    }
    FLAT_OP(F_GLOAD) {
        if (!GlobalLoad(i, R, T) && !GlobalText(i, R, T)) FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
    FLAT_OP(F_GSTORE) {
        if (!GlobalStore(i, R, T)) FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
    FLAT_OP(F_LENGET) {
        if (!Flat_ReadLength(ip, std::string_view(u->callSites[size_t(i.x)], size_t(i.d)), i.sub != 0, &R[i.c],
                             &T[i.c]))
            FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
    FLAT_OP(F_LENSET) {
        if (!Type_IsNumeric(T[i.a])) FLAT_FAIL(i.fail);
        Flat_StoreLength(ip, std::string_view(u->callSites[size_t(i.x)], size_t(i.d)), i.sub != 0, Boxed(i.a, R, T));
        FLAT_NEXT();
    }
    FLAT_OP(F_RETQ) {
        ret = Small{R[i.a], T[i.a], T[i.a] == VT_QUOTIENT ? D[i.a] : 0};
        if constexpr (MODE == M_PURE) return 1;
        return F_RETURN;
    }
// clang-format off
#define FLAT_VBIN_CASE(op) \
FLAT_FORM(F_VBIN, op) { \
    if (((T[i.a] | T[i.b]) & kNotSmall) || !FlatBin<op>(i, R, T)) \
        if (!General<MODE>(i, R, T)) FLAT_FAIL(i.fail); \
    FLAT_NEXT(); \
}
    FLAT_EACH_BIN(FLAT_VBIN_CASE)
#undef FLAT_VBIN_CASE
    FLAT_FORM(F_VBIN, SOP_DIV) {
        // (A loop pass's, or a function body's over a real or big
        // integer value.)
        if constexpr (MODE == M_PURE) __builtin_unreachable();
        if (((T[i.a] | T[i.b]) & kNotSmall) || !FlatBin<SOP_DIV>(i, R, T))
            if (!General<MODE>(i, R, T)) FLAT_FAIL(i.fail);
        FLAT_NEXT();
    }
#undef FLAT_EACH_BIN
    // clang-format on
    FLAT_LABEL(F_VDECL)
    FLAT_OP(F_VSLOT) {
        if constexpr (BODY) {
            if (!SetValueSlot(i, R, T)) FLAT_FAIL(i.fail);
        } else if (i.op == F_VDECL ? !HeldDeclare(i, R, T) : !SetValueSlot(i, R, T, loopRecords[i.a])) {
            FLAT_FAIL(i.fail);
        }
        FLAT_NEXT();
    }
    FLAT_LABEL(F_SDECL)
    FLAT_LABEL(F_SSET)
    FLAT_OP(F_SAPPEND) {
        if constexpr (BODY) {
            if (!SetString(i, R, T)) FLAT_FAIL(i.fail);
        } else if (!LoopSetString(i, R, T)) {
            FLAT_FAIL(i.fail);
        }
        FLAT_NEXT();
    }
    FLAT_OP(F_CALLBL) {
        // (A loop pass's only.)
        if constexpr (MODE != M_LOOP) __builtin_unreachable();
        if (__builtin_expect(lost, 0)) {
            if (!Flat_OrderedLostCall(*this, i, R, T)) FLAT_FAIL(i.fail);
            FLAT_NEXT();
        }
    }
    FLAT_FALLTHROUGH
// clang-format off
#define FLAT_CALLB_CASE(op, ARRAYS) \
FLAT_OP(op) { \
    if constexpr (MODE != M_PURE) { \
        /* (A function body's calls run with a frame: only a loop pass's may \
           meet its globals.) */ \
        int r = MODE == M_LOOP && __builtin_expect(loopGlobals != nullptr, 0) && !frame \
                    ? GlobalsCall<ARRAYS>(i, R, T) \
                    : CallBody<ARRAYS>(i, R, T); \
        if (__builtin_expect(r != 1, 0)) { \
            if (r == 0) FLAT_FAIL(i.fail); \
            /* (A call statement's call made: the pass goes on after it.) */ \
            if (r == 2) FLAT_FAIL(i.c); \
            /* (A stop request met in the call: the statement finished as \
               the text finishes it, then the loop meets it.) */ \
            if (i.sub != 1 && Flat_CallStopped(*this, i, R, T) == 2) return kYielded; \
            if (!held.empty()) ReleaseHeld(); \
            if constexpr (BODY) return F_STOP; \
            ToGeneral(R); \
            return 0; \
        } \
    } \
    FLAT_NEXT(); \
}
    FLAT_CALLB_CASE(F_CALLB, false)
    FLAT_CALLB_CASE(F_CALLBA, true)
#undef FLAT_CALLB_CASE
    // clang-format on
    FLAT_OP(F_RETV) {
        if constexpr (BODY) ReturnValue(i, R, T);
        return F_RETURN;
    }
    FLAT_OP(F_STRLEN) {
        if (i.sub) {
            R[i.c] = Value_TextLengthScanned(loopRecords[i.a]);
            T[i.c] = VT_INT;
        } else {
            Measure(i, R, T);
        }
        FLAT_NEXT();
    }
    FLAT_OP(F_OPAQUE) { FLAT_FAIL(i.fail); }
    FLAT_OP(F_VSET) {
        if constexpr (MODE != M_LOOP) __builtin_unreachable();
        if (!(T[i.b] & kNotSmall)) {
            R[i.a] = R[i.b];
            T[i.a] = uint8_t(i.d);
        } else if (T[i.b] == VT_VALUE_REF && loopRecords && loopRecords[i.a] &&
                   SlotValue(R[i.b]) == loopRecords[i.a] && u->vars[size_t(i.a)].held &&
                   Type_IsNumeric(loopRecords[i.a]->tag)) {
            // (The outcome already in the variable's own record, where the
            // operator wrote it: SetNumber's case of the record itself.)
            int64_t k;
            if (Value_ReadSmallCanonical(loopRecords[i.a], &k)) {
                R[i.a] = k;
                T[i.a] = u->vars[size_t(i.a)].tag;
            } else {
                R[i.a] = R[i.b];
                T[i.a] = VT_VALUE_REF;
            }
        } else if (!SetNumber(i, R, T, D)) {
            FLAT_FAIL(i.fail);
        }
        FLAT_NEXT();
    }
    FLAT_OP(F_SMALLVAR) {
        // (The step or "op=" after it, in place.)
        if constexpr (MODE != M_LOOP) __builtin_unreachable();
        if (!HeldStep(p[1], R, T, D)) FLAT_FAIL(i.fail);
        p += 2;
        FLAT_GO();
    }
    FLAT_OP(F_RET) {
        ret.tag = 0;
        if (i.a >= 0) ret = Small{R[i.a], T[i.a], 0};
        // (A function of "if" and "return" only that ends
        // without a value gives an empty text.)
        if constexpr (MODE == M_PURE) return i.a >= 0 ? 1 : 0;
        return F_RETURN;
    }
    // (Numbers of an operator range that no instruction has.)
    FLAT_FORM_LABEL(F_BIN, SOP_NONE)
    FLAT_FORM_LABEL(F_VBIN, SOP_NONE)
    FLAT_FORM_LABEL(F_SETOP_BIN, SOP_NONE)
    FLAT_FORM_LABEL(F_SETOP_BIN, SOP_LESS)
    FLAT_FORM_LABEL(F_SETOP_BIN, SOP_LESS_EQUAL)
    FLAT_FORM_LABEL(F_SETOP_BIN, SOP_GREATER)
    FLAT_FORM_LABEL(F_SETOP_BIN, SOP_GREATER_EQUAL)
    FLAT_FORM_LABEL(F_SETOP_BIN, SOP_EQUAL)
    FLAT_FORM_LABEL(F_SETOP_BIN, SOP_NOT_EQUAL)
    FLAT_FORM_LABEL(F_SETOP_BIN, SOP_AND)
    FLAT_FORM_LABEL(F_SETOP_BIN, SOP_OR)
#if QV_FLAT_THREADED
    __builtin_unreachable();
#else
    default:
        __builtin_unreachable();
    }
#endif
#undef FLAT_FAIL
}

#undef FLAT_TO
#undef FLAT_NEXT
#undef FLAT_FORM
#undef FLAT_OP
#undef FLAT_INSN
#undef FLAT_FALLTHROUGH
#undef FLAT_GO
#undef FLAT_FORM_LABEL
#undef FLAT_LABEL
#undef QV_FLAT_FORMS

__attribute__((noinline)) Runner::CallOutcome Runner::CallStatement(const FlatInsn& i, int64_t* R, uint8_t* T) {
    uint32_t before;
    int32_t height;
    int r = MadeCall(i, R, T, &before, &height);
    if (r == -1) return V_GIVE_UP;
    DropRetValue();                            // (the value goes)
    Interpreter_DropReturnValues(ip, height);  // (the value goes)
    if (r == -2) return V_STOP;
    // What the unit was compiled for changed: the rest by the statements.
    if (materialised != before && !rebind(rebindContext)) return V_AFTER;
    return V_ON;
}

__attribute__((noinline)) Runner::CallOutcome Runner::CallValue(const FlatInsn& i, int64_t* R, uint8_t* T) {
    uint32_t before;
    int32_t height;
    int r = MadeCall(i, R, T, &before, &height);
    if (r == -1) return V_GIVE_UP;
    if (r == -2) {
        DropRetValue();
        Interpreter_DropReturnValues(ip, height);
        return V_STOP;
    }
    Small v = ret;
    ScriptValue* value = nullptr;
    if (r == 1 && ret.tag == VT_VALUE) {
        value = retValue;
        retValue = nullptr;
    } else if (r != 1) {
        value = ip->returnCount > height ? Interpreter_PopReturnValue(ip) : Value_NewEmptyString();
    }
    // (No value: the callee's return had an expression without one.)
    const bool none = !value && (r != 1 || v.tag == VT_VALUE);
    ret.tag = 0;
    Interpreter_DropReturnValues(ip, height);
    if (value && Type_IsInteger(value->tag) && Value_ReadSmallCanonical(value, &v.k)) {
        v.tag = value->tag;
        Value_Free(value);
        value = nullptr;
    }
    bool holds = materialised == before || rebind(rebindContext);
    if (i.sub == 1) {
        if (value || none) {
            ret.tag = VT_VALUE;
            retValue = value;
        } else {
            ret = v;
        }
        return V_RETURN;
    }
    if (none) {
        // Nothing is declared (a local declared before keeps its value):
        // the statements go on after the declaration.
        return ToGeneral(R) ? V_AFTER : V_STOP;
    }
    int64_t k;
    if (!value && holds && Bound(frame->fn->slotTags[i.rule], v, &k)) {
        R[i.rule] = k;
        frame->Declare(i.rule);
        return V_ON;
    }
    if (!value) {
        value = Value_New(v.tag);
        Value_SetSmall(value, v.k);
    }
    if (!ToGeneral(R)) {
        Value_Free(value);
        return V_STOP;
    }
    Statement_DeclareLocalValue(ip, frame->fn->slotNames[i.rule], frame->fn->slotTags[i.rule], value);
    return V_AFTER;
}

__attribute__((noinline)) bool Runner::CallPureFraction(const FlatInsn& i, int64_t* R, uint8_t* T, int64_t* D) {
    return CallPure<true>(i, R, T, D);
}

template <bool BODY> __attribute__((noinline)) int32_t Runner::GiveUp(int32_t id, int64_t* R, int* truth, int* result) {
    if constexpr (!BODY) {
        const FlatHand& h = u->flatHands[size_t(id)];
        if (h.resume >= 0) {
            // A statement without a compiled form, alone.
            if (replay.count > 0) DropCalls();
            Flow f = F_STOP;
            if (ToGeneral(R) && Alone(FlatStmt(h.block, h.pos), h.block, h.pos, R, &f)) return h.resume;
            *result = Tail(f, true, R, truth) ? 1 : 0;
            return -1;
        }
        *result = Hand(id, R, truth) ? 1 : 0;
        return -1;
    } else {
        const FlatHand& h = u->flatHands[size_t(id)];
        // (The builtin calls made in a statement handed over are
        // replayed, those of a statement before it forgotten, as Hand.)
        if (replay.count > 0 && !KeepsCalls(h)) DropCalls();
        switch (h.kind) {
            case H_STOP:
                ToGeneral(R);
                *result = F_STOP;
                return -1;
            case H_LOOP: *result = Resumed(h.block, h.pos, h.phase, R); return -1;
            case H_AFTER: *result = ToGeneral(R) ? Next(h.block, h.pos, R) : F_STOP; return -1;
            default:  // H_FROM
                if (h.resume < 0) {
                    *result = From(h.block, h.pos, R);
                    return -1;
                }
                // An assignment, step, element store or declaration alone
                // by the statements, the call on its registers after it
                // when they can hold what it left.
                if (!ToGeneral(R)) {
                    *result = F_STOP;
                    return -1;
                }
                if (const Stmt& s = FlatStmt(h.block, h.pos); s.kind == S_OPAQUE) {
                    Flow f;
                    if (Alone(s, h.block, h.pos, R, &f)) return h.resume;
                    *result = f;
                    return -1;
                }
                Flow f;
                if (StatementAlone(FlatStmt(h.block, h.pos), h.block, h.pos, R, &f)) return h.resume;
                *result = f;
                return -1;
        }
    }
}

template <bool ARRAYS> __attribute__((noinline)) int Runner::CallBody(const FlatInsn& i, int64_t* R, uint8_t* T) {
    const Func& callee = u->funcs[size_t(i.b)];
    if (replay.count >= BuiltinReplay::kCalls) return 0;
    int64_t args[kParams];
    // (Only a string parameter's entry is read: set below.)
    alignas(CallArgument) unsigned char room[sizeof(CallArgument) * kParams];
    CallArgument* given = reinterpret_cast<CallArgument*>(room);
    for (int32_t x = 0; x < i.d; ++x) {
        int32_t r = u->flatArgs[size_t(i.a + x)];
        if (callee.paramKinds[x] == P_INTEGER) {
            if (__builtin_expect((T[r] & kNotSmall) || !Bound(callee.paramTags[x], Small{R[r], T[r], 0}, &args[x]), 0)) {
                // (An argument that is a value: the list bound again, each
                // such argument as the general call binds it.)
                if (!ValuesBound(callee, i, R, T, args)) return 0;
                break;
            }
        } else if (callee.paramKinds[x] == P_STRING) {
            if ((T[r] != VT_VALUE && T[r] != VT_VALUE_REF) || !SlotValue(R[r]) || SlotValue(R[r])->tag != VT_STRING)
                return 0;
            args[x] = 0;
        } else if (callee.paramKinds[x] == P_VALUE) {
            // (A small number or a value, bound as the call binds it: FlatCall.)
            if (T[r] == VT_QUOTIENT || ((T[r] & kNotSmall) && !SlotValue(R[r]))) return 0;
            args[x] = 0;
        } else if (ARRAYS) {
            args[x] = 0;
        } else if ((T[r] & kNotSmall) || !Bound(callee.paramTags[x], Small{R[r], T[r], 0}, &args[x])) {
            return 0;
        }
    }
    // An array passed whole: read now, as the statements read it where
    // they make the call, and bound as the general call binds it (the
    // call's own record, released when it ends).
    PassedRead passed;
    if (ARRAYS && !(frame ? FrameArrays(&passed, callee, i, R) : passed.Read(ip, u, callee, i, callee.paramCount)))
        return 0;
    PassedArray* const* arrays = ARRAYS ? passed.records : nullptr;
    for (int32_t x = 0; x < i.d && !callee.integersOnly; ++x) {
        if (callee.paramKinds[x] != P_STRING && callee.paramKinds[x] != P_VALUE) continue;
        int32_t r = u->flatArgs[size_t(i.a + x)];
        new (&given[x]) CallArgument{};
        given[x].borrowed = T[r] == VT_VALUE_REF;
        given[x].lent = given[x].borrowed && ((i.rule >> x) & 1);
        given[x].value = given[x].borrowed ? SlotValue(R[r]) : Operand(r, R, T, nullptr);
    }
    // (A real argument is bound from a copy: the caller's
    // value goes once the call is made.)
    struct Values {
        const Func& callee;
        const CallArgument* given;
        int32_t count;
        ~Values() {
            if (!callee.valueSlots) return;
            for (int32_t x = 0; x < count; ++x)
                if (callee.paramKinds[x] == P_VALUE && !given[x].borrowed) Value_Free(given[x].value);
        }
    } values{callee, given, i.d};
    int32_t height = ip->returnCount;
    uint32_t before = materialised;
    int r;
    if (__builtin_expect(replay.count == 0 && held.empty(), 1)) {
        r = FlatCall(callee, args, frame ? frame->depth + 1 : 1, given, arrays, ARRAYS);
        EndReplay();  // (what the callee's statements left)
        if (!held.empty()) ReleaseHeld();
    } else {
        // (The callee's statements keep their own calls and values.)
        BuiltinReplay outer = replay;
        uint8_t outerSmall = replaySmall;
        // (The callee's calls write the small values from the first on.)
        Small outerNumbers[BuiltinReplay::kCalls];
        std::copy(replayNumbers, replayNumbers + BuiltinReplay::kCalls, outerNumbers);
        replay.count = replay.next = 0;
        replaySmall = 0;
        std::vector<ScriptValue*> outerHeld;
        outerHeld.swap(held);
        r = FlatCall(callee, args, frame ? frame->depth + 1 : 1, given, arrays, ARRAYS);
        EndReplay();
        if (!held.empty()) ReleaseHeld();
        held.swap(outerHeld);
        replay = outer;
        replaySmall = outerSmall;
        std::copy(outerNumbers, outerNumbers + BuiltinReplay::kCalls, replayNumbers);
    }
    if (r == -1) {
        for (int32_t x = 0; x < i.d && !callee.integersOnly; ++x)
            if (callee.paramKinds[x] == P_STRING && !given[x].borrowed) Value_Free(given[x].value);
        return 0;
    }
    if (r == -2) {
        // (A stop request met in the call: its value as the text takes it,
        // for the statement to be finished with, Flat_CallStopped.)
        if (i.sub != 1) {
            ScriptValue* v = callee.returnType == VT_VOID     ? Value_NewInt32(VT_INT, 0)
                             : ip->returnCount > height ? Interpreter_PopReturnValue(ip)
                                                        : Value_NewEmptyString();
            Interpreter_DropReturnValues(ip, height);
            ip->returning = false;
            R[i.c] = int64_t(reinterpret_cast<intptr_t>(v));
            T[i.c] = VT_VALUE;
            if (v) held.push_back(v);
        }
        return -1;
    }
    if (i.sub == 1) {
        // A call statement: its value goes (the statements replaying it
        // drop none).
        DropRetValue();
        ret.tag = 0;
        Interpreter_DropReturnValues(ip, height);
        ip->returning = false;
        ip->calledReturnType = callee.returnType;
        replay.calls[replay.count++] = BuiltinReplay::Call{u->callSites[size_t(i.x)], u->callSites[size_t(i.x)],
                                                           nullptr, u->callOuters[size_t(i.x)]};
        return materialised != before && !rebind(rebindContext) ? 2 : 1;
    }
    if (callee.returnType == VT_VOID) {
        Interpreter_DropReturnValues(ip, height);
        return VoidValue(i, R, T, before);
    }
    // The value, as the call leaves it (EvalCallValue: none reads as the empty text).
    ScriptValue* v = nullptr;
    bool small = r == 1 && ret.tag != VT_VALUE;
    if (r == 1 && !small) {
        v = retValue;
        retValue = nullptr;
    } else if (r != 1) {
        v = ip->returnCount > height ? Interpreter_PopReturnValue(ip) : Value_NewEmptyString();
    }
    Interpreter_DropReturnValues(ip, height);
    ip->returning = false;
    ip->calledReturnType = callee.returnType;
    int32_t k = replay.count++;
    replay.calls[k] =
        BuiltinReplay::Call{u->callSites[size_t(i.x)], u->callSites[size_t(i.x)], v, u->callOuters[size_t(i.x)]};
    if (small) {
        replaySmall |= uint8_t(1u << k);
        replayNumbers[k] = ret;
        R[i.c] = ret.k;
        T[i.c] = ret.tag;
    } else if (!v) {
        // (A return whose expression had no value: the statements take
        // the call's value, none, from the replay and fail as the text
        // does.)
        return 0;
    } else if (Value_ReadSmallCanonical(v, &R[i.c])) {
        T[i.c] = v->tag;
    } else if (callee.returnType == VT_STRING || ReturnsValues(callee.returnType) || i.value) {
        // (Kept by the replay; a real or big integer function's value is
        // taken by an operator over values, and so is an ordered
        // assignment's.)
        R[i.c] = int64_t(reinterpret_cast<intptr_t>(v));
        T[i.c] = VT_VALUE_REF;
    } else {
        return 0;
    }
    // (A call materialised may have changed what the run found: an ordered
    // assignment goes on to its store, which hands the pass over.)
    if (materialised != before && !rebind(rebindContext)) {
        if (!i.value) return 0;
        lost = true;
    }
    return 1;
}

bool Runner::ValuesBound(const Func& callee, const FlatInsn& i, const int64_t* R, const uint8_t* T,
                         int64_t* args) const {
    // (As CallBody binds them, with an integer parameter's value argument.)
    for (int32_t x = 0; x < i.d; ++x) {
        const int32_t r = u->flatArgs[size_t(i.a + x)];
        if (callee.paramKinds[x] == P_INTEGER) {
            if (!(T[r] & kNotSmall) && Bound(callee.paramTags[x], Small{R[r], T[r], 0}, &args[x])) continue;
            if ((T[r] != VT_VALUE && T[r] != VT_VALUE_REF) || !SlotValue(R[r])) return false;
            ScriptValue* v = Interpreter_NumberParameterValue(ip, callee.paramTags[x], SlotValue(R[r]));
            const bool small = v && v->tag == callee.paramTags[x] && Value_ReadSmallCanonical(v, &args[x]);
            Value_Free(v);
            if (!small) return false;
        } else if (callee.paramKinds[x] == P_STRING) {
            if ((T[r] != VT_VALUE && T[r] != VT_VALUE_REF) || !SlotValue(R[r]) || SlotValue(R[r])->tag != VT_STRING)
                return false;
            args[x] = 0;
        } else if (callee.paramKinds[x] == P_VALUE) {
            if (T[r] == VT_QUOTIENT || ((T[r] & kNotSmall) && !SlotValue(R[r]))) return false;
            args[x] = 0;
        } else if (callee.paramKinds[x] == P_ARRAY) {
            args[x] = 0;
        } else if ((T[r] & kNotSmall) || !Bound(callee.paramTags[x], Small{R[r], T[r], 0}, &args[x])) {
            return false;
        }
    }
    return true;
}

int Runner::VoidValue(const FlatInsn& i, int64_t* R, uint8_t* T, uint32_t before) {
    // A void function's value: the int 0 (EvalCallValue), whatever its
    // "return" gave.
    DropRetValue();
    ret.tag = 0;
    ip->returning = false;
    ip->calledReturnType = VT_VOID;
    const int32_t k = replay.count++;
    replay.calls[k] = BuiltinReplay::Call{u->callSites[size_t(i.x)], u->callSites[size_t(i.x)], nullptr,
                                          u->callOuters[size_t(i.x)]};
    replaySmall |= uint8_t(1u << k);
    replayNumbers[k] = Small{0, VT_INT, 0};
    R[i.c] = 0;
    T[i.c] = VT_INT;
    if (materialised != before && !rebind(rebindContext)) {
        if (!i.value) return 0;
        lost = true;
    }
    return 1;
}

template <bool ARRAYS> __attribute__((noinline)) int Runner::GlobalsCall(const FlatInsn& i, int64_t* R, uint8_t* T) {
    // (CallBody itself with loopGlobals cleared: the call's own path.)
    const uint32_t* globals = loopGlobals;
    const bool any = *globals != 0;
    if (any) GlobalsOut(R, T);
    loopGlobals = nullptr;
    int r = CallBody<ARRAYS>(i, R, T);
    loopGlobals = globals;
    if (!any) return r;
    // (Read back before anything writes the registers to the variables: a
    // call made and then not taken is replayed by the statements.)
    if (!GlobalsIn(R, T) && r > 0) {
        if (!i.value) return i.sub == 1 ? 2 : 0;
        lost = true;
    }
    return r;
}

// (A call's registers, however many, fit well within what a compiled run
// keeps free of the native stack.)
static_assert(size_t(kFuncRegs) * (2 * sizeof(int64_t) + 1) < kCompiledStackReserve / 4);

// The registers of a call of fn at its start: what they hold set entry by
// entry, then the parameters' numbers.
__attribute__((always_inline)) inline void Runner::StartRegisters(const Func& fn, const int64_t* args, int64_t* R,
                                                                 uint8_t* T) const {
    const FuncUnit::FlatInit* e = u->flatInits.data() + fn.flatInit;
    for (const FuncUnit::FlatInit* end = e + fn.flatInitCount; e != end; ++e) {
        R[e->reg] = e->k;
        T[e->reg] = e->tag;
    }
    for (int32_t x = 0; x < fn.paramCount; ++x) R[x] = args[x];
}

__attribute__((noinline)) bool Runner::FlatPure(const Func& fn, const int64_t* args, PassedArray* const* given,
                                                Small* out) {
    if (depthRoom <= 0 || Interpreter_StopRequested(ip) ||
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stackFloor)
        return false;
    ScriptLock_Tick();  // lets other script threads take their turn now and then
    auto* R = static_cast<int64_t*>(__builtin_alloca(RegisterBytes(fn)));
    int64_t* D = R + fn.flatRegs;
    auto* T = reinterpret_cast<uint8_t*>(D + fn.flatRegs);
    StartRegisters(fn, args, R, T);
    PassedArray* const* saved = arrays;
    arrays = given;
    --depthRoom;
    int r = FlatRun<M_PURE>(fn.flatEntry, R, T, D, nullptr);
    ++depthRoom;
    arrays = saved;
    if (r != 1) return false;
    *out = ret;
    return true;
}

__attribute__((noinline)) int Runner::PureCall(const Func& fn, std::string_view name, const int64_t* args,
                                               PassedArray* const* given, Small* out, CallPlan* plan) {
    if (depthRoom <= 0 || Interpreter_StopRequested(ip) ||
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stackFloor)
        return 0;
    ScriptLock_Tick();  // lets other script threads take their turn now and then
    auto* R = static_cast<int64_t*>(__builtin_alloca(RegisterBytes(fn)));
    int64_t* D = R + fn.flatRegs;
    auto* T = reinterpret_cast<uint8_t*>(D + fn.flatRegs);
    StartRegisters(fn, args, R, T);
    arrays = given;
    pureFail = -1;
    --depthRoom;
    int r = FlatRun<M_PURE>(fn.flatEntry, R, T, D, nullptr);
    ++depthRoom;
    if (r == 1) {
        *out = ret;
        return 1;
    }
    if (pureFail < 0 || name.empty() || Interpreter_StopRequested(ip)) return 0;
    // (A unit that calls no builtin has done nothing the call can see: the
    // call is made again, whole, by the function's form with a body.)
    if (u->calls.empty()) return 3;
    for (int32_t x = 0; x < fn.paramCount; ++x)
        if (fn.paramKinds[x] == P_STRING) return 0;
    // (Its instructions give up only at the hand-over of a statement,
    // "if" or "return", which the statements then take to the call's end.)
    const FlatHand& h = u->flatHands[size_t(pureFail)];
    if (h.kind != H_FROM || h.resume >= 0 || !FlatStmt(h.block, h.pos).at) return 0;
    // (The builtin calls made in the statement handed over are replayed,
    // those of a statement before it forgotten.)
    if (replay.count > 0 && !KeepsCalls(h)) DropCalls();
    // Once only, as for a run abandoned: the calls the statements make
    // from here on (the call's own, one level deeper, among them) are
    // the general path's, not each a compiled run given up again. (The
    // caller keeps the unit while this run ends.)
    plan->fastState = -1;
    plan->fastUnit.reset();
    PlanStatsGivenUp(ip, FlatStmt(h.block, h.pos).at, "a statement without a small outcome", {}, "function");
    Frame f{&fn, R, (1u << fn.paramCount) - 1u, 1};
    f.arrays = given;
    f.name = name;
    frame = &f;
    general = false;
    Flow flow = From(h.block, h.pos, R);
    (void)flow;
    EndReplay();
    if (general) EndMaterialised(f);
    frame = nullptr;
    general = false;
    return 2;
}

__attribute__((noinline)) int Runner::FlatCall(const Func& fn, const int64_t* args, int32_t depth,
                                               const CallArgument* given, PassedArray* const* passed, bool ownsArrays) {
    if (depthRoom <= 0 || Interpreter_StopRequested(ip) ||
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stackFloor)
        return -1;
    // An array parameter the body stores into is the call's own copy,
    // settled as the parameter binds it, made here where the general call
    // binds it (the run's first call owns its records already).
    OwnArrays own;
    if (__builtin_expect(fn.arraysWritten != 0, 0)) {
        if (!own.Take(fn, passed, ownsArrays)) return -1;
        passed = own.records;
    }
    auto* R = static_cast<int64_t*>(__builtin_alloca(RegisterBytes(fn)));
    int64_t* D = R + fn.flatRegs;
    auto* T = reinterpret_cast<uint8_t*>(D + fn.flatRegs);
    // (A function with a body and many of them: their image copied whole,
    // Func::flatImage.)
    if (fn.flatImage >= 0) {
        std::memcpy(R, u->flatImageR.data() + fn.flatImage, size_t(fn.flatImageRegs) * sizeof(int64_t));
        std::memcpy(T, u->flatImageT.data() + fn.flatImage, size_t(fn.flatImageRegs));
        for (int32_t x = 0; x < fn.paramCount; ++x) R[x] = args[x];
    } else {
        StartRegisters(fn, args, R, T);
    }
    Frame f{&fn, R, (1u << fn.paramCount) - 1u, depth};
    struct Strings {
        const Func& fn;
        int64_t* R;
        const Frame& f;
        ~Strings() {
            if (!fn.strings) return;
            for (uint32_t bits = fn.recordSlots & ~f.lent; bits; bits &= bits - 1) {
                const int32_t x = __builtin_ctz(bits);
                if (R[x]) Value_Free(SlotValue(R[x]));
            }
        }
    } strings{fn, R, f};
    if (fn.strings) {
        for (int32_t x = 0; x < fn.paramCount; ++x) {
            if (fn.slotTags[x] == VT_STRING) {
                const CallArgument* a = given ? &given[x] : nullptr;
                if (a && a->borrowed && a->lent) {
                    R[x] = int64_t(reinterpret_cast<intptr_t>(a->value));
                    f.lent |= 1u << x;
                    continue;
                }
                ScriptValue* v = !a ? Value_NewEmptyString() : a->borrowed ? Value_Copy(a->value) : a->value;
                R[x] = int64_t(reinterpret_cast<intptr_t>(v));
            } else if (fn.ValueSlot(x)) {
                // A real parameter: its argument narrowed to
                // its type as the general call binds it (the caller keeps
                // the argument).
                const CallArgument* a = given ? &given[x] : nullptr;
                ScriptValue* v;
                if (a && a->value) {
                    v = Interpreter_NumberParameterValue(ip, fn.slotTags[x], a->value);
                } else {
                    ScriptValue* arg = !a || a->tag == 0 ? Value_New(fn.slotTags[x]) : Value_New(a->tag);
                    if (a && a->tag != 0) Value_SetSmall(arg, a->small);
                    v = Interpreter_ParameterValue(ip, fn.slotTags[x], arg);
                }
                R[x] = int64_t(reinterpret_cast<intptr_t>(v));
            }
        }
    }
    f.arrays = passed;
    Frame* outer = frame;
    bool outerGeneral = general;
    PassedArray* const* outerArrays = arrays;
    frame = &f;
    general = false;
    arrays = passed;
    --depthRoom;
    int r = FlatRun<M_BODY>(fn.flatEntry, R, T, D, nullptr);
    ++depthRoom;
    arrays = outerArrays;
    int result = r == F_STOP ? -2 : 0;
    if (general) {
        EndMaterialised(f);
    } else {
        // (A count for the tests: one script thread runs compiled code at
        // a time, so a plain add, no locked one.)
        g_bodyCalls.store(g_bodyCalls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (r == F_RETURN && ret.tag != 0) result = 1;
    }
    frame = outer;
    general = outerGeneral;
    return result;
}

__attribute__((noinline)) const ScriptValue* Runner::LazyValue(Lazy& l, int32_t k, const char** resume) {
    LazyRelease(l);
    // (After a stop request the text reads no further value.)
    if (Stopping()) return nullptr;
    const UnitBuiltin& b = *l.b;
    if (!general) {
        // (The calls of the values given before it are done with.)
        DropListCalls(b);
        lazyFailed = false;
        const int32_t at = b.lazyAt[size_t(k)];
        if ((frame ? FlatRun<M_BODY>(at, l.R, l.T, l.D, nullptr) : FlatRun<M_LOOP>(at, l.R, l.T, l.D, nullptr)) ==
            kYielded) {
            const int32_t r = l.reg = yielded;
            const uint8_t tag = l.T[r];
            return tag == VT_VALUE || tag == VT_VALUE_REF ? SlotValue(l.R[r])
                                                          : Scratch(b, k, Small{l.R[r], tag, 0});
        }
        if (!lazyFailed) return nullptr;
    }
    // From the text: its own calls made already replayed, from the first.
    if (!ToGeneral(l.R)) return nullptr;
    const char* c = b.given[size_t(k - 1)].end;
    ip->builtinReplay = nullptr;
    if (replay.count > 0) {
        if (replaySmall) MakeReplayed();
        int32_t first = 0;
        while (first < replay.count && replay.calls[first].at < c) ++first;
        if (first < replay.count) {
            replay.next = first;
            ip->builtinReplay = &replay;
        }
    }
    Interpreter_SkipToken(ip, &c);  // the separator
    l.text = Interpreter_EvalExpression(ip, &c, -1);
    EndReplay();
    // (Read elsewhere than its plan: the rest of the list, and the
    // statement after it, are the statements'.)
    if (c != b.given[size_t(k)].end) *resume = c;
    else ReadBack(l.R);
    return l.text;
}

// The three forms of a run, made here for the calls and loops that start them.
template int Runner::FlatRun<Runner::M_LOOP>(int32_t pc, int64_t* R, uint8_t* T, int64_t* D, int* truth);
template int Runner::FlatRun<Runner::M_BODY>(int32_t pc, int64_t* R, uint8_t* T, int64_t* D, int* truth);
template int Runner::FlatRun<Runner::M_PURE>(int32_t pc, int64_t* R, uint8_t* T, int64_t* D, int* truth);

}  // namespace funcplan
