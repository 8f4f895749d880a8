// The flat emitter: a compiled unit's flat code (FlatCompiler).

#include "interp/flat_code.h"

namespace funcplan {

// Emits a loop unit's flat code (FuncUnit::flat), or leaves it empty when a
// node or statement is not of the plain kinds.
struct FlatCompiler {
    FuncUnit* u;
    std::vector<int32_t> regOf;  // each literal's register (-1: not yet)
    int32_t regs = int32_t(kLoopVars);
    // Why the code could not be emitted (QV_PLAN_STATS): out of registers,
    // or a shape without a flat form; at: the statement being emitted.
    bool full = false;
    const char* at = nullptr;
    // Whether the registers are used up (noted as the reason).
    bool Full() {
        if (regs < kFlatRegs) return false;
        if (fn && regs < kFuncRegs) {
            if (producer.size() < size_t(kFuncRegs)) producer.resize(size_t(kFuncRegs), -1);
            return false;
        }
        full = true;
        return true;
    }
    // Node i's value is in register r (FuncUnit::nodeRegs).
    void Keep(int32_t i, int32_t r) {
        if (u->nodeRegs.size() < u->nodes.size()) u->nodeRegs.resize(u->nodes.size(), -1);
        if (i >= 0 && size_t(i) < u->nodeRegs.size()) u->nodeRegs[size_t(i)] = r;
    }
    // Compiling a function's body: its literals' numbers, tags and registers
    // (laid out as they are met, after its slots).
    const Func* fn = nullptr;
    struct Literal {
        int64_t k;
        uint8_t tag;
        int32_t reg;
    };
    std::vector<Literal> literals;
    // An ordered assignment's arguments of its calls after the first,
    // computed before the first (Compiler::Early): node and register.
    std::vector<std::pair<int32_t, int32_t>> early;
    // The innermost loop's "break" and "continue" jumps, to be patched.
    std::vector<int32_t>* breaks = nullptr;
    std::vector<int32_t>* continues = nullptr;
    // The operator instruction that writes each outcome register (as last
    // emitted).
    std::vector<int32_t> producer = std::vector<int32_t>(size_t(kFlatRegs), -1);
    // A loop's pass: the most registers its statements took. (Its literals
    // have theirs before the first statement, and nothing a statement
    // computes is read after it: each statement's outcomes take the
    // registers from where the statement began.)
    int32_t peak = 0;
    void Reuse(int32_t from) {
        if (fn) return;
        peak = std::max(peak, regs);
        std::fill(producer.begin() + from, producer.begin() + regs, -1);
        regs = from;
    }

    // Each node's one user, when that is another node (-1: none; -2: a
    // statement, a call's argument, an index or a builtin's list, or more
    // than one).
    std::vector<int32_t> userOf = {};

    void FindUsers() {
        userOf.assign(u->nodes.size(), -1);
        auto use = [&](int32_t child, int32_t user) {
            if (child < 0 || size_t(child) >= userOf.size()) return;
            userOf[size_t(child)] = userOf[size_t(child)] == -1 ? user : -2;
        };
        for (size_t i = 0; i < u->nodes.size(); ++i) {
            const Node& n = u->nodes[i];
            if (n.code >= C_BIN && n.code <= C_INDEX) {
                use(n.a, int32_t(i));
                if (n.code < C_FRACTION_NEG) use(n.b, int32_t(i));
            } else if (n.code == C_NEG || n.code == C_NOT || n.code == C_ELEM) {
                use(n.a, -2);
            }
        }
        for (int32_t x : u->argNodes) use(x, -2);
        for (const Stmt& st : u->stmts) use(st.expr, -2);
        for (const UnitBuiltin& b : u->calls)
            for (size_t k = 0; k < b.kinds.size(); ++k)
                if (b.kinds[k] == A_VALUE) use(b.refs[k], -2);
    }

    // Whether node i's outcome is a plain number (never a string or a
    // value a call or builtin gives).
    bool NumberNode(int32_t i) const {
        const Node& n = u->nodes[size_t(i)];
        switch (n.code) {
            case C_STR:
            case C_CALL:
            case C_CALLB:
            case C_BUILTIN:
            case C_ARR: return false;
            case C_VAR:
            case C_GLOBAL: return n.tag != VT_STRING;
            default: return true;
        }
    }

    // Whether the sign of node i's outcome, when it is zero, is never
    // observed: its one user is a sum, difference, remainder, comparison,
    // "&&" or "||" of two numbers (a zero sum is the positive zero whatever
    // its operands' signs, a zero remainder too, and the others read the
    // zero as a number), a truth, "!" or an index, or a product or quotient
    // whose own zero's sign is never observed.
    bool AnyZero(int32_t i, int depth = 0) {
        if (userOf.empty()) FindUsers();  // (once, where a product or quotient is met)
        if (depth > kMaxNesting || size_t(i) >= userOf.size()) return false;
        int32_t p = userOf[size_t(i)];
        if (p < 0) return false;
        const Node& n = u->nodes[size_t(p)];
        if (n.code == C_TRUTH32 || n.code == C_TRUTH || n.code == C_INDEX || n.code == C_FRACTION_NOT) return true;
        if (n.code < C_BIN || n.code >= C_FRACTION_NEG) return false;
        uint8_t op = n.code >= C_FRACTION_BIN ? uint8_t(n.code - C_FRACTION_BIN) : uint8_t(n.code - C_BIN);
        if (!NumberNode(n.a) || !NumberNode(n.b)) return false;
        if (op == SOP_MUL || op == SOP_DIV) return AnyZero(p, depth + 1);
        return op == SOP_ADD || op == SOP_SUB || op == SOP_MOD || IsComparison(op) || op == SOP_AND || op == SOP_OR;
    }

    // Whether node i is a string (a function's string variable, global
    // string variable or literal),
    // a number literal held as a record, a loop's variable that may hold
    // its record or a loop's handle variable.
    bool IsValueNode(int32_t i) const {
        const Node& n = u->nodes[size_t(i)];
        return n.code == C_STR ||
               ((n.code == C_VAR || n.code == C_CALLB || n.code == C_GLOBAL) && n.tag == VT_STRING) ||
               (n.code == C_VAR && !fn && n.a >= 0 && size_t(n.a) < u->vars.size() &&
                (u->vars[size_t(n.a)].held || u->vars[size_t(n.a)].kind == V_HANDLE)) ||
               NumberValue(i);
    }

    // Whether node i is a real or big integer that may be a value: a
    // function's P_VALUE parameter, a number literal held as a record, a
    // call of a function with a body returning a real or big integer.
    bool NumberValue(int32_t i) const {
        const Node& n = u->nodes[size_t(i)];
        switch (n.code) {
            case C_VAR: return fn && fn->ValueSlot(n.a);
            case C_STR: return Type_IsNumeric(n.tag);
            case C_CALLB: return ReturnsValues(n.tag);
            default: return false;
        }
    }
    // Whether node i's outcome may be a value that is not small: a value
    // node, or an operator (or a fraction taken whole) over one (numbers: a
    // number value node, as a function's body takes them).
    bool HasValue(int32_t i, bool numbers = false) const {
        const Node& n = u->nodes[size_t(i)];
        if (numbers ? NumberValue(i) : IsValueNode(i)) return true;
        if (n.code == C_WHOLE) return HasValue(n.a, numbers);
        if (n.code < C_BIN || n.code >= C_FRACTION_NEG) return false;
        uint8_t op = uint8_t(n.code - (n.code >= C_FRACTION_BIN ? int(C_FRACTION_BIN) : int(C_BIN)));
        return op >= SOP_ADD && op <= SOP_SHIFT_LEFT && (HasValue(n.a, numbers) || HasValue(n.b, numbers));
    }
    // Whether node i is a binary operator (or a fraction of one taken whole).
    bool Operator(int32_t i) const {
        const Node& n = u->nodes[size_t(i)];
        if (n.code == C_WHOLE) return Operator(n.a);
        return n.code >= C_BIN && n.code < C_FRACTION_NEG;
    }
    // Whether node i is a loop pass's operator on an operand that may be a
    // fraction which the fraction rules never take (a product, a quotient,
    // a remainder, a bitwise operator or a shift of one): its operands are
    // computed as values (a quotient that is not an integer as the decimal
    // the script's "/" gives), so that a fraction met there is the decimal
    // the statements compute, and the operator is the script's own; its
    // outcome a value only where a plain assignment stores it (F_VSET),
    // elsewhere a small number or the run given up as before.
    bool GeneralFraction(int32_t i) const {
        const Node& n = u->nodes[size_t(i)];
        if (fn || n.code < C_FRACTION_BIN || n.code >= C_FRACTION_NEG) return false;
        uint8_t op = uint8_t(n.code - C_FRACTION_BIN);
        return op == SOP_MUL || op == SOP_DIV || op == SOP_MOD || (op >= SOP_BIT_OR && op <= SOP_SHIFT_LEFT);
    }
    // Whether node i is a function body's operator that may give a
    // fraction, over a string or another value node.
    bool ValueFraction(int32_t i) const {
        const Node& n = u->nodes[size_t(i)];
        return fn && n.code >= C_FRACTION_BIN && n.code < C_FRACTION_NEG && (IsValueNode(n.a) || IsValueNode(n.b));
    }
    // Marks the operator that writes register r to leave a value there.
    void KeepsValue(int32_t r) {
        if (r >= 0 && producer[size_t(r)] >= 0) u->flat[size_t(producer[size_t(r)])].value = true;
    }
    // Compiling the operands of an operator over values: each operator in
    // them computes values too (never a fraction).
    bool valueTree = false;

