// Calls of compiled functions and their frames.

#include "interp/flat_runner.h"

void FuncPlan_SetTextLengthBuiltin(FuncPlanHandler handler) { g_textLength.store(handler, std::memory_order_release); }

bool FuncPlan_ComputedInPlace(int row) {
    FuncPlanHandler h = g_textLength.load(std::memory_order_acquire);
    return h && row >= 0 && row < kBuiltinCount && Builtin_Table()[row].values == h;
}

// The unit of f as a function with a body, or null (why: the shape refused).
// (A function with a body is called by a name in the program text, which
// its scope is pushed with when it is materialised.)
static std::shared_ptr<FuncUnit> BodyUnit(Interpreter* ip, const FunctionEntry* f, std::string_view name,
                                          const CallPlan* plan, const TokenCache* cache, std::string* why) {
    if (!cache->base || name.data() < cache->base || name.data() + name.size() > cache->base + cache->length ||
        TokenCache_Current(ip) != cache || cache->stamp != plan->stamp)
        return nullptr;
    return CompileBody(ip, f, name, plan->stamp, why);
}

bool FuncPlan_Call(Interpreter* ip, const FunctionEntry* f, std::string_view name, CallPlan* plan,
                   const CallArgument* args, int32_t count, CallSmallResult* small) {
    if (plan->fastState < 0 || Value_GeneralPathOnly() || ip->radix != 10) return false;
    TokenCache* cache = ip->tokenCache;
    if (!cache || cache->stamp != plan->stamp) return false;
    if (plan->fastState == 0) {
        plan->fastState = -1;
        std::string why;
        plan->fastUnit = Compile(ip, f, plan->stamp, &why);
        if (!plan->fastUnit) plan->fastUnit = BodyUnit(ip, f, name, plan, cache, &why);
        if (PlanStatsOn()) PlanStatsReport("function", plan->fastUnit ? std::string() : why);
        if (!plan->fastUnit) return false;
        plan->fastState = 1;
    }
    const FuncUnit* u = plan->fastUnit.get();
    const Func& fn = u->funcs[0];
    if (!UnitHolds(ip, cache, u) || count != fn.paramCount || ip->returnCount >= kValueStoreUsable) return false;
    if (fn.body) return CallWithBody(ip, f, plan, args, count, small);
    int64_t slots[kParams];
    PassedArray* arrays[kParams];
    for (int32_t i = 0; i < count; ++i) {
        const CallArgument& a = args[i];
        switch (fn.paramKinds[i]) {
            case P_INTEGER:
                // Only small integers handed over as they are (ArgSource::Bind).
                if (a.value || a.array || !Type_IsInteger(a.tag) ||
                    !Value_NarrowSmallInt64(fn.paramTags[i], a.small, &slots[i]))
                    return false;
                break;
            case P_STRING:
                // A string into a string parameter takes its bytes
                // (Interpreter_ParameterValue): strlen gives their length.
                if (!a.value || a.value->tag != VT_STRING) return false;
                slots[i] = Value_TextLength(a.value);
                break;
            default:
                // The call's copy of a whole one-dimensional array.
                if (!a.array || !OneRow(a.array)) return false;
                arrays[i] = a.array;
                slots[i] = 0;
                break;
        }
    }
    int32_t room = GeneralRoom(ip, 0);
    if (room < 0) return false;
    // (The unit is kept while it runs: the statements of a call handed
    // over may drop the plan that holds it.)
    std::shared_ptr<FuncUnit> keep = plan->fastUnit;
    Runner run{ip, u, room, arrays};
    run.stackFloor = CompiledStackFloor();
    run.cache = cache;
    run.baseCallDepth = ip->callDepth;
    Small out;
    int outcome = run.PureCall(fn, name, slots, arrays, &out, plan);
    if (outcome == 3) {
        // A value without a small form (or the room for its calls) met where
        // nothing the call can see was done: the function's form with a body
        // makes the call and those after it, and the units compiled from
        // now on call that form.
        std::string why;
        f->bodyOnly = true;
        plan->fastUnit = BodyUnit(ip, f, name, plan, cache, &why);
        if (PlanStatsOn())
            PlanStatsReport("function", plan->fastUnit ? std::string() : "a value without a small form, then " + why);
        if (!plan->fastUnit) {
            plan->fastState = -1;
            return false;
        }
        return CallWithBody(ip, f, plan, args, count, small);
    }
    if ((outcome == 0 || (outcome == 1 && out.tag == VT_QUOTIENT)) && u->calls.empty() &&
        !Interpreter_StopRequested(ip)) {
        // A fraction returned, or a run that ended without a value (or the
        // room for its calls), where nothing the call can see was done: the
        // function's form with a body makes the call and the statements'
        // calls after it (units compiled from now on call the form without
        // a body still).
        std::string why;
        plan->fastUnit = BodyUnit(ip, f, name, plan, cache, &why);
        if (PlanStatsOn()) PlanStatsReport("function", plan->fastUnit ? std::string() : why);
        if (!plan->fastUnit) {
            plan->fastState = -1;
            return false;
        }
        return CallWithBody(ip, f, plan, args, count, small);
    }
    if (outcome == 0 || (outcome == 1 && out.tag == VT_QUOTIENT)) {
        // Once only: a function met with values its unit cannot take is left
        // to the general path (a stop request aside).
        if (!Interpreter_StopRequested(ip)) {
            plan->fastState = -1;
            plan->fastUnit.reset();
            PlanStatsGivenUp(ip, f->position, "a value its compiled form does not take", {}, "function");
        }
        return false;
    }
    if (!fn.integersOnly) {
        // The call takes its arguments (the general call frees them as it binds).
        for (int32_t i = 0; i < count; ++i) {
            if (fn.paramKinds[i] == P_STRING) {
                if (!args[i].borrowed) Value_Free(args[i].value);
            } else if (fn.paramKinds[i] == P_ARRAY) PassedArray_Release(args[i].array);
        }
    }
    if (outcome == 2) {
        // (Handed over: its value, if any, is on the return stack.)
    } else if (small && f->returnType != VT_VOID) {
        small->k = out.k;
        small->tag = out.tag;
        small->given = true;
    } else {
        ScriptValue* v = Value_New(out.tag);
        Value_SetSmall(v, out.k);
        Interpreter_PushReturnValue(ip, v);
    }
    ip->returning = false;
    ip->calledReturnType = f->returnType;
    return true;
}

