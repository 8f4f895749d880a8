#pragma once

// The tree compiler (Compiler): a function's or a loop's statements and
// expressions read into a unit's tree (plan_compiler.cpp, plan_compiler_exprs.cpp).

#include <array>

#include "interp/flat_code.h"

namespace funcplan {

std::shared_ptr<FuncUnit> Compile(Interpreter* ip, const FunctionEntry* f, uint64_t stamp, std::string* why);

struct Compiler {
    Interpreter* ip;
    FuncUnit* u;
    std::vector<CallPlan::Param> params;                   // of the function being compiled
    uint8_t kinds[kParams] = {};                           // their ParamKind
    std::vector<const char*> bodies;                       // each function's body, in unit order
    std::vector<std::vector<CallPlan::Param>> paramLists;  // and its parameters
    // Compiling a loop's expressions: names are the loop's variables, and the
    // functions found now may take strings and arrays.
    bool loop = false;
    // The functions found now may take strings and arrays (the function a
    // unit is for; those a loop calls).
    bool rich = false;
    // A loop's number literals without a small form are held as records
    // (C_STR of a number), and its big number variables as theirs.
    bool records = false;
    // Compiling a function with a body (loop is set too): names are its
    // slots (fn), arrays the globals; depth of the loops around.
    Func* frame = nullptr;
    int32_t frameIndex = -1;
    int loopDepth = 0;
    // Where the outermost loop around the statement being compiled starts
    // (a function's; null outside its loops).
    const char* outerLoop = nullptr;
    // A function's locals declared inside a body of an "if" or a loop
    // (bits by slot: declared on some paths only, each call's run keeping
    // which it declared), and those of them surely declared where the
    // compiler stands (after their declaration in a body it has not left).
    // A read or store of one of them anywhere else is the statements' (the
    // text finds the local or the global by whether the declaration ran):
    // maybeRead is set and the statement runs alone.
    uint32_t maybeSlots = 0, sureSlots = 0;
    // Those surely declared at the end of the body compiled last (Block,
    // Body), where it ends by running to its end.
    uint32_t bodySure = 0;
    // Whether statement s, of a body of its own, leaves it (returns, breaks
    // or goes on to the next pass).
    static bool Leaves(const Stmt& s) {
        return s.kind == S_RETURN || s.kind == S_BREAK || s.kind == S_CONTINUE || s.ends ||
               (s.kind == S_CALL_VALUE && s.slot < 0);
    }
    // The "else if" of a chain being compiled that took no level of their own.
    int elseIfs = 0;
    // Where each local slot's first declaration starts.
    std::array<const char*, kFrameSlots> firstDecl{};
    // Whether the function's body declares the name with another type than
    // tag too: 1 when each of its declarations is of a number or a handle
    // (not an array), -1 when one is not, 0 when none has another type.
    int OtherTypes(std::string_view name, int tag);
    bool maybeRead = false;
    // (The function's entry: the unit's list grows while it is compiled.)
    Func& Frame() { return u->funcs[size_t(frameIndex)]; }

    // Each function of the unit compiled already (FunctionsNow).
    std::vector<uint8_t> done{};
    // The shapes of the statements run alone (QV_PLAN_STATS).
    std::vector<std::string> alone{};
    // A loop's string variables given to a parameter of a function of "if"
    // and "return" only as their lengths (V_STRING): the nodes (Given).
    std::vector<int32_t> lengthNodes{};
    // The first shape refused (QV_PLAN_STATS): set where a statement or a
    // part of one is refused, the innermost first.
    std::string why{};
    // The statement being compiled (or the parameter list being read), which
    // a refusal names.
    const char* at = nullptr;
    void Refused(const std::string& w, const char* where = nullptr) {
        if (why.empty() && PlanStatsOn()) why = w + Where(where ? where : at);
    }
    void RefusedAt(const char* p) {
        if (why.empty() && PlanStatsOn()) why = Shape(p) + Where(p);
    }
    std::string Where(const char* p) const;
    // The shape of the statement at p, as the refusals name it.
    std::string Shape(const char* p);

