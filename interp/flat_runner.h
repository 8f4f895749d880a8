#pragma once

// The executor of a unit's flat code (Runner): its state and its small paths;
// the instruction loop is flat_run.cpp, the slower paths flat_run_general.cpp.

#include "interp/flat_code.h"

namespace funcplan {

// ---- running ----

// What a compiled run keeps free above the native stack's limit: its
// nested calls give up below it (the general path then meets the depth as
// it does).
constexpr size_t kCompiledStackReserve = size_t(1) << 20;

inline uintptr_t CompiledStackFloor() {
    if (!t_nativeStack.known) Interpreter_StackRoomAboveSlow(0);
    return t_nativeStack.limit ? reinterpret_cast<uintptr_t>(t_nativeStack.limit) + kCompiledStackReserve : 0;
}

// How deep the general calls could nest from here: the depth limit, and
// the native stack at kGeneralLevelBytes a level beyond the reserved bytes
// (-1: the stack has not that much room).
inline int32_t GeneralRoom(const Interpreter* ip, size_t reserved) {
    int32_t room = kMaxCallDepth - ip->callDepth;
    if (!t_nativeStack.known) Interpreter_StackRoomAboveSlow(0);
    if (t_nativeStack.limit) {
        const char* frame = static_cast<const char*>(__builtin_frame_address(0));
        if (frame <= t_nativeStack.limit || size_t(frame - t_nativeStack.limit) <= reserved) return -1;
        room = int32_t(
            std::min<size_t>(size_t(room), size_t(frame - t_nativeStack.limit - reserved) / kGeneralLevelBytes));
    }
    return room;
}

struct Small {
    int64_t k;
    uint8_t tag;
    int64_t d;  // the denominator of a fraction (tag VT_QUOTIENT; set only then)
};

struct Runner {
    Interpreter* ip;
    const FuncUnit* u;
    int32_t depthRoom;           // compiled calls that may still be nested
    PassedArray* const* arrays;  // the running function's array arguments, by slot
    // The lowest native stack address a compiled call may start from (0:
    // no bound known): its own frames must fit above the stack's limit,
    // whatever their size (a sanitizer build's can be tens of KB each).
    uintptr_t stackFloor = 0;
    PassedArray* const* loopArrays = nullptr;   // a loop's arrays, by variable
    const ArrayBlocks* loopElements = nullptr;  // the blocks of the arrays it reads, by variable
    const ArrayBox* loopBoxes = nullptr;        // ... and the box of the first of them (no cells: none)
    ScriptValue* const* loopRecords = nullptr;  // a loop's variables' records (a function's globals'), by variable
    const uint8_t* loopTags = nullptr;          // a loop's variables' register tags (VT_VALUE_REF: its record)
    const uint32_t* loopGlobals = nullptr;      // a loop's variables that are globals, one bit each
    const TokenCache* cache = nullptr;          // the token cache the unit was found in
    // The builtin calls made so far in the statement being run: given to
    // the statements (ip->builtinReplay) when they take that statement over.
    BuiltinReplay replay{};
    // Its calls of functions with bodies that gave a small number (bits by
    // call), whose values are made only when the statements replay them.
    uint8_t replaySmall = 0;
    Small replayNumbers[BuiltinReplay::kCalls] = {};
    // The values its registers hold (VT_VALUE), in the order made.
    std::vector<ScriptValue*> held{};
    // The value "return expression;" of a string function gave (ret.tag
    // VT_VALUE), which the run owns until its caller takes it; null with
    // ret.tag VT_VALUE when a returned call gave no value, which goes onto
    // the return stack as none.
    ScriptValue* retValue = nullptr;
    // A loop pass's operators over values (F_VBIN) compute in records the
    // run keeps by register: an operand's small number put in its register's
    // box, an outcome that is a number left in its register's result record
    // (referred to by the register, VT_VALUE_REF) and reused by the next
    // pass. (A function's registers are the call's: each of its operators
    // makes its values, or takes an operand value it made, BinArith.)
    // (Made at the first such operator: each register's box, then record.)
    std::unique_ptr<ScriptValue* []> kept {};
    // The records of the small numbers those operators read, by register
    // (PassArith), made at the first (both grown by GrowRecords).
    std::unique_ptr<BigFloat[]> smallRecords{}, smallRecordsBefore{};
    int32_t keptCount = 0, smallRecordCount = 0;
    ~Runner() {
        EndReplay();
        ReleaseHeld();
        DropRetValue();
        for (int32_t r = 0; r < keptCount; ++r) Value_Free(kept[size_t(r)]);
    }
    ScriptValue*& Kept(int32_t x) {
        if (__builtin_expect(x >= keptCount, 0)) GrowRecords(x / 2, false);
        return kept[size_t(x)];
    }
    // Register x's small number in its box (kept by the run).
    ScriptValue* Boxed(int32_t x, const int64_t* R, const uint8_t* T) {
        ScriptValue*& b = Kept(2 * x);
        if (!b || b->tag != T[x]) {
            Value_Free(b);
            b = Value_New(T[x]);
        }
        Value_SetSmall(b, R[x]);
        return b;
    }
    // Register x's result record, of the tag, made ready for an operator.
    ScriptValue* ResultRecord(int32_t x, uint8_t tag) {
        ScriptValue*& v = Kept(2 * x + 1);
        if (!v || v->tag != tag || v->text || v->handle) {
            Value_Free(v);
            v = Value_New(tag);
        }
        v->status = 0;
        return v;
    }
    // The pass goes on by the statements from here (its slots written back);
    // in a function with a body, the innermost call goes on by the statements
    // (materialised).
    bool general = false;
    // An ordered assignment's call (F_CALLB with value) left the loop's
    // globals beyond what their registers hold, or the run's records behind
    // (the unit no longer holds): its store (F_OSET) hands the pass over
    // after it.
    bool lost = false;

    // A call of a function with a body: its slots, the slots declared so far
    // (bits by slot, its parameters' set from the start: a local declared
    // in a body that did not run is not) and how deep it is (1: the run's
    // first call).
    struct Frame {
        const Func* fn;
        int64_t* slots;
        uint32_t declared;
        int32_t depth;
        int32_t savedCallDepth = 0, savedEvalDepth = 0;
        PassedArray* const* arrays = nullptr;  // its array parameters' records, by slot
        // Its string parameters bound to a lent argument (CallArgument::lent),
        // by slot: each reads its caller's record in place, is never freed,
        // and is made the call's own copy before anything writes it.
        uint32_t lent = 0;
        // The name it is called by, where its function has none of its own
        // (a function of "if" and "return" only, materialised by PureCall).
        std::string_view name{};
        std::string_view Name() const { return name.empty() ? fn->name : name; }
        bool Declared(int32_t x) const { return ((declared >> x) & 1u) != 0; }
        void Declare(int32_t x) { declared |= 1u << x; }
    };
    Frame* frame = nullptr;
    int32_t baseCallDepth = 0;  // the interpreter's call depth at the run's first call
    uint32_t materialised = 0;  // calls materialised so far
    // (Finds the globals' blocks again after a materialised call: false when
    // the unit no longer holds.)
    bool (*rebind)(void* ctx) = nullptr;
    void* rebindContext = nullptr;
    // (A loop's: its variables found and read again, after a statement run
    // alone: false when one is no longer what the unit was compiled for.)
    bool (*reread)(void* ctx) = nullptr;
    // Program_Changes() when the unit was last found to hold, its globals
    // found (0: not yet; the counter starts at 1).
    uint64_t seenChanges = 0;
    Small ret{0, 0, 0};  // the value "return expression;" gave
    // Where the last run of a function of "if" and "return" only gave up:
    // the hand-over of its instruction that did (-1: none).
    int32_t pureFail = -1;
    // A builtin statement's tail computed as its handler reads it
    // (UnitBuiltin::lazyFrom): the call, the registers it runs on, the
    // register of the value given last (-1: none) or its record read from
    // the text.
    struct Lazy {
        Runner* run;
        const UnitBuiltin* b;
        int64_t* R;
        uint8_t* T;
        int64_t* D;
        int32_t reg = -1;
        ScriptValue* text = nullptr;
    };
    int32_t yielded = -1;     // the register F_YIELD gave
    static constexpr int kYielded = 16;  // what FlatRun returns at F_YIELD (no Flow)
    bool lazyFailed = false;  // an instruction of kLazyFail gave up

    // How a loop's body ended: at its end, at "break" or "continue" (the
    // innermost loop's to take), or at a stop request (the rest of the pass
    // not taken: the loop meets it).
    enum Flow : uint8_t { F_ON, F_BREAK, F_CONTINUE, F_STOP, F_RETURN };

    // ---- the flat code ----

    // The node code (C_FRACTION_NEG to C_INDEX) on register a into c: a
    // number as the node for one takes it; a fraction's opposite, "!" (the
    // bigfloat 0), truth (a bigint 0 or 1 by the int32 or the numeric rule)
    // or integer part toward zero as an index (past 2^31 - 1 the general
    // path's to read); a fraction where none is taken (C_WHOLE) gives up.
    __attribute__((noinline)) static bool FlatFraction(const FlatInsn& i, int64_t* R, uint8_t* T, int64_t* D);

    template <SmallOp OP>
    __attribute__((always_inline)) static bool FlatBin(const FlatInsn& i, int64_t* R, uint8_t* T) {
        uint8_t lt = T[i.a], rt = T[i.b];
        uint8_t tag = Small_ResultTag(i.rule, lt, rt);
        int64_t out;
        if (!Value_SmallBinary(OP, lt, R[i.a], rt, R[i.b], tag, &out)) return false;
        R[i.c] = out;
        T[i.c] = tag;
        return true;
    }

