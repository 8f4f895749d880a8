// Compiled runs of a loop's passes.

#include "interp/flat_runner.h"

// The mark of a loop whose passes are not compiled.
FuncUnit funcplan::g_noLoop;

void FuncPlan_FreeLoop(void* unit) {
    if (!unit || unit == &g_noLoop) return;
    auto* u = static_cast<FuncUnit*>(unit);
    FuncUnit* next = u->variant;
    FuncUnit* held = u->heldAll;
    u->variant = u->heldAll = nullptr;
    if (u->running > 0) u->dropped = true;
    else delete u;
    FuncPlan_FreeLoop(next);
    FuncPlan_FreeLoop(held);
}

namespace funcplan {

// What a compiled run of a loop's passes holds: each variable's record and
// slot, its arrays.
struct LoopRun {
    const FuncUnit* u = nullptr;
    Interpreter* ip = nullptr;
    const TokenCache* cache = nullptr;
    ScriptValue* records[kLoopVars] = {};
    // The variables' slots, then the flat code's other registers, and their tags.
    int64_t slots[kFlatRegs];
    uint8_t tags[kFlatRegs];
    int64_t dens[kFlatRegs];  // (a fraction's denominator)
    PassedArray* arrays[kLoopVars] = {};
    ArrayBlocks elements[kLoopVars];
    ArrayBox boxes[kLoopVars];

    explicit LoopRun(const FuncUnit* unit) { Use(unit); }
    // The unit whose code the run is to run, its registers set as it begins.
    void Use(const FuncUnit* unit) {
        Release();
        // (Another unit numbers its arrays otherwise: the blocks found for
        // the last one's are found again for its own.)
        for (size_t i = 0; u && i < u->vars.size(); ++i) {
            elements[i] = ArrayBlocks{};
            boxes[i] = ArrayBox{};
        }
        u = unit;
        std::fill(slots, slots + kLoopVars, 0);
        for (size_t i = 0; i < u->vars.size(); ++i)
            tags[i] = u->vars[i].kind == V_STRING || u->vars[i].kind == V_HANDLE ? uint8_t(VT_INT)
                      : u->vars[i].kind == V_TEXT ? VT_VALUE_REF
                                                  : u->vars[i].tag;
        for (size_t c = 0; c < u->flatConsts.size(); ++c) {
            slots[kLoopVars + c] = u->flatConsts[c].first;
            tags[kLoopVars + c] = u->flatConsts[c].second;
        }
    }
    // (Not through u: a unit dropped meanwhile is freed before the run ends.)
    ~LoopRun() {
        for (PassedArray* a : arrays)
            if (a) PassedArray_Release(a);
    }
    void Release() {
        for (size_t i = 0; u && i < u->vars.size(); ++i) {
            if (arrays[i]) PassedArray_Release(arrays[i]);
            arrays[i] = nullptr;
        }
    }