    // The unit's function for f, added (to be compiled) when new; -1 when it
    // cannot be compiled.
    int32_t FunctionOf(const FunctionEntry* f, bool body = false, std::string_view name = {});

    bool CompileFunction(int32_t fi);

    // The statements of a braced body from p (after its "{") up to its "}":
    // *end after the "}". A function's are "if" and "return"; a loop's "if"
    // and its statements (Statement), each closed by its ";".
    bool Block(const char* p, int depth, int32_t* first, int32_t* count, const char** end);

    int NestingLimit() const { return loop ? kLoopNesting : kMaxNesting; }

    // What the unit holds before a statement is compiled, to drop what a
    // statement refused added.
    struct Mark {
        size_t funcs, nodes, argNodes, stmts, blockItems, calls, literals;
        std::vector<LoopVar> vars;
        bool globals;
        int32_t slotCount;
        uint32_t maybeSlots, sureSlots;
        std::string why;
    };
    Mark Here() const;
    void Back(const Mark& m);

    // A statement of a loop's body or a function's with a body at t (an
    // "if", a declaration of a function's local in a braced body outside its
    // loops, a loop's statement), with the functions it calls; or, when it
    // or a function it calls has no compiled form, run alone by the
    // statements (Opaque), what it added dropped. *end after it.
    int32_t Taken(const ScriptToken& t, int depth, bool braced, const char** end);

    // A statement without a compiled form at t, run alone by the statements
    // (S_OPAQUE): an expression or call statement, a declaration in a braced
    // body, an "if" or a loop, ending where the statements pass it over
    // (*end), its braces balanced (none in an expression statement, which
    // the statements read up to its ";"), "break" and "continue" only inside
    // a loop; in a function also a "return" whose value has no compiled
    // form, the rest of the call handed to the statements there (the return
    // ends it). In a function the call goes back to its registers after an
    // expression statement only (another may declare what the call's scope
    // keeps).
    int32_t Opaque(const ScriptToken& t, bool braced, const char** end);
    // Whether the statement at p names an array parameter of the function
    // bound as the call binds it (P_BOUND): 0 not, 1 only as an element of
    // an integer one read with all its indices (compiled: F_BELEM), 2
    // otherwise (the statement runs alone); *writes set where it may store
    // into one, declare its name or hand it on.
    int NamesBound(const char* p, bool* writes);

    // Where the text from p up to end has an operator (or a ",") with no
    // operand after it (a ";", a closing ")", "]" or "}" (but a list's ","
    // before its "}"), a "," or the end of the text follows it), or null:
    // text the compiler cannot read as well-formed statements.
    const char* MissingOperand(const char* p, const char* end);
    // Such an operator found in a statement of the unit (its function's or
    // a function it calls), which refuses the unit.
    const char* malformed = nullptr;

    // Compiles the functions added from first on now, the compiler's own
    // state kept: whether they all are of the kind.
    bool FunctionsNow(size_t first);
    // Function i compiled (once).
    bool Compiled(size_t i);

    // A loop's statement at t closed by its ";" (*end after it), or a loop
    // nested in it.
    int32_t LoopStatement(const ScriptToken& t, int depth, const char** end);

    // A "for" or "while" loop (the word w) inside a loop's body, each part
    // ending where the loop statement finds its end: a "for" loop's first
    // statement and step are loop statements, its test an expression; its
    // body is braced. *end after the body.
    int32_t NestedLoop(const ScriptToken& w, int depth, const char** end);

    // Before the outermost loop of a function's body (its text from w, its
    // braced body at body): each integer or string local its body declares
    // that the loop names before that declaration (the name alone), beside
    // a global of its type, the function declaring the name with that type
    // only and never as an array, is given its slot now, declared on some
    // paths only (maybeSlots) from the loop's start on: a read before the
    // declaration is F_MAYBE's (the global until a pass declared the local).
    void LoopLocals(const char* w, const char* body);
    // Whether every declaration of the name in the function's body is of
    // the type tag, none of an array.
    bool DeclaredAs(std::string_view name, int tag);