    // "variable op= register" as Simple computes it: the variable's tag kept.
    template <SmallOp OP>
    __attribute__((always_inline)) static bool FlatSetOp(const FlatInsn& i, int64_t* R, const uint8_t* T) {
        uint8_t tag = T[i.a];
        int64_t next;
        if (!Value_SmallBinary(OP, tag, R[i.a], T[i.b], R[i.b], tag, &next)) return false;
        R[i.a] = next;
        return true;
    }

    static bool Compare(uint8_t op, int64_t a, int64_t b) {
        switch (op) {
            case SOP_LESS: return a < b;
            case SOP_LESS_EQUAL: return a <= b;
            case SOP_GREATER: return a > b;
            case SOP_GREATER_EQUAL: return a >= b;
            case SOP_EQUAL: return a == b;
            default: return a != b;
        }
    }

    // The present cell of the loop's array var at the indices given (as Cell).
    __attribute__((always_inline)) ArrayCell* FlatCell(int32_t var, const int32_t* index) const {
        const ArrayBox& b = loopBoxes[var];
        ArrayCell* c = b.cells ? ArrayBox_Cell(b, index) : nullptr;
        return c ? c : ArrayBlocks_Cell(loopElements[var], index);
    }

    // The register of the element of the current call's local array that
    // instruction i names (F_LELEM, F_LESET, F_LSTEP), or null where the
    // statements are to find it: an index that is not a small number of 0
    // up to the array's extent (a fraction's integer part as C_INDEX gives
    // it; a negative or an outside index reaches the statements' own rules).
    __attribute__((always_inline)) int64_t* LocalCell(const FlatInsn& i, int64_t* R, const uint8_t* T) const {
        const Func& fn = *frame->fn;
        const int32_t* extent = fn.slotExtent[i.b];
        int64_t off = 0;
        for (int32_t g = 0; g < i.d; ++g) {
            int32_t r = i.d == 1 ? i.a : u->flatArgs[size_t(i.a + g)];
            if ((T[r] & kNotSmall) || uint64_t(R[r]) >= uint64_t(extent[g])) return nullptr;
            off = off * extent[g] + R[r];
        }
        return R + fn.slotBase[i.b] + off;
    }

    // F_BELEM: the element of the call's record of its integer array
    // parameter i.b (P_BOUND) at the indices of instruction i (as
    // LocalCell reads them), as the parameter's binding declares it: an
    // index inside its dimension's size, a cell absent (0) or of a small
    // integer of an integer type, narrowed to the parameter's type (tag
    // i.sub). Of fewer indices than the array has dimensions, the length
    // of that row: the binding declares each row's as the walk over its
    // elements completes it, its dimension's size (none where there is no
    // element). False where the statements are to read it.
    __attribute__((noinline)) bool BoundElement(const FlatInsn& i, int64_t* R, uint8_t* T) const;

    // The indices of the element of instruction i (one: its register a,
    // else the d registers at flatArgs[a]): false for one that is not 0 to
    // 2^31 - 1.
    __attribute__((always_inline)) bool FlatIndices(const FlatInsn& i, bool one, const int64_t* R,
                                                    int32_t* index) const {
        int32_t rank = one ? 1 : i.d;
        for (int32_t g = 0; g < rank; ++g) {
            int64_t x = R[one ? i.a : u->flatArgs[size_t(i.a + g)]];
            if (x < 0 || x > INT32_MAX) return false;
            index[g] = int32_t(x);
        }
        return true;
    }

    // A loop's pass by its flat code (R its registers, T their tags, D their
    // denominators): its statements, then its test (*truth). Each statement
    // runs on the registers while it has a small outcome. At the first one
    // that has none (nothing of it is done yet) the slots are written back
    // to their variables and the statements take over there (Hand): they
    // run the rest of the innermost body from that statement's first token,
    // as the statement loop runs a body, the rest of each loop around it
    // from its step (Statement_ResumeLoop), then the rest of each body around
    // those, the step and the test. False: a stop request met on the way,
    // the rest of the pass not taken (the loop meets it).
    bool FlatPass(int64_t* R, uint8_t* T, int64_t* D, int* truth) {
        general = false;
        return FlatRun<M_LOOP>(0, R, T, D, truth) != 0;
    }

    // Runs flat code from pc: a loop's pass (1 when it ended, *truth its
    // test's; 0 at a stop request), a function's body (its Flow: F_ON,
    // F_RETURN with ret, F_STOP) or a function of "if" and "return" only
    // (1: it returned ret; 0: abandoned). An instruction that gives up hands
    // over at its hand-over (GiveUp), from where a function's call may go
    // on; a function of "if" and "return" only is abandoned there.
    enum Mode { M_LOOP, M_BODY, M_PURE };
    template <Mode MODE> int FlatRun(int32_t pc, int64_t* R, uint8_t* T, int64_t* D, int* truth);

    // F_CALL (F_CALLQ: Q) of instruction i: an integer argument narrowed to
    // its parameter, a string its length, an array the loop's copy of it;
    // false when the instruction gives up.
    template <bool Q>
    __attribute__((always_inline)) bool CallPure(const FlatInsn& i, int64_t* R, uint8_t* T, int64_t* D) {
        const Func& callee = u->funcs[size_t(i.b)];
        int64_t args[kParams];
        PassedArray* given[kParams];
        for (int32_t x = 0; x < i.d; ++x) {
            int32_t r = u->flatArgs[size_t(i.a + x)];
            switch (callee.paramKinds[x]) {
                case P_INTEGER:
                    if (__builtin_expect(!Type_IsInteger(T[r]), 0)) {
                        if (!RealArgument(callee.paramTags[x], T[r], R[r], D[r], &args[x])) return false;
                        break;
                    }
                    if (!NarrowArgument(callee.paramTags[x], R[r], &args[x])) return false;
                    break;
                case P_STRING: args[x] = R[r]; break;
                default:
                    args[x] = 0;
                    given[x] = loopArrays[r];
                    break;
            }
        }
        Small out;
        if (!FlatPure(callee, args, callee.integersOnly ? arrays : given, &out)) return false;
        if constexpr (Q) {
            if (out.tag == VT_QUOTIENT) {
                if (!i.sub) return false;
                D[i.c] = out.d;
            }
        }
        R[i.c] = out.k;
        T[i.c] = out.tag;
        return true;
    }

    // A string argument of such a call: the caller's string variable in the
    // register (r), copied to the parameter when it is bound (unless the
    // instruction lends it, CallArgs); false when the register holds no
    // string.
    static __attribute__((noinline)) bool StringArgument(int64_t r, CallArgument* given);

    struct PassedRead;
    // The arguments of a call of a function with a body (F_CALLS, F_CALLV)
    // as the call binds them: a number narrowed to its integer parameter, an
    // array parameter the caller's record (all of them as the general call
    // would fit them in the argument queue); false when the call is the
    // statements' to make.
    // (LOCALS: a local array passed whole, a record of its elements made in
    // locals; without, -1 where the call passes one.)
    template <bool LOCALS>
    int CallArgs(const FlatInsn& i, const Func& callee, const int64_t* R, const uint8_t* T, int64_t* args,
                 PassedArray** passed, CallArgument* given, PassedRead* locals) const {
        int64_t queued = 0;
        for (int32_t x = 0; x < i.d; ++x) {
            int32_t r = u->flatArgs[size_t(i.a + x)];
            if (callee.paramKinds[x] != P_INTEGER) {
                args[x] = 0;
                if (callee.paramKinds[x] == P_ARRAY) {
                    if (!LOCALS && i.locals) return -1;
                    if (LOCALS && frame->fn->slotRank[r]) {
                        if (locals->count == 0) {
                            std::fill(locals->records, locals->records + kParams, nullptr);
                            locals->count = kParams;
                        }
                        if (!(locals->records[x] = LocalRecord(r, R, callee.paramTags[x]))) return 0;
                        passed[x] = locals->records[x];
                    } else {
                        passed[x] = arrays[r];
                    }
                    queued += PassedArray_QueueLength(passed[x]);
                    continue;
                }
                ++queued;
                if (!StringArgument(R[r], &given[x])) return 0;
                given[x].lent = ((i.x >> x) & 1) != 0;
                continue;
            }
            ++queued;
            if (!Bound(callee.paramTags[x], Small{R[r], T[r], 0}, &args[x])) return 0;
        }
        return queued <= kValueStoreUsable;
    }

    // How a call of a function with a body went: on at the next instruction,
    // given up before it was made (the hand-over fail), made and the rest by
    // the statements (the hand-over b), a stop request, the caller returned.
    enum CallOutcome { V_ON, V_GIVE_UP, V_AFTER, V_STOP, V_RETURN };