    // Whether node i, whose outcome is in register r, is an operator that
    // may leave a value there (marked so): the one that takes it is then
    // F_VBIN.
    // An element read last, nothing run between it and the instruction
    // that takes it, is given as its cell's record: a string element's, and
    // for an operator (numbers) a number element's too.
    bool TakesValue(int32_t i, int32_t r, bool numbers = false) {
        if (IsValueNode(i)) return true;
        uint8_t code = u->nodes[size_t(i)].code;
        if (code == C_ELEMS && !u->flat.empty()) {
            FlatInsn& last = u->flat.back();
            if (last.c == r && (last.op == F_ELEM1 || last.op == F_ELEMN)) {
                last.value = true;
                last.sub = numbers ? 1 : 0;
                return true;
            }
            return false;
        }
        if (code < C_BIN || code >= C_FRACTION_BIN || code == C_BIN + int(SOP_DIV) || producer[size_t(r)] < 0)
            return false;
        u->flat[size_t(producer[size_t(r)])].value = true;
        return true;
    }

    // The operator over values just emitted whose outcome register r a
    // held real variable is assigned next: a sum, difference or product,
    // which never fails, may write its outcome straight into the
    // variable's record (FlatInsn::x).
    void StoresInto(int32_t r, int32_t slot) {
        const LoopVar& v = u->vars[size_t(slot)];
        int32_t at = producer[size_t(r)];
        if (at < 0 || at != Here() - 1 || !v.held || !Type_IsReal(v.tag)) return;
        FlatInsn& f = u->flat[size_t(at)];
        if (IsFlatVBin(f.op) && f.c == r && (f.sub == SOP_ADD || f.sub == SOP_SUB || f.sub == SOP_MUL)) f.x = slot;
    }
    int32_t Emit(FlatInsn i) {
        u->flat.push_back(i);
        return int32_t(u->flat.size() - 1);
    }
    int32_t Hand(FlatHand h) {
        u->flatHands.push_back(h);
        return int32_t(u->flatHands.size() - 1);
    }
    int32_t Here() const { return int32_t(u->flat.size()); }
    void Patch(const std::vector<int32_t>& jumps, int32_t to) {
        for (int32_t j : jumps) u->flat[size_t(j)].x = to;
    }

