// The tree compiler (Compiler): functions, bodies and statements.

#include "interp/plan_compiler.h"

namespace funcplan {

std::string Compiler::Where(const char* p) const {
    std::string place = Interpreter_Place(ip, p);
    return place.empty() ? place : " at " + place;
}

int32_t Compiler::FunctionOf(const FunctionEntry* f, bool body, std::string_view name) {
    for (size_t i = 0; i < u->funcs.size(); ++i)
        if (u->funcs[i].entry == f && u->funcs[i].body == body) return int32_t(i);
    if (!f || ((f->returnType == VT_VOID || f->bodyOnly) && !body) || int32_t(u->funcs.size()) >= kUnitFunctions)
        return -1;
    // (A function returning a real or bigint returns values: one with a body.)
    if (!body && ReturnsValues(f->returnType)) {
        Refused("function called: a real or bigint returned", f->position);
        return -1;
    }
    // Strings and arrays only for the function called: its arguments
    // are the call's values, not the unit's slots.
    CallPlan plan;
    if (!Statement_ReadCallPlan(ip, f->position, &plan) || plan.generic || (plan.arrays && !rich && !body) ||
        plan.endsEarly || !plan.body || plan.params.size() > size_t(kParams)) {
        Refused("function called: its parameter list", f ? f->position : nullptr);
        return -1;
    }
    Func fn;
    fn.entry = f;
    fn.paramCount = int32_t(plan.params.size());
    for (size_t i = 0; i < plan.params.size(); ++i) {
        const CallPlan::Param& p = plan.params[i];
        if ((rich || body) && p.rank == 1 && Type_IsInteger(p.tag)) fn.paramKinds[i] = P_ARRAY;
        else if ((rich || body) && p.rank == 0 && p.tag == VT_STRING) fn.paramKinds[i] = P_STRING;
        else if (body && p.rank == 0 && (Type_IsReal(p.tag) || p.tag == VT_HANDLE) &&
                   p.name.find_first_of(".[") == std::string_view::npos) {
            fn.paramKinds[i] = P_VALUE;
            fn.valueSlots = uint16_t(fn.valueSlots | (1u << i));
        } else if (body && u->funcs.empty() && p.rank > 0 && p.rank <= kArrayMaxDimensions &&
                   p.name.find_first_of(".[") == std::string_view::npos) {
            // (The unit's own function: an array of another type or rank,
            // bound as the general call binds it where the call is
            // materialised.)
            fn.paramKinds[i] = P_BOUND;
            fn.paramRanks[i] = uint8_t(p.rank);
        } else if (p.rank != 0 || !Type_IsInteger(p.tag)) {
            Refused(p.rank ? "function called: an array parameter" : "function called: a parameter of a type not taken",
                    f->position);
            return -1;
        }
        fn.integersOnly = fn.integersOnly && fn.paramKinds[i] == P_INTEGER;
        for (size_t j = 0; j < i; ++j)
            if (plan.params[j].name == p.name) return -1;  // (the same name twice)
        fn.paramTags[i] = p.tag;
        // (A bound array's slot holds nothing: an int, never read.)
        fn.slotTags[i] = fn.paramKinds[i] == P_BOUND ? uint8_t(VT_INT) : p.tag;
        fn.slotNames[i] = p.name;
    }
    if (body && name.empty()) return -1;
    fn.body = body;
    fn.position = f->position;
    fn.returnType = f->returnType;
    fn.slotCount = fn.paramCount;
    fn.name = name;
    u->funcs.push_back(fn);
    bodies.push_back(plan.body);
    paramLists.push_back(std::move(plan.params));
    return int32_t(u->funcs.size() - 1);
}

bool Compiler::CompileFunction(int32_t fi) {
    loop = u->funcs[size_t(fi)].body;
    rich = false;
    frame = loop ? &u->funcs[size_t(fi)] : nullptr;  // (only tested: Frame() is the entry)
    loopDepth = 0;
    outerLoop = nullptr;
    maybeSlots = sureSlots = 0;
    maybeRead = false;
    params = paramLists[size_t(fi)];
    std::copy(std::begin(u->funcs[size_t(fi)].paramKinds), std::end(u->funcs[size_t(fi)].paramKinds), kinds);
    const char* p = bodies[size_t(fi)];
    ScriptToken open = Scan(ip, p);
    if (!open.Is(TK_BRACE, '{')) return false;
    int32_t first, count;
    frameIndex = fi;
    if (!Block(open.end, 0, &first, &count, &p)) return false;
    u->funcs[size_t(fi)].bodyFirst = first;
    u->funcs[size_t(fi)].bodyCount = count;
    return true;
}

bool Compiler::Block(const char* p, int depth, int32_t* first, int32_t* count, const char** end) {
    if (depth >= NestingLimit()) return false;
    // (A local declared in this body is surely declared only up to its end.)
    struct Sure {
        uint32_t& slots;
        const uint32_t kept;
        ~Sure() { slots = kept; }
    } sure{sureSlots, sureSlots};
    std::vector<int32_t> items;
    // (A body whose statement of its own returns, breaks or goes on to the
    // next pass never runs to its end: every local counts as declared there.)
    bool leaves = false;
    for (;;) {
        ScriptToken t = Scan(ip, p);
        if (t.Is(TK_BRACE, '}')) {
            *end = t.end;
            bodySure = leaves ? ~0u : sureSlots;
            break;
        }
        if (t.kind == TK_SEMICOLON) {
            p = t.end;
            continue;
        }
        at = t.start;
        if (loop) {
            int32_t s = Taken(t, depth, true, &p);
            if (s < 0) return false;
            leaves = leaves || Leaves(u->stmts[size_t(s)]);
            Item(&items, s);
            continue;
        }
        if (IsWord(t, "if")) {
            int32_t s = If(t, depth, &p);
            if (s < 0) return false;
            Item(&items, s);
            continue;
        }
        if (IsWord(t, "return")) {
            int32_t s = Return(t.end, &p);
            if (s < 0) return false;
            if (!u->stmts[size_t(s)].at) u->stmts[size_t(s)].at = t.start;
            items.push_back(s);
            // The rest of the body is never read: only its end.
            for (;;) {
                ScriptToken c = Scan(ip, p);
                if (c.kind == TK_SEMICOLON) {
                    p = c.end;
                    continue;
                }
                if (!c.Is(TK_BRACE, '}')) return false;
                *end = c.end;
                break;
            }
            break;
        }
        return false;
    }
    *first = int32_t(u->blockItems.size());
    *count = int32_t(items.size());
    u->blockItems.insert(u->blockItems.end(), items.begin(), items.end());
    return true;
}

Compiler::Mark Compiler::Here() const {
    return Mark{u->funcs.size(),
                u->nodes.size(),
                u->argNodes.size(),
                u->stmts.size(),
                u->blockItems.size(),
                u->calls.size(),
                u->literals.size(),
                u->vars,
                u->globals,
                frame ? u->funcs[size_t(frameIndex)].slotCount : 0,
                maybeSlots,
                sureSlots,
                why};
}

void Compiler::Back(const Mark& m) {
    u->funcs.resize(m.funcs);
    bodies.resize(m.funcs);
    paramLists.resize(m.funcs);
    done.resize(std::min(done.size(), m.funcs));
    u->nodes.resize(m.nodes);
    while (!lengthNodes.empty() && size_t(lengthNodes.back()) >= m.nodes) lengthNodes.pop_back();
    u->argNodes.resize(m.argNodes);
    u->stmts.resize(m.stmts);
    u->blockItems.resize(m.blockItems);
    while (u->calls.size() > m.calls) u->calls.pop_back();
    u->literals.resize(m.literals);
    u->vars = m.vars;
    u->globals = m.globals;
    if (frame) {
        Frame().slotCount = m.slotCount;
        // (The slots dropped hold no real or handle local.)
        Frame().valueSlots = uint16_t(Frame().valueSlots & ((1u << m.slotCount) - 1u));
        Frame().kindSlots = uint16_t(Frame().kindSlots & ((1u << m.slotCount) - 1u));
    }
    maybeSlots = m.maybeSlots;
    sureSlots = m.sureSlots;
    why = m.why;
}

int32_t Compiler::Taken(const ScriptToken& t, int depth, bool braced, const char** end) {
    Mark m = Here();
    const bool outerMaybe = maybeRead;
    maybeRead = false;
    // (A statement naming an array parameter bound as the call binds it
    // runs alone, by the statements, on the call materialised.)
    bool writes = false;
    const int named = frame ? NamesBound(t.start, &writes) : 0;
    const bool bound = named == 2;
    if (bound) Refused("an array parameter bound as the call binds it", t.start);
    const bool nested = IsWord(t, "if");
    auto compile = [&]() -> int32_t {
        return bound ? -1
               : nested ? If(t, depth, end)
               : braced && t.kind == TK_RESERVED && Statement_TypeOfWord(t.Text()) > 0
                   ? (frame ? Declaration(t, depth, end) : PassDeclaration(t, end))
                   : LoopStatement(t, depth, end);
    };
    int32_t s = compile();
    if (s >= 0 && maybeRead) {
        Refused("a local that may not be declared");
        s = -1;
    }
    if (s >= 0 && !Replayable(s) && !Ordered(s) && !nested && !bodyForm && PureCallsSince(m.nodes)) {
        // (A call of a function of "if" and "return" only made before a
        // call of one with a body, which the statements would make again
        // when they take the statement over: every call made by its form
        // with a body, which they replay.)
        Back(m);
        maybeRead = false;
        bodyForm = true;
        s = compile();
        bodyForm = false;
        if (s >= 0 && maybeRead) {
            Refused("a local that may not be declared");
            s = -1;
        }
    }
    maybeRead = outerMaybe;
    if (s >= 0 && !Replayable(s) && !Ordered(s)) {
        Refused("a value read before a call that may change it");
        s = -1;
    }
    if (s >= 0 && !StatementTakesValues(s)) {
        Refused("a real value where none is taken");
        s = -1;
    }
    if (s >= 0 && FunctionsNow(m.funcs)) {
        if (!u->stmts[size_t(s)].ordered || OrderedWhole(u->stmts[size_t(s)].expr)) return s;
        Refused("a value read before a call that may change it", t.start);
    }
    if (s < 0) RefusedAt(t.start);
    if (s < 0 || malformed) {
        // (A statement the compiler cannot read as well-formed, or one
        // calling a function that has one, refuses the whole function or
        // loop, which the statements run from its text.)
        const char* e = t.start;
        Interpreter_SkipStatement(ip, &e);
        if (const char* op = malformed ? malformed : MissingOperand(t.start, e)) {
            Back(m);
            malformed = op;
            why.clear();
            Refused("an operator without its operand", op);
            return -1;
        }
    }
    std::string refused = why;
    Back(m);
    // (An unbraced body of an "if" goes on where its statement's text
    // ends, which only the statements know: not run alone. A function's
    // "return" handed over ends the call wherever it stands.)
    s = braced || depth == 0 || (frame && IsWord(t, "return")) ? Opaque(t, braced, end) : -1;
    if (s < 0) {
        why = refused;
        return -1;
    }
    // (One that may store into it, declare its name or hand it on leaves
    // the rest of the call to the statements: the call's record of it is
    // then no longer what the statements hold.)
    if (named && writes) u->stmts[size_t(s)].alone = false;
    if (PlanStatsOn()) {
        // (With what kept it from the compiled form, when that says more
        // than its shape.)
        const std::string shape = Shape(t.start), place = Where(t.start);
        std::string reason = refused;
        if (reason.size() >= place.size() && reason.compare(reason.size() - place.size(), place.size(), place) == 0)
            reason.resize(reason.size() - place.size());
        alone.push_back(reason.empty() || reason == shape ? shape + place : shape + " (" + reason + ")" + place);
    }
    return s;
}

const char* Compiler::MissingOperand(const char* p, const char* end) {
    for (ScriptToken x = Scan(ip, p); x.kind != TK_END && x.start < end;) {
        ScriptToken next = Scan(ip, x.end);
        const bool binary = (x.kind >= TK_MULOP && x.kind <= TK_COMPOUND) || x.kind == TK_ASSIGN || x.kind == TK_COMMA;
        // (A list's "," before its "}" is left alone.)
        if (binary && (next.kind == TK_END || next.kind == TK_SEMICOLON || next.kind == TK_COMMA ||
                       next.Is(TK_PAREN, ')') || next.Is(TK_BRACKET, ']') ||
                       (next.Is(TK_BRACE, '}') && x.kind != TK_COMMA)))
            return x.start;
        x = next;
    }
    return nullptr;
}

int32_t Compiler::Opaque(const ScriptToken& t, bool braced, const char** end) {
    bool declares = t.kind == TK_RESERVED && Statement_TypeOfWord(t.Text()) > 0;
    bool expression = t.kind == TK_NAME || t.kind == TK_FUNCTION || t.kind == TK_BUILTIN;
    bool returns = frame && IsWord(t, "return");
    if (!expression && !(declares && braced) && !returns && !IsWord(t, "if") && !IsWord(t, "for") &&
        !IsWord(t, "while"))
        return -1;
    const char* e = t.start;
    Interpreter_SkipStatement(ip, &e);
    int braces = 0;
    for (const char* q = t.start;;) {
        ScriptToken x = Scan(ip, q);
        if (x.start >= e) break;
        if (x.kind == TK_END) return -1;
        if (x.kind == TK_BRACE && (expression || (braces += x.C0() == '{' ? 1 : -1) < 0)) return -1;
        if (loopDepth == 0 && (IsWord(x, "break") || IsWord(x, "continue"))) return -1;
        q = x.end;
    }
    if (braces != 0 || e <= t.start || u->stmts.size() >= kUnitNodes) return -1;
    // (A function that reads an array parameter in place, its caller's
    // record, takes none: a statement run alone would write the copy its
    // materialised call binds, which its registers do not read. A
    // "return" is the last statement the call runs.)
    if (frame && !returns)
        for (int32_t i = 0; i < Frame().paramCount; ++i)
            if (ArraySlot(i)) return -1;
    Stmt s{S_OPAQUE, -1};
    s.at = t.start;
    s.end = Scan(ip, e).start;
    s.alone = !frame || expression;
    s.ends = returns;
    *end = e;
    u->stmts.push_back(s);
    return int32_t(u->stmts.size() - 1);
}

bool Compiler::FunctionsNow(size_t first) {
    if (u->funcs.size() <= first) return true;
    const bool savedLoop = loop, savedRich = rich;
    Func* const savedFrame = frame;
    const int32_t savedIndex = frameIndex;
    const int savedDepth = loopDepth;
    const char* const savedOuter = outerLoop;
    const uint32_t savedMaybe = maybeSlots, savedSure = sureSlots;
    const bool savedRead = maybeRead;
    const std::array<const char*, kFrameSlots> savedFirst = firstDecl;
    const std::vector<CallPlan::Param> savedParams = params;
    uint8_t savedKinds[kParams];
    std::copy(std::begin(kinds), std::end(kinds), savedKinds);
    bool ok = true;
    for (size_t i = first; ok && i < u->funcs.size(); ++i) ok = Compiled(i);
    loop = savedLoop;
    rich = savedRich;
    frame = savedFrame;
    frameIndex = savedIndex;
    loopDepth = savedDepth;
    outerLoop = savedOuter;
    maybeSlots = savedMaybe;
    sureSlots = savedSure;
    maybeRead = savedRead;
    firstDecl = savedFirst;
    params = savedParams;
    std::copy(std::begin(savedKinds), std::end(savedKinds), kinds);
    return ok;
}

bool Compiler::Compiled(size_t i) {
    if (done.size() < u->funcs.size()) done.resize(u->funcs.size());
    if (done[i]) return true;
    done[i] = 1;
    return CompileFunction(int32_t(i));
}

int32_t Compiler::LoopStatement(const ScriptToken& t, int depth, const char** end) {
    if (IsWord(t, "for") || IsWord(t, "while")) return NestedLoop(t, depth, end);
    if (frame && IsWord(t, "return")) {
        ScriptToken semi = Scan(ip, t.end);
        int32_t s;
        if (semi.kind == TK_SEMICOLON) {
            u->stmts.push_back(Stmt{S_RETURN, -1});
            s = int32_t(u->stmts.size() - 1);
        } else {
            s = Return(t.end, end);
            if (s < 0) return -1;
            semi = Scan(ip, *end);
            if (!semi.Is(TK_SEMICOLON, ';')) return -1;
        }
        u->stmts[size_t(s)].at = t.start;
        *end = semi.end;
        return s;
    }
    if (frame && t.kind == TK_FUNCTION) return CallStatement(t, end);
    if (t.kind == TK_FUNCTION) return LoopCallStatement(t, end);
    if (frame && loopDepth == 0 && (IsWord(t, "break") || IsWord(t, "continue"))) return -1;
    if (IsWord(t, "break") || IsWord(t, "continue")) {
        // (Inside a compiled loop's body: always some loop's.)
        ScriptToken semi = Scan(ip, t.end);
        if (!semi.Is(TK_SEMICOLON, ';')) return -1;
        Stmt s{IsWord(t, "break") ? S_BREAK : S_CONTINUE, -1};
        s.at = t.start;
        *end = semi.end;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }
    const char* e;
    int32_t s = t.kind == TK_NAME || t.kind == TK_BUILTIN ? Statement(t.start, &e) : -1;
    if (s < 0) return -1;
    ScriptToken semi = Scan(ip, e);
    if (!semi.Is(TK_SEMICOLON, ';')) return -1;
    *end = semi.end;
    u->stmts[size_t(s)].at = t.start;
    return s;
}

int32_t Compiler::NestedLoop(const ScriptToken& w, int depth, const char** end) {
    LoopHeader h;
    if (depth + 1 >= NestingLimit() || !Statement_LoopHeader(ip, w.start, &h)) {
        Refused("nested loop too deep");
        return -1;
    }
    Stmt s{S_LOOP, -1};
    s.at = w.start;
    const char* e = nullptr;
    if (frame && !outerLoop) LoopLocals(w.start, h.body);
    if (h.isFor) {
        s.init = PartStatement(h.init, h.initEnd);
        s.incr = PartStatement(h.incr, h.incrEnd);
        if (s.init < 0 || s.incr < 0) {
            Refused("nested loop's first statement or step");
            return -1;
        }
    }
    // (A test that may be a fraction is left to the statements. A step
    // calls no builtin: the header ends at the first ")" after its
    // second ";".)
    s.expr = Settled(Expression(h.cond, &e), C_WHOLE);
    if (s.expr < 0 || Scan(ip, e).start != h.condEnd) {
        Refused("nested loop test");
        return -1;
    }
    if (h.isFor && Calls(u->stmts[size_t(s.incr)])) {
        Refused("nested loop's step calls a builtin");
        return -1;
    }
    // (A body without braces is its one statement, as an "if" has it.)
    ++loopDepth;
    const char* const outer = outerLoop;
    if (!outerLoop) outerLoop = w.start;
    bool compiled = Body(h.body, depth + 1, &s.thenFirst, &s.thenCount, end, &s.thenBraced);
    outerLoop = outer;
    --loopDepth;
    if (!compiled) {
        Refused("nested loop's body");
        return -1;
    }
    u->stmts.push_back(s);
    return int32_t(u->stmts.size() - 1);
}

int Compiler::ValueCall(const char* p, const char** end, Stmt* s) {
    std::vector<FnLowered> tree;
    const char* e = nullptr;
    int32_t root = Lowered(p, &e, &tree);
    if (root < 0) return 0;
    const FnLowered& l = tree[size_t(root)];
    if (l.kind != FnLowered::L_CALL || !l.function || !Type_IsInteger(l.function->returnType) || PureCall(l.function))
        return 0;
    int32_t callee = FunctionOf(l.function, true, l.name);
    int32_t first = callee < 0 ? -1 : CallArguments(tree, l.args, callee);
    if (first < 0) return -1;
    s->kind = S_CALL_VALUE;
    s->incr = callee;
    s->index = first;
    s->rank = int32_t(l.args.size());
    *end = e;
    return 1;
}

int32_t Compiler::CallStatement(const ScriptToken& t, const char** end) {
    std::vector<FnLowered> tree;
    const char* after = nullptr;
    const FnLowered* l = LoweredCallStatement(t, &tree, &after);
    if (!l) return -1;
    Stmt s{S_CALL, -1};
    s.at = t.start;
    s.slot = FunctionOf(l->function, true, l->name);
    if (s.slot < 0 || u->funcs[size_t(s.slot)].Bound() || (s.index = CallArguments(tree, l->args, s.slot)) < 0) return -1;
    s.rank = int32_t(l->args.size());
    *end = after;
    u->stmts.push_back(s);
    return int32_t(u->stmts.size() - 1);
}

const FnLowered* Compiler::LoweredCallStatement(const ScriptToken& t, std::vector<FnLowered>* tree,
                                                const char** after) {
    const char* e = nullptr;
    int32_t root = Lowered(t.start, &e, tree);
    if (root < 0) return nullptr;
    const FnLowered& l = (*tree)[size_t(root)];
    ScriptToken semi = Scan(ip, e);
    if (l.kind != FnLowered::L_CALL || !semi.Is(TK_SEMICOLON, ';')) return nullptr;
    *after = semi.end;
    return &l;
}

int32_t Compiler::LoopCallStatement(const ScriptToken& t, const char** end) {
    std::vector<FnLowered> tree;
    const char* after = nullptr;
    const FnLowered* l = LoweredCallStatement(t, &tree, &after);
    if (!l || !l->function) return -1;
    Stmt s{S_CALL_DROP, -1};
    s.at = t.start;
    if ((s.expr = BodyCall(tree, *l)) < 0) return -1;
    *end = after;
    u->stmts.push_back(s);
    return int32_t(u->stmts.size() - 1);
}

bool Compiler::ElementAlone(const char* p) {
    std::vector<FnLowered> tree;
    const char* e = nullptr;
    int32_t root = Lowered(p, &e, &tree);
    return root >= 0 && tree[size_t(root)].kind == FnLowered::L_ELEM && Scan(ip, e).Is(TK_SEMICOLON, ';');
}

int32_t Compiler::CallArguments(const std::vector<FnLowered>& tree, const std::vector<int32_t>& args, int32_t callee) {
    // (Found again at each use: lowering an argument may add functions.)
    auto fn = [&]() -> const Func& { return u->funcs[size_t(callee)]; };
    if (int32_t(args.size()) != fn().paramCount) return -1;
    std::vector<int32_t> nodes;
    for (size_t x = 0; x < args.size(); ++x) {
        int32_t a;
        if (fn().paramKinds[x] == P_ARRAY) {
            const FnLowered& l = tree[size_t(args[x])];
            int32_t slot =
                l.kind == FnLowered::L_ARRAY && l.k == 1 ? PassedSlot(l.name, u->funcs[size_t(callee)].paramTags[x]) : -1;
            if (slot < 0 || u->nodes.size() >= kUnitNodes) return -1;
            Node n;
            n.code = C_ARR;
            n.b = slot;
            u->nodes.push_back(n);
            a = int32_t(u->nodes.size() - 1);
        } else if (fn().paramKinds[x] == P_INTEGER) {
            a = Settled(Add(tree, args[x]), C_WHOLE);
        } else if (fn().paramKinds[x] == P_STRING && tree[size_t(args[x])].kind == FnLowered::L_VAR) {
            // (A string parameter or local of the caller's own, its value
            // copied to the parameter as the call binds it.)
            a = Add(tree, args[x]);
            if (a >= 0 && (u->nodes[size_t(a)].code != C_VAR || u->nodes[size_t(a)].tag != VT_STRING ||
                           u->nodes[size_t(a)].a < 0))
                return -1;
        } else {
            return -1;
        }
        if (a < 0) return -1;
        nodes.push_back(a);
    }
    int32_t first = int32_t(u->argNodes.size());
    u->argNodes.insert(u->argNodes.end(), nodes.begin(), nodes.end());
    return first;
}

int32_t Compiler::FrameSlot(std::string_view name) {
    const Func& fn = Frame();
    for (int32_t i = fn.slotCount - 1; i >= 0; --i) {
        if (fn.slotNames[i] != name) continue;
        if (((maybeSlots & ~sureSlots) >> i) & 1u) {
            maybeRead = true;
            return -1;
        }
        return i;
    }
    return -1;
}

int32_t Compiler::MaybeLocal(std::string_view name) {
    const Func& fn = Frame();
    for (int32_t i = fn.slotCount - 1; i >= 0; --i) {
        if (fn.slotNames[i] != name) continue;
        if (!(((maybeSlots & ~sureSlots) >> i) & 1u) || fn.slotRank[i] || fn.ValueSlot(i) ||
            !(Type_IsInteger(fn.slotTags[i]) || fn.slotTags[i] == VT_STRING))
            return -1;
        const ScriptValue* g = Interpreter_LookupGlobal(ip, name);
        return g && g->tag == fn.slotTags[i] && Global(name) >= 0 ? i : -1;
    }
    return -1;
}

int32_t Compiler::PartStatement(const char* p, const char* close) {
    ScriptToken t = Scan(ip, p);
    const char* e = nullptr;
    int32_t s = t.kind == TK_NAME ? Statement(t.start, &e) : -1;
    if (s < 0 || Scan(ip, e).start != close) return -1;
    u->stmts[size_t(s)].at = t.start;
    return s;
}

int32_t Compiler::If(const ScriptToken& w, int depth, const char** end) {
    const char* p = w.end;
    int32_t cond = Settled(Expression(p, &p), C_TRUTH32);
    if (cond < 0) {
        Refused("\"if\" test");
        return -1;
    }
    Stmt s{S_IF, cond};
    s.at = w.start;
    if (!Body(p, depth + 1, &s.thenFirst, &s.thenCount, &p, &s.thenBraced)) return -1;
    const uint32_t thenSure = bodySure;
    ScriptToken t = Scan(ip, p);
    if (IsWord(t, "else")) {
        // (An "else if" chain is one level: each "if" of it at the first
        // one's, up to kMaxNesting of them.)
        const bool chained = depth > 0 && elseIfs < kMaxNesting && IsWord(Scan(ip, t.end), "if");
        struct Chain {
            int& n;
            const bool on;
            ~Chain() { n -= on; }
        } chain{elseIfs += chained, chained};
        if (!Body(t.end, chained ? depth : depth + 1, &s.elseFirst, &s.elseCount, &p, &s.elseBraced)) return -1;
        // (A local both bodies surely declare is surely declared after
        // them: the text's declaration outlives its body.)
        sureSlots |= thenSure & bodySure;
    }
    *end = p;
    u->stmts.push_back(s);
    return int32_t(u->stmts.size() - 1);
}

bool Compiler::Body(const char* p, int depth, int32_t* first, int32_t* count, const char** end, bool* braced) {
    ScriptToken t = Scan(ip, p);
    if (braced) *braced = t.Is(TK_BRACE, '{');
    if (t.Is(TK_BRACE, '{')) return Block(t.end, depth, first, count, end);
    if (depth >= NestingLimit()) return false;
    at = t.start;
    // (What the statement surely declares is so only where it ran.)
    struct Sure {
        Compiler& c;
        const uint32_t kept;
        bool leaves = false;
        ~Sure() {
            c.bodySure = leaves ? ~0u : c.sureSlots;
            c.sureSlots = kept;
        }
    } sure{*this, sureSlots};
    int32_t s;
    if (loop) {
        s = Taken(t, depth, false, &p);
        if (s < 0) return false;
        sure.leaves = Leaves(u->stmts[size_t(s)]);
    } else if (IsWord(t, "if")) {
        s = If(t, depth, &p);
        if (s < 0) return false;
    } else if (IsWord(t, "return")) {
        s = Return(t.end, &p);
        ScriptToken semi = Scan(ip, p);
        if (s < 0 || !semi.Is(TK_SEMICOLON, ';')) return false;
        if (!u->stmts[size_t(s)].at) u->stmts[size_t(s)].at = t.start;
        p = semi.end;
    } else {
        return false;
    }
    std::vector<int32_t> items;
    Item(&items, s);
    *first = int32_t(u->blockItems.size());
    *count = int32_t(items.size());
    u->blockItems.insert(u->blockItems.end(), items.begin(), items.end());
    *end = p;
    return true;
}

bool Compiler::Replayable(int32_t si) const {
    const Stmt& s = u->stmts[size_t(si)];
    int32_t live = 0;
    pureCalled = false;
    switch (s.kind) {
        case S_ELEM_SET:
            if (s.step != 0) return true;
            for (int32_t x = 0; x < s.rank; ++x)
                if (!Spent(u->argNodes[size_t(s.index + x)], &live) || BodyCalls(u->argNodes[size_t(s.index + x)]))
                    return false;
            return Spent(s.expr, &live);
        case S_CALL:
        case S_CALL_VALUE:
            for (int32_t x = 0; x < s.rank; ++x)
                if (!Spent(u->argNodes[size_t(s.index + x)], &live)) return false;
            return true;
        case S_CALL_DROP: {
            // (A loop's call statement is done once its call is made: the
            // pass is handed over after it, H_AFTER. Only its arguments
            // may be read again.)
            const Node& n = u->nodes[size_t(s.expr)];
            if (n.code != C_CALLB) return Spent(s.expr, &live);
            for (int32_t x = 0; x < n.b; ++x)
                if (!Spent(u->argNodes[size_t(n.a + x)], &live)) return false;
            return true;
        }
        case S_SET:
        case S_SET_FRACTION:
            // (A compound assignment reads its variable after its value,
            // as the text reads it: a call's value replayed, the variable
            // read again.)
            return s.expr < 0 || Spent(s.expr, &live);
        case S_LOOP:
            if (s.init >= 0 && !Replayable(s.init)) return false;
            return Spent(s.expr, &live);
        default: return s.expr < 0 || Spent(s.expr, &live);
    }
}

bool Compiler::Ordered(int32_t si) {
    Stmt& s = u->stmts[size_t(si)];
    if (frame || s.kind != S_SET || s.op > SOP_SHIFT_LEFT || s.global || s.slot < 0 ||
        size_t(s.slot) >= u->vars.size())
        return false;
    const LoopVar& v = u->vars[size_t(s.slot)];
    int32_t calls = 0;
    if (v.kind != V_NUMBER || !Type_IsNumeric(v.tag) || !OrderedNode(s.expr, &calls) || calls < 1 ||
        calls > BuiltinReplay::kCalls)
        return false;
    s.ordered = true;
    return true;
}

bool Compiler::OrderedNode(int32_t i, int32_t* calls) const {
    if (i < 0) return false;
    const Node& n = u->nodes[size_t(i)];
    if (n.fraction) return false;
    switch (n.code) {
        case C_LIT: return true;
        case C_VAR:
            return n.a >= 0 && size_t(n.a) < u->vars.size() && u->vars[size_t(n.a)].kind == V_NUMBER &&
                   Type_IsNumeric(u->vars[size_t(n.a)].tag);
        case C_CALLB:
        case C_CALL:
        case C_ELEMS: {
            // (A call of a function of "if" and "return" only, or an
            // element, before the call: a small number, or the statement
            // handed over before anything is kept.)
            if (n.code == C_CALLB) {
                if (n.tag == VT_STRING) return false;
                // (A call after the first: its integer arguments computed
                // before the first, Early.)
                if (++*calls > 1) {
                    const Func& callee = u->funcs[size_t(n.callee)];
                    for (int32_t x = 0; x < n.b; ++x)
                        if (callee.paramKinds[x] != P_INTEGER || callee.paramTags[x] == VT_UINT64 ||
                            !Early(u->argNodes[size_t(n.a + x)]))
                            return false;
                }
            } else if (*calls > 0) {
                return false;
            }
            const int64_t count = n.code == C_ELEMS ? n.k : n.b;
            for (int64_t x = 0; x < count; ++x) {
                const int32_t a = u->argNodes[size_t(n.a + x)];
                if (u->nodes[size_t(a)].effect || BodyCalls(a)) return false;
            }
            return true;
        }
        default: {
            if (n.code < C_BIN || n.code >= C_FRACTION_BIN) return false;
            const int op = n.code - C_BIN;
            if (op < SOP_ADD || op > SOP_SHIFT_LEFT || op == SOP_AND || op == SOP_OR) return false;
            return OrderedNode(n.a, calls) && OrderedNode(n.b, calls);
        }
    }
}

bool Compiler::Early(int32_t i) const {
    if (i < 0) return false;
    const Node& n = u->nodes[size_t(i)];
    if (n.fraction || n.effect) return false;
    switch (n.code) {
        case C_LIT: return Type_IsInteger(n.tag);
        case C_VAR: {
            if (n.a < 0 || size_t(n.a) >= u->vars.size()) return false;
            const LoopVar& v = u->vars[size_t(n.a)];
            return v.kind == V_NUMBER && !v.byName && !v.held && Type_IsInteger(v.tag);
        }
        case C_NEG: return Early(n.a);
        default:
            if (n.code < C_BIN || n.code >= C_FRACTION_BIN || n.code - C_BIN == SOP_DIV) return false;
            return Early(n.a) && Early(n.b);
    }
}

bool Compiler::OrderedWhole(int32_t i) const {
    if (i < 0) return true;
    const Node& n = u->nodes[size_t(i)];
    if (n.code == C_CALL) return !u->funcs[size_t(n.callee)].fractionReturn;
    if (n.code >= C_BIN && n.code < C_FRACTION_BIN) return OrderedWhole(n.a) && OrderedWhole(n.b);
    return true;
}

bool Compiler::Spent(int32_t i, int32_t* live) const {
    if (i < 0) return true;
    const Node& n = u->nodes[size_t(i)];
    switch (n.code) {
        case C_CALLB:
        case C_BUILTIN: {
            const int32_t before = *live;
            if (n.code == C_CALLB) {
                for (int32_t x = 0; x < n.b; ++x)
                    if (!Spent(u->argNodes[size_t(n.a + x)], live)) return false;
            } else {
                const UnitBuiltin& b = u->calls[size_t(n.a)];
                for (size_t k = 0; k < b.kinds.size(); ++k) {
                    // (A loop's global string or handle given as its own
                    // record is read where the handler runs: after each
                    // call in the list.)
                    if (b.kinds[k] == A_STRING && !frame && u->vars[size_t(b.refs[k])].byName) ++*live;
                    if (b.kinds[k] != A_VALUE) continue;
                    if (b.lazyFrom >= 0 && k >= size_t(b.lazyFrom)) {
                        // (A value its handler asks for is read again from
                        // the text alone when its own instructions give up:
                        // its own reads count, from its own calls on.)
                        int32_t own = 0;
                        const bool outer = pureCalled;
                        pureCalled = false;
                        const bool spent = Spent(b.refs[k], &own);
                        pureCalled = outer;
                        if (!spent) return false;
                    } else if (!Spent(b.refs[k], live)) {
                        return false;
                    }
                }
            }
            if ((n.code == C_CALLB && before > 0 && !Unchanging(n.callee)) || pureCalled) return false;
            *live = before;
            return true;
        }
        case C_GLOBAL:
        case C_LENGTH: ++*live; return true;
        case C_VAR:
            // (A loop's global variable, as a function's global.)
            if (!frame && n.a >= 0 && size_t(n.a) < u->vars.size() && u->vars[size_t(n.a)].byName) ++*live;
            return true;
        case C_ELEMS:
            for (int64_t x = 0; x < n.k; ++x)
                if (!Spent(u->argNodes[size_t(n.a + x)], live)) return false;
            ++*live;
            return true;
        case C_LELEM:
            for (int64_t x = 0; x < n.k; ++x)
                if (!Spent(u->argNodes[size_t(n.a + x)], live)) return false;
            return true;
        case C_CALL:
            for (int32_t x = 0; x < n.b; ++x)
                if (!Spent(u->argNodes[size_t(n.a + x)], live)) return false;
            pureCalled = true;
            return true;
        case C_ELEM:
        case C_NEG:
        case C_NOT: return Spent(n.a, live);
        case C_SELECT: return Spent(n.a, live) && Spent(n.b, live) && Spent(int32_t(n.k), live);
        case C_LIT:
        case C_ARR:
        case C_STR:
        case C_STRLEN:
            // (A loop's global string variable measured, as one read.)
            if (!frame && n.k == 0 && n.a >= 0 && size_t(n.a) < u->vars.size() && u->vars[size_t(n.a)].byName)
                ++*live;
            return true;
        default:
            if (n.code >= C_FRACTION_NEG) return Spent(n.a, live);
            return Spent(n.a, live) && Spent(n.b, live);
    }
}

bool Compiler::Unchanging(int32_t callee) const {
    if (callee < 0 || size_t(callee) >= u->funcs.size() || !u->funcs[size_t(callee)].position) return false;
    std::vector<std::string_view> own;
    auto base = [](std::string_view name) { return name.substr(0, name.find_first_of(".[")); };
    // The parameters: "(type name, ...)" of scalars ("void" or nothing:
    // none).
    ScriptToken t = Scan(ip, u->funcs[size_t(callee)].position);
    if (!t.Is(TK_PAREN, '(')) return false;
    for (t = Scan(ip, t.end); !t.Is(TK_PAREN, ')'); t = Scan(ip, t.end)) {
        if (t.kind == TK_COMMA) continue;
        if (t.kind != TK_RESERVED) return false;
        if (t.Text() == "void") continue;
        if (Statement_TypeOfWord(t.Text()) <= 0) return false;
        t = Scan(ip, t.end);
        if (t.kind != TK_NAME || base(t.Text()) != t.Text()) return false;
        own.push_back(t.Text());
        ScriptToken after = Scan(ip, t.end);
        if (!after.Is(TK_PAREN, ')') && after.kind != TK_COMMA) return false;
    }
    t = Scan(ip, t.end);
    if (!t.Is(TK_BRACE, '{')) return false;
    // The body: a local counts from its declaration on where the body
    // itself declares it (not in a nested statement, which may not run).
    int depth = 1;
    ScriptToken before = t;
    for (t = Scan(ip, t.end); depth > 0; before = t, t = Scan(ip, t.end)) {
        switch (t.kind) {
            // (No element or member: a local array's cells past its size
            // may be a global's.)
            case TK_END:
            case TK_FUNCTION:
            case TK_BUILTIN:
            case TK_BRACKET:
            case TK_MEMBER: return false;
            case TK_BRACE: depth += t.C0() == '{' ? 1 : -1; break;
            case TK_RESERVED: {
                if (Statement_TypeOfWord(t.Text()) <= 0) break;
                const bool top = depth == 1 && (before.kind == TK_SEMICOLON || before.kind == TK_BRACE);
                ScriptToken name = Scan(ip, t.end);
                if (!top || name.kind != TK_NAME || base(name.Text()) != name.Text()) return false;
                own.push_back(name.Text());
                break;
            }
            case TK_NAME:
                if (std::find(own.begin(), own.end(), base(t.Text())) == own.end()) return false;
                break;
            default: break;
        }
    }
    return true;
}

bool Compiler::BodyCalls(int32_t i, bool pure) const {
    if (i < 0) return false;
    const Node& n = u->nodes[size_t(i)];
    switch (n.code) {
        case C_CALLB: return true;
        case C_ELEMS:
        case C_LELEM:
            for (int64_t x = 0; x < n.k; ++x)
                if (BodyCalls(u->argNodes[size_t(n.a + x)], pure)) return true;
            return false;
        case C_CALL:
            if (pure) return true;
            for (int32_t x = 0; x < n.b; ++x)
                if (BodyCalls(u->argNodes[size_t(n.a + x)])) return true;
            return false;
        case C_ELEM:
        case C_NEG:
        case C_NOT: return BodyCalls(n.a, pure);
        case C_LIT:
        case C_VAR:
        case C_ARR:
        case C_STR:
        case C_STRLEN:
        case C_GLOBAL:
        case C_BUILTIN: return false;
        default:
            if (n.code >= C_FRACTION_NEG) return BodyCalls(n.a, pure);
            return BodyCalls(n.a, pure) || BodyCalls(n.b, pure);
    }
}

bool Compiler::Calls(const Stmt& s) const {
    if (s.kind == S_CALL || s.kind == S_CALL_VALUE) {
        for (int32_t x = 0; x < s.rank; ++x)
            if (u->nodes[size_t(u->argNodes[size_t(s.index + x)])].effect) return true;
        return false;
    }
    if (s.kind == S_LOOP) return s.init >= 0 && Calls(u->stmts[size_t(s.init)]);
    return s.expr >= 0 && u->nodes[size_t(s.expr)].effect;
}

void Compiler::Item(std::vector<int32_t>* items, int32_t s) {
    if (Calls(u->stmts[size_t(s)])) {
        u->stmts[size_t(s)].calls = true;
        Stmt m{S_MARK, -1};
        m.at = u->stmts[size_t(s)].at;
        u->stmts.push_back(m);
        items->push_back(int32_t(u->stmts.size() - 1));
    }
    items->push_back(s);
}

int32_t Compiler::Return(const char* p, const char** end) {
    ScriptToken t = Scan(ip, p);
    if (t.kind == TK_END || t.kind == TK_SEMICOLON) return -1;
    // (An array reference alone is returned as a reference.)
    // (An element alone gives the cell's value, as the element read in
    // an expression gives it, which the compiled read gives where it
    // reads one.)
    if (t.kind == TK_NAME && Statement_WholeArrayRef(ip, t, t.end) && !(frame && ElementAlone(t.start))) return -1;
    if (frame) {
        Stmt s{S_RETURN, -1};
        int called = ValueCall(t.start, end, &s);
        if (called < 0) return -1;
        if (called) {
            u->stmts.push_back(s);
            return int32_t(u->stmts.size() - 1);
        }
    }
    // (A function of "if" and "return" only may return a fraction: the
    // call that made it takes it only as another call's integer argument.)
    stopsFinish = frame != nullptr;
    const size_t first = u->nodes.size();
    int32_t e = Expression(t.start, end);
    stopsFinish = false;
    if (frame) e = Settled(e, C_WHOLE);
    else if (e >= 0 && u->nodes[size_t(e)].fraction) Frame().fractionReturn = true;
    if (e < 0 || (frame && !StopsFinish(e, first))) return -1;
    u->stmts.push_back(Stmt{S_RETURN, e});
    return int32_t(u->stmts.size() - 1);
}

bool Compiler::NumberValue(int32_t i) const {
    const Node& n = u->nodes[size_t(i)];
    switch (n.code) {
        case C_VAR:
            // (And a loop's handle variable, its register the record.)
            return frame ? u->funcs[size_t(frameIndex)].ValueSlot(n.a) : u->vars[size_t(n.a)].kind == V_HANDLE;
        case C_STR: return frame && Type_IsNumeric(n.tag);
        case C_CALLB: return ReturnsValues(n.tag);
        case C_WHOLE: return NumberValue(n.a);
        default: return false;
    }
}

bool Compiler::Textual(int32_t i) const {
    const Node& n = u->nodes[size_t(i)];
    switch (n.code) {
        case C_STR: return !Type_IsNumeric(n.tag);
        case C_VAR:
        case C_GLOBAL:
        case C_CALLB: return n.tag == VT_STRING;
        case C_WHOLE: return Textual(n.a);
        default: return n.code >= C_BIN && n.code < C_FRACTION_NEG && (Textual(n.a) || Textual(n.b));
    }
}

bool Compiler::RecordOperand(int32_t i) const {
    const Node& n = u->nodes[size_t(i)];
    switch (n.code) {
        case C_STR: return true;
        case C_VAR: return n.tag == VT_STRING || (!frame && WideHeld(n.a));
        case C_GLOBAL:
        case C_CALLB: return n.tag == VT_STRING;
        case C_WHOLE: return RecordOperand(n.a);
        default: return n.code >= C_BIN && n.code < C_FRACTION_NEG && (RecordOperand(n.a) || RecordOperand(n.b));
    }
}

bool Compiler::TakesValues(int32_t i, bool bare) const {
    if (i < 0) return true;
    if (!bare && NumberValue(i)) return false;
    const Node& n = u->nodes[size_t(i)];
    auto args = [&](int32_t first, int64_t count, bool values) {
        for (int64_t x = 0; x < count; ++x)
            if (!TakesValues(u->argNodes[size_t(first + x)], values)) return false;
        return true;
    };
    switch (n.code) {
        case C_LIT:
        case C_VAR:
        case C_STR:
        case C_STRLEN:
        case C_GLOBAL:
        case C_ARR: return true;
        case C_WHOLE: return TakesValues(n.a, bare);
        case C_CALLB: {
            const Func& callee = u->funcs[size_t(n.callee)];
            for (int32_t x = 0; x < n.b; ++x)
                if (!TakesValues(u->argNodes[size_t(n.a + x)], callee.paramKinds[x] != P_ARRAY))
                    return false;
            return true;
        }
        case C_CALL: return args(n.a, n.b, false);
        case C_ELEMS:
        case C_LELEM: return args(n.a, n.k, false);
        case C_BUILTIN: {
            const UnitBuiltin& b = u->calls[size_t(n.a)];
            // (A function's real or handle slot is given as the record it
            // holds, as the statements give the variable's value.)
            auto handle = [&](int32_t r) {
                const Node& a = u->nodes[size_t(r)];
                return frame && a.code == C_VAR && u->funcs[size_t(frameIndex)].ValueSlot(a.a);
            };
            for (size_t k = 0; k < b.kinds.size(); ++k)
                if (b.kinds[k] == A_VALUE && !TakesValues(b.refs[k], !frame || handle(b.refs[k]))) return false;
            return true;
        }
        case C_NEG:
        case C_NOT:
        case C_ELEM: return TakesValues(n.a, false);
        default:
            if (n.code >= C_FRACTION_NEG) return TakesValues(n.a, false);
            // (A binary operator takes its operands as values.)
            return TakesValues(n.a, true) && TakesValues(n.b, true);
    }
}

bool Compiler::StatementTakesValues(int32_t si) const {
    const Stmt& s = u->stmts[size_t(si)];
    auto body = [&](int32_t first, int32_t count) {
        for (int32_t x = 0; x < count; ++x)
            if (!StatementTakesValues(u->blockItems[size_t(first + x)])) return false;
        return true;
    };
    auto indices = [&](int32_t first, int32_t count) {
        for (int32_t x = 0; x < count; ++x)
            if (!TakesValues(u->argNodes[size_t(first + x)], false)) return false;
        return true;
    };
    switch (s.kind) {
        case S_IF:
            return TakesValues(s.expr, false) && body(s.thenFirst, s.thenCount) && body(s.elseFirst, s.elseCount);
        case S_LOOP:
            return TakesValues(s.expr, false) && (s.init < 0 || StatementTakesValues(s.init)) &&
                   (s.incr < 0 || StatementTakesValues(s.incr)) && body(s.thenFirst, s.thenCount);
        case S_RETURN: return TakesValues(s.expr, frame != nullptr);
        // (A function's real or handle slot takes a value whole, and so
        // does the declaration of its integer or string local.)
        case S_DECL:
            // (A loop's bigint or real local: its record, F_VDECL.)
            if (!frame) return TakesValues(s.expr, WideHeld(s.slot));
            return TakesValues(s.expr, frame && (u->funcs[size_t(frameIndex)].ValueSlot(s.slot) ||
                                                 Type_IsInteger(u->funcs[size_t(frameIndex)].slotTags[s.slot]) ||
                                                 u->funcs[size_t(frameIndex)].slotTags[s.slot] == VT_STRING));
        case S_SET:
            // (And "=" of its integer local or parameter: F_SET takes the
            // number the assignment gives; "=" and "+=" of its string slot
            // the text.)
            return TakesValues(s.expr, frame ? !s.global && (u->funcs[size_t(frameIndex)].ValueSlot(s.slot) ||
                                                             (s.op == SOP_NONE &&
                                                              Type_IsInteger(u->funcs[size_t(frameIndex)].slotTags[s.slot])) ||
                                                             u->funcs[size_t(frameIndex)].slotTags[s.slot] == VT_STRING)
                                             : s.op == SOP_NONE || WideHeld(s.slot));
        case S_SET_FRACTION: return TakesValues(s.expr, !frame && WideHeld(s.slot));
        case S_ELEM_SET: return indices(s.index, s.rank) && TakesValues(s.expr, !s.local && !s.param);
        case S_ELEM_STEP: return indices(s.index, s.rank);
        case S_CALL:
        case S_CALL_VALUE: return indices(s.index, s.rank);
        case S_CALL_DROP:
        case S_BUILTIN: return TakesValues(s.expr, true);
        default: return TakesValues(s.expr, false);
    }
}

}  // namespace funcplan