    // The call of instruction i (F_CALLS, F_CALLV) made on registers, its
    // arguments bound as the call binds them: FlatCall's outcome, or -1 when
    // the call is not made (the statements make it: the depth or the stack
    // keeps it out); *before and *height the materialised count and the
    // return stack's height before it.
    __attribute__((always_inline)) int MadeCall(const FlatInsn& i, int64_t* R, uint8_t* T, uint32_t* before,
                                                int32_t* height) {
        return MadeCallOf<false>(i, R, T, before, height, nullptr);
    }
    // (Its local arrays' records released once the call is over.)
    __attribute__((noinline)) int MadeLocalsCall(const FlatInsn& i, int64_t* R, uint8_t* T, uint32_t* before,
                                                 int32_t* height) {
        PassedRead locals;
        return MadeCallOf<true>(i, R, T, before, height, &locals);
    }
    template <bool LOCALS>
    __attribute__((always_inline)) int MadeCallOf(const FlatInsn& i, int64_t* R, uint8_t* T, uint32_t* before,
                                                  int32_t* height, PassedRead* locals) {
        const Func& callee = u->funcs[size_t(i.c)];
        int64_t args[kParams];
        PassedArray* passed[kParams];
        // (Only a string parameter's entry is read: set by CallArgs.)
        alignas(CallArgument) unsigned char room[sizeof(CallArgument) * kParams];
        CallArgument* given = reinterpret_cast<CallArgument*>(room);
        if (int a = CallArgs<LOCALS>(i, callee, R, T, args, passed, given, locals); a <= 0) {
            if constexpr (!LOCALS) {
                if (a < 0) return MadeLocalsCall(i, R, T, before, height);
            }
            return -1;
        }
        *before = materialised;
        *height = ip->returnCount;
        int r = FlatCall(callee, args, frame->depth + 1, given, passed);
        if (r == -1) return -1;
        NewStatement();  // (the call is made)
        ip->returning = false;
        ip->calledReturnType = callee.returnType;
        return r;
    }

    // F_CALLS of instruction i: its arguments bound as the call binds them;
    // the call is not made (the statements make it) when the depth or the
    // stack keeps it out. Its value goes.
    __attribute__((noinline)) CallOutcome CallStatement(const FlatInsn& i, int64_t* R, uint8_t* T);

    // F_CALLV of instruction i: the call made as F_CALLS makes it, its value
    // as the general call gives it (the number it returned on its registers,
    // else what it left on the return stack, else the empty text) declared
    // into the local or returned, in place when it is a small integer
    // (declared as Bound gives it) and the unit still holds. Otherwise the
    // call is materialised there and the declaration made by the statements
    // (V_AFTER: the rest by them), or the value returned as it is.
    __attribute__((noinline)) CallOutcome CallValue(const FlatInsn& i, int64_t* R, uint8_t* T);

    __attribute__((noinline)) bool CallPureFraction(const FlatInsn& i, int64_t* R, uint8_t* T, int64_t* D);

    // A global variable read (F_GLOAD) and stored (F_GSTORE).
    __attribute__((noinline)) bool GlobalLoad(const FlatInsn& i, int64_t* R, uint8_t* T) const;
    // F_GLOAD of a global string variable: a copy of its value, which the
    // run holds until the instruction that reads it takes it (as the
    // evaluator reads a variable: what changes the variable later does not
    // change it).
    __attribute__((noinline, cold)) bool GlobalText(const FlatInsn& i, int64_t* R, uint8_t* T);
    // (A value that is not a number, which a function's strings may give, is
    // the statements' to convert.)
    __attribute__((noinline)) bool GlobalStore(const FlatInsn& i, const int64_t* R, const uint8_t* T) const;

    // Where flat code goes on after the instruction that gave up at the
    // hand-over id: -1 when the pass or call has ended (*result what FlatRun
    // gives), else the code to go on at.
    template <bool BODY> __attribute__((noinline)) int32_t GiveUp(int32_t id, int64_t* R, int* truth, int* result);

    // The script's binary operators by small form.
    static constexpr ValueBinaryOp kBinaryOps[] = {
        nullptr,      Value_Add,      Value_Subtract,   Value_Multiply,  Value_Divide,
        Value_Modulo, Value_Less,     Value_LessEqual,  Value_Greater,   Value_GreaterEqual,
        Value_Equal,  Value_NotEqual, Value_LogicalAnd, Value_LogicalOr, Value_BitOr,
        Value_BitXor, Value_BitAnd,   Value_ShiftRight, Value_ShiftLeft,
    };

    // A product or quotient of small numbers that is zero: the small forms
    // leave it to the operator, whose zero takes its sign from the operands'
    // signs. A register's small number stands for its canonical record (a
    // zero the positive one), so where no operand is negative (a quotient's
    // divisor positive) the operator gives the positive zero of its bigfloat
    // result, which is the register's 0. A negative zero is the operator's,
    // unless the instruction's zero goes only where its sign is never
    // observed (anyZero): then any zero is the register's 0.
    __attribute__((noinline)) static bool ZeroOutcome(const FlatInsn& i, int64_t* R, uint8_t* T);

    // The binary operator of instruction i where its small form gives no
    // outcome: the script's own operator on the operands' values, into a
    // result of the tag the evaluator gives it. An outcome that is a small
    // number in its canonical record goes into the register as one; another
    // is left there as a value when the instruction's outcome is taken by
    // F_VBIN (i.value). False, nothing kept: the instruction gives up (the
    // operators change nothing but their result).
    // ZeroOutcome of a product or quotient with an operand zero.
    __attribute__((always_inline)) static bool ZeroProduct(const FlatInsn& i, int64_t* R, uint8_t* T) {
        // (SOP_MUL and SOP_DIV are adjacent forms.)
        return uint8_t(i.sub - SOP_MUL) <= uint8_t(SOP_DIV - SOP_MUL) && (R[i.a] == 0 || R[i.b] == 0) &&
               ZeroOutcome(i, R, T);
    }
    __attribute__((noinline)) bool BinGeneral(const FlatInsn& i, int64_t* R, uint8_t* T);
    // BinGeneral's "+", "-", "*" or "/" of two numbers (NumberRegister): the
    // operator's arithmetic on their records where they are (a small
    // number's in its register's record) into a new value or an operand value
    // of the outcome's tag the run made, without a value made for an operand.
    __attribute__((noinline)) bool BinArith(const FlatInsn& i, int64_t* R, uint8_t* T);
    // Whether register x holds a number (small, or a value referred to).
    static bool NumberRegister(int32_t x, const int64_t* R, const uint8_t* T) {
        return Type_IsNumeric(T[x] & kNotSmall ? SlotValue(R[x])->tag : T[x]);
    }
    // A new outcome res of instruction i into its register: a small number
    // in its canonical record as one, another kept as a value when i's
    // outcome is taken as one; false (res freed) otherwise. A failed
    // operator's outcome (a zero divisor: status -1) is its zero, which the
    // evaluator goes on with as any other.
    bool Outcome(const FlatInsn& i, int64_t* R, uint8_t* T, ScriptValue* res) {
        int64_t k;
        if (Value_ReadSmallCanonical(res, &k)) {
            R[i.c] = k;
            T[i.c] = res->tag;
            Value_Free(res);
            return true;
        }
        if (!i.value) {
            Value_Free(res);
            return false;
        }
        held.push_back(res);
        R[i.c] = int64_t(reinterpret_cast<intptr_t>(res));
        T[i.c] = VT_VALUE;
        return true;
    }