    // The register that holds node i's outcome once the code emitted now has
    // run (fail: where it gives up), or -1 when there are too many.
    // Only where value is set may it be a string (a value register).
    int32_t Expr(int32_t i, int32_t fail, bool value = false) {
        const Node& n = u->nodes[size_t(i)];
        if (IsValueNode(i) && !value) {
            // (A loop's held number variable where a small number is taken:
            // its register's small number, read by F_SMALLOF.)
            if (n.code != C_VAR || fn || n.tag == VT_STRING || u->vars[size_t(n.a)].kind != V_NUMBER || Full())
                return -1;
            FlatInsn f{F_SMALLOF};
            f.fail = fail;
            f.a = n.a;
            f.c = regs++;
            Emit(f);
            return f.c;
        }
        if (n.code == C_VAR) return n.a;
        // (Only the operands of an operator over values are computed as
        // values themselves.)
        struct TreeScope {
            bool& flag;
            bool saved;
            ~TreeScope() { flag = saved; }
        } scope{valueTree, valueTree};
        bool inTree = valueTree;
        valueTree = false;
        // (In a function's body: an operator over a real or big integer value.)
        if (n.code >= C_BIN && n.code < C_FRACTION_NEG &&
            (fn ? inTree || HasValue(n.a, true) || HasValue(n.b, true) || ValueFraction(i)
                : inTree || HasValue(n.a) || HasValue(n.b) || GeneralFraction(i))) {
            // An operator over a value: its small case in place, else the
            // script's own operator (F_VBIN; "/" gives the decimal, never a
            // fraction), its operands' outcomes kept as values for it.
            uint8_t op = uint8_t(n.code - (n.code >= C_FRACTION_BIN ? int(C_FRACTION_BIN) : int(C_BIN)));
            if (op < SOP_ADD || op > SOP_SHIFT_LEFT) return -1;
            FlatInsn f;
            f.fail = fail;
            f.op = uint8_t(F_VBIN + op);
            f.sub = op;
            f.rule = n.rule;
            valueTree = true;
            if ((f.a = Expr(n.a, fail, true)) < 0 || (f.b = Expr(n.b, fail, true)) < 0) return -1;
            Keep(n.a, f.a);
            KeepsValue(f.a);
            KeepsValue(f.b);
            if (Full()) return -1;
            f.c = regs++;
            producer[size_t(f.c)] = Emit(f);
            return f.c;
        }
        // (A fraction taken whole where the operator under it computes values.)
        if (n.code == C_WHOLE && (inTree || HasValue(n.a, fn != nullptr) || ValueFraction(n.a))) {
            valueTree = inTree;
            return Expr(n.a, fail, value);
        }
        if (n.code == C_STR) {
            if (!fn)
                return LoopConst(int64_t(reinterpret_cast<intptr_t>(u->literals[size_t(n.k)].get())), VT_VALUE_REF);
            // (A function's literal register, holding the unit's value.)
            if (Full()) return -1;
            literals.push_back(
                Literal{int64_t(reinterpret_cast<intptr_t>(u->literals[size_t(n.k)].get())), VT_VALUE_REF, regs});
            return regs++;
        }
        if (n.code == C_LIT) {
            if (regOf[size_t(i)] >= 0) return regOf[size_t(i)];
            if (fn) {
                for (const Literal& l : literals)
                    if (l.k == n.k && l.tag == n.tag) return regOf[size_t(i)] = l.reg;
                if (Full()) return -1;
                literals.push_back(Literal{n.k, n.tag, regs});
                return regOf[size_t(i)] = regs++;
            }
            return regOf[size_t(i)] = LoopConst(n.k, n.tag);
        }
        FlatInsn f;
        f.fail = fail;
        switch (n.code) {
            case C_ARR: return -1;  // (only a call's argument)
            case C_STRLEN:
                f.op = F_STRLEN;
                f.a = n.a;
                f.sub = uint8_t(n.k);
                if (n.k == 2) {
                    // (A string local declared on some paths only: the
                    // string F_MAYBE reads, measured.)
                    if (Full()) return -1;
                    FlatInsn m{F_MAYBE};
                    m.fail = fail;
                    m.a = n.a;
                    m.b = n.b;
                    m.c = regs++;
                    Emit(m);
                    f.a = m.c;
                    f.sub = 0;
                }
                break;
            case C_LENGTH:
                f.op = F_LENGET;
                f.x = int32_t(n.k);
                f.d = n.b;
                f.sub = fn ? 1 : 0;
                break;
            case C_GLOBAL:
                f.op = n.b >= 0 ? F_MAYBE : F_GLOAD;
                f.a = n.a;
                f.b = n.b;
                break;
            case C_PLENGTH:
                f.op = F_PLENGTH;
                f.b = n.b;
                break;
            case C_ELEM:
                f.op = F_PELEM;
                f.b = n.b;
                f.d = n.tag;
                // (The call's own copy of a parameter its body stores into.)
                f.sub = uint8_t(fn ? (fn->arraysWritten >> n.b) & 1 : 0);
                if ((f.a = Expr(n.a, fail)) < 0) return -1;
                break;
            case C_CALLB: {
                // (Each string argument a value, each other a number.)
                const Func& callee = u->funcs[size_t(n.callee)];
                f.op = F_CALLB;
                f.b = n.callee;
                f.d = n.b;
                std::vector<int32_t> r;
                for (int32_t x = 0; x < n.b; ++x) {
                    int32_t a = u->argNodes[size_t(n.a + x)];
                    bool text = callee.paramKinds[x] == P_STRING;
                    // (A real parameter's argument: a value,
                    // its operators the script's own, "/" the decimal.)
                    // (An integer parameter's argument that may be a
                    // value too: bound as the general call binds it.)
                    bool number = callee.paramKinds[x] == P_VALUE ||
                                  (callee.paramKinds[x] == P_INTEGER && HasValue(a));
                    valueTree = number;
                    // (An array passed whole: its variable, read by the call.)
                    int32_t g = callee.paramKinds[x] == P_ARRAY ? u->nodes[size_t(a)].b : EarlyOf(a);
                    if (g < 0 && callee.paramKinds[x] != P_ARRAY) g = Expr(a, fail, text || number);
                    valueTree = false;
                    if (number && g >= 0 && !TakesValue(a, g, true)) KeepsValue(g);
                    if (callee.paramKinds[x] == P_ARRAY) f.op = F_CALLBA;  // (arrays read by the call: PassedRead)
                    if (g < 0) return -1;
                    // (An element is read where the call is made only when
                    // no later argument calls anything.)
                    bool later = false;
                    for (int32_t y = x + 1; y < n.b && u->nodes[size_t(a)].code == C_ELEMS; ++y)
                        later = later || ReadsOrCalls(u->argNodes[size_t(n.a + y)], -1);
                    if (text && !later) TakesValue(a, g);
                    // (A literal of the unit, or a string variable that the
                    // callee cannot reach: the caller's own parameter or
                    // local, or a loop's that is not a global: lent to the
                    // parameter.)
                    const Node& an = u->nodes[size_t(a)];
                    if (text && (an.code == C_STR || (an.code == C_VAR && an.tag == VT_STRING &&
                                                      (fn || !u->vars[size_t(an.a)].byName))))
                        f.rule |= uint8_t(1u << x);
                    r.push_back(g);
                }
                f.a = int32_t(u->flatArgs.size());
                u->flatArgs.insert(u->flatArgs.end(), r.begin(), r.end());
                f.x = int32_t(u->callSites.size());  // (its site)
                u->callSites.push_back(reinterpret_cast<const char*>(intptr_t(n.k)));
                // (callOuters runs beside callSites, which also holds the
                // length variables' names the compiler put there.)
                u->callOuters.resize(u->callSites.size(), nullptr);
                for (const auto& [site, outer] : u->listedCalls)
                    if (site == u->callSites.back()) u->callOuters.back() = outer;
                break;
            }
            case C_CALL: {
                const Func& callee = u->funcs[size_t(n.callee)];
                f.op = callee.fractionReturn ? F_CALLQ : F_CALL;
                f.b = n.callee;
                f.d = n.b;
                std::vector<int32_t> r;
                uint32_t fresh = 0;
                for (int32_t x = 0; x < n.b; ++x) {
                    const Node& a = u->nodes[size_t(u->argNodes[size_t(n.a + x)])];
                    int32_t g = callee.paramKinds[x] == P_ARRAY ? a.b : Expr(u->argNodes[size_t(n.a + x)], fail);
                    if (g < 0) return -1;
                    // (An array the passes may change: read again for the
                    // call, F_ARRAYS.)
                    if (callee.paramKinds[x] == P_ARRAY && !fn && u->vars[size_t(g)].fresh)
                        fresh |= 1u << x;
                    // (A call given to an integer parameter may give a
                    // fraction: the binding takes its integer part.)
                    if (a.code == C_CALL && callee.paramKinds[x] == P_INTEGER && u->flat.back().op == F_CALLQ &&
                        u->flat.back().c == g)
                        u->flat.back().sub = 1;
                    r.push_back(g);
                }
                f.a = int32_t(u->flatArgs.size());
                u->flatArgs.insert(u->flatArgs.end(), r.begin(), r.end());
                if (fresh) {
                    FlatInsn again{F_ARRAYS};
                    again.fail = fail;
                    again.a = f.a;
                    again.d = f.d;
                    again.x = int32_t(fresh);
                    Emit(again);
                }
                break;
            }
            case C_BUILTIN: return Builtin(i, fail, true);
            case C_SELECT:
                // (The test, then each operand, in the text's order.)
                f.op = F_SELECT;
                if ((f.a = Expr(n.a, fail)) < 0 || (f.b = Expr(n.b, fail)) < 0 || (f.d = Expr(int32_t(n.k), fail)) < 0)
                    return -1;
                break;
            case C_NEG:
            case C_NOT:
                f.op = n.code == C_NEG ? F_NEG : F_NOT;
                // (A loop's held number variable given to "!" as it is: its
                // record where it holds one, F_NOT.)
                if ((f.a = Expr(n.a, fail, n.code == C_NOT && !fn && HeldVar(n.a))) < 0) return -1;
                break;
            case C_LELEM:
                // (Or an element of an array parameter bound as the call
                // binds it, read from the call's record: F_BELEM.)
                f.op = fn && n.b < fn->paramCount && fn->paramKinds[n.b] == P_BOUND ? F_BELEM : F_LELEM;
                f.sub = uint8_t(f.op == F_BELEM ? fn->paramTags[n.b] : 0);
                f.b = n.b;
                f.d = int32_t(n.k);
                if ((f.a = LocalIndices(n.a, f.d, fail)) < 0) return -1;
                break;
            case C_ELEMS:
                f.b = n.b;
                if (n.k == 1) {
                    f.op = F_ELEM1;
                    if ((f.a = Expr(u->argNodes[size_t(n.a)], fail)) < 0) return -1;
                } else {
                    f.op = F_ELEMN;
                    if ((f.a = Indices(n.a, int32_t(n.k), fail)) < 0) return -1;
                    f.d = int32_t(n.k);
                }
                break;
            default:
                if (n.code < C_BIN || n.code > C_INDEX) return -1;
                if (n.code >= C_FRACTION_NEG) {
                    f.op = F_FRAC1;
                    f.sub = n.code;
                    // (An index that may be a value: read as the index is.)
                    const bool value = n.code == C_INDEX && !fn && HasValue(n.a);
                    if ((f.a = Expr(n.a, fail, value)) < 0) return -1;
                    if (value) KeepsValue(f.a);
                    break;
                }
                if (n.code >= C_FRACTION_BIN) {
                    f.op = F_FBIN;
                    f.sub = uint8_t(n.code - C_FRACTION_BIN);
                } else {
                    f.sub = uint8_t(n.code - C_BIN);
                    f.op = f.sub == SOP_DIV ? uint8_t(F_DIVQ) : uint8_t(F_BIN + f.sub);
                }
                f.rule = n.rule;
                if (f.sub == SOP_MUL || f.sub == SOP_DIV) f.anyZero = AnyZero(i);
                {
                    bool values = IsFlatBin(f.op) && f.sub != SOP_DIV;
                    if ((f.a = Expr(n.a, fail, values)) < 0 || (f.b = Expr(n.b, fail, values)) < 0) return -1;
                    Keep(n.a, f.a);
                }
                // (An operand that may be a value is taken by F_VBIN.)
                if (IsFlatBin(f.op) && f.sub != SOP_DIV) {
                    bool left = TakesValue(n.a, f.a, true);
                    if (TakesValue(n.b, f.b, true) || left) f.op = uint8_t(F_VBIN + f.sub);
                }
                break;
        }
        if (Full()) return -1;
        f.c = regs++;
        int32_t at = Emit(f);
        if (IsFlatBin(f.op) || IsFlatVBin(f.op)) producer[size_t(f.c)] = at;
        if (n.code == C_CALLB) Keep(i, f.c);
        return f.c;
    }