    // Reads the variables as a pass would find them: false when one is not
    // what the unit was compiled for (transient: only because a number
    // variable holds no small number now, which a later pass may change).
    bool transient = false;
    // (Not bound only because a variable holds another type than the unit
    // was compiled for: a unit compiled for what they hold now takes them.)
    bool retype = false;
    // (Of those, a number variable not held that holds a number without a
    // small form: only a unit compiled with its records held takes it.)
    bool held = false;
    // Whether such a variable is bound by a unit compiled so (made now
    // where none is), or not bound (transient).
    bool heldVariants = false;
    // The variables that are globals beside calls of functions with bodies.
    uint32_t globals = 0;
    // Why the variables were not bound, and the variable (QV_PLAN_STATS).
    const char* unbound = nullptr;
    std::string_view unboundName;
    bool Unbound(const char* why, std::string_view name) {
        unbound = why;
        unboundName = name;
        return false;
    }
    bool Bind() {
        Release();
        transient = false;
        retype = held = false;
        globals = 0;
        if (!FindGlobals()) return false;
        for (size_t i = 0; i < u->vars.size(); ++i) {
            const LoopVar& v = u->vars[i];
            if (v.kind == V_GLOBAL || (v.kind == V_ELEMENTS && v.global) || v.kind == V_PASSED) continue;
            if (v.kind == V_ELEMENTS) {
                // (Found as an element read finds them.)
                ArrayStore_FindBoth(ip, v.name, FAMILY_ELEMENTS, v.rank, &elements[i]);
                boxes[i] = ArrayBox{};
                if (ArrayBlock* first = elements[i].local ? elements[i].local : elements[i].global)
                    ArrayBlock_Box(first, &boxes[i]);
                continue;
            }
            if (v.kind == V_ARRAY) {
                // The array as a call would be given it, read once: nothing
                // in the passes can change it. (Each element of one
                // dimension, as FuncPlan_Call takes it.)
                static thread_local ArrayRef ref;
                ArrayRef_Whole(&ref, v.name, 1);
                arrays[i] = PassedArray_Acquire();
                Interpreter_ReadPassedArray(ip, &ref, arrays[i]);
                if (!OneRow(arrays[i])) return Unbound("an array passed whole not of one row", v.name);
                continue;
            }
            ScriptValue* r = records[i] = Interpreter_LookupVariable(ip, v.name);
            if (!r || r->tag != v.tag) {
                retype = r != nullptr;
                return Unbound("a variable not of the type compiled for", v.name);
            }
            if (v.local && Interpreter_LookupGlobal(ip, v.name) == r)
                return Unbound("a local declared in the pass found as the global", v.name);
            // (A global the functions called may read or store by name goes
            // through its record around each call: Runner::GlobalsOut, GlobalsIn;
            // a string's is its record, its length read again after each.)
            // (One not compiled as a global's is compiled again.)
            if (u->bodyCalls && Interpreter_LookupGlobal(ip, v.name) == r) {
                if (v.kind == V_HANDLE || !v.byName) {
                    retype = v.kind != V_HANDLE;
                    return Unbound("a global variable beside a call of a function with a body", v.name);
                }
                globals |= 1u << i;
            }
            if (v.kind == V_TEXT) {
                slots[i] = int64_t(reinterpret_cast<intptr_t>(r));
                continue;
            }
            if (v.kind == V_STRING) {
                slots[i] = Value_TextLength(r);
                continue;
            }
            if (v.kind == V_HANDLE) {
                // (Read as a value: its record.)
                slots[i] = int64_t(reinterpret_cast<intptr_t>(r));
                tags[i] = VT_VALUE_REF;
                continue;
            }
            // A small number in its canonical record: what a pass stores is
            // always one, so a value read alone is exact.
            // (Another number, of a variable that may hold its record: the
            // record itself.)
            tags[i] = v.tag;
            if (!Value_ReadSmallCanonical(r, &slots[i])) {
                if (!v.held) {
                    // (A later pass may find it small again; where passes
                    // keep finding it so, a unit compiled for what it holds
                    // now holds it.)
                    held = transient = true;
                    retype = heldVariants;
                    return Unbound("a variable holding a number without a small form", v.name);
                }
                slots[i] = int64_t(reinterpret_cast<intptr_t>(r));
                tags[i] = VT_VALUE_REF;
            }
        }
        return true;
    }

    void WriteBack() {
        for (int32_t i : u->written)
            if (!(tags[i] & kNotSmall)) Value_SetSmall(records[i], slots[i]);
    }

    // The global variables and arrays of the functions with bodies the
    // passes call, found as FrameGlobals finds them.
    bool FindGlobals() {
        for (size_t i = 0; i < u->vars.size(); ++i) {
            const LoopVar& v = u->vars[i];
            if (v.kind == V_GLOBAL) {
                ScriptValue* r = records[i] = Interpreter_LookupGlobal(ip, v.name);
                if (!r || r->tag != v.tag) {
                    retype = r != nullptr;
                    return Unbound("a global variable not of the type compiled for", v.name);
                }
            } else if (v.kind == V_ELEMENTS && v.global) {
                elements[i] = ArrayBlocks{};
                elements[i].global = ArrayStore_Find(ip, SCOPE_GLOBAL, v.name, FAMILY_ELEMENTS, v.rank);
                boxes[i] = ArrayBox{};
                if (elements[i].global) ArrayBlock_Box(elements[i].global, &boxes[i]);
            }
        }
        return true;
    }