    // BinGeneral of a loop pass's operator (FlatRun<M_LOOP> runs the pass's
    // code alone).
    template <Mode MODE> __attribute__((always_inline)) bool General(const FlatInsn& i, int64_t* R, uint8_t* T) {
        if constexpr (MODE == M_LOOP) return PassGeneral(i, R, T);
        else return BinGeneral(i, R, T);
    }
    __attribute__((noinline)) bool PassGeneral(const FlatInsn& i, int64_t* R, uint8_t* T);
    // "op=" of a small number x of the variable's tag and a small number r
    // of tag rt where the small form gives no outcome (a zero divisor): the
    // compound assignment's operator on their values into a result of the
    // variable's tag, *next its outcome when that is a small number in its
    // canonical record; false otherwise (nothing done).
    __attribute__((noinline, cold)) bool CompoundGeneral(uint8_t op, uint8_t tag, int64_t x, uint8_t rt, int64_t r,
                                                         int64_t* next) const;
    // A pass's "+", "-", "*" or "/" of two numbers (small numbers or the
    // records referred to): the operator's arithmetic on their records where
    // they are (a small number's in its register's record), into the
    // register's result record as PassBin keeps it, without a value for an
    // operand. Two small numbers take the operators' small outcome first,
    // the float results' included, without any record. -1: an operand is
    // no number (PassBin's).
    __attribute__((always_inline)) int PassArith(const FlatInsn& i, int64_t* R, uint8_t* T) {
        const bool ls = !(T[i.a] & kNotSmall), rs = !(T[i.b] & kNotSmall);
        const ScriptValue* lv = ls ? nullptr : SlotValue(R[i.a]);
        const ScriptValue* rv = rs ? nullptr : SlotValue(R[i.b]);
        const uint8_t lt = ls ? T[i.a] : lv->tag, rt = rs ? T[i.b] : rv->tag;
        if (!Type_IsNumeric(lt) || !Type_IsNumeric(rt)) return -1;
        const uint8_t tag = Small_ResultTag(i.rule, lt, rt);
        bool tried = false;
        if (ls && rs && !Value_GeneralPathOnly()) {
            // As the operator reads two small numbers (their canonical records).
            using namespace small_ops;
            static constexpr Arith kArith[] = {Arith::Add, Arith::Sub, Arith::Mul, Arith::Div};
            const Arith op = kArith[i.sub - SOP_ADD];
            int64_t out, k;
            if (ArithOutcome(op, Type_IsInteger(lt), R[i.a], Type_IsInteger(rt), R[i.b], tag, &out) ||
                RealArithOutcome(op, R[i.a], R[i.b], tag, &out)) {
                if (!SmallExactOf(tag, out, &k)) return -1;  // (a record: the operator's)
                R[i.c] = k;
                T[i.c] = tag;
                return 1;
            }
            tried = true;
        }
        const BigFloat& a = ls ? SmallRecord(i.a, R[i.a]) : NumberOf(lv);
        const BigFloat& b = rs ? SmallRecord(i.b, R[i.b]) : NumberOf(rv);
        if (i.x >= 0 && tag == VT_BIGFLOAT) {
            // (The assignment copies a real outcome into a real variable's
            // record as it is.)
            ScriptValue* var = loopRecords[i.x];
            if (var && Type_IsReal(var->tag) &&
                Value_ArithmeticBigFloat(SmallOp(i.sub), lt, a, rt, b, &Value_Real(var), tried)) {
                int64_t k;
                if (Value_ReadSmallCanonical(var, &k)) {
                    R[i.c] = k;
                    T[i.c] = VT_BIGFLOAT;
                } else {
                    R[i.c] = int64_t(reinterpret_cast<intptr_t>(var));
                    T[i.c] = VT_VALUE_REF;
                }
                return 1;
            }
        }
        ScriptValue* res = ResultRecord(i.c, tag);
        Value_ArithmeticOf(ip, SmallOp(i.sub), lt, a, rt, b, res, tried);
        return PassOutcome(i, R, T, res) ? 1 : 0;
    }
    // A number value's record (its integer field for an integer tag).
    static const BigFloat& NumberOf(const ScriptValue* v) {
        return Type_IsInteger(v->tag) ? static_cast<const BigFloat&>(Value_Integer(v)) : Value_Real(v);
    }
    __attribute__((noinline, cold)) void GrowRecords(int32_t x, bool small);
    // The canonical record of register x's small number k, in the record
    // the run keeps for the register (its words above the low 64 bits stay
    // zero: only small numbers are written into it).
    const BigFloat& SmallRecord(int32_t x, int64_t k) {
        if (__builtin_expect(x >= smallRecordCount, 0)) GrowRecords(x, true);
        BigFloat& r = smallRecords[size_t(x)];
        Value_SetInt64RecordLow(r, k);
        return r;
    }
    // The outcome of a pass's operator in register i.c's result record res:
    // a small number in its canonical record as one, another referred to
    // when the instruction's outcome may be a value (a failed operator's
    // zero as Outcome takes it). False: it gives up.
    bool PassOutcome(const FlatInsn& i, int64_t* R, uint8_t* T, ScriptValue* res) {
        int64_t k;
        if (Value_ReadSmallCanonical(res, &k)) {
            R[i.c] = k;
            T[i.c] = res->tag;
            return true;
        }
        if (!i.value) return false;
        R[i.c] = int64_t(reinterpret_cast<intptr_t>(res));
        T[i.c] = VT_VALUE_REF;
        return true;
    }
    // A pass's operator whose operands the run keeps (a value referred to
    // or a small number, boxed): a number outcome in the register's result
    // record.
    bool PassBin(const FlatInsn& i, int64_t* R, uint8_t* T) {
        const ScriptValue* l = T[i.a] == VT_VALUE_REF ? SlotValue(R[i.a]) : Boxed(i.a, R, T);
        const ScriptValue* r = T[i.b] == VT_VALUE_REF ? SlotValue(R[i.b]) : Boxed(i.b, R, T);
        if (l->tag == VT_STRING || r->tag == VT_STRING) {
            // (A string's outcome is a new value, as BinGeneral makes it.)
            uint8_t tag = i.rule == TAG_LARGER ? uint8_t(VT_STRING) : Small_ResultTag(i.rule, l->tag, r->tag);
            ScriptValue* res = Value_New(tag);
            kBinaryOps[i.sub](ip, l, r, res);
            return Outcome(i, R, T, res);
        }
        ScriptValue* res = ResultRecord(i.c, Small_ResultTag(i.rule, l->tag, r->tag));
        kBinaryOps[i.sub](ip, l, r, res);
        return PassOutcome(i, R, T, res);
    }

    // Register x as a value: the value it holds, taken from the run (the
    // caller then owns it), the string it refers to (*owned false: only
    // read), or a new one of its small number. owned null: only the first.
    ScriptValue* Operand(int32_t x, const int64_t* R, const uint8_t* T, bool* owned) {
        if (owned) *owned = T[x] != VT_VALUE_REF;
        if (T[x] == VT_VALUE) {
            ScriptValue* v = SlotValue(R[x]);
            for (size_t k = held.size(); k-- > 0;)
                if (held[k] == v) {
                    held.erase(held.begin() + ptrdiff_t(k));
                    break;
                }
            return v;
        }
        if (T[x] == VT_VALUE_REF) return SlotValue(R[x]);
        ScriptValue* v = Value_New(T[x]);
        Value_SetSmall(v, R[x]);
        return v;
    }

    static ScriptValue* SlotValue(int64_t k) { return reinterpret_cast<ScriptValue*>(intptr_t(k)); }

    // Whether slot x of the running call is a string parameter reading its
    // caller's record in place (Frame::lent).
    bool LentSlot(int32_t x) const { return frame && x >= 0 && x < 32 && ((frame->lent >> x) & 1u) != 0; }
    // Slot x's string made the call's own (a copy of the lent record), for a
    // write.
    __attribute__((noinline, cold)) ScriptValue* OwnLent(int32_t x, int64_t* R);
    // Frees what slot x of the running call owns, before a new value is
    // stored there (a lent record is left to its caller).
    void FreeSlot(int32_t x, int64_t* R) {
        if (LentSlot(x)) frame->lent &= ~(1u << x);
        else if (R[x]) Value_Free(SlotValue(R[x]));
    }

    // F_PLENGTH: "name.length" of an array parameter as the binding
    // declares it from the call's copy, the size of its one dimension (an
    // empty copy is left to the statements).
    __attribute__((noinline)) bool ParamLength(const FlatInsn& i, int64_t* R, uint8_t* T) const;

    // F_NOT of a held variable whose register refers to its record (a
    // number without a small form, or a zero with a sign): the script's
    // "!" on a copy of it, false where that gives no small number.
    __attribute__((noinline, cold)) bool NotOfRecord(const FlatInsn& i, int64_t* R, uint8_t* T) const;

    // F_STRLEN: builtin strlen's int of a string variable.
    __attribute__((noinline, cold)) static void Measure(const FlatInsn& i, int64_t* R, uint8_t* T);

    // F_SDECL, F_SSET: a string local declared (or a string variable
    // assigned) from a string, its own copy or the value an operator left
    // (F_SAPPEND, taken by the same instruction's case, appends); with sub
    // 1, a global string variable's record assigned or appended to.
    // False (nothing done) when the register holds no string.
    __attribute__((noinline, cold)) bool SetString(const FlatInsn& i, int64_t* R, const uint8_t* T);

    // F_VDECL, F_VSLOT: the running call's real or handle slot a declared
    // from register b (Statement_DeclaredValue: a new record, the old one
    // freed), or assigned it (sub SOP_NONE) or the script's operator sub
    // on its value and b's, as the assignment converts it
    // (Value_AssignConverted) into the slot's record, or stepped in place
    // (b -1: Value_Increment, Value_Decrement by d). False (nothing
    // done): a fraction, no record, or a value the declaration does not
    // take.
    // (var: a loop's handle variable's record, F_VSLOT of a pass.)
    __attribute__((noinline)) bool SetValueSlot(const FlatInsn& i, int64_t* R, const uint8_t* T,
                                                ScriptValue* var = nullptr);
    // F_SET of a value (register x) into an integer slot of tag: the
    // number the assignment converts it to (*k), false when it is not a
    // small number in its canonical record.
    __attribute__((noinline, cold)) bool AssignedInteger(uint8_t tag, int32_t x, const int64_t* R, const uint8_t* T,
                                                         int64_t* k);
    // F_DECL of an integer local from the value of register x (a real or
    // big integer): the number the declaration gives (*k), false when it
    // is not a small number in its canonical record.
    __attribute__((noinline)) bool DeclaredInteger(uint8_t tag, int32_t x, const int64_t* R, const uint8_t* T,
                                                   int64_t* k);

    // An element read for a builtin's argument or an operator over values
    // that holds no small number: a string element's record (numbers:
    // a number element's too, for an operator), given where it is kept (the
    // cell holding it as a record from then on, as the builtin argument
    // readers give it).
    __attribute__((noinline, cold)) static bool ElementText(ArrayCell* c, int64_t* R, uint8_t* T, int32_t x,
                                                            bool numbers);
    // F_ESET1, F_ESETN of a register that the cell does not take in place
    // (a value, or a small number stored into a string cell or one holding
    // its record boxed): the element assigned it as the assignment converts
    // it (ArrayCell_Assign). False (nothing done) for a fraction.
    __attribute__((noinline, cold)) bool StoreElement(ArrayCell& c, int32_t x, const int64_t* R, const uint8_t* T);
    // "element op= register x" as the compound assignment computes it: the
    // operator on the element's value and x's into a value of the element's
    // type, which the element is assigned (false: a fraction, or an
    // operator without a form).
    __attribute__((noinline, cold)) bool CompoundElement(ArrayCell& c, uint8_t op, int32_t x, const int64_t* R,
                                                         const uint8_t* T);
    // The script's operator op on current and register x's value, into a new
    // value of tag (the caller frees it); null when x holds no value.
    __attribute__((noinline, cold)) ScriptValue* CompoundValue(uint8_t op, const ScriptValue* current, int32_t x,
                                                               const int64_t* R, const uint8_t* T, uint8_t tag);

    // F_SMALLVAR: the F_STEP, F_SETQ, F_SETOP or F_SETOP_BIN i of a loop's
    // number variable that may hold its record (LoopVar::held): its small
    // case as that instruction takes it, else the step (Value_Increment,
    // Value_Decrement) or the compound assignment (the operator into a
    // value of the variable's tag, then assigned) on the record, as the
    // statements make them, the register holding the small number read
    // back or the record. False (nothing done) for a fraction the small
    // case does not take.
    __attribute__((noinline)) bool HeldStep(const FlatInsn& i, int64_t* R, uint8_t* T, const int64_t* D);

