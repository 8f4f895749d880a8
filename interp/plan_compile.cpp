// Compiling a function or a loop into a unit.

#include "interp/plan_compiler.h"

namespace funcplan {

// A compiled loop (its test at at) or function (at: where it gave up) left
// to the statements from now on.
void PlanStatsGivenUp(const Interpreter* ip, const char* at, const char* why, std::string_view name, const char* unit) {
    if (!PlanStatsOn()) return;
    std::string place = Interpreter_Place(ip, at);
    std::fprintf(stderr, "QV_PLAN_STATS %s given up: %s%s%.*s%s%s\n", unit, why ? why : "its unit no longer holds",
                 name.empty() ? "" : ": ", int(name.size()), name.data(), place.empty() ? "" : " at ", place.c_str());
}

void TieUnit(Interpreter* ip, FuncUnit* unit, uint64_t stamp) {
    unit->stamp = stamp;
    unit->bigfloatLiterals = ip->bigfloatLiterals;
    unit->builtins = Builtin_Generation();
}

// Compiles the functions the unit has found (those found meanwhile are added
// at the end): whether they are all of the kind and the tokens read held.
// (own: the unit's own functions, the first ones: the others are called.)
bool CompileFunctions(Compiler& c, uint64_t stamp, size_t own = 1) {
    for (size_t i = 0; i < c.u->funcs.size(); ++i)
        if (!c.Compiled(i)) {
            c.Refused(
                c.u->funcs[i].body ? "function with a body" : "function called: not of \"if\" and \"return\" only",
                c.u->funcs[i].position);
            if (i >= own && !c.why.empty() && c.why.compare(0, 8, "function") != 0)
                c.why.insert(0, "function called: ");
            return false;
        }
    TokenCache* cache = TokenCache_Current(c.ip);
    return cache && cache->stamp == stamp && !Interpreter_StopRequested(c.ip);
}

// The unit's flat code emitted (bodies: its functions only), or the
// reason it could not be, with its statement, refused.
bool FlatCompiled(Compiler& c, bool bodies) {
    std::string why;
    const char* at = nullptr;
    if (CompileFlat(c.u, bodies, &why, &at)) return true;
    c.at = at;
    c.Refused(why);
    return false;
}

bool Compiler::PureCall(const FunctionEntry* f) {
    std::shared_ptr<FuncUnit> pure = Compile(ip, f, u->stamp, nullptr);
    return pure && pure->funcs[0].integersOnly && !pure->funcs[0].body;
}

// The unit of f (index 0), or null when f or a function it reaches is not
// of the kind compiled.
// (why: the first shape refused, with QV_PLAN_STATS.)
std::shared_ptr<FuncUnit> Compile(Interpreter* ip, const FunctionEntry* f, uint64_t stamp, std::string* why) {
    auto unit = std::make_shared<FuncUnit>();
    TieUnit(ip, unit.get(), stamp);
    Compiler c{ip, unit.get(), {}, {}, {}, {}};
    c.rich = true;
    bool ok = c.FunctionOf(f) == 0 && CompileFunctions(c, stamp) && FlatCompiled(c, true);
    if (why) *why = c.why;
    if (ok) PlanStatsAlone("function", c.alone);
    return ok ? unit : nullptr;
}

// The unit of f as a function with a body (index 0), called by the name
// given, or null when f or a function it reaches is not of the kind.
std::shared_ptr<FuncUnit> CompileBody(Interpreter* ip, const FunctionEntry* f, std::string_view name, uint64_t stamp,
                                      std::string* why) {
    auto unit = std::make_shared<FuncUnit>();
    TieUnit(ip, unit.get(), stamp);
    Compiler c{ip, unit.get(), {}, {}, {}, {}};
    bool ok = c.FunctionOf(f, true, name) == 0 && CompileFunctions(c, stamp) && FlatCompiled(c, true);
    *why = c.why;
    if (ok) PlanStatsAlone("function", c.alone);
    return ok ? unit : nullptr;
}

// The unit of a loop's passes (test at cond, step at incr, body at
// body), or null when they are not of the kind compiled.
FuncUnit* CompileLoop(Interpreter* ip, const char* cond, const char* incr, const char* body, uint64_t stamp,
                      std::string* why, bool records, bool allHeld) {
    auto refused = [&](Compiler& c, const char* w) -> FuncUnit* {
        c.Refused(w);
        *why = c.why;
        return nullptr;
    };
    auto unit = std::make_unique<FuncUnit>();
    TieUnit(ip, unit.get(), stamp);
    Compiler c{ip, unit.get(), {}, {}, {}, {}};
    c.loop = true;
    c.rich = true;
    c.records = records;
    c.loopDepth = 1;
    const char* end;
    // (A "for" loop's tests after its first take any non-zero number.)
    unit->cond = c.Settled(c.Expression(cond, &end), incr ? C_TRUTH : C_TRUTH32);
    if (unit->cond < 0 || !c.TakesValues(unit->cond, false)) return refused(c, "loop test");
    int32_t live = 0;
    if (!c.Spent(unit->cond, &live)) return refused(c, "loop test: a value read before a call that may change it");
    unit->condAt = cond;
    unit->whileLoop = !incr;
    unit->allHeld = allHeld && records;
    if (!c.Body(body, 0, &unit->passFirst, &unit->passCount, &end, &unit->bodyBraced)) return refused(c, "loop body");
    if (incr) {
        ScriptToken t = Scan(ip, incr);
        int32_t step = t.kind == TK_NAME ? c.Statement(t.start, &end) : -1;
        if (step < 0 || c.Calls(unit->stmts[size_t(step)]) || !c.StatementTakesValues(step))
            return refused(c, "loop step");
        unit->stmts[size_t(step)].at = t.start;
        unit->stepFirst = int32_t(unit->blockItems.size());
        unit->stepCount = 1;
        unit->blockItems.push_back(step);
    }
    // An array passed whole is read once, at the start of the run; one the
    // passes store into, or that a function with a body called may store
    // into, is read again by each call that passes it (LoopVar::fresh).
    for (LoopVar& v : unit->vars)
        if (v.kind == V_ARRAY) {
            v.fresh = unit->bodyCalls;
            for (const LoopVar& w : unit->vars)
                v.fresh = v.fresh || (w.kind == V_ELEMENTS && w.written && v.name == w.name);
            for (const Stmt& s : unit->stmts)
                v.fresh = v.fresh || (s.kind == S_LENGTH_SET && size_t(s.rank) == v.name.size() + 7 &&
                                      std::string_view(unit->callSites[size_t(s.index)], v.name.size()) == v.name);
        }
    // A string variable assigned is not also measured from a slot
    // (V_STRING): its lengths given are measured from its record (C_STRLEN
    // of the V_TEXT variable), where the assignment stores.
    for (size_t t = 0; t < unit->vars.size(); ++t) {
        if (unit->vars[t].kind != V_TEXT || !unit->vars[t].written) continue;
        for (LoopVar& v : unit->vars) {
            if (v.kind != V_STRING || !v.measured || v.name != unit->vars[t].name) continue;
            const int32_t slot = int32_t(&v - unit->vars.data());
            for (int32_t x : c.lengthNodes) {
                Node& n = unit->nodes[size_t(x)];
                if (n.code != C_VAR || n.a != slot) continue;
                n.code = C_STRLEN;
                n.a = int32_t(t);
                n.k = 0;
            }
            v.measured = false;
        }
    }
    for (size_t i = 0; i < unit->vars.size(); ++i) {
        if (unit->vars[i].kind == V_NUMBER && records) {
            // A bigint or real variable, or one that holds a big number now,
            // may hold its record in the register.
            LoopVar& v = unit->vars[i];
            const ScriptValue* r = Interpreter_LookupVariable(ip, v.name);
            int64_t k;
            v.held = v.tag == VT_BIGINT || Type_IsReal(v.tag) || (r && !Value_ReadSmallCanonical(r, &k)) ||
                     (allHeld && v.written) || v.valueOperand;
        }
        if (unit->vars[i].kind == V_NUMBER && unit->vars[i].written) unit->written.push_back(int32_t(i));
        if (unit->vars[i].kind == V_STRING && unit->vars[i].measured && !unit->calls.empty())
            unit->strings.push_back(int32_t(i));
    }
    if (!CompileFunctions(c, stamp, 0)) return refused(c, "function called");
    if (!FlatCompiled(c, false)) return refused(c, "flat code");
    *why = c.why;
    PlanStatsAlone("loop", c.alone);
    return unit.release();
}

}  // namespace funcplan