    // After a call materialised (its statements may have declared or removed
    // globals, or freed arrays): whether the unit still holds, the globals
    // and every array's blocks found again.
    static bool Again(void* self) {
        auto* run = static_cast<LoopRun*>(self);
        Interpreter* ip = run->ip;
        if (run->u->dropped || TokenCache_Current(ip) != run->cache || !UnitHolds(ip, run->cache, run->u) ||
            ScriptLock_IsOn() || !run->FindGlobals())
            return false;
        for (size_t i = 0; i < run->u->vars.size(); ++i) {
            const LoopVar& v = run->u->vars[i];
            if (v.kind != V_ELEMENTS || v.global) continue;
            ArrayStore_FindBoth(ip, v.name, FAMILY_ELEMENTS, v.rank, &run->elements[i]);
            run->boxes[i] = ArrayBox{};
            if (ArrayBlock* first = run->elements[i].local ? run->elements[i].local : run->elements[i].global)
                ArrayBlock_Box(first, &run->boxes[i]);
        }
        return true;
    }

    // (Runner::reread: the variables found again after a statement run alone.)
    static bool Reread(void* self) {
        auto* run = static_cast<LoopRun*>(self);
        return run->Bind();
    }
};

// Whether a loop's unit may run now (at its start and after a pass the
// statements took): UnitHolds of the interpreter's current token cache, and
// one script thread.
bool LoopUnitHolds(Interpreter* ip, const TokenCache* cache, const FuncUnit* unit) {
    return !unit->dropped && TokenCache_Current(ip) == cache && UnitHolds(ip, cache, unit) && !ScriptLock_IsOn();
}

// Keeps a loop's unit while it runs (FuncPlan_FreeLoop).
struct LoopUnitRunning {
    FuncUnit* unit;
    explicit LoopUnitRunning(FuncUnit* u) : unit(u) { ++unit->running; }
    ~LoopUnitRunning() {
        if (--unit->running == 0 && unit->dropped) delete unit;
    }
};

// The most units compiled for other types of a loop's variables beside its
// first.
constexpr int32_t kLoopVariants = 32;

// The unit of the loop's passes whose variables run binds now: unit, or one
// after it compiled for other types (made now where none is, and first
// takes another); null when none binds (run says why).
FuncUnit* BoundUnit(Interpreter* ip, TokenCache* cache, FuncUnit* first, LoopRun* run, const char* cond,
                    const char* incr, const char* body) {
    for (FuncUnit* unit = first;;) {
        if (run->u != unit) run->Use(unit);
        if (run->Bind()) return unit;
        if (!run->retype) return nullptr;
        if (!unit->variant) {
            if (first->variantsMade >= kLoopVariants) return nullptr;
            ++first->variantsMade;
            // (As the loop's first unit is compiled. A loop refused makes no
            // more.)
            uint64_t stamp = cache->stamp;
            std::string why;
            FuncUnit* made = CompileLoop(ip, cond, incr, body, stamp, &why, true);
            if (!made && !run->held && TokenCache_Current(ip) == cache && cache->stamp == stamp &&
                !Interpreter_StopRequested(ip))
                made = CompileLoop(ip, cond, incr, body, stamp, &why, false);
            if (PlanStatsOn()) PlanStatsReport(made ? "loop" : "loop variant", made ? std::string() : why);
            if (!made) {
                // (One refused for a number held refuses no other type.)
                if (!run->held) first->variantsMade = kLoopVariants;
                return nullptr;
            }
            if (!LoopUnitHolds(ip, cache, first) || cache->stamp != stamp || Interpreter_StopRequested(ip)) {
                FuncPlan_FreeLoop(made);
                return nullptr;
            }
            unit->variant = made;
            cache->Account(sizeof(FuncUnit) + made->nodes.size() * sizeof(Node));
        }
        unit = unit->variant;
    }
}

// The unit of a loop whose passes keep being handed to the statements
// (unit) compiled again with each number variable they store into held as
// its record, where a number without a small form, or a zero with a sign, is
// stored and read in place: made once, kept with unit (FuncUnit::heldAll),
// and run for the rest of the loop's execution. Null: none is.
FuncUnit* HeldAll(Interpreter* ip, TokenCache* cache, FuncUnit* unit, const char* cond, const char* incr,
                  const char* body) {
    if (unit->heldAll || unit->allHeld || unit->heldAllRefused) return unit->heldAll;
    unit->heldAllRefused = true;
    uint64_t stamp = cache->stamp;
    std::string why;
    FuncUnit* made = CompileLoop(ip, cond, incr, body, stamp, &why, true, true);
    if (PlanStatsOn()) PlanStatsReport(made ? "loop" : "loop variant", made ? std::string() : why);
    if (!made) return nullptr;
    if (!LoopUnitHolds(ip, cache, unit) || cache->stamp != stamp || Interpreter_StopRequested(ip)) {
        FuncPlan_FreeLoop(made);
        return nullptr;
    }
    unit->heldAllRefused = false;
    unit->heldAll = made;
    cache->Account(sizeof(FuncUnit) + made->nodes.size() * sizeof(Node));
    return made;
}

// The native stack a pass taken the usual way may use at most (its
// statements' and expressions' levels, sanitizer builds included) beside
// its calls.
constexpr size_t kLoopPassBytes = size_t(512) << 10;

}  // namespace funcplan