    // "type name;" or "type name = expr;" (the type word w) in a function's
    // braced body: an integer or string local (a name not yet used, or a
    // local, not a parameter, declared before with the same type, which
    // keeps its slot), declared from a small integer as the declaration
    // declares it; or
    // "type name[n]...;", an integer array of one to three dimensions, each
    // size a decimal literal, its elements among the call's registers
    // (outside the bodies of "if" and loops); one with the name of an array
    // parameter (of its type, one dimension, outside the bodies) a local
    // array of its own over the parameter's elements (overParam). Inside a
    // body (depth > 0) the local is declared on some paths only
    // (maybeSlots): a name no statement of the loops around reads before
    // it, or one given its slot at the loop's start (LoopLocals).
    int32_t Declaration(const ScriptToken& w, int depth, const char** end);

    // "type name;" or "type name = expr;" (the type word w) in a loop's pass:
    // the name is already a local integer variable of that type (declared by
    // an earlier pass, held as a small number), which the declaration
    // declares again from the value as it declares a local (S_DECL, F_DECL;
    // one of any number type held as its record, F_VDECL: the record given
    // the declared value); or "string name = expr;" of a local string
    // variable, expr a string value, a call of a function with a body
    // returning a string, or a number (NumberNode), assigned as
    // "name = expr" (S_SET).
    int32_t PassDeclaration(const ScriptToken& w, const char** end);

    // Whether node i is surely a string without a call in it: a string
    // variable or literal, or "+" with such an operand. (A pass that
    // calls a function with a body is not taken where it reads a global.)
    bool StringValue(int32_t i) const;
    // Whether node i is surely a number (never a handle, never a fraction):
    // a number literal or variable of the loop's, a call of a function
    // returning a number, an operator over such, which a string declared
    // from it takes as its text (as the assignment writes it).
    bool NumberNode(int32_t i) const;

    // Whether the name is read or stored (a token of it, or of its
    // members) in the text from p up to end.
    bool NamedIn(std::string_view name, const char* p, const char* end);

    // The rest of "type name[n]...;" from its first "[" (t).
    // With "= {list}" each element its literal (the list's items, literals
    // alone, giving the size: "type name[] = {list}"; at most n of them,
    // which are the array's length: "int a[3] = {1, 2};" is two long),
    // with "= value" (PlainValue) every element that value (S_DECL's expr).
    int32_t ArrayDeclaration(Stmt s, int tag, const ScriptToken& name, ScriptToken t, const char** end);

    // The list after "=" at p: each item's element as a literal node of the
    // tag (s's index and rank in argNodes), *after the token after its "}";
    // how many, or -1 where the list is not such. With bound > 0, the items
    // after the first bound are passed over unread, as the declaration
    // passes them over.
    int32_t InitialCells(int tag, const char* p, int32_t bound, Stmt* s, ScriptToken* after);
    // The array parameter whose name the local array being declared takes
    // (Declaration), or -1: an item of its list that the declaration does
    // not read leaves the parameter's element, read as C_ELEM reads it.
    int32_t overParam = -1;
    // Whether the list item at t is a number literal alone (its sign
    // written before it), as the declaration reads one.
    bool LiteralItem(const ScriptToken& t);

    // Whether node i reads only and calls nothing: literals, variables,
    // signs, "+", "-", "*".
    bool PlainValue(int32_t i) const;

    // The slot of the local array declared by s with those extents (t the
    // token after its declaration, a ";"), or -1.
    int32_t LocalArraySlot(Stmt s, int tag, const ScriptToken& name, const int32_t* extent, int32_t rank,
                           int64_t cells, ScriptToken t, const char** end);

    // The local array of that name (declared so far) of the rank, or -1;
    // *other when the name is a parameter or local that is not such.
    int32_t LocalArray(std::string_view name, size_t rank, bool* other);

