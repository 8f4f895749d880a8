// The tree compiler (Compiler): declarations of locals and local arrays, in
// functions and in a loop's pass.

#include "interp/plan_compiler.h"

namespace funcplan {

void Compiler::LoopLocals(const char* w, const char* body) {
    if (!Scan(ip, body).Is(TK_BRACE, '{')) return;
    int depth = 0;
    ScriptToken prev{};
    for (const char* p = body;;) {
        ScriptToken t = Scan(ip, p);
        if (t.kind == TK_END || (t.kind == TK_BRACE && (depth += t.C0() == '{' ? 1 : -1) <= 0)) return;
        const int tag = prev.kind == TK_RESERVED ? Statement_TypeOfWord(prev.Text()) : 0;
        const std::string_view name = t.Text();
        Func& fn = Frame();
        bool known = fn.slotCount >= kFrameSlots || name.find_first_of(".[") != std::string_view::npos;
        for (int32_t i = 0; i < fn.slotCount && !known; ++i) known = fn.slotNames[i] == name;
        const ScriptValue* g = t.kind == TK_NAME && tag > 0 && !known ? Interpreter_LookupGlobal(ip, name) : nullptr;
        if (g && g->tag == tag && (Type_IsInteger(tag) || tag == VT_STRING) && NamedIn(name, w, prev.start) &&
            DeclaredAs(name, tag)) {
            // (Named before as the name alone: a member or an element of it
            // is the statements'.)
            bool alone = true;
            for (const char* q = w; alone;) {
                ScriptToken x = Scan(ip, q);
                if (x.kind == TK_END || x.start >= prev.start) break;
                if (x.kind == TK_NAME && x.Text() != name && NamedIn(name, x.start, x.end)) alone = false;
                if (x.kind == TK_NAME && x.Text() == name && Scan(ip, x.end).Is(TK_BRACKET, '[')) alone = false;
                q = x.end;
            }
            if (alone) {
                const int32_t x = fn.slotCount++;
                fn.slotTags[x] = uint8_t(tag);
                fn.slotNames[x] = name;
                fn.slotRank[x] = 0;
                // (Its reads and stores from the loop's start on find the slot.)
                firstDecl[x] = w;
                maybeSlots |= 1u << x;
            }
        }
        prev = t;
        p = t.end;
    }
}

bool Compiler::DeclaredAs(std::string_view name, int tag) {
    int depth = 0;
    ScriptToken prev{};
    for (const char* p = bodies[size_t(frameIndex)];;) {
        ScriptToken t = Scan(ip, p);
        if (t.kind == TK_END) return false;
        if (t.kind == TK_BRACE && (depth += t.C0() == '{' ? 1 : -1) <= 0) return true;
        if (t.kind == TK_NAME && t.Text() == name && prev.kind == TK_RESERVED) {
            const int kind = Statement_TypeOfWord(prev.Text());
            if (kind > 0 && (kind != tag || Scan(ip, t.end).Is(TK_BRACKET, '['))) return false;
        }
        prev = t;
        p = t.end;
    }
}

int32_t Compiler::Declaration(const ScriptToken& w, int depth, const char** end) {
    int tag = Statement_TypeOfWord(w.Text());
    ScriptToken name = Scan(ip, w.end);
    Func& fn = Frame();
    // (A real or handle local holds its record in its slot, Func::valueSlots.)
    const bool value = Type_IsReal(tag) || tag == VT_HANDLE;
    if (!(Type_IsInteger(tag) || tag == VT_STRING || value) || name.kind != TK_NAME ||
        name.Text().find_first_of(".[") != std::string_view::npos)
        return -1;
    // (A local declared again, of the same type: its slot, surely declared
    // from here on in this body.)
    int32_t again = -1;
    for (int32_t i = fn.slotCount - 1; i >= 0 && again < 0; --i)
        if (fn.slotNames[i] == name.Text()) again = i;
    // (A local its declarations give several number or handle types: its
    // record, of the type of the declaration that ran, Func::kindSlots.)
    const bool kinds = again >= 0 ? fn.KindSlot(again) : OtherTypes(name.Text(), tag) > 0;
    if (kinds && tag == VT_STRING) return -1;
    // (An array parameter declared again as an array of its type, outside
    // the bodies: a local array of its own from here on, over the
    // parameter's elements.)
    ScriptToken open = Scan(ip, name.end), close = Scan(ip, open.end);
    if (!close.Is(TK_BRACKET, ']')) close = Scan(ip, close.end);
    // (Of one dimension, as the parameter.)
    const bool over = again >= 0 && ArraySlot(again) && depth == 0 && fn.slotTags[again] == tag &&
                      open.Is(TK_BRACKET, '[') && close.Is(TK_BRACKET, ']') && !Scan(ip, close.end).Is(TK_BRACKET, '[');
    if (again >= 0 && !over &&
        (again < fn.paramCount || (fn.slotTags[again] != tag && !kinds) || fn.slotRank[again] != 0))
        return -1;
    if ((again < 0 || over) && fn.slotCount >= kFrameSlots) return -1;
    // (A loop's pass after the first finds the local declared by the one
    // before, where the statements before the declaration read it: those
    // before the local's first declaration; the later ones read its slot.)
    if (depth > 0 && outerLoop && NamedIn(name.Text(), outerLoop, again >= 0 ? firstDecl[again] : w.start)) return -1;
    Stmt s{S_DECL, -1};
    s.at = w.start;
    ScriptToken t = Scan(ip, name.end);
    if (t.Is(TK_BRACKET, '[')) {
        // (A local array declared in a nested body: surely declared only up
        // to that body's end, as a local.)
        overParam = over ? again : -1;
        int32_t a = (again < 0 || over) && !kinds ? ArrayDeclaration(s, tag, name, t, end) : -1;
        overParam = -1;
        if (a >= 0 && depth > 0) maybeSlots |= 1u << u->stmts[size_t(a)].slot;
        if (a >= 0) sureSlots |= 1u << u->stmts[size_t(a)].slot;
        return a;
    }
    if (t.kind == TK_ASSIGN) {
        const char* e = nullptr;
        int called = Type_IsInteger(tag) && !kinds ? ValueCall(t.end, &e, &s) : 0;
        if (called < 0) return -1;
        // (An integer local takes a fraction's integer part, F_DECL.)
        if (!called && (s.expr = Expression(t.end, &e)) >= 0 && (!Type_IsInteger(tag) || kinds))
            s.expr = Settled(s.expr, C_WHOLE);
        if (!called && s.expr < 0) return -1;
        t = Scan(ip, e);
    }
    if (!t.Is(TK_SEMICOLON, ';')) return -1;
    Func& f = Frame();  // (compiling the value may have added functions)
    if (again >= 0) {
        s.slot = again;
    } else {
        s.slot = f.slotCount++;
        f.slotTags[s.slot] = uint8_t(tag);
        f.slotNames[s.slot] = name.Text();
        firstDecl[s.slot] = w.start;
        if (value || kinds) f.valueSlots = uint16_t(f.valueSlots | (1u << s.slot));
        if (kinds) f.kindSlots = uint16_t(f.kindSlots | (1u << s.slot));
        if (depth > 0) maybeSlots |= 1u << s.slot;
    }
    sureSlots |= 1u << s.slot;
    if (kinds) s.tag = uint8_t(tag);
    *end = t.end;
    s.end = Scan(ip, t.end).start;
    u->stmts.push_back(s);
    return int32_t(u->stmts.size() - 1);
}

int Compiler::OtherTypes(std::string_view name, int tag) {
    int other = 0, depth = 0;
    bool declared = false;  // (one of the type tag seen)
    ScriptToken prev{};
    for (const char* p = bodies[size_t(frameIndex)];;) {
        ScriptToken t = Scan(ip, p);
        if (t.kind == TK_END) return -1;
        if (t.kind == TK_BRACE && (depth += t.C0() == '{' ? 1 : -1) <= 0) break;
        if (t.kind == TK_NAME && t.Text() == name && prev.kind == TK_RESERVED) {
            const int kind = Statement_TypeOfWord(prev.Text());
            if (kind > 0) {
                const bool fit = Type_IsNumeric(kind) || kind == VT_HANDLE;
                if (!fit || Scan(ip, t.end).Is(TK_BRACKET, '[')) return -1;
                if (kind == tag) declared = true;
                else other = 1;
            }
        }
        prev = t;
        p = t.end;
    }
    return declared ? other : -1;
}

int32_t Compiler::PassDeclaration(const ScriptToken& w, const char** end) {
    int tag = Statement_TypeOfWord(w.Text());
    ScriptToken name = Scan(ip, w.end);
    const bool text = tag == VT_STRING;
    // (A bigint or real local, or one holding a number without a small
    // form now, is held as its record where the unit holds records: its
    // declaration gives that record the declared value, F_VDECL.)
    const bool wide = tag == VT_BIGINT || Type_IsReal(tag);
    if (!(Type_IsNumeric(tag) || text) || (wide && !records) || name.kind != TK_NAME ||
        name.Text().find_first_of(".[") != std::string_view::npos)
        return -1;
    // (A local now stays one for the rest of the call; a run that finds
    // the global is not taken, LoopVar::local.)
    const ScriptValue* r = Interpreter_LookupVariable(ip, name.Text());
    int64_t k;
    if (!r || r->tag != tag || r == Interpreter_LookupGlobal(ip, name.Text()) ||
        (!text && !records && !Value_ReadSmallCanonical(r, &k)))
        return -1;
    Stmt s{S_DECL, -1};
    s.at = w.start;
    ScriptToken t = Scan(ip, name.end);
    if (text) {
        // A string local declared again from a string value: its bytes, as
        // "name = value" assigns them to the loop's string variable.
        const char* e = nullptr;
        if (t.kind != TK_ASSIGN || (s.expr = Settled(Expression(t.end, &e), C_WHOLE)) < 0) return -1;
        // (Or a call of a function with a body returning a string: its
        // value a string, whose bytes the declaration takes.)
        // Or a call of a function returning a number: its text, as the
        // declaration writes it (a number's text is the one the assignment
        // gives too; no function returns a handle here).
        const Node& v = u->nodes[size_t(s.expr)];
        if (!StringValue(s.expr) && !(v.code == C_CALLB && v.tag == VT_STRING) && !NumberNode(s.expr)) return -1;
        t = Scan(ip, e);
        if (!t.Is(TK_SEMICOLON, ';') || (s.slot = Var(name.Text(), V_TEXT)) < 0) return -1;
        s.kind = S_SET;
        u->vars[size_t(s.slot)].written = true;
        u->vars[size_t(s.slot)].local = true;
        *end = t.end;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }
    if (t.kind == TK_ASSIGN) {
        const char* e = nullptr;
        if ((s.expr = Expression(t.end, &e)) < 0) return -1;
        t = Scan(ip, e);
    }
    if (!t.Is(TK_SEMICOLON, ';')) return -1;
    s.slot = Var(name.Text(), V_NUMBER);
    if (s.slot < 0 || u->vars[size_t(s.slot)].tag != tag) return -1;
    u->vars[size_t(s.slot)].written = true;
    u->vars[size_t(s.slot)].local = true;
    *end = t.end;
    s.end = Scan(ip, t.end).start;
    u->stmts.push_back(s);
    return int32_t(u->stmts.size() - 1);
}

bool Compiler::NamedIn(std::string_view name, const char* p, const char* end) {
    for (;;) {
        ScriptToken x = Scan(ip, p);
        if (x.kind == TK_END || x.start >= end) return false;
        std::string_view n = x.Text();
        if (x.kind == TK_NAME && n.substr(0, name.size()) == name &&
            (n.size() == name.size() || n[name.size()] == '.' || n[name.size()] == '['))
            return true;
        p = x.end;
    }
}

int32_t Compiler::ArrayDeclaration(Stmt s, int tag, const ScriptToken& name, ScriptToken t, const char** end) {
    if (!Type_IsInteger(tag)) return -1;
    int32_t extent[kLocalRank];
    int32_t rank = 0;
    int64_t cells = 1;
    // "type name[] = {list};": one dimension, as long as its list.
    if (t.Is(TK_BRACKET, '[') && Scan(ip, t.end).Is(TK_BRACKET, ']')) {
        ScriptToken assign = Scan(ip, Scan(ip, t.end).end);
        if (assign.kind != TK_ASSIGN || !Scan(ip, assign.end).Is(TK_BRACE, '{')) return -1;
        s.expr = -1;
        int32_t count = InitialCells(tag, assign.end, 0, &s, &t);
        if (count <= 0) return -1;
        extent[rank++] = count;
        cells = count;
        return LocalArraySlot(s, tag, name, extent, rank, cells, t, end);
    }
    while (t.Is(TK_BRACKET, '[')) {
        ScriptToken n = Scan(ip, t.end);
        ScriptToken close = Scan(ip, n.end);
        std::string_view digits = n.Text();
        if (rank >= kLocalRank || n.kind != TK_INT || !close.Is(TK_BRACKET, ']') || digits.empty() ||
            digits.size() > 4 || digits[0] < '1' || digits[0] > '9')
            return -1;
        int32_t size = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return -1;
            size = size * 10 + (c - '0');
        }
        extent[rank++] = size;
        cells *= size;
        if (cells > kLocalCells) return -1;
        t = Scan(ip, close.end);
    }
    if (t.kind == TK_ASSIGN) {
        if (Scan(ip, t.end).Is(TK_BRACE, '{')) {
            // (A list of one dimension that gives each element its literal:
            // a shorter one declares as many, the array's length.)
            const int32_t count = rank == 1 ? InitialCells(tag, t.end, extent[0], &s, &t) : -1;
            if (count <= 0) return -1;
            extent[0] = count;
            cells = count;
        } else {
            // (One value for every element, read again by the declaration's
            // text when the call is materialised: nothing that calls.)
            const char* e = nullptr;
            s.expr = Settled(Expression(t.end, &e), C_WHOLE);
            if (s.expr < 0 || !PlainValue(s.expr)) return -1;
            t = Scan(ip, e);
        }
    }
    return LocalArraySlot(s, tag, name, extent, rank, cells, t, end);
}