namespace funcplan {

// The global arrays a function with a body reads and stores into, found
// (again) as the element references of a call find them, and the records of
// the global integer variables it reads and stores into.
struct FrameGlobals {
    Interpreter* ip;
    const FuncUnit* u;
    const TokenCache* cache;
    // By variable (an array's; one entry for each of the unit's variables,
    // on the caller's stack).
    ArrayBlocks* elements;
    ArrayBox* boxes;

    // False when the unit no longer holds (or a global variable it reads is
    // gone or of another type).
    bool Bind() {
        if (TokenCache_Current(ip) != cache || !UnitHolds(ip, cache, u) || ScriptLock_IsOn()) return false;
        FuncUnit::GlobalsFound& found = u->globalsFound;
        if (u->globals &&
            (found.list != ip->globals || !ip->globals || found.generation != ip->globals->Generation())) {
            found.list = nullptr;
            for (size_t i = 0; i < u->vars.size(); ++i) {
                if (u->vars[i].kind != V_GLOBAL) continue;
                ScriptValue* r = Interpreter_LookupGlobal(ip, u->vars[i].name);
                if (!r || r->tag != u->vars[i].tag) return false;
                found.records[i] = r;
            }
            found.list = ip->globals;
            found.generation = ip->globals->Generation();
        }
        for (size_t i = 0; i < u->vars.size(); ++i) {
            const LoopVar& v = u->vars[i];
            if (v.kind == V_GLOBAL) continue;
            elements[i] = ArrayBlocks{};
            elements[i].global = ArrayStore_Find(ip, SCOPE_GLOBAL, v.name, FAMILY_ELEMENTS, v.rank);
            boxes[i] = ArrayBox{};
            if (elements[i].global) ArrayBlock_Box(elements[i].global, &boxes[i]);
        }
        return true;
    }
    static bool Again(void* self) { return static_cast<FrameGlobals*>(self)->Bind(); }
};

// FuncPlan_Call of a function with a body: once entered, the call is made
// (a call that meets a statement without a small outcome is materialised
// there and goes on by the statements).
bool CallWithBody(Interpreter* ip, const FunctionEntry* f, CallPlan* plan, const CallArgument* args, int32_t count,
                  CallSmallResult* small) {
    // (The unit is kept while it runs: the statements of a materialised call
    // may drop the plan that holds it.)
    std::shared_ptr<FuncUnit> keep = plan->fastUnit;
    const FuncUnit* u = keep.get();
    const Func& fn = u->funcs[0];
    uint8_t returnType = f->returnType;
    int64_t slots[kParams];
    PassedArray* passed[kParams];
    int64_t queued = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CallArgument& a = args[i];
        queued += a.array ? PassedArray_QueueLength(a.array) : 1;
        if (fn.paramKinds[i] == P_ARRAY) {
            // The call's copy of a whole row, bound (when materialised) as
            // the general call binds it.
            if (!a.array || !OneRow(a.array) || a.array->count == 0 ||
                !PassedArray_Bindable(ip, a.array, 1, fn.paramTags[i]))
                return false;
            passed[i] = a.array;
            slots[i] = 0;
            continue;
        }
        if (fn.paramKinds[i] == P_BOUND) {
            // The call's record of the whole argument, of the parameter's
            // rank (another shape is the general call's, which binds it
            // by the queue's protocol), bound as the general call binds
            // it where the call is materialised.
            if (!a.array || a.array->dims != fn.paramRanks[i] || a.array->total < 0 ||
                a.array->count != a.array->total)
                return false;
            passed[i] = a.array;
            slots[i] = 0;
            continue;
        }
        if (a.array) return false;
        if (fn.paramKinds[i] == P_STRING) {
            // A string, which the parameter takes whole (FlatCall).
            if (!a.value || a.value->tag != VT_STRING) return false;
            slots[i] = 0;
            continue;
        }
        if (fn.paramKinds[i] == P_VALUE) {
            // A value or a small number, bound by FlatCall from a copy.
            if (!a.value && a.tag == 0) return false;
            slots[i] = 0;
            continue;
        }
        // A small integer, or a value of an integer tag holding one, bound
        // as the general call binds it (Interpreter_ParameterValue): the
        // number narrowed to the parameter's type.
        Small v{a.small, a.tag, 0};
        if (a.value && (!Type_IsInteger(v.tag = a.value->tag) || !Value_SmallNumberSigned(a.value, &v.k)))
            return false;
        if (!Type_IsNumeric(v.tag) || !Runner::Bound(fn.paramTags[i], v, &slots[i])) return false;
    }
    if (queued > kValueStoreUsable) return false;
    size_t vars = u->vars.size() + 1;
    FrameGlobals globals{ip, u, ip->tokenCache, static_cast<ArrayBlocks*>(__builtin_alloca(vars * sizeof(ArrayBlocks))),
                         static_cast<ArrayBox*>(__builtin_alloca(vars * sizeof(ArrayBox)))};
    const uint64_t changes = Program_Changes();
    if (!globals.Bind()) return false;
    int32_t room = GeneralRoom(ip, 0);
    if (room < 0) return false;
    Runner run{ip, u, room, nullptr};
    run.stackFloor = CompiledStackFloor();
    run.cache = globals.cache;
    run.loopElements = globals.elements;
    run.loopBoxes = globals.boxes;
    run.loopRecords = u->globalsFound.records;
    run.rebind = FrameGlobals::Again;
    run.rebindContext = &globals;
    run.baseCallDepth = ip->callDepth;
    run.seenChanges = changes;
    int r = run.FlatCall(fn, slots, 1, args, passed, true);
    if (r == -1) return false;
    // The call took its arguments (the general call frees them as it binds).
    for (int32_t i = 0; i < count; ++i) {
        if (fn.paramKinds[i] == P_ARRAY || fn.paramKinds[i] == P_BOUND) PassedArray_Release(args[i].array);
        else if (!args[i].borrowed && fn.paramKinds[i] != P_STRING) Value_Free(args[i].value);
    }
    if (r == 1) {
        if (run.ret.tag == VT_VALUE) {
            Interpreter_PushReturnValue(ip, run.retValue);
            run.retValue = nullptr;
        } else if (small && returnType != VT_VOID) {
            small->k = run.ret.k;
            small->tag = run.ret.tag;
            small->given = true;
        } else {
            ScriptValue* v = Value_New(run.ret.tag);
            Value_SetSmall(v, run.ret.k);
            Interpreter_PushReturnValue(ip, v);
        }
    }
    ip->returning = false;
    ip->calledReturnType = returnType;
    return true;
}

}  // namespace funcplan