    // F_VSET: a loop's number variable assigned the number of register b as
    // the assignment converts it: a small number (or a fraction's integer
    // part into an integer variable) as F_SET stores it; a value converted
    // into the variable's record, the register holding the record unless it
    // is a small number then. A variable that does not hold its record takes
    // only an outcome that is small. False (nothing stored): the statements'.
    __attribute__((noinline)) bool SetNumber(const FlatInsn& i, int64_t* R, uint8_t* T, const int64_t* D);
    // F_VDECL of a loop's local that may hold its record: the value the
    // declaration makes of register b (-1: the type's zero;
    // Statement_DeclaredValue) put in the variable's record in place of its
    // old value, the register holding the small number read back or the
    // record. False (nothing declared): a fraction, a value the declaration
    // does not take, a record not of the variable's tag.
    __attribute__((noinline)) bool HeldDeclare(const FlatInsn& i, int64_t* R, uint8_t* T);
    // F_OSET, an ordered assignment's: SetNumber, except that what the
    // variable's register cannot hold is stored into its record, or by its
    // name when lost, and false then: the pass is handed over after it.
    __attribute__((noinline)) bool OrderedSet(const FlatInsn& i, int64_t* R, uint8_t* T, const int64_t* D);
    // F_COPY: register a's small number, or a copy of the value it refers
    // to (held by the run), into register c.
    __attribute__((noinline)) void CopyRegister(const FlatInsn& i, int64_t* R, uint8_t* T, int64_t* D);

    // F_SAPPEND: "s += a" for its effect, s a string variable (a function's
    // string local or parameter, or a loop's string variable, whose register
    // refers to the record): a's text appended to s's in place, as the sum
    // and the assignment would store it (a number by its text; s itself
    // read before it grows). False (nothing done) when there is no string
    // to append to or a's register holds a fraction.
    // With d set, "s = s + a + b ...": the d registers at flatArgs[b..],
    // each checked before any is appended.
    // (var: the string variable's record, given for a global one.)
    bool AppendString(const FlatInsn& i, const int64_t* R, const uint8_t* T, ScriptValue* var = nullptr) {
        if (!var) var = SlotValue(R[i.a]);
        if (!var || var->tag != VT_STRING) return false;
        int32_t count = i.d > 0 ? i.d : 1;
        const int32_t* regs = i.d > 0 ? &u->flatArgs[size_t(i.b)] : &i.b;
        for (int32_t k = 0; k < count; ++k) {
            int32_t x = regs[k];
            if (T[x] == VT_QUOTIENT || ((T[x] & kNotSmall) && !R[x])) return false;
        }
        for (int32_t k = 0; k < count; ++k) {
            bool owned;
            ScriptValue* piece = Operand(regs[k], R, T, &owned);
            Value_AppendConverted(ip, var, piece);
            if (owned) Value_Free(piece);
        }
        return true;
    }

    // A new string holding the text of the small number in register x, as
    // an assignment to a string variable converts it.
    ScriptValue* NumberText(int32_t x, const int64_t* R, const uint8_t* T) {
        ScriptValue* n = Value_New(T[x]);
        Value_SetSmall(n, R[x]);
        ScriptValue* v = Value_NewEmptyString();
        Value_AssignConverted(ip, v, n);
        Value_Free(n);
        return v;
    }

    // The string a call of this statement gave (which the statement's record
    // of its calls holds until the statement ends), taken from that record
    // for a store that ends the statement; null when v is no such value.
    ScriptValue* TakeCallValue(ScriptValue* v) {
        if (!v || v->tag != VT_STRING) return nullptr;
        for (int32_t k = 0; k < replay.count; ++k)
            if (replay.calls[k].value == v) {
                replay.calls[k].value = nullptr;
                return v;
            }
        return nullptr;
    }

    // F_SSET of a loop's string variable (F_SAPPEND: appended to): its record takes the string of
    // register b as the assignment stores it (a value the run holds, or one
    // a call gave, given its text; another copied). False (nothing done)
    // when the register holds no string.
    __attribute__((noinline, cold)) bool LoopSetString(const FlatInsn& i, const int64_t* R, const uint8_t* T);

    // F_CALLB: a loop's call of a function with a body (or a function
    // body's, one level deeper than its own call), made as FlatCall
    // makes a body's call (its arguments bound as the call binds them, a
    // string parameter taking its argument's text), the call and its value
    // kept in the statement's record of its calls, to be replayed if the
    // statement is handed over later (the statements meet the call at its
    // site and take the value). Its value into register c: a small number
    // as it is; a string function's other value referred to (the record
    // keeps it); any other the instruction gives up on. 1: the call made;
    // 0: the instruction gives up (nothing done, or the call made and kept
    // for the statements); -1: a stop request met in the call. A call
    // statement's (sub 1) value goes, and the record keeps none.
    // The arrays a loop's call passes whole (V_PASSED), each read where the
    // call is made: owned until the call ends.
    struct PassedRead {
        PassedArray* records[kParams];
        int32_t count = 0;  // (records set: none until Read)
        ~PassedRead() {
            if (__builtin_expect(count != 0, 0)) Release();
        }
        __attribute__((noinline)) void Release() {
            for (int32_t x = 0; x < count; ++x)
                if (records[x]) PassedArray_Release(records[x]);
        }
        // False (the call is the statements' to make) when one is not a
        // whole row its parameter binds, or the queue would not hold them.
        __attribute__((noinline)) bool Read(Interpreter* ip, const FuncUnit* u, const Func& callee, const FlatInsn& i,
                                            int32_t count) {
            int64_t queued = 0;
            std::fill(records, records + count, nullptr);
            this->count = count;
            for (int32_t x = 0; x < count; ++x) {
                if (callee.paramKinds[x] != P_ARRAY) {
                    ++queued;
                    continue;
                }
                static thread_local ArrayRef ref;
                ArrayRef_Whole(&ref, u->vars[size_t(u->flatArgs[size_t(i.a + x)])].name, 1);
                PassedArray* a = records[x] = PassedArray_Acquire();
                Interpreter_ReadPassedArray(ip, &ref, a);
                if (!OneRow(a) || a->count == 0 || !PassedArray_Bindable(ip, a, 1, callee.paramTags[x])) return false;
                queued += PassedArray_QueueLength(a);
            }
            return queued <= kValueStoreUsable;
        }
    };

    // The records a function body's call passes whole (F_CALLBA in a
    // function): a copy of its array parameter's record, or its local
    // array's elements (LocalRecord); false (the call is the statements' to
    // make) as PassedRead::Read.
    bool FrameArrays(PassedRead* p, const Func& callee, const FlatInsn& i, const int64_t* R) const;

    // The record the statements read for the local array in slot s passed
    // whole (one dimension), its elements the numbers of its registers;
    // null when a parameter of the tag does not bind it as it is.
    PassedArray* LocalRecord(int32_t s, const int64_t* R, int tag) const {
        const Func& fn = *frame->fn;
        PassedArray* a = PassedArray_Acquire();
        if (!PassedArray_FromNumbers(a, fn.slotTags[s], R + fn.slotBase[s], fn.slotExtent[s][0]) ||
            !PassedArray_Bindable(ip, a, 1, tag)) {
            PassedArray_Release(a);
            return nullptr;
        }
        return a;
    }

    // (ARRAYS: the call passes arrays whole, F_CALLBA.)
    template <bool ARRAYS> __attribute__((noinline)) int CallBody(const FlatInsn& i, int64_t* R, uint8_t* T);
    // CallBody of a loop pass whose variables include globals (loopGlobals),
    // which the function called may read or store by name: their small
    // numbers into their records before it (GlobalsOut), and what the
    // records hold after it read into their registers (GlobalsIn: a number
    // with no small form as its record, false where the pass's code takes no
    // record for it or the type changed: the pass is then handed over).
    template <bool ARRAYS> __attribute__((noinline)) int GlobalsCall(const FlatInsn& i, int64_t* R, uint8_t* T);
    __attribute__((noinline)) void GlobalsOut(const int64_t* R, const uint8_t* T) const;
    __attribute__((noinline)) bool GlobalsIn(int64_t* R, uint8_t* T) const;

    // F_RETV: the value of register a returned (ret, retValue); a string
    // variable's value goes with it (the call ends).
    __attribute__((noinline, cold)) void ReturnValue(const FlatInsn& i, int64_t* R, const uint8_t* T);

    // Register x as a string the caller owns (a copy of one it refers to),
    // or null when it holds no string (nothing taken).
    ScriptValue* OwnString(int32_t x, const int64_t* R, const uint8_t* T) {
        if (!(T[x] == VT_VALUE || T[x] == VT_VALUE_REF) || !SlotValue(R[x]) || SlotValue(R[x])->tag != VT_STRING)
            return nullptr;
        return T[x] == VT_VALUE ? Operand(x, R, T, nullptr) : Value_Copy(SlotValue(R[x]));
    }

    void DropRetValue() {
        if (retValue) Value_Free(retValue);
        retValue = nullptr;
    }

    // Frees the values held.
    __attribute__((noinline, cold)) void ReleaseHeld();

    // A call's registers live in one block on the native stack (R, then D,
    // then the tags T): its size for fn (at most kFuncRegs registers).
    static size_t RegisterBytes(const Func& fn) { return size_t(fn.flatRegs) * (2 * sizeof(int64_t) + 1); }