    // The value at p of "type name = value;" or "return value;" in a
    // function's body when it is a call alone of a function with a body
    // returning an integer type (one of "if" and "return" only is an
    // expression's call), each argument an expression: 1, s made S_CALL_VALUE
    // with its callee and arguments and *end where the value ends; 0 when the
    // value is no such call; -1 when it cannot be compiled.
    int ValueCall(const char* p, const char** end, Stmt* s);

    // Whether a call of f in an expression compiles as a call of a function
    // of "if" and "return" only over integers (a unit of its own made to
    // find out).
    bool PureCall(const FunctionEntry* f);

    // "name(args);" (the name t) in a function's body: a call of a function
    // with a body, each argument an expression.
    int32_t CallStatement(const ScriptToken& t, const char** end);

    // The statement "name(args);" at t lowered into *tree: its call's node,
    // *after past its ";"; null when it is not a call alone.
    const FnLowered* LoweredCallStatement(const ScriptToken& t, std::vector<FnLowered>* tree, const char** after);

    // "name(args);" (the name t) in a loop's pass: a call of a function with
    // a body (BodyCall), its value dropped.
    int32_t LoopCallStatement(const ScriptToken& t, const char** end);

    // Whether the expression at p is an element alone (of the function's
    // array parameter, local array or a global array), closed by its ";".
    bool ElementAlone(const char* p);

    // Whether slot x of the function is an array parameter.
    bool ArraySlot(int32_t x) { return x >= 0 && x < Frame().paramCount && Frame().paramKinds[x] == P_ARRAY; }

    // A call's arguments in a function's body (tree's nodes args) for the
    // unit's function callee, added to argNodes (where they start, or -1):
    // expressions for its integer parameters, for an array parameter an
    // array parameter of the caller of the same type passed whole ("name[]",
    // C_ARR of its slot; a callee that stores into it stores into a copy).
    int32_t CallArguments(const std::vector<FnLowered>& tree, const std::vector<int32_t>& args, int32_t callee);

    // The slot of the function's parameter or local of that name (declared
    // so far), or -1.
    int32_t FrameSlot(std::string_view name);

    // The function's integer or string local of that name declared on some
    // paths only where the compiler stands (maybeSlots), when a global
    // variable of its type has the name (added to the unit's): the slot
    // (read by F_MAYBE, assigned by Stmt::maybe); else -1.
    int32_t MaybeLocal(std::string_view name);

    // A loop statement from p that ends at the ";" or ")" at close.
    int32_t PartStatement(const char* p, const char* close);

    // "if" (the word w): the condition, a body, then "else" with a body
    // (Body).
    int32_t If(const ScriptToken& w, int depth, const char** end);

    // The body of an "if" or "else" (or a loop) at p: braced, or one
    // statement without braces, an "if" (the innermost "if" takes an "else"
    // that follows, as the statements give it), "return expression;" in a
    // function, a loop's statement in a loop; *end after it.
    bool Body(const char* p, int depth, int32_t* first, int32_t* count, const char** end, bool* braced = nullptr);