int32_t Compiler::InitialCells(int tag, const char* p, int32_t bound, Stmt* s, ScriptToken* after) {
    // As the declaration reads its list: each item a number literal alone,
    // with the sign written before it, made as the element declared from
    // its text; "{1, 2,}" holds two. Anything else (an expression, a name, a
    // nested list, fewer items than the size) declares no element or leaves
    // elements undeclared: the statements' (over an array parameter,
    // overParam: the parameter's element).
    ScriptToken t = Scan(ip, Scan(ip, p).end);
    std::vector<int32_t> items;
    std::string text;
    // (Passes over an item from t up to its "," or the "}" outside its
    // brackets and parentheses, or (whole) the rest of the list up to its
    // "}": false at the end of the text.)
    auto passOver = [&](bool whole) {
        long nest = 0;
        for (;; t = Scan(ip, t.end)) {
            if (t.kind == TK_END) return false;
            if (nest == 0 && (t.Is(TK_BRACE, '}') || (!whole && t.kind == TK_COMMA))) return true;
            if (t.Is(TK_BRACE, '{') || t.Is(TK_PAREN, '(')) ++nest;
            else if ((t.Is(TK_BRACE, '}') || t.Is(TK_PAREN, ')')) && nest > 0) --nest;
        }
    };
    for (;;) {
        if (t.Is(TK_BRACE, '}')) break;
        if (overParam >= 0 && !LiteralItem(t)) {
            // (An item the list does not read declares no element: over
            // an array parameter, the parameter's element stays, read as
            // the element's read reads it.)
            if (!passOver(false)) return -1;
            if (u->nodes.size() + 2 > size_t(kUnitNodes)) return -1;
            Node x;
            x.code = C_LIT;
            x.tag = VT_INT;
            x.k = int64_t(items.size());
            u->nodes.push_back(x);
            Node n;
            n.code = C_ELEM;
            n.b = overParam;
            n.a = int32_t(u->nodes.size() - 1);
            n.tag = Frame().slotTags[overParam];
            u->nodes.push_back(n);
            items.push_back(int32_t(u->nodes.size() - 1));
        } else {
            bool negative = false;
            if (t.kind == TK_ADDOP) {
                negative = t.C0() == '-';
                t = Scan(ip, t.end);
                if (t.kind < TK_INT || t.kind > TK_BIGFLOAT) return -1;
            }
            if (t.kind < TK_CHARLIT || t.kind > TK_BIGFLOAT) return -1;
            Script_LiteralText(t, &text);
            if (text.size() > 126) text.resize(126);
            if (negative) text.insert(0, 1, '-');
            ScriptValue* v = Interpreter_NewDeclaredValue(ip, tag, text.c_str(), -1);
            int64_t k;
            bool small = v && v->tag == tag && Value_ReadSmallCanonical(v, &k);
            Value_Free(v);
            if (!small || u->nodes.size() >= kUnitNodes) return -1;
            Node n;
            n.code = C_LIT;
            n.tag = uint8_t(tag);
            n.k = k;
            u->nodes.push_back(n);
            items.push_back(int32_t(u->nodes.size() - 1));
            t = Scan(ip, t.end);
        }
        if (t.kind == TK_COMMA && bound > 0 && int32_t(items.size()) == bound) {
            // (The size reached: the rest of the list is passed over unread.)
            t = Scan(ip, t.end);
            if (!passOver(true)) return -1;
            break;
        }
        if (t.kind == TK_COMMA) t = Scan(ip, t.end);
        else if (!t.Is(TK_BRACE, '}')) return -1;
        if (int32_t(items.size()) > kLocalCells) return -1;
    }
    s->index = int32_t(u->argNodes.size());
    s->rank = int32_t(items.size());
    u->argNodes.insert(u->argNodes.end(), items.begin(), items.end());
    *after = Scan(ip, t.end);
    return int32_t(items.size());
}

