// A stop request met inside a statement of the compiled form, finished as
// the text finishes it (flat_stop.h).

#include "interp/flat_stop.h"

#include "interp/eval_resume.h"

namespace funcplan {

namespace {

// How node c stands in its parent: an operator's left or right operand, a
// value taken whole, a builtin's argument, a script call's argument, or
// anything else.
enum LinkKind : uint8_t { K_NONE, K_LEFT, K_RIGHT, K_SAME, K_BUILTIN, K_CALL, K_OTHER };
struct Link {
    int32_t parent = -1;
    LinkKind kind = K_NONE;
    int32_t arg = -1;
};

bool PlainOperator(uint8_t code) {
    return code >= int(C_BIN) + int(SOP_ADD) && code <= int(C_BIN) + int(SOP_SHIFT_LEFT);
}

// (Parents are made after their operands.)
Link ParentOf(const FuncUnit* u, int32_t c) {
    for (size_t j = size_t(c) + 1; j < u->nodes.size(); ++j) {
        const Node& n = u->nodes[j];
        const int32_t p = int32_t(j);
        if (n.code == C_BUILTIN) {
            const UnitBuiltin& b = u->calls[size_t(n.a)];
            for (size_t k = 0; k < b.kinds.size(); ++k)
                if (b.kinds[k] == A_VALUE && b.refs[k] == c) return {p, K_BUILTIN, int32_t(k)};
        } else if (n.code == C_CALLB || n.code == C_CALL || n.code == C_ELEMS || n.code == C_LELEM) {
            const int32_t count = n.code == C_CALLB || n.code == C_CALL ? n.b : int32_t(n.k);
            for (int32_t x = 0; x < count; ++x)
                if (size_t(n.a + x) < u->argNodes.size() && u->argNodes[size_t(n.a + x)] == c)
                    return {p, n.code == C_CALLB ? K_CALL : K_OTHER, x};
        } else if (n.code >= C_BIN && n.code <= C_INDEX) {
            // (Operators of two operands, their fraction forms, and the
            // forms of one operand.)
            const bool two = n.code < C_FRACTION_NEG;
            if (n.a == c) return {p, PlainOperator(n.code) ? K_LEFT : n.code == C_WHOLE ? K_SAME : K_OTHER};
            if (two && n.b == c) return {p, PlainOperator(n.code) ? K_RIGHT : K_OTHER};
        } else if (n.code == C_NEG || n.code == C_NOT || n.code == C_ELEM) {
            if (n.a == c) return {p, K_OTHER};
        }
    }
    return {};
}

// Whether builtin call b, its list ended after argument k, is made as the
// text makes it: value letters before it, no output in its list.
bool ListEnds(const UnitBuiltin& b, int32_t k) {
    if (b.stores || b.numberOutputs || b.slotOutputs) return false;
    const BuiltinEntry& e = Builtin_Table()[b.row];
    if (!e.values || !Builtin_ValuePattern(b.row) || e.computedFixed <= k || e.computedFixed > int32_t(kBuiltinArgs))
        return false;
    for (int32_t j = 0; j < k; ++j)
        if (b.kinds[size_t(j)] != A_VALUE && b.kinds[size_t(j)] != A_STRING && b.kinds[size_t(j)] != A_LITERAL)
            return false;
    return true;
}

bool LazyArgument(const FuncUnit* u, const Link& l) {
    if (l.kind != K_BUILTIN) return false;
    const UnitBuiltin& b = u->calls[size_t(u->nodes[size_t(l.parent)].a)];
    return b.lazyFrom >= 0 && l.arg >= b.lazyFrom;
}

// Register r as a value of the text's (a copy: the run keeps its own).
ScriptValue* Copied(int32_t r, const int64_t* R, const uint8_t* T) {
    if (T[r] == VT_VALUE || T[r] == VT_VALUE_REF) {
        const ScriptValue* v = Runner::SlotValue(R[r]);
        return v ? Value_Copy(v) : nullptr;
    }
    ScriptValue* v = Value_New(T[r]);
    Value_SetSmall(v, R[r]);
    return v;
}

// Whether register r of node i holds a value the text can be given.
bool Readable(const FuncUnit* u, int32_t i, const uint8_t* T) {
    const int32_t r = size_t(i) < u->nodeRegs.size() ? u->nodeRegs[size_t(i)] : -1;
    return r >= 0 && T[r] != VT_QUOTIENT;
}

// The operator of form op on left and right as the evaluator applies it
// (its levels' result tags).
ScriptValue* Applied(Interpreter* ip, uint8_t op, ScriptValue* left, ScriptValue* right) {
    const EvalBinaryOp f = Runner::kBinaryOps[op];
    switch (op) {
        case SOP_ADD:
        case SOP_SUB: return EvalApply_Additive(ip, f, left, right);
        case SOP_MUL:
        case SOP_DIV:
        case SOP_MOD: return EvalApply_Multiplicative(ip, f, left, right);
        default: return EvalApply_TwoOperand(ip, op >= SOP_SHIFT_RIGHT ? TK_SHIFT : TK_LOGAND, f, left, right);
    }
}

// Builtin call b with its list ended after argument k, which is v (owned):
// its value (null: none, the handler not called).
ScriptValue* EndedList(Runner& run, const UnitBuiltin& b, int32_t k, ScriptValue* v, const int64_t* R,
                       const uint8_t* T) {
    Interpreter* ip = run.ip;
    const FuncUnit* u = run.u;
    const BuiltinEntry& e = Builtin_Table()[b.row];
    const int32_t fixed = e.computedFixed;
    // (Each argument's letter: 'w' and its value letter are one.)
    char letters[kBuiltinArgs];
    int32_t j = 0;
    for (const char* p = Builtin_ValuePattern(b.row); *p && *p != '*' && *p != '+' && j < fixed; ++p, ++j) {
        letters[j] = *p;
        if (*p == 'w' && p[1]) ++p;
    }
    // An output name or an array read at the end of the text ends the list
    // before its handler.
    for (j = k + 1; j < fixed; ++j)
        if (letters[j] == 'v' || letters[j] == 'w' || letters[j] == 'a') {
            Value_Free(v);
            return nullptr;
        }
    ScriptValue* records[kBuiltinArgs] = {};
    ScriptValue* owned[kBuiltinArgs] = {};
    BuiltinArgPlace places[kBuiltinArgs];
    for (j = 0; j < fixed; ++j) {
        places[j] = b.given[std::min(size_t(j), b.given.size() - 1)];
        if (j > k) {
            records[j] = owned[j] = Value_NewInt32(VT_INT, 0);
        } else if (j == k) {
            records[j] = owned[j] = v;
        } else if (b.kinds[size_t(j)] == A_STRING) {
            records[j] = run.loopRecords[b.refs[size_t(j)]];
        } else if (b.kinds[size_t(j)] == A_LITERAL) {
            records[j] = u->literals[size_t(b.refs[size_t(j)])].get();
        } else {
            records[j] = owned[j] = Copied(u->nodeRegs[size_t(b.refs[size_t(j)])], R, T);
        }
    }
    BuiltinComputedList list{places, fixed, records, records, b.listEnd};
    list.nameLengths = b.nameLengths.data();
    list.afterOpen = b.afterOpen;
    const char* cursor = b.listEnd;
    const int32_t height = ip->returnCount;
    ScriptValue* result = nullptr;
    if (!Builtin_CallComputed(ip, b.row, list, &cursor, nullptr, &result)) result = nullptr;
    Interpreter_DropReturnValues(ip, height);
    for (j = 0; j < fixed; ++j) Value_Free(owned[j]);
    return result;
}

// "name = v" or "name op= v" (v owned; null: none) as the text's
// assignment stores it.
void Assigned(Interpreter* ip, std::string_view name, uint8_t op, ScriptValue* v) {
    if (op == SOP_NONE) {
        if (v) Interpreter_AssignVariable(ip, name, v);
        Value_Free(v);
        return;
    }
    const int tag = Interpreter_GetVariableType(ip, name);
    if (tag >= 0) {
        ScriptValue* result = Value_New(uint8_t(tag));
        Runner::kBinaryOps[op](ip, Interpreter_LookupVariable(ip, name), v, result);
        Interpreter_AssignVariable(ip, name, result);
        Value_Free(result);
    }
    Value_Free(v);
}

}  // namespace

int32_t Flat_StopRoot(const FuncUnit* u, int32_t c, bool lazy) {
    for (int32_t cur = c;;) {
        const Link l = ParentOf(u, cur);
        if (l.parent < 0) return cur;
        if (LazyArgument(u, l)) return lazy ? cur : -1;
        if (l.kind == K_OTHER ||
            (l.kind == K_BUILTIN && !ListEnds(u->calls[size_t(u->nodes[size_t(l.parent)].a)], l.arg)))
            return -1;
        cur = l.parent;
    }
}

bool Flat_StopChecked(const FuncUnit* u, int32_t c, int32_t root) {
    for (Link l = ParentOf(u, c); l.parent >= 0; l = ParentOf(u, l.parent))
        if (LazyArgument(u, l)) return true;
    for (int32_t cur = c;;) {
        const Link l = ParentOf(u, cur);
        if (l.parent < 0) return cur == root;
        if (LazyArgument(u, l)) return true;
        if (l.kind == K_OTHER ||
            (l.kind == K_BUILTIN && !ListEnds(u->calls[size_t(u->nodes[size_t(l.parent)].a)], l.arg)))
            return false;
        cur = l.parent;
    }
}

int32_t Flat_CallNode(const FuncUnit* u, const FlatInsn& i) {
    const intptr_t site = reinterpret_cast<intptr_t>(u->callSites[size_t(i.x)]);
    for (size_t j = 0; j < u->nodes.size(); ++j)
        if (u->nodes[j].code == C_CALLB && u->nodes[j].k == site) return int32_t(j);
    return -1;
}

int Flat_FinishStopped(Runner& run, int32_t c, ScriptValue* v, int64_t* R, uint8_t* T, int32_t spare) {
    const FuncUnit* u = run.u;
    const int32_t root = c < 0 ? -1 : Flat_StopRoot(u, c, true);
    bool done = root >= 0;
    // (What the registers must give: each left operand and value argument
    // before the one that holds the call.)
    for (int32_t cur = c; done;) {
        const Link l = ParentOf(u, cur);
        if (l.parent < 0) break;
        if (LazyArgument(u, l)) {
            done = spare >= 0;
            break;
        }
        if (l.kind == K_RIGHT) done = Readable(u, u->nodes[size_t(l.parent)].a, T);
        if (l.kind == K_BUILTIN) {
            const UnitBuiltin& b = u->calls[size_t(u->nodes[size_t(l.parent)].a)];
            for (int32_t j = 0; j < l.arg && done; ++j)
                done = b.kinds[size_t(j)] != A_VALUE || Readable(u, b.refs[size_t(j)], T);
        }
        cur = l.parent;
    }
    const Stmt* s = nullptr;
    for (size_t j = 0; done && j < u->stmts.size() && !s; ++j)
        if (u->stmts[j].expr == root) s = &u->stmts[j];
    const bool yields = done && LazyArgument(u, ParentOf(u, root));
    if (!done || (!yields && (!s || !(s->kind == S_BUILTIN || s->kind == S_SET || s->kind == S_SET_FRACTION ||
                                      (s->kind == S_RETURN && run.frame))))) {
        Value_Free(v);
        return 0;
    }
    Interpreter* ip = run.ip;
    for (int32_t cur = c;;) {
        const Link l = ParentOf(u, cur);
        if (l.parent < 0) break;
        const Node& p = u->nodes[size_t(l.parent)];
        if (LazyArgument(u, l)) {
            // (The value its handler asked for: the handler reads no other.)
            R[spare] = int64_t(reinterpret_cast<intptr_t>(v));
            T[spare] = VT_VALUE;
            if (v) run.held.push_back(v);
            run.yielded = spare;
            return 2;
        }
        if (l.kind == K_RIGHT) {
            v = Applied(ip, uint8_t(p.code - C_BIN), Copied(u->nodeRegs[size_t(p.a)], R, T), v);
        } else if (l.kind == K_CALL) {
            // (Its list ends there, and the call runs none of its statements.)
            Value_Free(v);
            v = u->funcs[size_t(p.callee)].returnType == VT_VOID ? Value_NewInt32(VT_INT, 0) : Value_NewEmptyString();
        } else if (l.kind == K_BUILTIN) {
            v = EndedList(run, u->calls[size_t(p.a)], l.arg, v, R, T);
        }
        cur = l.parent;
    }
    if (s->kind == S_RETURN) {
        Interpreter_PushReturnValue(ip, v);
        ip->returning = true;
    } else if (s->kind == S_SET || s->kind == S_SET_FRACTION) {
        // (The variable by its name, as the assignment stores it, once the
        // registers are the variables' again.)
        run.ToGeneral(R);
        Assigned(ip, !run.frame || s->global ? u->vars[size_t(s->slot)].name : run.frame->fn->slotNames[s->slot],
                 s->op, v);
    } else {
        Value_Free(v);
    }
    return 1;
}

int Flat_CallStopped(Runner& run, const FlatInsn& i, int64_t* R, uint8_t* T) {
    ScriptValue* v = T[i.c] == VT_VALUE ? run.Operand(i.c, R, T, nullptr) : nullptr;
    return Flat_FinishStopped(run, Flat_CallNode(run.u, i), v, R, T, i.c);
}

int Flat_BuiltinStopped(Runner& run, const FlatInsn& i, int64_t* R, uint8_t* T) {
    // (The call's value, which the record of the statement's calls keeps.)
    const UnitBuiltin& b = run.u->calls[size_t(run.u->nodes[size_t(i.a)].a)];
    const int32_t k = run.replay.count - 1;
    if (k < 0 || run.replay.calls[k].at != b.open) return 0;
    ScriptValue* v;
    if ((run.replaySmall >> k) & 1u) {
        v = Value_New(run.replayNumbers[k].tag);
        Value_SetSmall(v, run.replayNumbers[k].k);
    } else {
        v = run.replay.calls[k].value ? Value_Copy(run.replay.calls[k].value) : nullptr;
    }
    return Flat_FinishStopped(run, i.a, v, R, T, i.c);
}

}  // namespace funcplan