    // Whether statement s runs the same by the statements when it is handed
    // over after a call of a function with a body made in it (the call's
    // value replayed, everything else evaluated again): no value that such
    // a call may change (a global variable, an element of an array the
    // callee may see) is read before the call and still waiting for an
    // operator when it is made. A read in the arguments of a call made
    // before is spent (a call replayed has its arguments evaluated and
    // dropped), and so is one given to a builtin (not called again). An
    // element store's indices count as read first, and its value may
    // not call such a function when they read anything of the kind; a
    // global's compound assignment or step reads the global after its value.
    // The statements meet the kept calls in the order they were made, and a
    // call of a function of "if" and "return" only is never kept: one made
    // before a kept call would end the record there (the kept call made
    // again), so none may be. A call statement (a function body's, or a
    // loop's) is done once its call is made: only its arguments count.
    bool Replayable(int32_t si) const;
    // Whether statement si, not Replayable, is a loop's "name = value" (or
    // "name op= value", the variable read after the value) of a
    // number variable whose value makes one call of a function with a body,
    // or up to BuiltinReplay::kCalls of them where those after the first
    // take integers only, each argument Early
    // (returning no string, its arguments calling nothing else of the
    // kind nor a builtin) among literals, number variables and operators
    // over values (no fraction, "&&" or "||"): compiled in order
    // (Stmt::ordered), each global read before the call copied where it is
    // read, the operators the script's own on values, so that nothing is
    // handed over once the call is made.
    // (Before that call also elements and calls of functions of "if" and
    // "return" only, which give small numbers or hand the statement over.)
    bool Ordered(int32_t si);
    bool OrderedNode(int32_t i, int32_t* calls) const;
    // Whether ordered value node i is an argument of a call after the
    // first that may be computed before the first call: over literals and
    // the loop's integer variables that no call reaches (neither globals
    // nor held as records), with operators that give small numbers or give
    // up (no fraction, no call, no element).
    bool Early(int32_t i) const;
    // Whether no function of "if" and "return" only that ordered value
    // node i calls returns a fraction (known once they are compiled).
    bool OrderedWhole(int32_t i) const;
    // Node i evaluated after *live reads still waiting (Replayable): false
    // when a call of a function with a body is made while one of them
    // waits, or a kept call after a call of a function of "if" and
    // "return" only (pureCalled).
    mutable bool pureCalled = false;
    // Compiling a builtin statement's call (its own, not those in its list).
    bool builtinStatement = false;
    // Compiling a builtin statement or a function's "return": a script call
    // in a value a builtin's handler is given is made in its place, where
    // the statement is finished as the text finishes it after a stop
    // request met in the call (flat_stop.h), which StopsFinish checks once
    // the statement's expression, root, is compiled from node first on.
    bool stopsFinish = false;
    bool StopsFinish(int32_t root, size_t first);
    bool Spent(int32_t i, int32_t* live) const;
    // Whether a call of the unit's function callee can change nothing its
    // caller reads: its text stores, steps and reads only its own scalar
    // parameters and the scalar locals its body declares unconditionally
    // before them, and calls nothing (no element, no member).
    bool Unchanging(int32_t callee) const;
    // Whether node i makes a call of a function with a body (pure: or of
    // one of "if" and "return" only).
    bool BodyCalls(int32_t i, bool pure = false) const;

    // Whether node i is a real or big integer that may be a value of its
    // own (a function's P_VALUE parameter, its number literal held as a
    // record, a call of a function with a body returning such a number),
    // taken whole or not.
    bool NumberValue(int32_t i) const;
    // Whether such values in node i go only where they are taken as values:
    // an operator's operands, a real or string parameter's argument of a
    // call of a function with a body, a loop's builtin argument (and where
    // the statement takes its whole value, StatementTakesValues); bare
    // (whole: node i itself may be one).
    bool TakesValues(int32_t i, bool bare) const;
    // Whether node i is a string, or an operator over one (which an
    // element of a function's own or parameter array, a number's cell on
    // the registers, never takes).
    bool Textual(int32_t i) const;
    // Whether a loop's node i may be a value without a small form: a
    // string, a number literal held as its record, a bigint or real
    // variable held so, or an operator over one.
    bool RecordOperand(int32_t i) const;
    // Whether statement si takes its values so: its value whole when it is a
    // function's "return" or a loop's plain assignment or element store, its
    // other expressions and the statements of its bodies only as
    // TakesValues takes them.
    bool StatementTakesValues(int32_t si) const;
    // Whether a loop's number variable x is surely held as its record (a
    // bigint or real, or one a statement before gave "op=" a value (a
    // string, a real ...: RecordOperand), where
    // the unit holds records): its declaration (F_VDECL) and its "op="
    // (F_SMALLVAR, Runner::HeldStep) take values whole.
    bool WideHeld(int32_t x) const {
        const LoopVar& v = u->vars[size_t(x)];
        return records && v.kind == V_NUMBER && (v.tag == VT_BIGINT || Type_IsReal(v.tag) || v.valueOperand);
    }