    // The register of a loop's literal (laid out first), or -1.
    int32_t LoopConst(int64_t k, uint8_t tag) const {
        for (size_t c = 0; c < u->flatConsts.size(); ++c)
            if (u->flatConsts[c].first == k && u->flatConsts[c].second == tag) return int32_t(kLoopVars + c);
        return -1;
    }

    // The builtin call of node i (value: its value kept in a register, which
    // is returned; otherwise 0), its values computed first, in the order of
    // its arguments (Runner::CallGivenBuiltin makes the call).
    int32_t Builtin(int32_t i, int32_t fail, bool value) {
        const Node& n = u->nodes[size_t(i)];
        const UnitBuiltin& b = u->calls[size_t(n.a)];
        std::vector<int32_t> r(b.kinds.size(), -1);
        // (A function's string variable is given as a value, the record its
        // slot holds (VT_VALUE_REF); as an output (A_SLOT), that record too,
        // which the handler finds by the name it is given.)
        // (A tail computed as the handler reads it: its values' instructions
        // after the call's, jumped over, each ending with F_YIELD.)
        auto lazy = [&](size_t k) { return b.lazyFrom >= 0 && k >= size_t(b.lazyFrom); };
        for (size_t k = 0; k < b.kinds.size(); ++k) {
            if (b.kinds[k] != A_VALUE || lazy(k)) continue;
            if ((r[k] = ArgValue(b.refs[k], fail)) < 0) return -1;
            Keep(b.refs[k], r[k]);
        }
        FlatInsn f;
        f.op = F_BUILTIN;
        f.fail = fail;
        f.a = i;
        f.b = int32_t(u->flatArgs.size());
        u->flatArgs.insert(u->flatArgs.end(), r.begin(), r.end());
        f.c = -1;
        if (value) {
            if (Full()) return -1;
            f.c = regs++;
        }
        Emit(f);
        if (b.lazyFrom >= 0) {
            const int32_t over = Emit(FlatInsn{F_JMP});
            for (size_t k = 0; k < b.kinds.size(); ++k) {
                if (b.kinds[k] != A_VALUE || !lazy(k)) continue;
                u->calls[size_t(n.a)].lazyAt[k] = Here();
                FlatInsn y{F_YIELD};
                if ((y.a = ArgValue(b.refs[k], kLazyFail)) < 0) return -1;
                Emit(y);
            }
            Patch({over}, Here());
        }
        return value ? f.c : 0;
    }

    // The register of a builtin's value argument, node i, computed by the
    // code emitted now.
    int32_t ArgValue(int32_t i, int32_t fail) {
        // (A loop's operator over a string or another value gives its
        // outcome as that value: it is given as the record it is; so is a
        // function's string variable, real or handle slot, string global,
        // string literal or string call.)
        const bool values = !fn && HasValue(i);
        const Node& given = u->nodes[size_t(i)];
        const bool text = fn && IsValueNode(i);
        const int32_t r = Expr(i, fail, values || text);
        if (r < 0) return -1;
        if (values) KeepsValue(r);
        // (An element alone may give a string element's record, and a
        // builtin call its value's.)
        FlatInsn& last = u->flat.back();
        const uint8_t code = given.code;
        if (last.c == r && ((code == C_ELEMS && (last.op == F_ELEM1 || last.op == F_ELEMN)) ||
                            (code == C_BUILTIN && last.op == F_BUILTIN)))
            last.value = true;
        return r;
    }

    // The registers of rank indices from argNodes[first], added to flatArgs.
    // (A local array's: one index its register.)
    int32_t LocalIndices(int32_t first, int32_t rank, int32_t fail) {
        return rank == 1 ? Expr(u->argNodes[size_t(first)], fail) : Indices(first, rank, fail);
    }

    // (A call's arguments (call): an array passed whole is the slot of the
    // caller's array parameter.)
    int32_t Indices(int32_t first, int32_t rank, int32_t fail, bool call = false) {
        std::vector<int32_t> r;
        for (int32_t g = 0; g < rank; ++g) {
            const Node& n = u->nodes[size_t(u->argNodes[size_t(first + g)])];
            int32_t x = call && n.code == C_ARR                         ? n.b
                        : call && n.code == C_VAR && n.tag == VT_STRING ? n.a
                                                                        : Expr(u->argNodes[size_t(first + g)], fail);
            if (x < 0) return -1;
            r.push_back(x);
        }
        int32_t at = int32_t(u->flatArgs.size());
        u->flatArgs.insert(u->flatArgs.end(), r.begin(), r.end());
        return at;
    }

    // Before a loop's test that calls a builtin: a mark (the calls made
    // before it forgotten, so that a hand-over in the test replays its own
    // calls alone); whether one was emitted.
    bool Marked(int32_t test) {
        if (!u->nodes[size_t(test)].effect) return false;
        Emit(FlatInsn{F_MARK});
        return true;
    }

    // A jump to be patched, taken when node i's truth is the one given.
    int32_t Test(int32_t i, bool when, int32_t fail) {
        const Node& n = u->nodes[size_t(i)];
        FlatInsn f;
        f.fail = fail;
        if (n.code >= C_BIN && n.code < C_FRACTION_BIN && IsComparison(uint8_t(n.code - C_BIN)) &&
            n.rule == TAG_BIGINT && !IsValueNode(n.a) && !IsValueNode(n.b)) {
            // (A comparison's outcome is its truth, a bigint 0 or 1.)
            f.op = when ? F_JCMPT : F_JCMPF;
            f.sub = uint8_t(n.code - C_BIN);
            if ((f.a = Expr(n.a, fail)) < 0 || (f.b = Expr(n.b, fail)) < 0) return -1;
        } else {
            f.op = when ? F_JNZ : F_JZ;
            if ((f.a = Expr(i, fail)) < 0) return -1;
        }
        return Emit(f);
    }

    // Right before a step or "op=" of a loop's variable that may hold its
    // record: that instruction is taken by F_SMALLVAR, its small case in
    // place and otherwise its general case on the record.
    void HeldSmall(int32_t slot, int32_t fail) {
        FlatInsn g{F_SMALLVAR};
        g.a = slot;
        g.fail = fail;
        Emit(g);
    }

    // Whether node i reads string slot x (global: the global variable x)
    // or calls anything (a call may change a loop's string variable; a
    // builtin may store into a function's by name).
    bool ReadsOrCalls(int32_t i, int32_t x, bool global = false) const {
        if (i < 0) return false;
        const Node& n = u->nodes[size_t(i)];
        switch (n.code) {
            case C_CALL:
            case C_CALLB:
            case C_BUILTIN:
            case C_ARR: return true;
            case C_VAR: return !global && n.a == x;
            case C_STRLEN:
                if (n.k == 2) return global ? n.a == x : n.b == x;
                return (n.k != 0) == global && n.a == x;
            case C_GLOBAL: return global ? n.a == x : n.b == x;
            case C_LIT:
            case C_STR:
            case C_PLENGTH: return false;
            case C_ELEMS:
            case C_LELEM:
                for (int64_t k = 0; k < n.k; ++k)
                    if (ReadsOrCalls(u->argNodes[size_t(n.a + k)], x, global)) return true;
                return false;
            case C_ELEM:
            case C_NEG:
            case C_NOT: return ReadsOrCalls(n.a, x, global);
            default:
                if (n.code >= C_FRACTION_NEG) return ReadsOrCalls(n.a, x, global);
                return ReadsOrCalls(n.a, x, global) || ReadsOrCalls(n.b, x, global);
        }
    }