    // A call's registers at its start: its slots' tags, its literals, its
    // arguments (flat_run.cpp).
    void StartRegisters(const Func& fn, const int64_t* args, int64_t* R, uint8_t* T) const;

    // A real of tag t (k, or the fraction k / d) into an integer parameter:
    // its integer part, as the general call binds the real (the text of a
    // negative fraction above -1 keeps the sign of its zero: that one is the
    // text's to bind), when the type holds that integer as it is (any other
    // is the text's to narrow).
    __attribute__((noinline)) static bool RealArgument(uint8_t tag, uint8_t t, int64_t k, int64_t d, int64_t* out);

    // A small integer into an integer parameter: its narrowed number
    // (Value_NarrowSmallInt64, an int's in place).
    __attribute__((always_inline)) static bool NarrowArgument(uint8_t tag, int64_t k, int64_t* out) {
        if (tag == VT_INT && k >= INT32_MIN && k <= INT32_MAX) {
            *out = k;
            return true;
        }
        return Value_NarrowSmallInt64(tag, k, out);
    }

    // A function of "if" and "return" only called by flat code with its
    // arguments (narrowed to its parameters; a string's its length) and
    // array arguments: as Call, its registers on the native stack. False
    // when it is abandoned (nothing done).
    __attribute__((noinline)) bool FlatPure(const Func& fn, const int64_t* args, PassedArray* const* given, Small* out);

    // The run's first call of a function of "if" and "return" only, made by
    // the name given from the statements: as FlatPure, 1 when it returned
    // *out, 0 when it is abandoned (nothing done). Where its run gives up at
    // an instruction of its own (an operator without a small outcome, or a
    // call it makes that gave up: nothing of that call is done, and the
    // statements make it again), the call is materialised there with its
    // parameters as they are bound, and the statements run it from that
    // statement on, as they run the call's body: 2, its value (if any) then
    // on the return stack. (A string parameter, of which the run keeps only
    // the length, keeps the call from being materialised: abandoned.) A
    // unit that calls no builtin gives 3 there instead, nothing done: the
    // function's form with a body makes the call.
    __attribute__((noinline)) int PureCall(const Func& fn, std::string_view name, const int64_t* args,
                                           PassedArray* const* given, Small* out, CallPlan* plan);

    // The records a call's array parameters read: those its body stores
    // into its own settled copies (ownsArrays: the records given, settled in
    // place), released when the call ends.
    struct OwnArrays {
        PassedArray* records[kParams];
        PassedArray* copies[kParams];
        int32_t count = 0;
        ~OwnArrays() {
            if (__builtin_expect(count != 0, 0)) Release();
        }
        __attribute__((noinline)) void Release() {
            for (int32_t x = 0; x < count; ++x) PassedArray_Release(copies[x]);
        }
        // False (nothing changed) when a record cannot be settled.
        __attribute__((noinline)) bool Take(const Func& fn, PassedArray* const* passed, bool ownsArrays) {
            for (int32_t x = 0; x < fn.paramCount; ++x) {
                if (fn.paramKinds[x] == P_BOUND) records[x] = passed[x];
                if (fn.paramKinds[x] != P_ARRAY) continue;
                records[x] = passed[x];
                if (!((fn.arraysWritten >> x) & 1)) continue;
                if (!PassedArray_Settles(passed[x], fn.paramTags[x])) return false;
                if (!ownsArrays) records[x] = copies[count++] = PassedArray_Copy(passed[x]);
            }
            for (int32_t x = 0; x < fn.paramCount; ++x)
                if ((fn.arraysWritten >> x) & 1) PassedArray_Settle(records[x], fn.paramTags[x]);
            return true;
        }
    };

    // A function with a body called with its arguments (narrowed to its
    // parameters), its registers on the native stack: 1 when it returned a
    // value (ret), 0 when it ended without one or was materialised (its
    // value, if any, then on the return stack), -1 when it is not entered
    // (nothing done: the general call meets the depth, the stack or the stop
    // request that kept it out), -2 at a stop request met inside. A string
    // parameter is bound to the string of its argument in given (taken
    // unless borrowed, once entered); the call's strings go when it ends.
    // An array parameter reads the record in passed (by slot), which the
    // caller keeps: nothing of the unit stores into it (materialised, the
    // call binds a copy of it); one the body stores into is a copy of it
    // (ownsArrays: the record itself, the run's first call's own).
    __attribute__((noinline)) int FlatCall(const Func& fn, const int64_t* args, int32_t depth,
                                           const CallArgument* given = nullptr, PassedArray* const* passed = nullptr,
                                           bool ownsArrays = false);

    const Stmt& FlatStmt(int32_t b, int32_t pos) const {
        const FlatBlock& blk = u->flatBlocks[size_t(b)];
        return u->stmts[size_t(u->blockItems[size_t(blk.first + pos)])];
    }

    // The builtin call of instruction i, its values in registers
    // (CallGivenBuiltin).
    __attribute__((noinline)) bool FlatBuiltin(const FlatInsn& i, int64_t* R, uint8_t* T, int64_t* D, Small* out);
    // Its call by the whole list's reader (Builtin_CallComputed).
    __attribute__((noinline)) bool GivenBuiltin(const FlatInsn& i, const Node& n, const UnitBuiltin& b, int64_t* R,
                                                uint8_t* T, int64_t* D, Small* out);
    // (An operator's value given to a builtin call (bit k of taken:
    // argument k's register) goes once the call is made.)
    void FreeTaken(const int32_t* regs, uint32_t taken, const int64_t* R, const uint8_t* T) {
        for (size_t k = 0; taken; ++k, taken >>= 1)
            if (taken & 1) Value_Free(Operand(regs[k], R, T, nullptr));
    }

    // The pass handed to the statements at the hand-over id (nothing of the
    // instruction that gave up done), the builtin calls made in the
    // statement handed over replayed (those of a statement before it
    // forgotten).
    __attribute__((noinline)) bool Hand(int32_t id, const int64_t* R, int* truth);

    // Whether the builtin calls made so far are the hand-over's to replay:
    // those of the statement or the loop test it hands over (a mark before
    // each forgot the calls before it).
    bool KeepsCalls(const FlatHand& h) const { return h.calls || (h.kind == H_FROM && FlatStmt(h.block, h.pos).calls); }

    // The rest of the body b by the statements from its statement pos, then
    // the bodies around it.
    Flow From(int32_t b, int32_t pos, const int64_t* R);

    // The rest of the body b by the statements from at, then the bodies
    // around it (from where the body's text ended: UpAt).
    Flow Rest(int32_t b, const char* at, const int64_t* R);

    // Whether the statements, having run body b up to at without its end,
    // end the loop it is the body of: a loop's body (the pass's, or a nested
    // loop's) cut short by the end of the text ends that loop.
    bool CutAtEnd(int32_t b, const char* at);

    // The body b ran to its end by the statements, which left the cursor at
    // at: on in the body around it as the statements go on from there (an
    // "if" passes an "else" after its first body, and the body around it
    // goes on from there; a loop from its step, the pass to its end,
    // wherever the body's text ended).
    Flow UpAt(int32_t b, const char* at, const int64_t* R);

    // The body b ended with f: on in the body around it.
    Flow Up(int32_t b, Flow f, const int64_t* R);

    // The nested loop, statement pos of body b, by the statements from the phase.
    Flow Resumed(int32_t b, int32_t pos, LoopPhase phase, const int64_t* R);

    // The statements after pos in body b.
    Flow Next(int32_t b, int32_t pos, const int64_t* R);

    // The end of a pass the statements took over: its body ended with f, its
    // step (when step) and test by the statements.
    bool Tail(Flow f, bool step, const int64_t* R, int* truth);

    // Whether a stop request is to be met (the statements stop while the
    // stop word is not 0).
    bool Stopping() const { return ip->stopFlag && __atomic_load_n(ip->stopFlag, __ATOMIC_ACQUIRE) != 0; }

    // Hands the pass to the statements: the numbers stored on the slots go
    // to their variables (once). False when a stop request is to be met.
    bool ToGeneral(const int64_t* slots);

    // A new statement: no builtin call made in it yet. (Calls that each
    // gave a number in the slot hold no record: nothing to free.)
    __attribute__((always_inline)) void NewStatement() {
        if (__builtin_expect(replay.count > 0, 0)) {
            if (replaySmall == uint8_t((1u << replay.count) - 1)) {
                replay.count = 0;
                replay.next = 0;
                replaySmall = 0;
            } else {
                DropCalls();
            }
        }
    }
    __attribute__((noinline)) void DropCalls();
    // The records of the small numbers calls gave, for the statements.
    __attribute__((noinline, cold)) void MakeReplayed();
    // The statements have taken the statement over: what they did not
    // replay goes.
    void EndReplay() {
        if (ip->builtinReplay == &replay) ip->builtinReplay = nullptr;
        if (replay.count > 0) DropCalls();
    }

    // Whether the unit may still run: UnitHolds of its cache, the cache
    // current, one script thread, a loop's unit not dropped. Each of those
    // changes moves the program's change counter: while it stands where it
    // stood when the unit last held, it still does.
    bool Holds() {
        const uint64_t now = Program_Changes();
        if (__builtin_expect(now == seenChanges, 1)) return true;
        if (!HoldsNow()) return false;
        seenChanges = now;
        return true;
    }
    bool HoldsNow() const {
        return !u->dropped && TokenCache_Current(ip) == cache && UnitHolds(ip, cache, u) && !ScriptLock_IsOn();
    }
    // After a builtin call whose handler moved the change counter: whether
    // the unit still holds, the globals it reads found again (a handler may
    // have declared or removed one).
    __attribute__((noinline)) bool HoldsAfterCall();