    // Whether statement s calls a builtin; a loop whose first statement calls
    // one (its test has a mark of its own: FlatCompiler::Loop; its step never
    // calls one).
    bool Calls(const Stmt& s) const;

    // Statement s as an item of a body, after a mark when it calls a builtin.
    void Item(std::vector<int32_t>* items, int32_t s);

    // "return expression;" (p after the word).
    int32_t Return(const char* p, const char** end);

    // The full expression at p, through its plan: *end where the text
    // evaluator leaves the cursor after it.
    int32_t Expression(const char* p, const char** end);

    // The plan at p as the compiled form reads it (its root in *tree, or -1),
    // *end where the plan ends.
    int32_t Lowered(const char* p, const char** end, std::vector<FnLowered>* tree);

    // Node i where a statement takes no fraction: itself when its outcome is
    // never one, else under a node of the code (C_TRUTH32, C_TRUTH, C_WHOLE,
    // C_INDEX) that takes a fraction as that place does.
    int32_t Settled(int32_t i, uint8_t code);
    // Node i under a node of the code (its one operand), or -1 when the unit is full.
    int32_t Wrapped(int32_t i, uint8_t code);

    int32_t Add(const std::vector<FnLowered>& tree, int32_t i);

    // Whether f (and every function it reaches) compiles as a function of
    // "if" and "return" only (asked once per function).
    std::vector<std::pair<const FunctionEntry*, bool>> pure{};
    bool PureCompiles(const FunctionEntry* f);

    // A loop's call of a function with a body (a void function's value the
    // int 0, as the text takes it): each integer argument a number or a
    // value bound as the general call binds it, an integer parameter past
    // the list the empty text's 0, literals past the parameters read and
    // dropped, each string one a value (a string
    // variable, a literal, an operator's outcome), each integer array one
    // (in a loop's pass) an array of the loop's passed whole with one open
    // dimension ("name[]", V_PASSED), read where the call is made; then no
    // other argument calls anything (which might store into it before the
    // statements would have read it).
    int32_t BodyCall(const std::vector<FnLowered>& tree, const FnLowered& l);

    // A call of the unit's function of "if" and "return" only (C_CALL), its
    // list as long as the parameters'.
    int32_t PureCall(const std::vector<FnLowered>& tree, const FnLowered& l);
    // Whether node i may be an operand of "?:" (C_SELECT): an integer that
    // reads only literals, number variables and a loop's elements (no
    // string) and calls nothing, with operators of a small form (a fraction
    // only where fractions is set: a test's truth). (Spent reads its three
    // operands; the other walks of the nodes find nothing in them.)
    bool Selected(int32_t i, bool fractions) const;
    // Whether node i computes over a number literal held as a record (C_STR).
    bool HeldLiteral(int32_t i) const;
    // Whether a node from first on is a call of a function of "if" and
    // "return" only (C_CALL).
    bool PureCallsSince(size_t first) const;
    // Compiling a statement whose calls are all made by the functions'
    // forms with a body (Compiler::Taken).
    bool bodyForm = false;
    // Whether builtin call b's outputs that are also values (so far) keep
    // what they hold while its argument whose nodes start at first is
    // computed.
    bool LeavesOutput(const UnitBuiltin& b, size_t first) const;

    // A loop's string or array given to a call's parameter of that kind:
    // the string variable alone (its slot holds its length), the array
    // passed whole with one open dimension.
    int32_t Given(const std::vector<FnLowered>& tree, int32_t i, uint8_t kind);

    // Whether argument x of builtin row `row` is read before its handler
    // runs: a value row's letter before any "*" or "+".
    static bool ReadBeforeHandler(int32_t row, size_t x);