    // Whether node i is "s + a + b ..." of string slot x (global: the
    // global variable x) (s first, read only there; no piece calling
    // anything), its pieces then in *pieces in
    // order: an append of each in place is what the sums and the store give.
    // (A function's piece that is a fraction gives the statement to the
    // statements when it is met; a loop's is left to the operators over
    // values, which give its decimal.)
    bool Concatenation(int32_t i, int32_t x, std::vector<int32_t>* pieces, bool global = false) const {
        constexpr size_t kPieces = 8;
        auto chained = [&](int32_t k) {
            uint8_t code = u->nodes[size_t(k)].code;
            return code == C_BIN + int(SOP_ADD) || (fn && code == C_FRACTION_BIN + int(SOP_ADD));
        };
        if (fn && i >= 0 && u->nodes[size_t(i)].code == C_WHOLE) i = u->nodes[size_t(i)].a;
        std::vector<int32_t> rev;
        while (i >= 0 && chained(i) && rev.size() < kPieces) {
            rev.push_back(u->nodes[size_t(i)].b);
            i = u->nodes[size_t(i)].a;
        }
        if (i < 0 || rev.empty() || u->nodes[size_t(i)].code != (global ? C_GLOBAL : C_VAR) ||
            u->nodes[size_t(i)].a != x || u->nodes[size_t(i)].tag != VT_STRING)
            return false;
        for (int32_t piece : rev)
            if (ReadsOrCalls(piece, x, global) || (!fn && u->nodes[size_t(piece)].fraction)) return false;
        pieces->assign(rev.rbegin(), rev.rend());
        return true;
    }

    // The register of node i that a function's real or handle slot takes
    // (F_VDECL, F_VSLOT): computed as values, as a real parameter's
    // argument is ("/" the decimal), an element or a builtin call alone
    // giving its record.
    int32_t WholeValue(int32_t i, int32_t fail) {
        valueTree = true;
        const int32_t r = Expr(i, fail, true);
        valueTree = false;
        if (r < 0) return -1;
        if (!TakesValue(i, r, true)) KeepsValue(r);
        if (u->nodes[size_t(i)].code == C_BUILTIN && !u->flat.empty() && u->flat.back().op == F_BUILTIN &&
            u->flat.back().c == r)
            u->flat.back().value = true;
        return r;
    }

    // The register of the right side of the "op=" s; for a loop's variable
    // that may hold its record, computed as a value where it is one, then
    // F_SMALLVAR (-1: none).
    int32_t CompoundOperand(const Stmt& s, int32_t fail) {
        if (fn || !u->vars[size_t(s.slot)].held) return Expr(s.expr, fail);
        int32_t r = Expr(s.expr, fail, true);
        if (r < 0) return -1;
        KeepsValue(r);
        HeldSmall(s.slot, fail);
        return r;
    }

    // A simple statement (not "if", a loop, "break", "continue").
    bool Simple(const Stmt& s, int32_t fail) {
        if (fn && s.maybe >= 0) {
            // (A local declared on some paths only, beside the global of its
            // name and type: the store into the local where the call
            // declared it, else into the global, each its own code.)
            FlatInsn j{F_JDECL};
            j.a = s.maybe;
            j.fail = fail;
            const int32_t jump = Emit(j);
            Stmt g = s;
            g.maybe = -1;
            if (!Simple(g, fail)) return false;
            const int32_t over = Emit(FlatInsn{F_JMP});
            u->flat[size_t(jump)].x = Here();
            g.global = false;
            g.slot = s.maybe;
            if (!Simple(g, fail)) return false;
            u->flat[size_t(over)].x = Here();
            return true;
        }
        // (A global string variable's "=" or "+=" is a string variable's,
        // F_SSET or F_SAPPEND with sub 1.)
        if (s.global && !(s.kind == S_SET && u->vars[size_t(s.slot)].tag == VT_STRING)) return GlobalStore(s, fail);
        FlatInsn f;
        f.fail = fail;
        switch (s.kind) {
            case S_STEP:
                if (fn && !s.global && fn->ValueSlot(s.slot)) {
                    f.op = F_VSLOT;
                    f.a = s.slot;
                    f.b = -1;
                    f.d = s.step;
                    break;
                }
                if (!fn && u->vars[size_t(s.slot)].held) HeldSmall(s.slot, fail);
                f.op = F_STEP;
                f.a = s.slot;
                f.b = s.step;
                break;
            case S_SET_FRACTION:
                f.op = F_SETQ;
                f.sub = s.op;
                f.a = s.slot;
                if ((f.b = CompoundOperand(s, fail)) < 0) return false;
                break;
            case S_SET:
                // (A function's real or handle slot, a loop's handle
                // variable: the record assigned.)
                if ((fn && !s.global && fn->ValueSlot(s.slot)) || (!fn && u->vars[size_t(s.slot)].kind == V_HANDLE)) {
                    f.op = F_VSLOT;
                    f.a = s.slot;
                    f.sub = s.op;
                    if ((f.b = WholeValue(s.expr, fail)) < 0) return false;
                    break;
                }
                if (fn && !s.global && s.op == SOP_NONE && HasValue(s.expr, true)) {
                    // (A real or big integer value into an integer slot:
                    // the number the assignment gives, F_SET.)
                    f.op = F_SET;
                    f.a = s.slot;
                    if ((f.b = WholeValue(s.expr, fail)) < 0) return false;
                    break;
                }
                if (fn && !s.global && s.op == SOP_NONE && fn->slotTags[s.slot] != VT_STRING && IsValueNode(s.expr)) {
                    // (A string into an integer slot: the number the
                    // assignment reads from its text, F_SET.)
                    f.op = F_SET;
                    f.a = s.slot;
                    if ((f.b = Expr(s.expr, fail, true)) < 0) return false;
                    break;
                }
                if ((fn && (s.global || fn->slotTags[s.slot] == VT_STRING)) ||
                    (!fn && u->vars[size_t(s.slot)].kind == V_TEXT)) {
                    f.op = s.op == SOP_ADD ? F_SAPPEND : F_SSET;
                    f.a = s.slot;
                    f.sub = s.global ? 1 : 0;
                    std::vector<int32_t> pieces;
                    if (s.op == SOP_NONE && Concatenation(s.expr, s.slot, &pieces, s.global)) {
                        // "s = s + a + b ...": the pieces computed, then
                        // appended to s in place (F_SAPPEND of d registers).
                        f.op = F_SAPPEND;
                        std::vector<int32_t> r;
                        for (int32_t piece : pieces) {
                            int32_t g = Expr(piece, fail, true);
                            if (g < 0) return false;
                            TakesValue(piece, g);
                            r.push_back(g);
                        }
                        if (r.size() == 1) {
                            f.b = r[0];
                            break;
                        }
                        f.b = int32_t(u->flatArgs.size());
                        f.d = int32_t(r.size());
                        u->flatArgs.insert(u->flatArgs.end(), r.begin(), r.end());
                        break;
                    }
                    if ((f.b = Expr(s.expr, fail, true)) < 0) return false;
                    TakesValue(s.expr, f.b);
                    break;
                }
                if (!fn && s.op == SOP_NONE &&
                    (u->vars[size_t(s.slot)].held || HasValue(s.expr) || GeneralFraction(s.expr) ||
                     u->nodes[size_t(s.expr)].code == C_ELEMS)) {
                    // A value stored (or a variable that may hold its record;
                    // an element alone given as its cell's record where it
                    // holds no small number).
                    f.op = F_VSET;
                    f.a = s.slot;
                    f.d = u->vars[size_t(s.slot)].tag;
                    valueTree = u->vars[size_t(s.slot)].held;
                    f.b = Expr(s.expr, fail, true);
                    valueTree = false;
                    if (f.b < 0) return false;
                    if (u->nodes[size_t(s.expr)].code == C_ELEMS) TakesValue(s.expr, f.b, true);
                    KeepsValue(f.b);
                    StoresInto(f.b, s.slot);
                    break;
                }
                f.op = s.op == SOP_NONE                                          ? uint8_t(F_SET)
                       : IsComparison(s.op) || s.op == SOP_AND || s.op == SOP_OR ? uint8_t(F_SETOP)
                                                                                 : uint8_t(F_SETOP_BIN + int(s.op));
                f.sub = s.op;
                f.a = s.slot;
                if ((f.b = CompoundOperand(s, fail)) < 0) return false;
                break;
            case S_LENGTH_SET:
                f.op = F_LENSET;
                f.x = s.index;
                f.d = s.rank;
                f.sub = fn ? 1 : 0;
                if ((f.a = Expr(s.expr, fail)) < 0) return false;
                break;
            case S_ELEM_STEP:
                f.op = F_LSTEP;
                f.b = s.slot;
                f.c = s.step;
                f.d = s.rank;
                if ((f.a = LocalIndices(s.index, s.rank, fail)) < 0) return false;
                break;
            case S_DECL: {
                if (!fn) {
                    // (A loop's local declared again: its number, F_DECL;
                    // one that may hold its record, that record given the
                    // value the declaration makes, F_VDECL.)
                    if (u->vars[size_t(s.slot)].held) {
                        f.op = F_VDECL;
                        f.a = s.slot;
                        f.b = -1;
                        f.d = u->vars[size_t(s.slot)].tag;
                        if (s.expr >= 0 && (f.b = WholeValue(s.expr, fail)) < 0) return false;
                        break;
                    }
                    f.op = F_DECL;
                    f.a = s.slot;
                    f.b = -1;
                    // (From a real or big integer value: the number the
                    // declaration gives, a small one, DeclaredInteger.)
                    if (s.expr >= 0 && HasValue(s.expr, true)) {
                        if ((f.b = WholeValue(s.expr, fail)) < 0) return false;
                        break;
                    }
                    if (s.expr >= 0 && (f.b = Expr(s.expr, fail)) < 0) return false;
                    break;
                }
                if (fn->slotRank[s.slot]) {
                    f.op = s.expr >= 0 || s.rank > 0 ? F_AINIT : F_ADECL;
                    f.a = s.slot;
                    f.b = -1;
                    if (s.expr >= 0 && (f.b = Expr(s.expr, fail)) < 0) return false;
                    f.d = s.rank;
                    if (s.rank > 0 && (f.c = Indices(s.index, s.rank, fail)) < 0) return false;
                    break;
                }
                if (fn->ValueSlot(s.slot)) {
                    f.op = F_VDECL;
                    f.a = s.slot;
                    f.b = -1;
                    f.d = s.tag;
                    if (s.expr >= 0 && (f.b = WholeValue(s.expr, fail)) < 0) return false;
                    break;
                }
                bool text = fn->slotTags[s.slot] == VT_STRING;
                f.op = text ? F_SDECL : F_DECL;
                f.a = s.slot;
                f.b = -1;
                // (An integer local declared from a real or big integer
                // value: the number the declaration gives, F_DECL.)
                if (!text && s.expr >= 0 && HasValue(s.expr, true)) {
                    if ((f.b = WholeValue(s.expr, fail)) < 0) return false;
                    break;
                }
                if (s.expr >= 0 && (f.b = Expr(s.expr, fail, text)) < 0) return false;
                if (text && s.expr >= 0) TakesValue(s.expr, f.b);
                break;
            }
            case S_ELEM_SET: {
                f.b = s.slot;
                // (The indices are read before a value that calls anything,
                // as the statements read the target first.)
                const bool first = s.step == 0 && u->nodes[size_t(s.expr)].effect;
                auto indices = [&]() {
                    if (s.param) return (f.a = Expr(u->argNodes[size_t(s.index)], fail)) >= 0;
                    if (s.local) return (f.a = LocalIndices(s.index, s.rank, fail)) >= 0;
                    return (f.a = s.rank == 1 && s.op == SOP_NONE ? Expr(u->argNodes[size_t(s.index)], fail)
                                                                  : Indices(s.index, s.rank, fail)) >= 0;
                };
                if (first && !indices()) return false;
                if (s.param) {
                    f.d = fn->slotTags[s.slot];
                    if (s.step != 0) {
                        f.op = F_PESTEP;
                        f.c = s.step;
                    } else {
                        if ((f.c = Expr(s.expr, fail)) < 0) return false;
                        f.op = s.op == SOP_NONE ? F_PESET : F_PESETOP;
                        f.sub = s.op;
                    }
                    if (!first && !indices()) return false;
                    break;
                }
                if (s.step != 0) {
                    f.op = F_ESTEP;
                    f.c = s.step;
                    f.d = s.rank;
                    if ((f.a = Indices(s.index, s.rank, fail)) < 0) return false;
                    break;
                }
                if (!s.local) {
                    // (A loop's or a global array's element takes a value
                    // as the assignment stores it: an operator over strings
                    // or another value, or a string element read where
                    // nothing that calls runs before the store.)
                    const bool values = HasValue(s.expr);
                    if ((f.c = Expr(s.expr, fail, values)) < 0) return false;
                    if (values) KeepsValue(f.c);
                    bool calls = false;
                    for (int32_t k = 0; k < s.rank && !first; ++k)
                        calls = calls || ReadsOrCalls(u->argNodes[size_t(s.index + k)], -1);
                    if (!calls) TakesValue(s.expr, f.c);
                } else if ((f.c = Expr(s.expr, fail)) < 0) {
                    return false;
                }
                if (s.local) {
                    f.op = s.op == SOP_NONE ? F_LESET : F_LSETOP;
                    f.sub = s.op;
                } else {
                    f.op = s.op != SOP_NONE ? F_ESETOP : s.rank == 1 ? F_ESET1 : F_ESETN;
                    f.sub = s.op;
                }
                if (s.local || s.rank != 1 || s.op != SOP_NONE) f.d = s.rank;
                if (!first && !indices()) return false;
                break;
            }
            default: return false;
        }
        Emit(f);
        return true;
    }