    // The records of a builtin call's arguments (null for an output name):
    // a value's (registers regs), a loop string's or output's own, a
    // literal's, a small number in its call's record. Bit k of *taken:
    // argument k is an operator's value the run gives up once the call is
    // made. (LAZY: the arguments from b.lazyFrom on are computed when the
    // handler asks, their records null here.)
    template <bool LAZY = false>
    void ArgumentRecords(const UnitBuiltin& b, const int32_t* regs, const int64_t* R, const uint8_t* T,
                         ScriptValue** records, uint32_t* taken) const {
        const size_t count = b.kinds.size();
        const uint8_t* kinds = b.kinds.data();
        const int32_t* refs = b.refs.data();
        for (size_t k = 0; k < count; ++k) {
            switch (kinds[k]) {
                case A_NAME:
                case A_SLOT:
                case A_NUMBER: records[k] = nullptr; break;
                case A_STRING:
                case A_BOTH: records[k] = loopRecords[refs[k]]; break;
                case A_SLOT_BOTH: records[k] = SlotOutput(b, k, R); break;
                case A_LITERAL: records[k] = u->literals[size_t(refs[k])].get(); break;
                default: {
                    if (LAZY && k >= size_t(b.lazyFrom)) {
                        records[k] = nullptr;
                        break;
                    }
                    const int32_t r = regs[k];
                    const uint8_t t = T[r];
                    if (t == VT_VALUE_REF || t == VT_VALUE) {
                        records[k] = SlotValue(R[r]);
                        if (t == VT_VALUE) *taken |= uint32_t(1) << k;
                    } else {
                        records[k] = Scratch(b, int32_t(k), Small{R[r], t, 0});
                    }
                }
            }
        }
    }
    // The number variables call b names as outputs given their registers'
    // numbers (the handler may store nothing); false when one holds its
    // record (the statements make the call).
    __attribute__((noinline)) bool NumbersOut(const UnitBuiltin& b, const int64_t* slots) const;
    // Their registers read back after the call (a number of 32 bits or
    // fewer is small in its record).
    __attribute__((noinline)) void NumbersIn(const UnitBuiltin& b, const int64_t* slots) const;
    // Whether argument k of call b names a slot as an output, the first
    // time in its list that slot is named.
    static bool FirstSlot(const UnitBuiltin& b, size_t k) {
        if (b.kinds[k] != A_SLOT && b.kinds[k] != A_SLOT_BOTH) return false;
        for (size_t j = 0; j < k; ++j)
            if ((b.kinds[j] == A_SLOT || b.kinds[j] == A_SLOT_BOTH) && b.refs[j] == b.refs[k]) return false;
        return true;
    }
    // The records of the running call's slots call b names as outputs: a
    // string slot's own (made the call's own first), a number's in b's
    // scratch record of its type for the first argument that names it,
    // holding the slot's number.
    __attribute__((noinline)) bool SlotsOut(const UnitBuiltin& b, int64_t* R);
    ScriptValue* SlotOutput(const UnitBuiltin& b, size_t k, const int64_t* R) const {
        const int32_t x = b.refs[k];
        if (frame->fn->slotTags[x] == VT_STRING) return SlotValue(R[x]);
        while (!FirstSlot(b, k)) --k;
        return b.scratch[k];
    }
    // The number slots read back after the call: false when one was given
    // a number without a small form (the assignment keeps a text's or a
    // real's number whole), which its slot cannot hold.
    __attribute__((noinline)) bool SlotsIn(const UnitBuiltin& b, int64_t* R) const;
    // Such a call (made, kept for the statements) ends the statement by
    // them: the call materialised, those numbers assigned to its variables.
    __attribute__((noinline, cold)) bool SlotsGeneral(const UnitBuiltin& b, int64_t* R);
    // A value row's call with its arguments' records (Builtin_CallComputed);
    // false when they cannot be handed over that way now.
    // (LAZY: b's tail computed as the handler asks, by lazy. SLOTS: it names
    // slots of the running call (R) as outputs, which its handler finds by
    // their names.)
    template <bool LAZY = false, bool SLOTS = false>
    bool CallComputed(const UnitBuiltin& b, ScriptValue** records, const char** cursor, BuiltinSmallResult* small,
                      ScriptValue** v, Lazy* lazy = nullptr, const int64_t* R = nullptr) {
        const size_t count = b.kinds.size();
        ScriptValue* outputs[kBuiltinArgs];
        for (size_t k = 0; k < count && !b.valuesOnly; ++k)
            outputs[k] = b.kinds[k] == A_NAME || b.kinds[k] == A_BOTH || b.kinds[k] == A_NUMBER ? loopRecords[b.refs[k]]
                                                                                                : nullptr;
        BuiltinComputedList list{b.given.data(),     int32_t(count), records,      outputs, b.listEnd,
                                 b.nameLengths.data(), b.afterOpen,    b.valuesOnly};
        if constexpr (SLOTS) {
            std::string_view names[kBuiltinArgs];
            ScriptValue* named[kBuiltinArgs];
            int n = 0;
            for (size_t k = 0; k < count; ++k) {
                if (b.kinds[k] != A_SLOT && b.kinds[k] != A_SLOT_BOTH) continue;
                outputs[k] = named[n] = frame->fn->ValueSlot(b.refs[k]) ? SlotValue(R[b.refs[k]]) : SlotOutput(b, k, R);
                names[n++] = frame->fn->slotNames[b.refs[k]];
            }
            const Interpreter::OutputRecords held{names, named, n};
            const Interpreter::OutputRecords* outer = ip->outputRecords;
            ip->outputRecords = &held;
            const bool made = Builtin_CallComputed(ip, b.row, list, cursor, small, v);
            ip->outputRecords = outer;
            return made;
        } else if constexpr (!LAZY) {
            if (!b.valuesOnly && ComputedFrame(b, records, outputs, list, small, v)) {
                *cursor = b.listEnd;
                return true;
            }
            return Builtin_CallComputed(ip, b.row, list, cursor, small, v);
        } else {
            const BuiltinLazyTail tail{&LazyAsked, lazy, b.lazyFrom};
            list.lazy = &tail;
            const bool made = Builtin_CallComputed(ip, b.row, list, cursor, small, v);
            LazyRelease(*lazy);
            return made;
        }
    }

    // The call made with the list's kept record (UnitBuiltin::lentFrame,
    // Builtin_ComputedFrameCall); false, nothing done, where it has none.
    __attribute__((noinline)) bool ComputedFrame(const UnitBuiltin& b, ScriptValue* const* records,
                                                 ScriptValue* const* outputs, const BuiltinComputedList& list,
                                                 BuiltinSmallResult* small, ScriptValue** v);

    // Argument k of a lazy tail, as its handler asks for it: computed by its
    // instructions on the registers, or, where they give up (or the
    // pass went on by the statements), read from the text with the calls its
    // instructions made replayed, the registers read back after it when they
    // can be. Null: a stop request (no value).
    // (*resume: where reading it from the text ended, off the list's plan;
    // the pass then goes on by the statements after the call.)
    static const ScriptValue* LazyAsked(void* context, int32_t k, const char** resume) {
        Lazy& l = *static_cast<Lazy*>(context);
        return l.run->LazyValue(l, k, resume);
    }
    __attribute__((noinline)) const ScriptValue* LazyValue(Lazy& l, int32_t k, const char** resume);
    // The value a lazy tail gave last, freed.
    void LazyRelease(Lazy& l) {
        if (l.reg >= 0 && l.T[l.reg] == VT_VALUE) Value_Free(Operand(l.reg, l.R, l.T, nullptr));
        l.reg = -1;
        if (l.text) Value_Free(l.text);
        l.text = nullptr;
    }
    // The calls made in b's list forgotten (the last ones kept).
    void DropListCalls(const UnitBuiltin& b) {
        while (replay.count > 0 && replay.calls[replay.count - 1].at > b.open &&
               replay.calls[replay.count - 1].at < b.listEnd) {
            --replay.count;
            if (ScriptValue* inner = replay.calls[replay.count].value) Value_Free(inner);
            replaySmall &= uint8_t(~(1u << replay.count));
        }
    }

    // The record number argument k of call b is given in (kept for the next
    // call; a handler never changes a value it is given), holding x.
    static ScriptValue* Scratch(const UnitBuiltin& b, int32_t k, const Small& x) {
        ScriptValue*& v = b.scratch[size_t(k)];
        if (v && v->tag == x.tag && b.numbers[size_t(k)] == x.k) return v;
        if (v && v->tag != x.tag) {
            Value_Free(v);
            v = nullptr;
        }
        if (!v) v = Value_New(x.tag);
        Value_SetSmall(v, x.k);
        b.numbers[size_t(k)] = x.k;
        return v;
    }

