// The tree compiler (Compiler): expressions, calls and variables.

#include <algorithm>
#include <cstring>

#include "interp/plan_compiler.h"
#include "interp/flat_stop.h"

namespace funcplan {

int32_t Compiler::Expression(const char* p, const char** end) {
    std::vector<FnLowered> tree;
    int32_t root = Lowered(p, end, &tree);
    return root < 0 ? -1 : Add(tree, root);
}

int32_t Compiler::Lowered(const char* p, const char** end, std::vector<FnLowered>* tree) {
    ExprPlan* plan = ExprPlan_Prepare(ip, p);
    if (!plan || plan == ExprPlan_Unplannable() || plan == ExprPlan_SeenOnce()) return -1;
    int32_t root = ExprPlan_Lower(ip, plan, kMaxNesting, tree);
    if (root >= 0) *end = ExprPlan_End(plan);
    return root;
}

int32_t Compiler::Settled(int32_t i, uint8_t code) {
    if (i < 0 || !u->nodes[size_t(i)].fraction) return i;
    return Wrapped(i, code);
}

int32_t Compiler::Wrapped(int32_t i, uint8_t code) {
    if (u->nodes.size() >= kUnitNodes) return -1;
    Node n;
    n.code = code;
    n.a = i;
    n.effect = u->nodes[size_t(i)].effect;
    u->nodes.push_back(n);
    return int32_t(u->nodes.size() - 1);
}

int32_t Compiler::Add(const std::vector<FnLowered>& tree, int32_t i) {
    if (u->nodes.size() >= kUnitNodes) return -1;
    const FnLowered& l = tree[size_t(i)];
    Node n;
    switch (l.kind) {
        case FnLowered::L_LIT:
            n.code = C_LIT;
            n.tag = l.tag;
            n.k = l.k;
            break;
        case FnLowered::L_VAR: {
            n.code = C_VAR;
            if (frame && (n.b = MaybeLocal(l.name)) >= 0) {
                // (An integer or string local declared on some paths only,
                // beside a global of its type: F_MAYBE.)
                n.code = C_GLOBAL;
                n.a = Global(l.name);
                n.tag = Frame().slotTags[n.b];
                break;
            }
            if (frame) {
                n.a = FrameSlot(l.name);
                if (ArraySlot(n.a)) return -1;
                if (int64_t extent = n.a < 0 ? LocalLength(l.name) : -1; extent > 0) {
                    // ("name.length" of a local array: its first extent,
                    // which its length variable holds while the call runs
                    // on its registers, Runner::LocalLengths.)
                    n.code = C_LIT;
                    n.tag = VT_INT;
                    n.k = extent;
                    break;
                }
                if (n.a < 0 && (n.b = ParamLength(l.name)) >= 0) {
                    n.code = C_PLENGTH;
                    n.a = -1;
                    n.tag = VT_INT;
                    break;
                }
                if (n.a < 0 && (n.k = LengthVariable(l.name)) >= 0) {
                    n.code = C_LENGTH;
                    n.b = int32_t(l.name.size());
                    n.tag = VT_INT;
                    break;
                }
                if (n.a < 0) {
                    // (Not a parameter or a local declared so far: the global.)
                    n.code = C_GLOBAL;
                    if ((n.a = Global(l.name)) < 0) return -1;
                    n.tag = u->vars[size_t(n.a)].tag;
                    break;
                }
                if (Frame().slotRank[n.a]) return -1;  // (a local array's name alone)
                n.tag = Frame().slotTags[n.a];
                break;
            }
            if (loop) {
                n.a = Var(l.name, V_NUMBER);
                if (n.a < 0 && (n.k = LengthVariable(l.name)) >= 0) {
                    n.code = C_LENGTH;
                    n.b = int32_t(l.name.size());
                    n.tag = VT_INT;
                    break;
                }
                if (n.a < 0) {
                    // (A string variable of the loop's: its record's value;
                    // a handle variable's: its record, a value.)
                    if ((n.a = Var(l.name, V_TEXT)) >= 0) {
                        n.tag = VT_STRING;
                        break;
                    }
                    if ((n.a = Var(l.name, V_HANDLE)) < 0) return -1;
                    n.tag = VT_HANDLE;
                    break;
                }
                n.tag = u->vars[size_t(n.a)].tag;
                break;
            }
            n.a = Param(l.name, P_INTEGER);
            if (n.a < 0 && (n.b = ParamLength(l.name)) >= 0) {
                n.code = C_PLENGTH;
                n.tag = VT_INT;
                break;
            }
            if (n.a < 0) return -1;  // not an integer parameter
            n.tag = params[size_t(n.a)].tag;
            break;
        }
        case FnLowered::L_STRLEN: {
            // builtin strlen's value: an int of the text's length (up to
            // its first NUL), taken when the string is bound. (A handler
            // installed in its place (Builtin_SetHandler) changes the
            // builtins' generation, which the unit is tied to.)
            FuncPlanHandler h = g_textLength.load(std::memory_order_acquire);
            if (!h || l.k < 0 || l.k >= kBuiltinCount || Builtin_Table()[l.k].values != h) return -1;
            if (frame) {
                // (A function's string variable is measured when read; a
                // global string variable (k 1) from its record; a local
                // declared on some paths only (k 2) as F_MAYBE reads it.)
                n.code = C_STRLEN;
                if ((n.b = MaybeLocal(l.name)) >= 0) {
                    if (Frame().slotTags[n.b] != VT_STRING) return -1;
                    n.a = Global(l.name);
                    n.k = 2;
                    n.tag = VT_INT;
                    break;
                }
                n.a = FrameSlot(l.name);
                if (n.a < 0 && (n.a = Global(l.name)) >= 0) {
                    if (u->vars[size_t(n.a)].tag != VT_STRING) return -1;
                    n.k = 1;
                    n.tag = VT_INT;
                    break;
                }
                if (n.a < 0 || Frame().slotTags[n.a] != VT_STRING) return -1;
                n.tag = VT_INT;
                break;
            }
            if (loop) {
                // (So is a loop's, read from its record.)
                n.code = C_STRLEN;
                n.a = Var(l.name, V_TEXT);
                if (n.a < 0) return -1;
                n.tag = VT_INT;
                break;
            }
            n.code = C_VAR;
            n.a = loop ? Var(l.name, V_STRING) : Param(l.name, P_STRING);
            if (n.a < 0) return -1;
            if (loop) u->vars[size_t(n.a)].measured = true;
            n.tag = VT_INT;
            break;
        }
        case FnLowered::L_ELEM:
            // (A call's argument read as a reference: only a loop's, a
            // global array's or a function's array parameter's element,
            // whose read gives up where the cell is not found.)
            if (l.reference && !loop) return -1;
            if (frame && ArraySlot(FrameSlot(l.name))) {
                // An element of a function's array parameter.
                n.code = C_ELEM;
                n.b = FrameSlot(l.name);
                if (!ArraySlot(n.b) || l.args.size() != 1 || (n.a = Settled(Add(tree, l.a), C_INDEX)) < 0) return -1;
                n.effect = u->nodes[size_t(n.a)].effect;
                n.tag = Frame().slotTags[n.b];
                break;
            }
            if (loop) return Elements(tree, l);
            if (l.args.size() != 1) return -1;
            n.code = C_ELEM;
            n.b = Param(l.name, P_ARRAY);
            if (n.b < 0 || (n.a = Add(tree, l.a)) < 0) return -1;
            n.tag = params[size_t(n.b)].tag;
            break;
        case FnLowered::L_BUILTIN: return Builtin(tree, l);
        case FnLowered::L_NUM:
            // (A loop's only: held by the unit, read as a value.)
            // (And a function's with a body, read as its literal's value.)
            if (!(records || frame) || !loop || !l.value) return -1;
            n.code = C_STR;
            n.tag = l.value->tag;
            n.k = int64_t(u->literals.size());
            u->literals.push_back(l.value);
            break;
        case FnLowered::L_STR:
            if (!l.value) return -1;
            n.code = C_STR;
            n.k = int64_t(u->literals.size());
            u->literals.push_back(l.value);
            break;
        case FnLowered::L_ELEM_LENGTH:
            // (Only of a function's integer array parameter bound as the
            // call binds it: Elements.)
            if (!frame) return -1;
            return Elements(tree, l);
        case FnLowered::L_ARRAY:
        case FnLowered::L_STORE:
        case FnLowered::L_STEP:
        case FnLowered::L_ELEM_STORE:
        case FnLowered::L_ELEM_STEP: return -1;  // (only as a call's argument, only as a statement)
        case FnLowered::L_BIN:
            if (l.op == SOP_NONE) return -1;
            n.rule = l.rule;
            if ((n.a = Add(tree, l.a)) < 0 || (n.b = Add(tree, l.b)) < 0) return -1;
            // (Both operands are evaluated, those of "&&" and "||" too: a
            // builtin on the right is called whatever the left gives.)
            n.effect = u->nodes[size_t(n.a)].effect || u->nodes[size_t(n.b)].effect;
            {
                bool operand = u->nodes[size_t(n.a)].fraction || u->nodes[size_t(n.b)].fraction;
                n.code = uint8_t((operand ? C_FRACTION_BIN : int(C_BIN)) + int(l.op));
                n.fraction = l.op == SOP_DIV || (operand && (l.op == SOP_ADD || l.op == SOP_SUB));
            }
            break;
        case FnLowered::L_NEG:
        case FnLowered::L_NOT:
            if (l.kind == FnLowered::L_NEG && l.a >= 0 && tree[size_t(l.a)].kind == FnLowered::L_NUM &&
                tree[size_t(l.a)].value && (records || frame) && loop) {
                // (The opposite of a number literal held as a record: the
                // value the sign makes of the literal's, held so too.)
                std::shared_ptr<ScriptValue> v(Value_Copy(tree[size_t(l.a)].value.get()), Value_Free);
                if (!v) return -1;
                Value_Negate(ip, v.get());
                if (v->status != 0) return -1;
                if (Value_ReadSmallCanonical(v.get(), &n.k)) {
                    n.code = C_LIT;
                    n.tag = v->tag;
                    break;
                }
                n.code = C_STR;
                n.tag = v->tag;
                n.k = int64_t(u->literals.size());
                u->literals.push_back(std::move(v));
                break;
            }
            if ((n.a = Add(tree, l.a)) < 0) return -1;
            n.effect = u->nodes[size_t(n.a)].effect;
            n.fraction = l.kind == FnLowered::L_NEG && u->nodes[size_t(n.a)].fraction;
            if (u->nodes[size_t(n.a)].fraction) n.code = l.kind == FnLowered::L_NEG ? C_FRACTION_NEG : C_FRACTION_NOT;
            else n.code = l.kind == FnLowered::L_NEG ? C_NEG : C_NOT;
            break;
        case FnLowered::L_COND: {
            // (The test, then both operands, as the text computes them all;
            // the outcome the one the test's truth picks, with its tag.)
            if (l.args.size() != 1) return -1;
            n.code = C_SELECT;
            if ((n.a = Settled(Add(tree, l.a), C_TRUTH32)) < 0 || !Selected(n.a, true)) return -1;
            if ((n.b = Add(tree, l.b)) < 0 || !Selected(n.b, false)) return -1;
            int32_t other = Add(tree, l.args[0]);
            if (other < 0 || !Selected(other, false)) return -1;
            n.k = other;
            break;
        }
        case FnLowered::L_CALL: {
            // (A call, in a loop or a function's body, of a function that
            // only a unit of functions with bodies takes.)
            if (loop && l.function && (bodyForm || !PureCompiles(l.function))) return BodyCall(tree, l);
            if (loop && l.function) {
                // (One the function of "if" and "return" only cannot take
                // as it is (a value for an integer parameter, a real
                // parameter, a list of another length): its form with a
                // body, which binds as the general call binds.)
                const Mark m = Here();
                const int32_t pure = PureCall(tree, l);
                if (pure >= 0) return pure;
                Back(m);
                return BodyCall(tree, l);
            }
            return PureCall(tree, l);
        }
    }
    u->nodes.push_back(n);
    return int32_t(u->nodes.size() - 1);
}

int32_t Compiler::PureCall(const std::vector<FnLowered>& tree, const FnLowered& l) {
    Node n;
    n.code = C_CALL;
    n.callee = FunctionOf(l.function);
    if (n.callee < 0 || int32_t(l.args.size()) != u->funcs[size_t(n.callee)].paramCount) return -1;
    // (A copy: compiling the arguments may add functions.)
    const Func fn = u->funcs[size_t(n.callee)];
    if (!fn.integersOnly && !loop) return -1;
    std::vector<int32_t> args;
    bool arrays = false;
    for (size_t x = 0; x < l.args.size(); ++x) {
        int32_t a = fn.paramKinds[x] == P_INTEGER ? Add(tree, l.args[x]) : Given(tree, l.args[x], fn.paramKinds[x]);
        // (An element alone is handed over only when its record
        // is the canonical one: not known here. A number literal held as
        // a record is the form with a body's, which binds it as a value.)
        if (a < 0 || u->nodes[size_t(a)].code == C_ELEMS || (fn.paramKinds[x] == P_INTEGER && HeldLiteral(a)))
            return -1;
        // (An array is read where the call is made: no function
        // with a body is called after the text reads it.)
        if (arrays && BodyCalls(a)) return -1;
        arrays = arrays || fn.paramKinds[x] == P_ARRAY;
        n.effect = n.effect || u->nodes[size_t(a)].effect;
        args.push_back(a);
    }
    if (u->nodes.size() >= kUnitNodes) return -1;
    n.a = int32_t(u->argNodes.size());
    n.b = int32_t(args.size());
    u->argNodes.insert(u->argNodes.end(), args.begin(), args.end());
    u->nodes.push_back(n);
    return int32_t(u->nodes.size() - 1);
}

bool Compiler::PureCallsSince(size_t first) const {
    for (size_t c = first; c < u->nodes.size(); ++c)
        if (u->nodes[c].code == C_CALL) return true;
    return false;
}

bool Compiler::Selected(int32_t i, bool fractions) const {
    if (i < 0) return false;
    const Node& n = u->nodes[size_t(i)];
    if (n.effect || (n.fraction && !fractions)) return false;
    switch (n.code) {
        case C_LIT: return Type_IsInteger(n.tag);
        case C_VAR:
            // (A loop's number variable; a function's integer parameter or
            // local.)
            if (!Type_IsInteger(n.tag) || n.a < 0) return false;
            if (loop && !frame)
                return size_t(n.a) < u->vars.size() && u->vars[size_t(n.a)].kind == V_NUMBER &&
                       !u->vars[size_t(n.a)].valueOperand;
            return !frame || !u->funcs[size_t(frameIndex)].ValueSlot(n.a);
        case C_GLOBAL: return Type_IsInteger(n.tag);
        case C_ELEMS:
            // (A loop's element, its indices such operands too.)
            for (int64_t x = 0; x < n.k; ++x)
                if (!Selected(u->argNodes[size_t(n.a + x)], false)) return false;
            return true;
        case C_NEG:
        case C_NOT: return Selected(n.a, false);
        case C_SELECT: return Selected(n.a, true) && Selected(n.b, false) && Selected(int32_t(n.k), false);
        case C_FRACTION_NEG:
        case C_FRACTION_NOT:
        case C_TRUTH32: return fractions && Selected(n.a, true);
        default:
            if (n.code >= C_BIN && n.code <= int(C_BIN) + int(SOP_SHIFT_LEFT))
                return Selected(n.a, false) && Selected(n.b, false);
            if (fractions && n.code >= C_FRACTION_BIN && n.code < C_FRACTION_NEG)
                return Selected(n.a, true) && Selected(n.b, true);
            return false;
    }
}

bool Compiler::HeldLiteral(int32_t i) const {
    const Node& n = u->nodes[size_t(i)];
    if (n.code == C_STR) return true;
    if (n.code == C_NEG || n.code == C_NOT || n.code == C_FRACTION_NEG || n.code == C_FRACTION_NOT ||
        (n.code >= C_TRUTH32 && n.code <= C_INDEX))
        return HeldLiteral(n.a);
    if (n.code >= C_BIN && n.code < C_FRACTION_NEG) return HeldLiteral(n.a) || HeldLiteral(n.b);
    return false;
}

bool Compiler::PureCompiles(const FunctionEntry* f) {
    for (const auto& [g, ok] : pure)
        if (g == f) return ok;
    std::string refused;
    bool ok = Compile(ip, f, u->stamp, &refused) != nullptr;
    pure.emplace_back(f, ok);
    return ok;
}

int32_t Compiler::BodyCall(const std::vector<FnLowered>& tree, const FnLowered& l) {
    int32_t callee = FunctionOf(l.function, true, l.name);
    // (A function with an array parameter bound as the call binds it is
    // called by the statements: only its own call passes the records.)
    if (callee < 0 || u->funcs[size_t(callee)].Bound()) return -1;
    const Func fn = u->funcs[size_t(callee)];
    // (A list of another length binds as the general call binds it: an
    // integer parameter without its argument the empty text's 0; arguments
    // past the parameters are read and dropped, taken here only where
    // reading them does nothing, literals.)
    for (size_t x = size_t(fn.paramCount); x < l.args.size(); ++x) {
        const uint8_t kind = tree[size_t(l.args[x])].kind;
        if (kind != FnLowered::L_LIT && kind != FnLowered::L_STR && kind != FnLowered::L_NUM) return -1;
    }
    std::vector<int32_t> args;
    bool arrays = false, effects = false;
    for (size_t x = 0; x < size_t(fn.paramCount); ++x) {
        int32_t a;
        if (x >= l.args.size()) {
            if (fn.paramKinds[x] != P_INTEGER || u->nodes.size() >= kUnitNodes) return -1;
            Node n;
            n.code = C_LIT;
            n.tag = VT_INT;
            n.k = 0;
            u->nodes.push_back(n);
            a = int32_t(u->nodes.size() - 1);
        } else if (fn.paramKinds[x] == P_ARRAY) {
            const FnLowered& w = tree[size_t(l.args[x])];
            if (w.kind != FnLowered::L_ARRAY || w.k != 1 || u->nodes.size() >= kUnitNodes) return -1;
            Node n;
            n.code = C_ARR;
            // (A function's own array parameter or local array: its slot,
            // read where the call is made.)
            n.b = frame ? PassedSlot(w.name, fn.paramTags[x]) : Var(w.name, V_PASSED);
            if (n.b < 0) return -1;
            u->nodes.push_back(n);
            a = int32_t(u->nodes.size() - 1);
            arrays = true;
        } else {
            a = Settled(Add(tree, l.args[x]), C_WHOLE);
            if (a < 0) return -1;
            effects = effects || u->nodes[size_t(a)].effect;
        }
        args.push_back(a);
    }
    if (arrays && effects) return -1;
    if (u->nodes.size() >= kUnitNodes) return -1;
    Node n;
    n.code = C_CALLB;
    n.callee = callee;
    n.effect = true;  // (it may change globals, print, call builtins)
    // (A real or big integer function's value may be a value, held as one.)
    n.tag = fn.returnType == VT_STRING || ReturnsValues(fn.returnType) ? fn.returnType : uint8_t(0);
    n.a = int32_t(u->argNodes.size());
    n.b = int32_t(args.size());
    n.k = int64_t(reinterpret_cast<intptr_t>(l.name.data()));  // (the call's site)
    u->argNodes.insert(u->argNodes.end(), args.begin(), args.end());
    u->bodyCalls = true;
    u->nodes.push_back(n);
    return int32_t(u->nodes.size() - 1);
}

int32_t Compiler::Given(const std::vector<FnLowered>& tree, int32_t i, uint8_t kind) {
    if (u->nodes.size() >= kUnitNodes) return -1;
    const FnLowered& l = tree[size_t(i)];
    Node n;
    if (kind == P_STRING && l.kind == FnLowered::L_VAR) {
        n.code = C_VAR;
        n.tag = VT_INT;
        n.a = Var(l.name, V_STRING);
        if (n.a >= 0) u->vars[size_t(n.a)].measured = true;
        if (n.a >= 0) lengthNodes.push_back(int32_t(u->nodes.size()));
    } else if (kind == P_ARRAY && l.kind == FnLowered::L_ARRAY && l.k == 1) {
        n.code = C_ARR;
        n.b = Var(l.name, V_ARRAY);
    } else {
        return -1;
    }
    if (n.a < 0 && n.b < 0) return -1;
    u->nodes.push_back(n);
    return int32_t(u->nodes.size() - 1);
}

bool Compiler::ReadBeforeHandler(int32_t row, size_t x) {
    const char* p = Builtin_ValuePattern(row);
    if (!p) return false;
    // (A 'w' and its value letter are one argument.)
    for (size_t k = 0; *p && *p != '*'; ++p, ++k) {
        if (k == x) return true;
        if (*p == 'w' && p[1]) ++p;
    }
    return false;
}

int32_t Compiler::Builtin(const std::vector<FnLowered>& tree, const FnLowered& l) {
    // (A builtin statement of a loop's or a function's body may compute its
    // tail as its handler reads it; the calls in its list are no
    // statements.)
    const bool statement = builtinStatement && loop;
    builtinStatement = false;
    if (!loop || u->calls.size() >= kUnitBuiltins || l.args.size() > kBuiltinArgs || l.k < 0 || l.k >= kBuiltinCount) {
        Refused(!loop ? "a builtin call in a function of \"if\" and \"return\" only"
                      : "more builtin calls or arguments than a unit holds");
        return -1;
    }
    const char* pattern = Builtin_ValuePattern(int32_t(l.k));
    if (!pattern) {
        Refused("a builtin that reads its list from the text");
        return -1;
    }
    UnitBuiltin b;
    const size_t firstNode = u->nodes.size();
    b.row = int32_t(l.k);
    b.open = l.open;
    b.afterOpen = l.afterOpen;
    b.closeAt = l.closeAt;
    b.listEnd = l.listEnd;
    b.given = l.given;
    const size_t inner = u->calls.size();
    // (After a 'w', nothing in the list may change its variable: it is
    // given as its own record.)
    bool both = false;
    const char* calls = nullptr;  // why a call in its list keeps it from the compiled form
    bool pureTail = false;
    for (size_t x = 0; x < l.args.size(); ++x) {
        uint8_t kind = A_VALUE;
        int32_t ref = -1;
        const char letter = Builtin_ArgumentLetter(pattern, int32_t(x));
        uint16_t nameLength = 0;
        if (letter == 'w' && frame && l.given[x].name && l.args[x] >= 0 &&
            tree[size_t(l.args[x])].kind == FnLowered::L_VAR && tree[size_t(l.args[x])].name.data() == l.given[x].name &&
            (ref = SlotOutput(tree, l, tree[size_t(l.args[x])].name)) >= 0) {
            // (A function's string, real, handle or small integer slot
            // alone: its record the output and the value.)
            kind = A_SLOT_BOTH;
            nameLength = uint16_t(std::min<size_t>(tree[size_t(l.args[x])].name.size(), UINT16_MAX));
            both = true;
        } else if (letter == 'w') {
            // (The string variable of the loop's alone: the output's own
            // record, which the handler takes as its letter's value or not
            // (the list then ends there); anything else is the statements'.)
            const BuiltinArgPlace& g = l.given[x];
            if (frame || !g.name || l.args[x] < 0 || tree[size_t(l.args[x])].kind != FnLowered::L_VAR) {
                Refused("an output that is also a value, not a string variable of a loop's");
                return -1;
            }
            const std::string_view name = tree[size_t(l.args[x])].name;
            if (name.data() != g.name || (ref = Var(name, V_STRING)) < 0) {
                Refused("an output that is also a value, not a string variable of a loop's");
                return -1;
            }
            kind = A_BOTH;
            nameLength = uint16_t(std::min<size_t>(name.size(), UINT16_MAX));
            both = true;
        } else if (l.args[x] < 0 && frame && l.given[x].name &&
                   (ref = SlotOutput(tree, l, std::string_view(l.given[x].name,
                                                               size_t(l.given[x].end - l.given[x].name)))) >= 0) {
            // (A function's string, real, handle or small integer slot:
            // its record.)
            kind = A_SLOT;
            nameLength = uint16_t(std::min<ptrdiff_t>(l.given[x].end - l.given[x].name, UINT16_MAX));
        } else if (l.args[x] < 0) {
            // (A function's other names: the statements'.)
            const BuiltinArgPlace& g = l.given[x];
            if (frame || !g.name) {
                Refused(frame ? "an output variable in a function's body" : "an output that is not a plain name");
                return -1;
            }
            kind = A_NAME;
            nameLength = uint16_t(std::min<ptrdiff_t>(g.end - g.name, UINT16_MAX));
            const std::string_view name(g.name, size_t(g.end - g.name));
            ref = Var(name, V_STRING);
            if (ref < 0 && (ref = NumberOutput(tree, l, name)) >= 0) kind = A_NUMBER;
        } else if (const FnLowered& a = tree[size_t(l.args[x])]; a.kind == FnLowered::L_STR) {
            kind = A_LITERAL;
            ref = int32_t(u->literals.size());
            u->literals.push_back(a.value);
        } else {
            if (a.kind == FnLowered::L_VAR && !frame &&
                ((ref = Var(a.name, V_STRING)) >= 0 || (ref = Var(a.name, V_HANDLE)) >= 0)) {
                kind = A_STRING;
            } else {
                const size_t argFirst = u->nodes.size();
                ref = Settled(Add(tree, l.args[x]), C_WHOLE);
                // (A builtin call in an argument is made in its place in
                // the list, as the statements make it, for a value row's
                // letters, which are all read before its handler runs; a
                // cursor handler and a row's further values ("*") are
                // read as the handler goes: a statement's tail is computed
                // so, each value when the handler asks for it. A script
                // call there is made in its place where the statement is
                // finished as the text finishes it after a stop request
                // met in the call, stopsFinish; elsewhere it is the
                // statements'.)
                if (ref >= 0 && u->nodes[size_t(ref)].effect && stopsFinish && BodyCalls(ref) &&
                    ReadBeforeHandler(int32_t(l.k), x)) {
                    // (Checked with the statement: Compiler::StopsFinish.)
                } else if (ref >= 0 && u->nodes[size_t(ref)].effect &&
                    (BodyCalls(ref) || !ReadBeforeHandler(int32_t(l.k), x)) && !calls) {
                    calls = BodyCalls(ref) ? "a script call in a builtin's list"
                                           : "a call in a value its handler reads as it goes";
                    if (!statement || ReadBeforeHandler(int32_t(l.k), x)) {
                        Refused(calls);
                        return -1;
                    }
                } else if (ref >= 0 && statement && !ReadBeforeHandler(int32_t(l.k), x) && BodyCalls(ref, true)) {
                    // (A call of a function of "if" and "return" only: each
                    // value read on its own, so that one read again from
                    // the text makes no call a later one kept.)
                    pureTail = true;
                }
                // (A loop's string variable is given as its own record
                // (A_STRING) or not at all; a function's as the record its
                // slot holds: FlatCompiler::Builtin.)
                if (ref >= 0 && !frame && u->nodes[size_t(ref)].code == C_VAR &&
                    u->nodes[size_t(ref)].tag == VT_STRING) {
                    Refused("a string variable of a loop's beyond those it holds");
                    return -1;
                }
                if (both && ref >= 0 && u->nodes[size_t(ref)].effect && !LeavesOutput(b, argFirst)) {
                    Refused("a call in a list after an output that is also a value");
                    return -1;
                }
            }
        }
        if (ref < 0) {
            Refused("a builtin's argument without a compiled form");
            return -1;
        }
        b.nameLengths.push_back(nameLength);
        b.kinds.push_back(kind);
        b.refs.push_back(ref);
        b.scratch.push_back(nullptr);
        b.numbers.push_back(0);
    }
    if (calls || pureTail) {
        // (Its fixed values are literals: nothing its tail calls changes
        // what the handler was given before it.)
        size_t fixed = 0;
        while (fixed < b.kinds.size() && ReadBeforeHandler(int32_t(l.k), fixed)) ++fixed;
        bool literals = true;
        for (size_t x = 0; x < fixed; ++x) literals = literals && b.kinds[x] == A_LITERAL;
        if (!literals && calls) {
            Refused(calls);
            return -1;
        }
        if (literals) {
            b.lazyFrom = int32_t(fixed);
            b.lazyAt.assign(b.kinds.size(), -1);
        }
    }
    if (u->nodes.size() >= kUnitNodes) return -1;
    b.valuesOnly = !std::strpbrk(pattern, "vw*") && std::strlen(pattern) == b.kinds.size();
    for (uint8_t kind : b.kinds) {
        b.stores |= kind == A_NAME || kind == A_BOTH;
        b.numberOutputs |= kind == A_NUMBER;
        b.slotOutputs |= kind == A_SLOT || kind == A_SLOT_BOTH;
    }
    // (The calls lowered in its list are within its own: the outermost
    // call sets them last.)
    for (size_t c = inner; c < u->calls.size(); ++c) u->calls[c].outer = l.open;
    // (So are the script calls: the statements meet that call first.)
    for (size_t c = firstNode; c < u->nodes.size(); ++c) {
        if (u->nodes[c].code != C_CALLB) continue;
        const char* site = reinterpret_cast<const char*>(intptr_t(u->nodes[c].k));
        auto listed =
            std::find_if(u->listedCalls.begin(), u->listedCalls.end(), [&](const auto& e) { return e.first == site; });
        if (listed == u->listedCalls.end()) u->listedCalls.emplace_back(site, l.open);
        else listed->second = l.open;
    }
    Node n;
    n.code = C_BUILTIN;
    n.effect = true;
    n.a = int32_t(u->calls.size());
    u->calls.push_back(std::move(b));
    u->nodes.push_back(n);
    return int32_t(u->nodes.size() - 1);
}

bool Compiler::LeavesOutput(const UnitBuiltin& b, size_t first) const {
    // (A loop's string variable that is not a global: no script call
    // reaches it, and no builtin call with an output in the argument's own
    // list is made.)
    if (frame) return false;
    for (size_t k = 0; k < b.kinds.size(); ++k)
        if (b.kinds[k] == A_BOTH && u->vars[size_t(b.refs[k])].byName) return false;
    for (size_t c = first; c < u->nodes.size(); ++c) {
        if (u->nodes[c].code != C_BUILTIN) continue;
        const UnitBuiltin& inner = u->calls[size_t(u->nodes[c].a)];
        if (inner.stores || inner.numberOutputs || inner.slotOutputs) return false;
    }
    return true;
}

bool Compiler::StopsFinish(int32_t root, size_t first) {
    for (size_t c = first; c < u->nodes.size(); ++c) {
        if (u->nodes[c].code != C_CALLB) continue;
        const char* site = reinterpret_cast<const char*>(intptr_t(u->nodes[c].k));
        const bool listed = std::any_of(u->listedCalls.begin(), u->listedCalls.end(),
                                        [&](const auto& e) { return e.first == site; });
        if (listed && !Flat_StopChecked(u, int32_t(c), root)) {
            Refused("a script call in a builtin's list");
            return false;
        }
    }
    return true;
}

bool Compiler::ReadBeforeList(const std::vector<FnLowered>& tree, const FnLowered& l, std::string_view name) {
    // (The statements read a variable written before the list as its value
    // before the handler stores into it; a plain assignment to it only
    // stores.)
    for (const FnLowered& o : tree)
        if ((o.kind == FnLowered::L_VAR || o.kind == FnLowered::L_STEP || o.kind == FnLowered::L_STRLEN ||
             (o.kind == FnLowered::L_STORE && o.op != SOP_NONE)) &&
            o.name == name && o.name.data() < l.open)
            return true;
    return false;
}

int32_t Compiler::SlotOutput(const std::vector<FnLowered>& tree, const FnLowered& l, std::string_view name) {
    const int32_t slot = FrameSlot(name);
    if (slot < 0 || ArraySlot(slot) || Frame().slotRank[slot]) return -1;
    const uint8_t tag = Frame().slotTags[slot];
    if (!Frame().RecordSlot(slot) && !Type_IsInteger(tag)) return -1;
    if (!ReadBeforeList(tree, l, name)) return slot;
    Refused("an output variable read before its call");
    return -1;
}

int32_t Compiler::NumberOutput(const std::vector<FnLowered>& tree, const FnLowered& l, std::string_view name) {
    if (ReadBeforeList(tree, l, name)) {
        Refused("an output number variable read before its call");
        return -1;
    }
    const int32_t ref = Var(name, V_NUMBER);
    if (ref < 0) return -1;
    LoopVar& v = u->vars[size_t(ref)];
    // (A number of 32 bits or fewer is small in its record whatever the
    // handler stores.)
    if (v.tag < VT_CHAR || v.tag > VT_UINT32) return -1;
    v.written = true;
    return ref;
}

int32_t Compiler::Elements(const std::vector<FnLowered>& tree, const FnLowered& l) {
    if (frame) {
        // An element of an integer array parameter bound as the call binds
        // it, read with all its indices from the call's record (F_BELEM).
        const int32_t slot = FrameSlot(l.name);
        if (slot >= 0 && slot < Frame().paramCount && Frame().paramKinds[slot] == P_BOUND) {
            // (Or the length of one of its rows, of fewer indices.)
            const bool length = l.kind == FnLowered::L_ELEM_LENGTH;
            if (l.reference || !Type_IsInteger(Frame().paramTags[slot]) ||
                (length ? l.args.size() >= size_t(Frame().paramRanks[slot])
                        : l.args.size() != size_t(Frame().paramRanks[slot])))
                return -1;
            const int32_t first = Indices(tree, l);
            if (first < 0 || u->nodes.size() >= kUnitNodes) return -1;
            Node n;
            n.code = C_LELEM;
            n.b = slot;
            n.a = first;
            n.k = int64_t(l.args.size());
            n.tag = length ? uint8_t(VT_INT) : Frame().paramTags[slot];
            for (size_t g = 0; g < l.args.size(); ++g)
                n.effect = n.effect || u->nodes[size_t(u->argNodes[size_t(first) + g])].effect;
            u->nodes.push_back(n);
            return int32_t(u->nodes.size() - 1);
        }
    }
    if (l.kind != FnLowered::L_ELEM) return -1;
    bool other = false;
    int32_t local = frame ? LocalArray(l.name, l.args.size(), &other) : -1;
    if (other || (local >= 0 && l.reference)) return -1;
    int32_t first = Indices(tree, l);
    if (first < 0 || u->nodes.size() >= kUnitNodes) return -1;
    Node n;
    n.code = C_ELEMS;
    if (local >= 0) {
        n.code = C_LELEM;
        n.b = local;
        n.a = first;
        n.k = int64_t(l.args.size());
        n.tag = Frame().slotTags[local];
        for (size_t g = 0; g < l.args.size(); ++g)
            n.effect = n.effect || u->nodes[size_t(u->argNodes[size_t(first) + g])].effect;
        u->nodes.push_back(n);
        return int32_t(u->nodes.size() - 1);
    }
    n.b = Var(l.name, V_ELEMENTS, int32_t(l.args.size()));
    if (n.b < 0) return -1;
    n.a = first;
    for (size_t g = 0; g < l.args.size(); ++g)
        n.effect = n.effect || u->nodes[size_t(u->argNodes[size_t(first) + g])].effect;
    n.k = int64_t(l.args.size());
    u->nodes.push_back(n);
    return int32_t(u->nodes.size() - 1);
}

int32_t Compiler::Indices(const std::vector<FnLowered>& tree, const FnLowered& l) {
    std::vector<int32_t> indices;
    for (int32_t x : l.args) {
        int32_t i = Add(tree, x);
        // (A loop's real or big number index, "a[f]", "a[n * 1.0]": its
        // value read as the index is, C_INDEX.)
        if (i >= 0 && !frame && !u->nodes[size_t(i)].fraction && RecordOperand(i) && !Textual(i) &&
            (i = Wrapped(i, C_INDEX)) < 0)
            return -1;
        i = Settled(i, C_INDEX);
        if (i < 0) return -1;
        const Node& v = u->nodes[size_t(i)];
        if (v.code == C_VAR && !Type_IsInteger(v.tag)) return -1;
        indices.push_back(i);
    }
    int32_t first = int32_t(u->argNodes.size());
    u->argNodes.insert(u->argNodes.end(), indices.begin(), indices.end());
    return first;
}

int32_t Compiler::Var(std::string_view name, VarKind kind, int32_t rank) {
    bool global = frame != nullptr;  // (a function's arrays are the globals)
    for (size_t i = 0; i < u->vars.size(); ++i)
        if (u->vars[i].kind == kind && u->vars[i].rank == rank && u->vars[i].name == name &&
            u->vars[i].global == global)
            return int32_t(i);
    // (A name of an array's family, "a.length" or "a[2]", is the array's
    // to store into: not a slot's.)
    if (u->vars.size() >= kLoopVars || name.find_first_of(".[") != std::string_view::npos) return -1;
    // (A function's arrays are the globals: none of its names.)
    if (frame && (kind != V_ELEMENTS || FrameSlot(name) >= 0)) return -1;
    LoopVar v;
    v.name = name;
    v.kind = kind;
    v.rank = rank;
    v.global = global;
    if (kind == V_NUMBER || kind == V_STRING || kind == V_TEXT || kind == V_HANDLE) {
        const ScriptValue* r = Interpreter_LookupVariable(ip, name);
        if (!r || (kind == V_NUMBER   ? !Type_IsNumeric(r->tag)
                   : kind == V_HANDLE ? r->tag != VT_HANDLE
                                      : r->tag != VT_STRING))
            return -1;
        v.tag = r->tag;
        v.byName = kind != V_HANDLE && !frame && Interpreter_LookupGlobal(ip, name) == r;
    }
    u->vars.push_back(std::move(v));
    return int32_t(u->vars.size() - 1);
}

bool Compiler::NumberNode(int32_t i) const {
    const Node& n = u->nodes[size_t(i)];
    switch (n.code) {
        case C_LIT: return true;
        case C_STR: return u->literals[size_t(n.k)] && Type_IsNumeric(u->literals[size_t(n.k)]->tag);
        case C_VAR: return u->vars[size_t(n.a)].kind == V_NUMBER;
        case C_CALL:
        case C_CALLB: return n.callee >= 0 && Type_IsNumeric(u->funcs[size_t(n.callee)].returnType);
        default:
            return !n.fraction && n.code > C_BIN && n.code <= int(C_BIN) + int(SOP_SHIFT_LEFT) && NumberNode(n.a) &&
                   NumberNode(n.b);
    }
}

bool Compiler::StringValue(int32_t i) const {
    const Node& n = u->nodes[size_t(i)];
    switch (n.code) {
        case C_STR: return u->literals[size_t(n.k)] && u->literals[size_t(n.k)]->tag == VT_STRING;
        case C_VAR:
        case C_GLOBAL: return n.tag == VT_STRING;
        default: return n.code == int(C_BIN) + int(SOP_ADD) && (StringValue(n.a) || StringValue(n.b));
    }
}

int32_t Compiler::Global(std::string_view name) {
    for (size_t i = 0; i < u->vars.size(); ++i)
        if (u->vars[i].kind == V_GLOBAL && u->vars[i].name == name) return int32_t(i);
    if (u->vars.size() >= kLoopVars || name.find_first_of(".[") != std::string_view::npos) return -1;
    const ScriptValue* r = Interpreter_LookupGlobal(ip, name);
    if (!r || !(Type_IsInteger(r->tag) || r->tag == VT_STRING)) return -1;
    LoopVar v;
    v.name = name;
    v.kind = V_GLOBAL;
    v.tag = r->tag;
    u->vars.push_back(v);
    u->globals = true;
    return int32_t(u->vars.size() - 1);
}

int32_t Compiler::Statement(const char* p, const char** end) {
    std::vector<FnLowered> tree;
    int32_t root = Lowered(p, end, &tree);
    if (root < 0) return -1;
    const FnLowered& l = tree[size_t(root)];
    Stmt s{S_SET, -1};
    if (l.kind == FnLowered::L_BUILTIN) {
        s.kind = S_BUILTIN;
        builtinStatement = true;
        stopsFinish = true;
        const size_t first = u->nodes.size();
        s.expr = Add(tree, root);
        builtinStatement = false;
        stopsFinish = false;
        if (s.expr < 0 || !StopsFinish(s.expr, first)) return -1;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }
    if (l.kind == FnLowered::L_STORE && AssignsNothing(tree, l)) {
        s.kind = S_NONE;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }
    if (l.kind == FnLowered::L_STORE) {
        s.op = l.op;
        stopsFinish = true;
        const size_t first = u->nodes.size();
        s.expr = Add(tree, l.a);
        stopsFinish = false;
        if (s.expr < 0) return -1;
        if (int32_t at = LengthVariable(l.name); at != -2) {
            // (A script call in a builtin's list: the statements'.)
            if (!StopsFinish(-1, first)) return -1;
            // "name.length = number": its length variable assigned where
            // the statement runs (F_LENSET).
            const Node& v = u->nodes[size_t(s.expr)];
            if (at < 0 || s.op != SOP_NONE || v.fraction || Textual(s.expr) || NumberValue(s.expr) ||
                v.tag == VT_HANDLE)
                return -1;
            s.kind = S_LENGTH_SET;
            s.index = at;
            s.rank = int32_t(l.name.size());
            u->stmts.push_back(s);
            return int32_t(u->stmts.size() - 1);
        }

        if (!StopsFinish(s.expr, first)) return -1;
        // "name = strlen(text)" takes the builtin's record: not a slot's;
        // "name = element" the cell's record, canonical or not.
        const Node& x = u->nodes[size_t(s.expr)];
        // (A function's local holds the number: it is written to a
        // record only when the call is materialised.)
        // (A loop's string variable copies the element's text; its handle
        // variable's record takes another's handle, F_VSLOT.)
        const ScriptValue* target = frame ? nullptr : Interpreter_LookupVariable(ip, l.name);
        const bool handles = x.code == C_VAR && !frame && u->vars[size_t(x.a)].kind == V_HANDLE && target &&
                             target->tag == VT_HANDLE;
        // (A loop's number variable assigned an element alone takes the
        // cell's record as the assignment converts it, F_VSET.)
        const bool number = target && Type_IsNumeric(target->tag) && l.name.find('.') == std::string_view::npos;
        if (s.op == SOP_NONE && !frame && !handles &&
            ((x.code == C_VAR && u->vars[size_t(x.a)].kind != V_NUMBER && u->vars[size_t(x.a)].kind != V_TEXT) ||
             (x.code == C_ELEMS && !LoopText(l.name) && !number)))
            return -1;
    } else if (l.kind == FnLowered::L_STEP) {
        s.kind = S_STEP;
        s.step = int8_t(l.k);
    } else if (l.kind == FnLowered::L_ELEM_STORE || l.kind == FnLowered::L_ELEM_STEP) {
        // The cell found as the element reads find it, the value stored
        // as an exact small number is stored in place (a step: the
        // cell's number stepped as a variable's is); a function's local
        // array's element in its register (stored and stepped there).
        // An element of a function's array parameter: stored into the
        // call's own copy of it.
        if (frame && ArraySlot(FrameSlot(l.name))) {
            if (l.args.size() != 1) return -1;
            s.kind = S_ELEM_SET;
            s.op = l.op;
            if (l.kind == FnLowered::L_ELEM_STEP) s.step = int8_t(l.k);
            else if ((s.expr = Settled(Add(tree, l.a), C_WHOLE)) < 0 || Textual(s.expr)) return -1;
            if ((s.index = Indices(tree, l)) < 0) return -1;
            s.rank = 1;
            s.slot = FrameSlot(l.name);
            s.param = true;
            Frame().arraysWritten = uint8_t(Frame().arraysWritten | (1u << s.slot));
            u->stmts.push_back(s);
            return int32_t(u->stmts.size() - 1);
        }
        bool other = false;
        int32_t local = frame ? LocalArray(l.name, l.args.size(), &other) : -1;
        if (other) return -1;
        bool step = l.kind == FnLowered::L_ELEM_STEP;
        s.kind = step && local >= 0 ? S_ELEM_STEP : S_ELEM_SET;
        s.op = l.op;
        if (step) s.step = int8_t(l.k);
        else if ((s.expr = Settled(Add(tree, l.a), C_WHOLE)) < 0) return -1;
        if ((s.index = Indices(tree, l)) < 0) return -1;
        s.rank = int32_t(l.args.size());
        if (local >= 0) {
            if (s.expr >= 0 && Textual(s.expr)) return -1;
            s.slot = local;
            s.local = true;
            u->stmts.push_back(s);
            return int32_t(u->stmts.size() - 1);
        }
        s.slot = Var(l.name, V_ELEMENTS, s.rank);
        if (s.slot < 0) return -1;
        u->vars[size_t(s.slot)].written = true;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    } else {
        return -1;
    }
    if (frame) {
        // (An integer or string local declared on some paths only, beside
        // a global of its type, "=" or "op=" not of a fraction: the
        // global's store, and the local's where the call declared it.)
        s.maybe = s.kind == S_SET && !u->nodes[size_t(s.expr)].fraction ? MaybeLocal(l.name) : -1;
        s.slot = s.maybe >= 0 ? -1 : FrameSlot(l.name);
        if (ArraySlot(s.slot) || (s.slot >= 0 && Frame().slotRank[s.slot])) return -1;
        // (A real or handle slot takes "=", the arithmetic "op=" and its
        // steps on its record: F_VSLOT.)
        if (s.slot >= 0 && Frame().ValueSlot(s.slot) && (IsComparison(s.op) || s.op == SOP_AND || s.op == SOP_OR))
            return -1;
        if (s.slot < 0) {
            s.global = true;
            if ((s.slot = Global(l.name)) < 0) return -1;
        }
        // (An integer local takes a fraction's integer part by "=" as a
        // loop's variable does (F_SET); elsewhere a fraction runs alone
        // by the statements.)
        bool plain = s.kind == S_SET && s.op == SOP_NONE && !s.global && Type_IsInteger(Frame().slotTags[s.slot]) &&
                     !Frame().KindSlot(s.slot);
        if (s.expr >= 0 && !plain && (s.expr = Settled(s.expr, C_WHOLE)) < 0) return -1;
        // (A string local or global takes "=" and "+=" only.)
        if ((s.global ? u->vars[size_t(s.slot)].tag : Frame().slotTags[s.slot]) == VT_STRING &&
            (s.kind != S_SET || (s.op != SOP_NONE && s.op != SOP_ADD)))
            return -1;
        if (s.op == SOP_NONE && (s.global || !Frame().ValueSlot(s.slot)))
            Assigned(s.expr, s.global ? u->vars[size_t(s.slot)].tag : Frame().slotTags[s.slot]);
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }
    s.slot = Var(l.name, V_NUMBER);
    if (s.slot < 0 && s.kind == S_SET && s.op == SOP_NONE && (s.slot = Var(l.name, V_HANDLE)) >= 0) {
        // "name = a" of a handle variable of the loop's: its record
        // assigned the value (F_VSLOT).
        if ((s.expr = Settled(s.expr, C_WHOLE)) < 0) return -1;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }
    if (s.slot < 0) {
        // "name = a" or "name += a" of a string variable of the loop's (a value).
        if (s.kind != S_SET || (s.op != SOP_NONE && s.op != SOP_ADD) || (s.slot = Var(l.name, V_TEXT)) < 0) return -1;
        if ((s.expr = Settled(s.expr, C_WHOLE)) < 0) return -1;
        u->vars[size_t(s.slot)].written = true;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }
    if (s.kind == S_SET && s.op == SOP_NONE) Assigned(s.expr, u->vars[size_t(s.slot)].tag);
    // (An operator whose right side may be a fraction, or "/=", whose
    // quotient may be one: its outcome in the variable's tag.)
    if (s.kind == S_SET && s.op != SOP_NONE && (s.op == SOP_DIV || u->nodes[size_t(s.expr)].fraction))
        s.kind = S_SET_FRACTION;
    // (A local the pass declares given "op=" a string or another value
    // ("i += 2.25"): held as its record too, which its declaration gives
    // the declared value (F_VDECL); run alone where the unit holds no
    // records. The operator is the script's on the record, its outcome of
    // the variable's type, as the statement's.)
    if (s.kind == S_SET && s.op != SOP_NONE && RecordOperand(s.expr)) {
        if (u->vars[size_t(s.slot)].local && !records) return -1;
        u->vars[size_t(s.slot)].valueOperand = true;
    }
    u->vars[size_t(s.slot)].written = true;
    u->stmts.push_back(s);
    return int32_t(u->stmts.size() - 1);
}

bool Compiler::AssignsNothing(const std::vector<FnLowered>& tree, const FnLowered& l) {
    if (l.op != SOP_NONE || l.a < 0 || tree[size_t(l.a)].kind != FnLowered::L_STRLEN) return false;
    const FnLowered& m = tree[size_t(l.a)];
    FuncPlanHandler h = g_textLength.load(std::memory_order_acquire);
    if (!h || m.k < 0 || m.k >= kBuiltinCount || Builtin_Table()[m.k].values != h) return false;
    if (l.name.find_first_of(".[") != std::string_view::npos) return false;
    if (frame) {
        // (A parameter or local of the function's, its type fixed where
        // the compiler stands, or a global number variable (bound with
        // its tag); the name stored into found so too.)
        auto number = [&](std::string_view name, bool target) {
            if (MaybeLocal(name) >= 0) return false;
            const int32_t x = FrameSlot(name);
            if (x >= 0)
                return !ArraySlot(x) && !Frame().slotRank[x] && (target || Frame().slotTags[x] != VT_STRING);
            const int32_t g = Global(name);
            return g >= 0 && (target || u->vars[size_t(g)].tag != VT_STRING);
        };
        return number(m.name, false) && number(l.name, true);
    }
    // A loop's: its number variable (bound with its tag for the run); the
    // name stored into one of its number or string variables.
    auto number = [&](std::string_view name) {
        const ScriptValue* r = Interpreter_LookupVariable(ip, name);
        return r && (Type_IsInteger(r->tag) || (records && Type_IsReal(r->tag))) && Var(name, V_NUMBER) >= 0;
    };
    if (!number(m.name)) return false;
    const ScriptValue* t = Interpreter_LookupVariable(ip, l.name);
    return t && (t->tag == VT_STRING ? Var(l.name, V_TEXT) >= 0 : number(l.name));
}

int32_t Compiler::ParamLength(std::string_view name) const {
    constexpr std::string_view kLength = ".length";
    if (name.size() <= kLength.size() || name.substr(name.size() - kLength.size()) != kLength) return -1;
    for (const CallPlan::Param& p : params)
        if (p.name == name) return -1;
    const std::string_view base = name.substr(0, name.size() - kLength.size());
    const int32_t slot = Param(base, P_ARRAY);
    if (slot >= 0) return slot;
    // (An integer array parameter bound as the call binds it: its length is
    // its first size, which the binding declares whole.)
    const int32_t bound = Param(base, P_BOUND);
    return bound >= 0 && Type_IsInteger(params[size_t(bound)].tag) ? bound : -1;
}

int32_t Compiler::PassedSlot(std::string_view name, uint8_t tag) {
    int32_t slot = FrameSlot(name);
    if (slot < 0 || Frame().slotTags[slot] != tag) return -1;
    return ArraySlot(slot) || Frame().slotRank[slot] == 1 ? slot : -1;
}

int64_t Compiler::LocalLength(std::string_view name) {
    constexpr std::string_view kLength = ".length";
    if (name.size() <= kLength.size() || name.substr(name.size() - kLength.size()) != kLength) return -1;
    int32_t slot = FrameSlot(name.substr(0, name.size() - kLength.size()));
    return slot >= 0 && Frame().slotRank[slot] ? Frame().slotExtent[slot][0] : -1;
}

int32_t Compiler::LengthVariable(std::string_view name) {
    constexpr std::string_view kLength = ".length";
    if (name.size() <= kLength.size() || name.substr(name.size() - kLength.size()) != kLength) return -2;
    const std::string_view base = name.substr(0, name.size() - kLength.size());
    if (base.find_first_of(".[") != std::string_view::npos || u->callSites.size() >= kUnitNodes) return -1;
    // (A function's own names are its slots; any other is the global's.)
    if (frame ? FrameSlot(base) >= 0 || FrameSlot(name) >= 0 || !ArrayStore_Find(ip, SCOPE_GLOBAL, base, FAMILY_LENGTHS, 0)
              : !Interpreter_LookupVariable(ip, name))
        return -1;
    u->callSites.push_back(name.data());
    return int32_t(u->callSites.size() - 1);
}

int32_t Compiler::Param(std::string_view name, uint8_t kind) const {
    int32_t slot = -1;
    for (size_t s = 0; s < params.size(); ++s)
        if (params[s].name == name) slot = int32_t(s);
    return slot >= 0 && kinds[slot] == kind ? slot : -1;
}

std::string Compiler::Shape(const char* p) {
    ScriptToken t = Scan(ip, p);
    switch (t.kind) {
        case TK_RESERVED:
            return Statement_TypeOfWord(t.Text()) > 0
                       ? std::string(loopDepth > 0 ? "declaration in a loop" : "declaration")
                       : std::string("\"").append(t.Text()).append("\"");
        case TK_FUNCTION: return "call statement";
        case TK_BUILTIN: return std::string("builtin statement ").append(t.Text());
        case TK_NAME: {
            std::vector<FnLowered> tree;
            const char* e = nullptr;
            int32_t root = Lowered(p, &e, &tree);
            if (root < 0) return "expression statement not lowered";
            const FnLowered& l = tree[size_t(root)];
            std::string what = l.kind == FnLowered::L_STORE        ? "assignment"
                               : l.kind == FnLowered::L_STEP       ? "step"
                               : l.kind == FnLowered::L_ELEM_STORE ? "element store"
                                                                   : "expression statement";
            if (l.kind == FnLowered::L_STORE) {
                // (A function's parameter or local declared so far, else the
                // variable the name finds now.)
                int tag = -1;
                for (int32_t x = frame ? Frame().slotCount - 1 : -1; x >= 0 && tag < 0; --x)
                    if (Frame().slotNames[x] == l.name) tag = Frame().slotTags[x];
                if (tag < 0)
                    if (const ScriptValue* r = Interpreter_LookupVariable(ip, l.name)) tag = r->tag;
                what += tag < 0                 ? " of an unknown name"
                        : tag == VT_STRING      ? " of a string"
                        : !Type_IsNumeric(tag) ? " of a non-number"
                                                : "";
            }
            return what;
        }
        default: return "other statement";
    }
}

int Compiler::NamesBound(const char* p, bool* writes) {
    const Func& fn = Frame();
    if (!fn.Bound()) return 0;
    const char* e = p;
    Interpreter_SkipStatement(ip, &e);
    ScriptToken first = Scan(ip, p);
    // (A statement other than an expression statement is taken as storing:
    // a declaration may declare its name.)
    const bool expression = first.kind == TK_NAME || first.kind == TK_FUNCTION || first.kind == TK_BUILTIN;
    const bool declares = first.kind == TK_RESERVED && Statement_TypeOfWord(first.Text()) > 0;
    const char* declared = declares ? Scan(ip, first.end).start : nullptr;
    int named = 0;
    ScriptToken before{};
    for (ScriptToken x = first; x.kind != TK_END && x.start < e; before = x, x = Scan(ip, x.end)) {
        // (Its name, or a member of it read as one name: "name.length".)
        int32_t hit = -1;
        if (x.kind == TK_NAME)
            for (int32_t i = 0; i < fn.paramCount && hit < 0; ++i) {
                const std::string_view n = fn.slotNames[i], text = x.Text();
                if (fn.paramKinds[i] == P_BOUND && text.substr(0, n.size()) == n &&
                    (text.size() == n.size() || text[n.size()] == '.'))
                    hit = i;
            }
        if (hit < 0) continue;
        named = std::max(named, 1);
        // (Plain: an element read with all its indices, or "name.length"
        // read, of an integer one.)
        const bool length = x.Text().substr(fn.slotNames[hit].size()) == ".length";
        bool plain = (x.Text().size() == fn.slotNames[hit].size() || length) && Type_IsInteger(fn.paramTags[hit]) &&
                     x.start != declared;
        if (!expression) *writes = true;
        if (before.kind == TK_PREFIX && (before.Text() == "++" || before.Text() == "--")) {
            *writes = true;
            plain = false;
        }
        // Its indices (each read: an element there stores only by a name
        // found again below), an empty "[]" handing it on, ".length", and
        // what follows.
        int32_t groups = 0;
        ScriptToken y = Scan(ip, x.end);
        while (y.Is(TK_BRACKET, '[')) {
            ScriptToken z = Scan(ip, y.end);
            if (z.Is(TK_BRACKET, ']')) {
                *writes = true;
                plain = false;
                break;
            }
            int level = 1;
            for (; z.kind != TK_END && z.start < e; z = Scan(ip, z.end)) {
                if (z.Is(TK_BRACKET, '[')) ++level;
                if (z.Is(TK_BRACKET, ']') && --level == 0) break;
            }
            if (level != 0) {
                *writes = true;
                return 2;
            }
            ++groups;
            y = Scan(ip, z.end);
        }
        // (Or "name[index]....length" of fewer indices: a row's length.)
        const bool row = y.kind == TK_MEMBER && y.Member() == "length" && groups > 0 && groups < fn.paramRanks[hit];
        if (groups != (length ? 0 : fn.paramRanks[hit]) && !row) plain = false;
        if (y.kind == TK_MEMBER) {
            plain = plain && row;
            y = Scan(ip, y.end);
        }
        if (y.kind == TK_ASSIGN || y.kind == TK_COMPOUND ||
            (y.kind == TK_PREFIX && (y.Text() == "++" || y.Text() == "--"))) {
            *writes = true;
            plain = false;
        }
        if (!plain) named = 2;
    }
    return named;
}

}  // namespace funcplan