    // A loop's ordered assignment (Stmt::ordered), statement pos of body b:
    // its value in the order the text reads it, a global read before the
    // call copied there (F_COPY), every operator on values (F_VBIN), the
    // call's value taken whatever it is; the store (F_OSET) hands the pass
    // over after it where the variable's register cannot hold what it
    // stored.
    bool Ordered(const Stmt& s, int32_t fail, int32_t b, int32_t pos) {
        int32_t called = 0;
        struct Walk {
            FlatCompiler& c;
            int32_t fail;
            int32_t& called;
            int32_t calls = 0;
            // The calls in the order the text makes them (Reg's order).
            void Count(int32_t i, std::vector<int32_t>* in) {
                const Node& n = c.u->nodes[size_t(i)];
                if (n.code == C_CALLB) in->push_back(i);
                if (n.code >= C_BIN && n.code < C_FRACTION_BIN) {
                    Count(n.a, in);
                    Count(n.b, in);
                }
            }
            int32_t Reg(int32_t i) {
                const Node& n = c.u->nodes[size_t(i)];
                if (n.code == C_LIT || n.code == C_CALL || n.code == C_ELEMS) return c.Expr(i, fail);
                if (n.code == C_VAR) {
                    // (A global read while a call is still to come is
                    // copied where the text reads it.)
                    if (called == calls || !c.u->vars[size_t(n.a)].byName) return n.a;
                    if (c.Full()) return -1;
                    FlatInsn f{F_COPY};
                    f.fail = fail;
                    f.a = n.a;
                    f.c = c.regs++;
                    c.Emit(f);
                    return f.c;
                }
                if (n.code == C_CALLB) {
                    const int32_t r = c.Expr(i, fail, true);
                    if (r < 0 || (c.u->flat.back().op != F_CALLB && c.u->flat.back().op != F_CALLBA)) return -1;
                    c.u->flat.back().value = true;
                    if (called++ > 0) c.u->flat.back().op = F_CALLBL;
                    return r;
                }
                FlatInsn f;
                f.fail = fail;
                f.sub = uint8_t(n.code - C_BIN);
                f.op = uint8_t(F_VBIN + f.sub);
                f.rule = n.rule;
                if ((f.a = Reg(n.a)) < 0 || (f.b = Reg(n.b)) < 0) return -1;
                c.KeepsValue(f.a);
                c.KeepsValue(f.b);
                if (c.Full()) return -1;
                f.c = c.regs++;
                c.producer[size_t(f.c)] = c.Emit(f);
                return f.c;
            }
        } walk{*this, fail, called};
        // (The arguments of the calls after the first first: nothing that
        // gives up runs once a call is made.)
        std::vector<int32_t> calls;
        walk.Count(s.expr, &calls);
        walk.calls = int32_t(calls.size());
        early.clear();
        for (size_t k = 1; k < calls.size(); ++k) {
            const Node& n = u->nodes[size_t(calls[k])];
            for (int32_t x = 0; x < n.b; ++x) {
                const int32_t a = u->argNodes[size_t(n.a + x)];
                const int32_t g = Expr(a, fail);
                if (g < 0) return false;
                early.emplace_back(a, g);
            }
        }
        const int32_t r = walk.Reg(s.expr);
        early.clear();
        if (r < 0 || !called) return false;
        KeepsValue(r);
        FlatHand after;
        after.kind = H_AFTER;
        after.block = b;
        after.pos = pos;
        FlatInsn f{F_OSET};
        f.a = s.slot;
        f.b = r;
        f.sub = s.op;
        f.d = u->vars[size_t(s.slot)].tag;
        f.fail = Hand(after);
        Emit(f);
        return true;
    }