bool Compiler::LiteralItem(const ScriptToken& t) {
    ScriptToken n = t;
    if (t.kind == TK_ADDOP) {
        n = Scan(ip, t.end);
        if (n.kind < TK_INT || n.kind > TK_BIGFLOAT) return false;
    }
    ScriptToken after = Scan(ip, n.end);
    return n.kind >= TK_CHARLIT && n.kind <= TK_BIGFLOAT &&
           (after.kind == TK_END || after.kind == TK_COMMA || after.Is(TK_BRACE, '}'));
}

bool Compiler::PlainValue(int32_t i) const {
    const Node& n = u->nodes[size_t(i)];
    switch (n.code) {
        case C_LIT:
        case C_GLOBAL: return true;
        case C_VAR:
            return frame && n.a >= 0 && !u->funcs[size_t(frameIndex)].slotRank[n.a] && n.tag != VT_STRING;
        case C_NEG:
        case C_WHOLE: return PlainValue(n.a);
        default:
            return (n.code == int(C_BIN) + int(SOP_ADD) || n.code == int(C_BIN) + int(SOP_SUB) ||
                    n.code == int(C_BIN) + int(SOP_MUL)) &&
                   PlainValue(n.a) && PlainValue(n.b);
    }
}

int32_t Compiler::LocalArraySlot(Stmt s, int tag, const ScriptToken& name, const int32_t* extent, int32_t rank,
                                 int64_t cells, ScriptToken t, const char** end) {
    Func& f = Frame();
    if (!t.Is(TK_SEMICOLON, ';') || f.cellCount + cells > kLocalCells) return -1;
    s.slot = f.slotCount++;
    f.slotTags[s.slot] = uint8_t(tag);
    f.slotNames[s.slot] = name.Text();
    f.slotRank[s.slot] = uint8_t(rank);
    std::copy(extent, extent + rank, f.slotExtent[s.slot]);
    f.slotBase[s.slot] = f.cellCount;  // (made a register by FlatCompiler)
    f.slotDecl[s.slot] = s.at;
    f.cellCount += int32_t(cells);
    *end = t.end;
    s.end = Scan(ip, t.end).start;
    u->stmts.push_back(s);
    return int32_t(u->stmts.size() - 1);
}

int32_t Compiler::LocalArray(std::string_view name, size_t rank, bool* other) {
    int32_t slot = FrameSlot(name);
    *other = slot >= 0 && (Frame().slotRank[slot] == 0 || size_t(Frame().slotRank[slot]) != rank);
    return *other ? -1 : slot;
}

}  // namespace funcplan