int32_t FuncPlan_ForPasses(Interpreter* ip, FuncPlanLoopUse* use, const char* cond, const char* incr, const char* body,
                           int* truth) {
    if (use->off || Value_GeneralPathOnly() || ip->radix != 10 || ScriptLock_IsOn() ||
        ip->returnCount >= kValueStoreUsable || ip->evalDepth + 256 >= kMaxEvalDepth) {
        use->off = true;
        return 0;
    }
    TokenCache* cache = TokenCache_Current(ip);
    if (!cache || cond < cache->base || cond >= cache->base + cache->length) {
        use->off = true;
        return 0;
    }
    int32_t key = int32_t(cond - cache->base);
    auto* unit = static_cast<FuncUnit*>(cache->loopUnits.Get(key));
    if (!unit) {
        uint64_t stamp = cache->stamp;
        std::string why;
        // (Refused with its big numbers held as records, it is compiled as
        // the numbers' slots alone take it, where they run alone.)
        unit = CompileLoop(ip, cond, incr, body, stamp, &why, true);
        if (!unit && TokenCache_Current(ip) == cache && cache->stamp == stamp && !Interpreter_StopRequested(ip))
            unit = CompileLoop(ip, cond, incr, body, stamp, &why, false);
        if (PlanStatsOn()) PlanStatsReport("loop", unit ? std::string() : why);
        // (A stop request met meanwhile leaves the loop to be compiled later.)
        if (TokenCache_Current(ip) != cache || cache->stamp != stamp || Interpreter_StopRequested(ip)) {
            FuncPlan_FreeLoop(unit);
            use->off = true;
            return 0;
        }
        if (!unit) unit = &g_noLoop;
        size_t before = cache->loopUnits.Bytes();
        if (!cache->loopUnits.Put(key, unit)) {
            FuncPlan_FreeLoop(unit);
            use->off = true;
            return 0;
        }
        cache->Account(cache->loopUnits.Bytes() - before +
                       (unit != &g_noLoop ? sizeof(FuncUnit) + unit->nodes.size() * sizeof(Node) : 0));
    }
    const uint64_t changes = Program_Changes();
    if (unit == &g_noLoop || !LoopUnitHolds(ip, cache, unit)) {
        use->off = true;
        if (unit != &g_noLoop) PlanStatsGivenUp(ip, cond, "what it was compiled for changed", {});
        return 0;
    }
    if (use->passes < unit->entryPasses) {
        use->wait = unit->entryPasses;
        return 0;
    }
    LoopRun run(unit);
    run.ip = ip;
    run.cache = cache;
    // (After a few passes of this run taken the usual way.)
    run.heldVariants = use->giveUps >= 7;
    unit = BoundUnit(ip, cache, unit, &run, cond, incr, body);
    // (Passes handed over again and again in this execution: the unit of
    // its variables held, where it binds.)
    if (unit && use->held && unit->heldAll) {
        FuncUnit* bound = unit;
        run.Use(unit->heldAll);
        if (run.Bind() && LoopUnitHolds(ip, cache, bound->heldAll)) {
            unit = bound->heldAll;
        } else {
            run.Use(bound);
            if (!run.Bind()) unit = nullptr;
        }
    }
    if (!unit) {
        // (A variable that holds no small number now: this pass is taken the
        // usual way, and a later one tries again, now and then.)
        if (!run.transient || ++use->giveUps >= 8) {
            use->off = true;
            PlanStatsGivenUp(ip, cond, run.unbound, run.unboundName);
        }
        return 0;
    }
    LoopUnitRunning running(unit);
    // (Beyond what the pass's own levels may take.)
    int32_t room = GeneralRoom(ip, kLoopPassBytes);
    if (room < 0) {
        use->off = true;
        PlanStatsGivenUp(ip, cond, "the native stack nearly used up", {});
        return 0;
    }
    Runner runner{ip, unit, room, nullptr};
    runner.stackFloor = CompiledStackFloor();
    runner.cache = cache;
    runner.loopArrays = run.arrays;
    runner.loopElements = run.elements;
    runner.loopBoxes = run.boxes;
    runner.loopRecords = run.records;
    runner.loopTags = run.tags;
    // (Only a unit that may find such variables looks for them.)
    for (const LoopVar& v : unit->vars)
        if (v.byName && unit->bodyCalls) runner.loopGlobals = &run.globals;
    runner.rebind = &LoopRun::Again;
    runner.rebindContext = &run;
    runner.baseCallDepth = ip->callDepth;
    runner.reread = &LoopRun::Reread;
    runner.seenChanges = changes;
    int32_t passes = 0, compiledPasses = 0;
    bool bound = true;  // (the slots hold the variables' numbers)
    for (;;) {
        // A stop request, or a script thread started, is the loop's to meet.
        if (Interpreter_StopRequested(ip) || ScriptLock_IsOn()) break;
        int t = 1;
        bool done = runner.FlatPass(run.slots, run.tags, run.dens, &t);
        if (runner.general) {
            // The pass went on by the statements: the variables hold what it
            // left; the slots are read again for the next pass (now and then:
            // a loop whose runs keep meeting such passes stops trying).
            // (One cut short by a stop request counts as taken: the loop
            // meets the request before anything else.)
            bound = false;
            ++passes;
            if (!done) break;
            if (passes >= 16) use->giveUps = 0;
            // (The next pass runs the unit made for them, if one is.)
            bool remade = false;
            if (++use->giveUps >= 8) {
                remade = !use->held && LoopUnitHolds(ip, cache, unit) && HeldAll(ip, cache, unit, cond, incr, body);
                if (remade) {
                    use->giveUps = 0;
                    use->held = true;
                } else {
                    use->off = true;
                    PlanStatsGivenUp(ip, cond, "its passes handed to the statements", {});
                }
            }
            if (t <= 0) {
                *truth = t;
                break;
            }
            if (remade) break;
            if (use->off || !LoopUnitHolds(ip, cache, unit)) {
                use->off = true;
                break;
            }
            if (!run.Bind()) {
                // (Variables of other types: the next pass finds the unit
                // compiled for them.)
                if (!run.transient && !run.retype) {
                    use->off = true;
                    PlanStatsGivenUp(ip, cond, run.unbound, run.unboundName);
                }
                break;
            }
            bound = true;
            continue;
        }
        ++passes;
        ++compiledPasses;
        if (!t) {
            *truth = 0;
            break;
        }
    }
    if (bound) run.WriteBack();
    if (unit->runs < kLoopRunsWatched) {
        unit->runPasses += passes;
        if (++unit->runs == kLoopRunsWatched && unit->runPasses < int64_t(kLoopRunsWatched) * kShortRun)
            unit->entryPasses = kShortRun;
    }
    use->passes += passes;
    g_loopPasses.fetch_add(uint64_t(compiledPasses), std::memory_order_relaxed);
    return passes;
}

uint64_t FuncPlan_LoopPasses() { return g_loopPasses.load(std::memory_order_relaxed); }

uint64_t FuncPlan_BodyCalls() { return g_bodyCalls.load(std::memory_order_relaxed); }