    // Node i's register when it is an early argument (Ordered), else -1.
    int32_t EarlyOf(int32_t i) const {
        for (const auto& e : early)
            if (e.first == i) return e.second;
        return -1;
    }

    // A function's assignment or step of a global variable: its value
    // computed, the variable read (a compound assignment's or step's operand)
    // into a register of its own, the operator on it as on a slot, and the
    // register stored into the variable. Nothing is stored before the last
    // instruction (which gives up only for a value that is not a number).
    bool GlobalStore(const Stmt& s, int32_t fail) {
        int32_t value = -1;
        if (s.kind == S_SET && (value = Expr(s.expr, fail)) < 0) return false;
        if (s.kind != S_SET && s.kind != S_STEP) return false;
        int32_t r = value;
        if (s.kind == S_STEP || s.op != SOP_NONE) {
            if (Full()) return false;
            FlatInsn load{F_GLOAD};
            load.fail = fail;
            load.a = s.slot;
            load.c = r = regs++;
            Emit(load);
            FlatInsn f;
            f.fail = fail;
            f.a = r;
            if (s.kind == S_STEP) {
                f.op = F_STEP;
                f.b = s.step;
            } else {
                f.op = IsComparison(s.op) || s.op == SOP_AND || s.op == SOP_OR ? uint8_t(F_SETOP)
                                                                               : uint8_t(F_SETOP_BIN + int(s.op));
                f.sub = s.op;
                f.b = value;
            }
            Emit(f);
        }
        FlatInsn store{F_GSTORE};
        store.fail = fail;
        store.a = s.slot;
        store.b = r;
        Emit(store);
        return true;
    }

    int32_t NewBlock(int32_t first, int32_t count, bool braced, FlatOwner owner, int32_t block, int32_t pos) {
        u->flatBlocks.push_back(FlatBlock{first, count, braced, owner, block, pos});
        return int32_t(u->flatBlocks.size() - 1);
    }

    // Whether node i is a loop's number variable that may hold its record.
    bool HeldVar(int32_t i) const {
        const Node& n = u->nodes[size_t(i)];
        return !fn && n.code == C_VAR && n.tag != VT_STRING && u->vars[size_t(n.a)].kind == V_NUMBER &&
               u->vars[size_t(n.a)].held;
    }

    // Whether node i only reads variables and computes from them (no call,
    // no element: nothing it does can be seen once its value is dropped).
    bool Inert(int32_t i) const {
        if (i < 0) return true;
        const Node& n = u->nodes[size_t(i)];
        if (n.effect) return false;
        switch (n.code) {
            case C_LIT:
            case C_VAR:
            case C_STR:
            case C_STRLEN:
            case C_GLOBAL: return true;
            case C_NEG:
            case C_NOT: return Inert(n.a);
            default:
                if (n.code > C_BIN && n.code < C_FRACTION_NEG) return Inert(n.a) && Inert(n.b);
                if (n.code >= C_FRACTION_NEG && n.code <= C_INDEX) return Inert(n.a);
                return false;
        }
    }

    // The statements of the body b.
    bool Block(int32_t b) {
        const FlatBlock blk = u->flatBlocks[size_t(b)];
        for (int32_t i = 0; i < blk.count; ++i) {
            const Stmt& s = u->stmts[size_t(u->blockItems[size_t(blk.first + i)])];
            if (s.at) at = s.at;
            FlatHand from;
            from.block = b;
            from.pos = i;
            int32_t here = Hand(from);
            const int32_t base = regs;
            switch (s.kind) {
                case S_IF: {
                    int32_t skip = Test(s.expr, false, here);
                    if (skip < 0) return false;
                    int32_t tb = NewBlock(s.thenFirst, s.thenCount, s.thenBraced, O_IF, b, i);
                    if (!Block(tb)) return false;
                    if (s.elseCount > 0) {
                        int32_t over = Emit(FlatInsn{F_JMP});
                        u->flat[size_t(skip)].x = Here();
                        int32_t eb = NewBlock(s.elseFirst, s.elseCount, s.elseBraced, O_IF, b, i);
                        u->flatBlocks[size_t(eb)].otherwise = true;
                        if (!Block(eb)) return false;
                        u->flat[size_t(over)].x = Here();
                    } else {
                        u->flat[size_t(skip)].x = Here();
                    }
                    break;
                }
                case S_LOOP:
                    if (!Loop(s, b, i, here)) return false;
                    break;
                case S_MARK: Emit(FlatInsn{F_MARK}); break;
                case S_NONE: break;
                case S_OPAQUE: {
                    FlatInsn f{F_OPAQUE};
                    f.fail = here;
                    Emit(f);
                    if (s.alone) u->flatHands[size_t(here)].resume = Here();
                    break;
                }
                case S_BUILTIN:
                    if (Builtin(s.expr, here, false) < 0) return false;
                    break;
                case S_CALL_DROP:
                    // (The call's instruction, its value dropped: sub 1.)
                    if (Expr(s.expr, here, true) < 0 || (u->flat.back().op != F_CALLB && u->flat.back().op != F_CALLBA))
                        return false;
                    u->flat.back().sub = 1;
                    {
                        // (Once the call is made the statement is done: where
                        // the pass cannot go on on its registers after it,
                        // the statements take over after it, nothing
                        // replayed.)
                        FlatHand after;
                        after.kind = H_AFTER;
                        after.block = b;
                        after.pos = i;
                        u->flat.back().c = Hand(after);
                    }
                    break;
                case S_RETURN: {
                    // (A function with a body that returns a string may
                    // return a value.)
                    // (So may one whose value may be a real or big integer
                    // value.)
                    // A real or bigint function's return computes values
                    // ("/" the decimal), returned whole (a variable or
                    // literal alone is its small number).
                    bool number = fn && fn->body && s.expr >= 0 &&
                                  (HasValue(s.expr, true) || (ReturnsValues(fn->returnType) && Operator(s.expr)));
                    // (So may a string returned by a number function.)
                    bool text = (fn && fn->body && s.expr >= 0 && (fn->returnType == VT_STRING || IsValueNode(s.expr))) ||
                                number;
                    // (A void function's value is the int 0 whatever its
                    // "return" gives: an expression that only reads and
                    // computes is not computed.)
                    if (fn && fn->body && fn->returnType == VT_VOID && s.expr >= 0 && Inert(s.expr)) {
                        FlatInsn f{F_RET};
                        f.a = -1;
                        Emit(f);
                        break;
                    }
                    FlatInsn f{text ? F_RETV : F_RET};
                    f.a = -1;
                    valueTree = number;
                    if (s.expr >= 0 && (f.a = Expr(s.expr, here, text)) < 0) return false;
                    valueTree = false;
                    if (number) KeepsValue(f.a);
                    else if (text) TakesValue(s.expr, f.a);
                    else if (s.expr >= 0 && u->nodes[size_t(s.expr)].fraction) f.op = F_RETQ;
                    Emit(f);
                    break;
                }
                case S_CALL:
                case S_CALL_VALUE: {
                    FlatInsn f{s.kind == S_CALL ? F_CALLS : F_CALLV};
                    f.fail = here;
                    f.c = s.kind == S_CALL ? s.slot : s.incr;
                    f.d = s.rank;
                    f.sub = s.slot < 0 ? 1 : 0;
                    f.rule = uint8_t(s.slot < 0 ? 0 : s.slot);
                    if ((f.a = Indices(s.index, s.rank, here, true)) < 0) return false;
                    // (A literal of the unit or the function's own string
                    // variable, which the callee cannot reach: lent to the
                    // parameter, as F_CALLB lends it.)
                    const Func& callee = u->funcs[size_t(f.c)];
                    f.x = 0;
                    for (int32_t x = 0; x < s.rank; ++x) {
                        const Node& an = u->nodes[size_t(u->argNodes[size_t(s.index + x)])];
                        if (callee.paramKinds[x] == P_ARRAY && fn->slotRank[an.b]) f.locals = true;
                        if (callee.paramKinds[x] == P_STRING &&
                            (an.code == C_STR || (an.code == C_VAR && an.tag == VT_STRING)))
                            f.x |= int32_t(1u << x);
                    }
                    FlatHand after;
                    after.kind = H_AFTER;
                    after.block = b;
                    after.pos = i;
                    f.b = Hand(after);
                    Emit(f);
                    break;
                }
                case S_BREAK:
                case S_CONTINUE: {
                    std::vector<int32_t>* list = s.kind == S_BREAK ? breaks : continues;
                    if (!list) {
                        if (fn) return false;  // (a function's body has no "break" of its own)
                        // (The pass's own "break" ends the loop.)
                        if (s.kind == S_BREAK) {
                            Emit(FlatInsn{F_END0});
                            break;
                        }
                        return false;
                    }
                    list->push_back(Emit(FlatInsn{F_JMP}));
                    break;
                }
                default:
                    if (s.ordered) {
                        if (!Ordered(s, here, b, i)) return false;
                        break;
                    }
                    if (!Simple(s, here)) return false;
                    // (In a function, such a statement runs alone by the
                    // statements, and the call goes on after it.)
                    if (fn) u->flatHands[size_t(here)].resume = Here();
                    break;
            }
            Reuse(base);
        }
        return true;
    }