    // A builtin call (a loop's, or a function's with a body): its values
    // from nodes that call no builtin (a string or handle variable of the
    // loop's or a string literal alone given where it is kept; a function's
    // string variable as the record its slot holds), its output variables
    // string variables of the loop's or its number variables of 32 bits or
    // fewer; at most as many arguments as its
    // pattern takes (ExprPlan_Lower gives no other).
    int32_t Builtin(const std::vector<FnLowered>& tree, const FnLowered& l);
    // The loop's number variable of 32 bits or fewer named as an output of
    // the builtin call l (marked stored into), or -1; refused when the
    // statement reads it before the call's list.
    int32_t NumberOutput(const std::vector<FnLowered>& tree, const FnLowered& l, std::string_view name);
    // The function's string, real, handle or integer slot named as an output of the
    // builtin call l, or -1 (refused when the statement reads it before the
    // call's list).
    int32_t SlotOutput(const std::vector<FnLowered>& tree, const FnLowered& l, std::string_view name);
    // Whether the statement reads the name before the list of call l.
    bool ReadBeforeList(const std::vector<FnLowered>& tree, const FnLowered& l, std::string_view name);

    // "name = builtin(...)": the builtin's value is taken on the slots only
    // when it has the variable's tag or is an integer the integer variable
    // holds as it is (any other is the statements' to convert).
    void Assigned(int32_t expr, uint8_t tag) {
        if (expr >= 0 && u->nodes[size_t(expr)].code == C_BUILTIN) u->nodes[size_t(expr)].tag = tag;
    }

    // A loop's element read: the array's blocks are the run's, its indices
    // read as small numbers (a variable alone must be an integer).
    // (A function's local array: its element among the call's registers.)
    int32_t Elements(const std::vector<FnLowered>& tree, const FnLowered& l);

    // An element's indices, added to argNodes (where they start, or -1).
    int32_t Indices(const std::vector<FnLowered>& tree, const FnLowered& l);

    // The loop's variable of that name and kind (added when new: a number
    // or a string as it is found now, the tag it has then kept).
    int32_t Var(std::string_view name, VarKind kind, int32_t rank = 0);
    // Whether name is a string variable a loop holds as its record (V_TEXT).
    bool LoopText(std::string_view name) const {
        const ScriptValue* r = Interpreter_LookupVariable(ip, name);
        return r && r->tag == VT_STRING && name.find_first_of(".[") == std::string_view::npos;
    }

    // The global integer or string variable of that name read or stored by
    // a function with a body (added when new, its tag as found now kept).
    int32_t Global(std::string_view name);

    // A loop's statement: the plan at p lowered to "name = a", "name op= a",
    // "name++" or "name--" on a number variable; *end where the plan ends.
    int32_t Statement(const char* p, const char** end);
    // Whether store l ("name = strlen(arg)") assigns no value: builtin
    // strlen given a number variable (of a type the unit's binding keeps
    // for the run) gives none, which leaves the variable as it is.
    bool AssignsNothing(const std::vector<FnLowered>& tree, const FnLowered& l);

    // The slot of the array parameter whose length variable the name is
    // ("name.length", no parameter itself), or -1.
    int32_t ParamLength(std::string_view name) const;
    // The slot of the function's array parameter or one-dimensional local
    // array of that name and tag (declared so far), which a call passes
    // whole; -1 for any other name.
    int32_t PassedSlot(std::string_view name, uint8_t tag);
    // "name.length" of a local array of the function's declared so far: its
    // first extent; -1 for any other name.
    int64_t LocalLength(std::string_view name);

    // "name.length" of an array that is not the function's own (a
    // function's: the global array's, which exists now; a loop's: a length
    // variable found now, found again as the statements find it where it is
    // read or stored): the name's index in callSites, added; -1 when it is
    // not such, -2 for a name that is no "name.length".
    int32_t LengthVariable(std::string_view name);

    // The slot of the parameter of that name, when it is of the kind.
    int32_t Param(std::string_view name, uint8_t kind) const;
};

}  // namespace funcplan