    // A builtin call (out null: a statement, its value dropped), its values
    // computed (those of the arguments given as values): its handler called
    // with them (Builtin_CallComputed; a list that cannot be lent now is the
    // statements', nothing made). Its
    // value and where its handler left the cursor are kept for the
    // statements (replay), and true when the run goes on: the handler read
    // its list to its end, the value is a small number (or dropped), and the
    // unit still holds (what a handler may change under the run is checked
    // here, after every call). False otherwise: the statements take the
    // statement over (ToGeneral), the calls made in it replayed; at a stop
    // request the pass meets it.
    // A call whose value is another call's argument (record) gives a value
    // that is not a small number as its record (VT_VALUE_REF), which its
    // replay record holds until the statement ends or that call is made.
    template <bool LAZY = false, bool SLOTS = false>
    bool CallGivenBuiltin(const Node& n, const UnitBuiltin& b, ScriptValue** records, const int64_t* slots,
                          Small* out, bool record = false, Lazy* lazy = nullptr) {
        if (replay.count >= BuiltinReplay::kCalls) return false;
        const char* cursor = b.open;
        int32_t height = ip->returnCount;
        ScriptValue* v = nullptr;
        // (An integer value may come back in the slot, without a record.)
        BuiltinSmallResult small;
        // (Values that cannot be lent now: the statements make the call.)
        if (__builtin_expect(b.numberOutputs, 0) && !NumbersOut(b, slots)) return false;
        if (!CallComputed<LAZY, SLOTS>(b, records, &cursor, &small, &v, lazy, slots)) return false;
        if (__builtin_expect(b.numberOutputs, 0)) NumbersIn(b, slots);
        bool slotsHeld = true;
        if constexpr (SLOTS) slotsHeld = SlotsIn(b, const_cast<int64_t*>(slots));
        const bool inSlot = v == Builtin_SmallResultMark();
        if (inSlot) v = nullptr;
        Interpreter_DropReturnValues(ip, height);
        // (As a plan takes it: the blanks before where the list ends passed.)
        if (cursor >= b.open && cursor < b.listEnd) {
            const char* p = cursor;
            while (p < b.listEnd && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
            if (p == b.listEnd) cursor = p;
        }
        // (The calls made in its list are replayed with it: the statements
        // meet it first, and it gives its value without reading its list.)
        DropListCalls(b);
        // (A value in the slot gets its record only if the statements take
        // the statement over: MakeReplayed.)
        if (inSlot) {
            replaySmall |= uint8_t(1u << replay.count);
            replayNumbers[replay.count] = Small{small.k, small.tag, 0};
        }
        replay.calls[replay.count++] = BuiltinReplay::Call{b.open, cursor, v, b.outer};
        if (Stopping()) return false;
        if (SLOTS && !slotsHeld) return SlotsGeneral(b, const_cast<int64_t*>(slots));
        if (LAZY && general) {
            // (The pass went on by the statements in its tail: they take
            // the statement over from here, replaying the call.)
            if (replaySmall) MakeReplayed();
            replay.next = replay.count - 1;
            ip->builtinReplay = &replay;
            return false;
        }
        // (A string variable's slot holds its length; only an output stores
        // into one.)
        if (b.stores)
            for (int32_t i : u->strings) const_cast<int64_t*>(slots)[i] = Value_TextLength(loopRecords[i]);
        if (cursor != b.listEnd) return false;
        // (What a handler may change under the run is one counter's move.)
        if (__builtin_expect(Program_Changes() != seenChanges, 0) && !HoldsAfterCall()) return false;
        return CallValue(n, v, inSlot, small, out, record);
    }
    // The value a builtin call made gives (out null: dropped) into *out:
    // the slot's number, the record's small number, or (record) the record
    // itself; false when the run cannot take it.
    bool CallValue(const Node& n, ScriptValue* v, bool inSlot, const BuiltinSmallResult& small, Small* out,
                   bool record) const {
        if (!out) return true;
        if (inSlot) {
            out->k = small.k;
            out->tag = small.tag;
        } else if (v && record && !Value_ReadSmallCanonical(v, &out->k)) {
            out->k = int64_t(reinterpret_cast<intptr_t>(v));
            out->tag = VT_VALUE_REF;
            return true;
        } else {
            if (!v || !Value_ReadSmallCanonical(v, &out->k)) return false;
            out->tag = v->tag;
        }
        // (An integer into an integer variable that holds it as it is.)
        int64_t kept;
        return !n.tag || out->tag == n.tag ||
               (Type_IsInteger(out->tag) && Type_IsInteger(n.tag) && Value_NarrowSmallInt64(n.tag, out->k, &kept) &&
                kept == out->k);
    }

    // CallGivenBuiltin's short form for a list of one value for each letter
    // (UnitBuiltin::valuesOnly) whose records may be lent now
    // (Builtin_CallLent): 1 when the run goes on, 0 when the call was made
    // and the statements take the statement over, -1 when it was not made
    // (GivenBuiltin makes it).
    int LentBuiltin(const FlatInsn& i, const Node& n, const UnitBuiltin& b, const int64_t* R, const uint8_t* T,
                    Small* out);

    // The call f made as the general call makes it up to where it stands:
    // its scope, its parameters bound and the locals its run declared (in
    // slot order), holding the slots' numbers, at the call depth of the
    // general call.
    __attribute__((noinline)) void Materialise(Frame& f);

    // The local array in slot s declared by its declaration's text (the
    // array that declaration gives, its length variables too), its elements
    // then given the numbers of their registers.
    void DeclareLocalArray(const Func& fn, int32_t s, const int64_t* R);

    // Calls each(index, offset) for each element of the local array in slot
    // s in row-major order, while it gives true; whether it always did.
    template <class Each> static bool LocalCells(const Func& fn, int32_t s, Each each) {
        int32_t rank = fn.slotRank[s];
        int32_t index[kLocalRank] = {};
        int64_t n = 1;
        for (int32_t g = 0; g < rank; ++g) n *= fn.slotExtent[s][g];
        for (int64_t off = 0; off < n; ++off) {
            if (!each(static_cast<const int32_t*>(index), off)) return false;
            for (int32_t g = rank - 1; g >= 0 && ++index[g] == fn.slotExtent[s][g]; --g) index[g] = 0;
        }
        return true;
    }

    // Whether each length variable of the materialised call's local array
    // in slot s is the extent it was declared with ("name.length = n" run
    // alone changes one, which the registers do not hold).
    bool LocalLengths(const Func& fn, int32_t s);

    // F_AINIT: the elements of the local array in slot a each the value of
    // register b as its declaration's text declares it (an integer the type
    // holds as it is; false otherwise, nothing stored), or 0 and the first
    // d the registers at flatArgs[c..].
    __attribute__((noinline)) bool InitialCells(const FlatInsn& i, int64_t* R, const uint8_t* T) const;

    // The end of a materialised call, as the general call ends.
    void EndMaterialised(Frame& f);

    // Runs the statement s (not "if", a loop, a call or "return") of the
    // materialised call alone, as the statements run it, and when the call's
    // parameters and locals then hold small numbers of their types in their
    // canonical records, reads them back and ends the materialised call: the
    // call goes on on its slots (true). False: *flow is how the call went on
    // by the statements: after s, or from where a declaration that did not
    // end at its ";" left the cursor (a builtin that stopped inside its list
    // leaves the rest of the list to be read as more names).
    __attribute__((noinline)) bool StatementAlone(const Stmt& s, int32_t b, int32_t pos, int64_t* slots, Flow* flow);

    // The statement s (S_OPAQUE), statement pos of body b, run alone by the
    // statements once the registers have been written back (ToGeneral): true
    // when it ended where it was compiled to end, with no "break",
    // "continue" or "return", and the registers are read back from the
    // variables (ReadBack: the run goes on on them). Otherwise *flow is how
    // the statements went on after it: the rest of the body from where it
    // ended, or the body around it after "break", "continue" or its "}".
    __attribute__((noinline)) bool Alone(const Stmt& s, int32_t b, int32_t pos, int64_t* R, Flow* flow);

    // After a statement run alone: the registers read back from the
    // variables, and the run goes on on them (true), when the unit still
    // holds and they hold what the registers can: a loop's variables found
    // again (rebind), a materialised call's parameters and locals small
    // numbers of their types or strings (the call then ends materialised;
    // arraysStored: the statement may have stored into an array parameter,
    // whose copy is read again).
    bool ReadBack(int64_t* slots, bool arraysStored = true);

    // The call's own copies of the array parameters its body stores into,
    // read again from the materialised call's elements: false (the copies
    // then no longer the call's to read) when one is not of the parameter's
    // type, not a small number in its canonical record, or missing.
    __attribute__((noinline)) bool ReadWritten(const Func& fn);

    // The number the declaration of a local of an integer type gives it from
    // the fraction n / d: the bigfloat's integer part (toward zero, which the
    // bigfloat of a quotient of small numbers keeps exactly) where the type
    // holds it as it is, as the declaration reads a real; false for the zero
    // of a negative fraction (whose text keeps its sign) and any other.
    __attribute__((noinline)) static bool DeclaredFraction(uint8_t tag, int64_t n, int64_t d, int64_t* k);

    // The number a declaration of an integer type (or a parameter of it)
    // gives a local from a value: a small integer narrowed to the type (as
    // Interpreter_DeclareSmallInteger), a real holding an integer that the
    // type holds as it is (the declaration reads the real's text, which is
    // that integer); false when the text is to decide.
    // CallBody's arguments bound again where an integer parameter's is a
    // value (a string, a real, a big number): as the general call binds
    // it (Interpreter_NumberParameterValue), where that gives a small
    // number.
    __attribute__((noinline, cold)) bool ValuesBound(const Func& callee, const FlatInsn& i, const int64_t* R,
                                                     const uint8_t* T, int64_t* args) const;
    // CallBody's end for a void function: its value the int 0.
    __attribute__((noinline, cold)) int VoidValue(const FlatInsn& i, int64_t* R, uint8_t* T, uint32_t before);
    static bool Bound(uint8_t tag, const Small& v, int64_t* k) {
        if (!Value_NarrowSmallInt64(tag, v.k, k)) return false;
        return Type_IsInteger(v.tag) || *k == v.k;
    }
};

}  // namespace funcplan