    // A loop nested in the pass, the statement pos of body b: its first
    // statement, its test, body, step and test again.
    bool Loop(const Stmt& s, int32_t b, int32_t pos, int32_t here) {
        if (s.init >= 0 && !Simple(u->stmts[size_t(s.init)], here)) return false;
        FlatHand h;
        h.kind = H_LOOP;
        h.block = b;
        h.pos = pos;
        h.phase = LOOP_FIRST_TEST;
        h.calls = Marked(s.expr);
        int32_t exitFirst = Test(s.expr, false, Hand(h));
        if (exitFirst < 0) return false;
        int32_t body = Here();
        std::vector<int32_t> brk, cont;
        std::vector<int32_t>* savedB = breaks;
        std::vector<int32_t>* savedC = continues;
        breaks = &brk;
        continues = &cont;
        int32_t lb = NewBlock(s.thenFirst, s.thenCount, s.thenBraced, O_LOOP, b, pos);
        bool ok = Block(lb);
        breaks = savedB;
        continues = savedC;
        if (!ok) return false;
        Patch(cont, Here());
        h.phase = LOOP_STEP;
        h.calls = false;
        int32_t step = Hand(h);
        if (s.incr >= 0 && !Simple(u->stmts[size_t(s.incr)], step)) return false;
        FlatHand stop;
        stop.kind = H_STOP;
        FlatInsn check{F_STOPCHECK};
        check.fail = Hand(stop);
        Emit(check);
        h.phase = LOOP_TEST;
        h.calls = Marked(s.expr);
        int32_t again = Test(s.expr, true, Hand(h));
        if (again < 0) return false;
        u->flat[size_t(again)].x = body;
        u->flat[size_t(exitFirst)].x = Here();
        Patch(brk, Here());
        return true;
    }

    // A unit's functions: each one's code, registers and their first numbers
    // and tags (a string parameter's register holds its length, an int).
    bool Functions() {
        for (Func& f : u->funcs) {
            fn = &f;
            literals.clear();
            regOf.assign(u->nodes.size(), -1);
            // (The local arrays' elements after the slots.)
            for (int32_t r = 0; r < f.slotCount; ++r)
                if (f.slotRank[r]) f.slotBase[r] += f.slotCount;
            regs = f.slotCount + f.cellCount;
            if (Full()) return false;
            std::fill(producer.begin(), producer.end(), -1);  // (the registers are the function's own)
            f.flatEntry = Here();
            int32_t top = NewBlock(f.bodyFirst, f.bodyCount, true, O_PASS, -1, 0);
            breaks = continues = nullptr;
            if (!Block(top)) return false;
            FlatInsn end{F_RET};
            end.a = -1;
            Emit(end);
            f.flatRegs = regs;
            f.flatInit = int32_t(u->flatInits.size());
            for (int32_t r = 0; r < f.slotCount; ++r) {
                // (A function of "if" and "return" only holds a string
                // parameter's length, one with a body the string.)
                bool text = f.slotTags[r] == VT_STRING || f.ValueSlot(r);
                f.strings = f.strings || (text && f.body);
                uint8_t tag = !text ? f.slotTags[r] : f.body ? VT_VALUE_REF : uint8_t(VT_INT);
                u->flatInits.push_back(FuncUnit::FlatInit{r, tag, 0});
            }
            for (const Literal& l : literals) u->flatInits.push_back(FuncUnit::FlatInit{l.reg, l.tag, l.k});
            f.flatInitCount = int32_t(u->flatInits.size()) - f.flatInit;
            Image(f);
        }
        fn = nullptr;
        return true;
    }

    // The registers function f with a body starts with as an image
    // (Func::flatImage), where they are many and the highest register they
    // set is low enough to copy them all (the others zero); its record
    // slots' bits.
    void Image(Func& f) {
        constexpr int32_t kImageRegs = 96, kImageFrom = 12;
        for (int32_t r = 0; r < f.slotCount && r < kFrameSlots; ++r)
            if (f.RecordSlot(r)) f.recordSlots = uint16_t(f.recordSlots | (1u << r));
        const FuncUnit::FlatInit* e = u->flatInits.data() + f.flatInit;
        int32_t top = 0;
        for (int32_t k = 0; k < f.flatInitCount; ++k) top = std::max(top, e[k].reg + 1);
        if (!f.body || f.flatInitCount < kImageFrom || top > kImageRegs || top > f.flatRegs) return;
        f.flatImage = int32_t(u->flatImageR.size());
        f.flatImageRegs = top;
        u->flatImageR.resize(u->flatImageR.size() + size_t(top), 0);
        u->flatImageT.resize(u->flatImageT.size() + size_t(top), 0);
        for (int32_t k = 0; k < f.flatInitCount; ++k) {
            u->flatImageR[size_t(f.flatImage + e[k].reg)] = e[k].k;
            u->flatImageT[size_t(f.flatImage + e[k].reg)] = e[k].tag;
        }
    }

    // A loop's pass.
    bool Pass() {
        if (u->vars.size() > kLoopVars) return false;
        regOf.assign(u->nodes.size(), -1);
        // The literals' registers first (a string's holding the unit's value).
        for (const Node& n : u->nodes) {
            if (n.code != C_LIT && n.code != C_STR) continue;
            int64_t k = n.code == C_LIT ? n.k : int64_t(reinterpret_cast<intptr_t>(u->literals[size_t(n.k)].get()));
            uint8_t tag = n.code == C_LIT ? n.tag : VT_VALUE_REF;
            if (LoopConst(k, tag) >= 0) continue;
            if (Full()) return false;
            u->flatConsts.emplace_back(k, tag);
            ++regs;
        }
        int32_t top = NewBlock(u->passFirst, u->passCount, u->bodyBraced, O_PASS, -1, 0);
        u->flatBlocks[size_t(top)].loopPass = true;
        std::vector<int32_t> cont;
        continues = &cont;
        if (!Block(top)) return false;
        continues = nullptr;
        Patch(cont, Here());
        if (u->stepCount > 0) {
            FlatHand h;
            h.kind = H_TOP_STEP;
            if (!Simple(u->stmts[size_t(u->blockItems[size_t(u->stepFirst)])], Hand(h))) return false;
        }
        FlatHand t;
        t.kind = H_TOP_TEST;
        t.calls = Marked(u->cond);
        int32_t no = Test(u->cond, false, Hand(t));
        if (no < 0) return false;
        Emit(FlatInsn{F_END1});
        u->flat[size_t(no)].x = Emit(FlatInsn{F_END0});
        u->flatRegs = std::max(regs, peak);
        return true;
    }
};

// Emits a unit's flat code: a loop's pass, and each of its functions. False
// when it cannot be emitted (too many registers): the unit is then not used.
// (why, at: the reason and the statement where it was met.)
bool CompileFlat(FuncUnit* unit, bool bodies, std::string* why, const char** at) {
    FlatCompiler c{};
    c.u = unit;
    bool ok = (bodies || c.Pass()) && c.Functions();
    if (!ok) {
        *why = c.full ? "more registers than a call has" : "an expression without flat code";
        *at = c.at;
    }
    return ok;
}

}  // namespace funcplan
