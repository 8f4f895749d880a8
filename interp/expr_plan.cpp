#include "interp/expr_plan.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "interp/array_store.h"
#include "interp/arrays.h"
#include "interp/builtin_table.h"
#include "interp/eval_resume.h"
#include "interp/evaluator.h"
#include "interp/func_plan.h"
#include "interp/interpreter.h"
#include "interp/operators.h"
#include "interp/script_token.h"
#include "interp/script_lock.h"
#include "interp/small_ops.h"
#include "interp/statements.h"
#include "interp/symbols.h"
#include "interp/token_cache.h"
#include "interp/value.h"
#include "interp/variables.h"

namespace {

// The evaluator's levels, innermost first. A node completes one of them; the
// levels between a node and its parent that had nothing to do are not kept
// as nodes, but they still move the cursor and, when a run goes back to the
// text, still get their turn to read it.
enum Stage : int8_t {
    ST_PREFIX = 0,  // prefix operators, sign, parentheses, primaries
    ST_MUL = 1,
    ST_ADD = 2,
    ST_TWO = 3,     // shifts ... "||"
    ST_COND = 4,
    ST_ASSIGN = 5,
    ST_EXPR = 6,
};

enum NodeKind : uint8_t {
    N_EXPR,      // a full expression at a level
    N_ASSIGN,    // name = expression
    N_COMPOUND,  // name op= expression
    N_COND,      // left ? first second, or left ":"
    N_TWO,       // left, then operators of the two-operand levels
    N_ADD,       // left, then "+" "-" operators
    N_MUL,       // left, then "*" "/" "%" operators
    N_LIT,       // number or character literal
    N_STR,       // string literal
    N_VAR,       // variable
    N_POSTFIX,   // variable ++ / --
    N_CALL,      // script function call
    N_BUILTIN,   // builtin call
    N_ZERO,      // any other token: int 0
    N_PAREN,     // ( expression )
    N_SIGN,      // + or - before an operand
    N_PREFIX,    // ++ -- ! ~ before an operand
    N_ELEM,      // array element (or length variable) by its index expressions
    N_ELEM_SET,  // element = expression, element op= expression
};

struct PlanOp {
    EvalBinaryOp fn;
    int32_t right;       // node of the right operand
    const char* tokEnd;  // cursor after the operator token
    int8_t index;        // two-operand levels: index in kTwoOperandOrder
    SmallOp sop;         // the operator's small-number form
    uint8_t rule;        // the tag rule of its result on small numbers (SmallTagRule)
    int32_t rightJump = -1;  // the right operand's jump (PlanNode::jump)
};

struct PlanArg {
    int32_t expr;        // node of the argument (negative: -1 - its index in arrayArgs)
    const char* before;  // where the argument starts (ELEM: the cursor after its "]")
};

// An argument that passes an array whole ("name[]", open brackets only).
struct PlanArrayArg {
    std::string_view name;
    int32_t rank;     // its open dimensions
    const char* end;  // the cursor after its last "]"
    // The blocks its reference resolved through last: elements, then the
    // length variables of each depth.
    mutable ArrayBlocks blocks[kPassedSiteRank + 1];
};

// What an element node knows beyond its node: the blocks its name resolves
// through, as found last, and how the reference is written.
enum ElementMode : uint8_t {
    ELEM_LENGTH = 1,   // ".length" follows the indices
    ELEM_INC = 2,      // postfix "++"
    ELEM_DEC = 4,      // postfix "--"
    ELEM_ALONE = 8,    // the whole right side of "element =": read as a source
    ELEM_LITERAL = 16, // ELEM_SET: the right side is a literal alone
};

struct PlanElement {
    ArrayBlocks blocks;
    const char* refEnd = nullptr;  // the cursor after the reference
    uint8_t mode = 0;
};

// When a node tries its small-number form again after a miss: after a pause
// that doubles with each miss in a row, so that a passing run of values the
// form cannot take (zero products, a variable holding a fraction for a
// while) costs little, and a node that never fits rarely tries.
struct SmallGate {
    uint16_t skip = 0;
    uint16_t pause = 0;
    bool Closed() {
        if (skip == 0) return false;
        --skip;
        return true;
    }
    void Miss() {
        pause = pause == 0 ? 1 : pause < 4096 ? uint16_t(pause * 2) : pause;
        skip = pause;
    }
    void Hit() {
        if (pause) pause = 0;
    }
};

struct PlanNode {
    NodeKind kind;
    int8_t stage;
    int8_t level;
    bool flag = false;   // EXPR: ";"; PAREN: closed by ")"; SIGN: minus; POSTFIX: ++; COND: ":" only
    bool pure = true;    // nothing in it assigns, calls or changes a variable
    bool firstRightPure = false;  // TWO, ADD, MUL: the first right operand is pure
    // A pure node (or COMPOUND, ASSIGN, ELEM_SET) whose small-number form met
    // a value it cannot take is evaluated with value records for a while.
    mutable SmallGate small;
    SmallOp sop = SOP_NONE;        // COMPOUND: the operator's small-number form
    // Whether it has a small-number form (Runner::SmallShape): -1 not known
    // yet, 0 no, 1 yes.
    mutable int8_t smallForm = -1;
    // LIT: its number as a small number, read at its first use, per state of
    // the bigfloat-literal option: 0 not read, 1 small, -1 not small.
    mutable int8_t litState[2] = {0, 0};
    mutable uint8_t litTag[2] = {0, 0};
    mutable bool litExact[2] = {false, false};
    mutable int64_t litK[2] = {0, 0};
    // The node a run that borrows evaluates instead of this one: past pure
    // full expressions and parentheses that hold only a value (their cursor
    // moves are all that is left of them; the last one is this node's end).
    int32_t jump = -1;
    int32_t aJump = -1;  // a's jump
    const char* start;
    const char* end;     // the text evaluator's cursor after this node
    const char* aux = nullptr;  // COND: cursor after "?"
    int32_t a = -1, b = -1, c = -1;
    int32_t first = 0, count = 0;  // ops or args
    ScriptToken tok;     // name, literal, operator or builtin token
    std::string_view name2;        // PREFIX: the token after the operator
    EvalBinaryOp fn = nullptr;     // COMPOUND: the operator
    ScriptValue* lit[2] = {nullptr, nullptr};  // LIT: value of its own kind and as bigfloat; STR: [0]
    mutable VariableSite site;     // VAR, POSTFIX, ASSIGN, COMPOUND: the variable found last
    // ... found last as the parameter in slot slotIndex of a frame of the
    // function at slotFunction (null: not a parameter).
    mutable const char* slotFunction = nullptr;
    mutable uint32_t slotIndex = 0;
    // ... found last as the local of that number in its frame (-1: none),
    // tried first in a new frame (Interpreter_LookupVariableNumbered).
    mutable int32_t localNumber = -1;
    // CALL: the function the name finds (the plan holds only while the
    // function list is unchanged).
    const FunctionEntry* function = nullptr;
    mutable CallPlan* callPlan = nullptr;  // its parameter list, as found last
};

constexpr int kSmallNesting = 64;  // deepest nesting of a small-number form
constexpr int kGivenArguments = 8;  // most arguments a call hands over without the queue
constexpr int32_t kPlannedArrayRank = 8;  // most open dimensions of an array argument a plan passes
static_assert(kPlannedArrayRank <= kPassedSiteRank, "an array argument keeps the blocks of each depth");

}  // namespace

// A builtin call whose arguments are planned (Compiler::GivenArguments): its
// arguments in ExprPlan::given from first.
struct PlanBuiltinCall {
    const char* afterOpen = nullptr;
    const char* closeAt = nullptr;  // where only the ")" is left, when planned that far
    int32_t first = 0, count = 0;
};

struct ExprPlan {
    std::vector<PlanNode> nodes;
    std::vector<PlanOp> ops;
    std::vector<PlanArg> args;
    std::vector<PlanArrayArg> arrayArgs;  // of the arguments passing an array whole
    std::vector<PlanElement> elems;  // of the element nodes (their c)
    std::vector<BuiltinGivenArg> given;          // the planned arguments of builtin calls
    std::vector<PlanBuiltinCall> builtinCalls;   // of the builtin nodes whose first is >= 0
    int32_t root = -1;
    int32_t maxDepth = 0;  // deepest nested expression, the root counting 1
    bool calls = false;    // it calls script functions or builtins
    uint64_t stamp = 0;  // of the token cache it was made from
};

namespace {

ExprPlan g_unplannable;
ExprPlan g_seenOnce;

constexpr int kMaxPlanDepth = 200;   // nested expressions one plan follows
constexpr size_t kMaxPlanNodes = 4096;
// Native stack a run may need below its first level (the plan's own levels,
// not the calls it makes, which check for themselves).
constexpr size_t kBorrowStackRoom = size_t(1) << 20;

inline const char* UngetPos(const char* pos, const ScriptToken& t) { return t.kind != TK_END ? t.start : pos; }

// ---- making a plan: the evaluator's reading, without computing ----

struct Compiler {
    Interpreter* ip;
    ExprPlan* plan;
    bool failed = false;

    ScriptToken Scan(const char* p) {
        ScriptToken t;
        Script_Scan(ip, p, &t);
        return t;
    }

    int32_t Add(NodeKind kind, int8_t stage, int level, const char* start) {
        if (plan->nodes.size() >= kMaxPlanNodes) {
            failed = true;
            return -1;
        }
        PlanNode n;
        n.kind = kind;
        n.stage = stage;
        n.level = int8_t(level);
        n.start = start;
        n.end = start;
        n.jump = int32_t(plan->nodes.size());  // itself until the plan is marked
        plan->nodes.push_back(n);
        return int32_t(plan->nodes.size() - 1);
    }
    PlanNode& N(int32_t i) { return plan->nodes[size_t(i)]; }

    void AddOps(int32_t n, const std::vector<PlanOp>& ops) {
        N(n).first = int32_t(plan->ops.size());
        N(n).count = int32_t(ops.size());
        plan->ops.insert(plan->ops.end(), ops.begin(), ops.end());
    }

    int32_t Expr(const char* p, int level, int depth) {
        if (failed || depth > kMaxPlanDepth) return Fail();
        if (depth > plan->maxDepth) plan->maxDepth = depth;
        ScriptToken t = Scan(p);
        if (t.kind == TK_END) return Fail();
        int32_t e = Add(N_EXPR, ST_EXPR, level, p);
        if (e < 0) return -1;
        if (t.kind == TK_SEMICOLON) {
            N(e).flag = true;
            N(e).end = t.end;
            return e;
        }
        int32_t child = Assignment(p, level, depth);
        if (child < 0) return Fail();
        const char* end = N(child).end;
        if (level == -1) {
            // "*" or "+" after a whole assignment or conditional: left to the text.
            ScriptToken n = Scan(end);
            if (n.kind == TK_MULOP || n.kind == TK_ADDOP) return Fail();
            end = UngetPos(end, n);
        }
        N(e).a = child;
        N(e).end = end;
        return e;
    }

    int32_t Assignment(const char* p, int level, int depth) {
        ScriptToken name = Scan(p);
        if (name.kind != TK_NAME) return Conditional(p, level, depth);
        ScriptToken t = Scan(name.end);
        if (t.Is(TK_BRACKET, '[')) return ElementAssignment(p, name, level, depth);
        if (t.kind != TK_ASSIGN && t.kind != TK_COMPOUND) return Conditional(p, level, depth);
        int32_t n = Add(t.kind == TK_ASSIGN ? N_ASSIGN : N_COMPOUND, ST_ASSIGN, level, p);
        if (n < 0) return -1;
        N(n).tok = name;
        if (t.kind == TK_COMPOUND) {
            N(n).fn = EvalOp_Compound(t);
            N(n).sop = Value_SmallOpOf(N(n).fn);
        }
        int32_t v = Expr(t.end, level, depth + 1);
        if (v < 0) return Fail();
        N(n).a = v;
        N(n).end = N(v).end;
        return n;
    }

    int32_t Conditional(const char* p, int level, int depth) {
        int32_t left = Two(p, level, depth);
        if (left < 0) return Fail();
        ScriptToken t = Scan(N(left).end);
        if (t.kind != TK_CONDITIONAL) {
            N(left).end = UngetPos(N(left).end, t);
            return left;
        }
        int32_t n = Add(N_COND, ST_COND, level, p);
        if (n < 0) return -1;
        N(n).a = left;
        if (t.C0() == ':') {
            N(n).flag = true;
            N(n).end = t.end;
            return n;
        }
        N(n).aux = t.end;
        int32_t f = Expr(t.end, -1, depth + 1);
        if (f < 0) return Fail();
        int32_t g = Expr(N(f).end, -1, depth + 1);
        if (g < 0) return Fail();
        N(n).b = f;
        N(n).c = g;
        N(n).end = N(g).end;
        return n;
    }

    int32_t Two(const char* p, int level, int depth) {
        int32_t left = Additive(p, level, depth);
        if (left < 0) return Fail();
        const char* cur = N(left).end;
        int32_t n = -1;
        std::vector<PlanOp> ops;  // the operands' own operators are added first
        for (int k = 0; k < kTwoOperandLevels; ++k) {
            ScriptToken t = Scan(cur);
            if (t.kind != kTwoOperandOrder[k]) continue;
            if (n < 0) {
                n = Add(N_TWO, ST_TWO, level, p);
                if (n < 0) return -1;
                N(n).a = left;
            }
            int32_t r = Expr(t.end, -1, depth + 1);
            if (r < 0) return Fail();
            EvalBinaryOp fn = EvalOp_TwoOperand(t);
            uint8_t rule = kTwoOperandOrder[k] == TK_SHIFT ? TAG_LEFT : TAG_BIGINT;
            ops.push_back(PlanOp{fn, r, t.end, int8_t(k), Value_SmallOpOf(fn), rule});
            cur = N(r).end;
        }
        if (n < 0) return left;
        AddOps(n, ops);
        N(n).end = cur;
        return n;
    }

    // "+"/"-" (mul false) or "*"/"/"/"%" (mul true) after the left operand.
    int32_t Arith(const char* p, int level, int depth, bool mul) {
        int32_t left = mul ? PrefixStage(p, depth) : Arith(p, level, depth, true);
        if (left < 0) return Fail();
        int kind = mul ? TK_MULOP : TK_ADDOP;
        ScriptToken t = Scan(N(left).end);
        bool applies = mul ? EvalMultiplicativeApplies(level, false) : EvalAdditiveApplies(level, false);
        if (t.kind != kind || !applies) {
            N(left).end = UngetPos(N(left).end, t);
            return left;
        }
        int32_t n = Add(mul ? N_MUL : N_ADD, mul ? ST_MUL : ST_ADD, level, p);
        if (n < 0) return -1;
        N(n).a = left;
        std::vector<PlanOp> ops;
        const char* last = nullptr;
        while (t.kind == kind) {
            int32_t r = Expr(t.end, mul ? 3 : 4, depth + 1);
            if (r < 0) return Fail();
            EvalBinaryOp fn = mul ? EvalOp_Multiplicative(t.start[0]) : EvalOp_Additive(t.start[0]);
            ops.push_back(PlanOp{fn, r, t.end, 0, Value_SmallOpOf(fn), uint8_t(mul ? TAG_BIGFLOAT : TAG_LARGER)});
            last = N(r).end;
            t = Scan(last);
        }
        AddOps(n, ops);
        N(n).end = UngetPos(last, t);
        return n;
    }
    int32_t Additive(const char* p, int level, int depth) { return Arith(p, level, depth, false); }

    int32_t PrefixStage(const char* p, int depth) {
        ScriptToken t = Scan(p);
        if (t.kind == TK_PREFIX) {
            ScriptToken following = Scan(t.end);
            // "++" and "--" before an element assign it by its full name:
            // left to the text.
            if (t.start[0] == t.start[1] && following.kind == TK_NAME && Scan(following.end).Is(TK_BRACKET, '['))
                return Fail();
            int32_t n = Add(N_PREFIX, ST_PREFIX, 0, p);
            if (n < 0) return -1;
            N(n).tok = t;
            N(n).name2 = following.kind == TK_END ? std::string_view() : following.Text();
            int32_t operand = Expr(t.end, 2, depth + 1);
            if (operand < 0) return Fail();
            N(n).a = operand;
            N(n).end = N(operand).end;
            return n;
        }
        if (t.kind == TK_ADDOP) {
            int32_t n = Add(N_SIGN, ST_PREFIX, 0, p);
            if (n < 0) return -1;
            N(n).flag = t.start[0] == '-';
            int32_t operand = ParenOrPrimary(t.end, depth);
            if (operand < 0) return Fail();
            N(n).a = operand;
            N(n).end = N(operand).end;
            return n;
        }
        return ParenOrPrimary(p, depth);
    }

    int32_t ParenOrPrimary(const char* p, int depth) {
        ScriptToken t = Scan(p);
        if (!t.Is(TK_PAREN, '(')) return Primary(p, t, depth);
        int32_t n = Add(N_PAREN, ST_PREFIX, 0, p);
        if (n < 0) return -1;
        int32_t inner = Expr(t.end, -1, depth + 1);
        if (inner < 0) return Fail();
        ScriptToken close = Scan(N(inner).end);
        N(n).a = inner;
        N(n).flag = close.Is(TK_PAREN, ')');
        N(n).end = close.kind != TK_END ? close.end : N(inner).end;
        return n;
    }

    int32_t Primary(const char* p, const ScriptToken& t, int depth) {
        if (t.kind == TK_END) return Fail();
        if (t.kind >= TK_CHARLIT && t.kind <= TK_BIGFLOAT) return Leaf(N_LIT, p, t, t.end);
        if (t.kind == TK_STRING) return Leaf(N_STR, p, t, t.end);
        if (t.kind == TK_NAME) {
            ScriptToken t2 = Scan(t.end);
            if (t2.Is(TK_BRACKET, '[')) return Element(p, t, depth, 0);
            bool inc = t2.kind == TK_PREFIX && t2.start[0] == '+' && t2.start[1] == '+';
            bool dec = t2.kind == TK_PREFIX && t2.start[0] == '-' && t2.start[1] == '-';
            if (!inc && !dec) return Leaf(N_VAR, p, t, t.end);
            int32_t n = Leaf(N_POSTFIX, p, t, t2.end);
            if (n >= 0) N(n).flag = inc;
            return n;
        }
        if (t.kind == TK_FUNCTION) return Call(p, t, depth);
        if (t.kind == TK_BUILTIN) return Builtin(p, t, depth);
        return Leaf(N_ZERO, p, t, t.end);
    }

    int32_t Leaf(NodeKind kind, const char* p, const ScriptToken& t, const char* end) {
        int32_t n = Add(kind, ST_PREFIX, 0, p);
        if (n < 0) return -1;
        N(n).tok = t;
        N(n).end = end;
        return n;
    }

    // The argument list as the call reads it: a name followed by "[" passes an
    // array (left to the text); a list cut short by the end of the text too.
    int32_t Call(const char* p, const ScriptToken& name, int depth) {
        ScriptToken t = Scan(name.end);
        if (!t.Is(TK_PAREN, '(')) return Fail();
        int32_t n = Leaf(N_CALL, p, name, name.end);
        if (n < 0) return -1;
        N(n).function = static_cast<const FunctionEntry*>(ip->functions ? ip->functions->Lookup(name.Text()) : nullptr);
        std::vector<PlanArg> args;
        const char* cur = t.end;
        for (;;) {
            t = Scan(cur);
            if (t.kind == TK_END) return Fail();
            if (t.Is(TK_PAREN, ')')) {
                cur = t.end;
                break;
            }
            if (t.kind == TK_COMMA) {
                cur = t.end;
                continue;
            }
            if (t.kind == TK_NAME && Scan(t.end).Is(TK_BRACKET, '[')) {
                // Only a whole open reference without indices ("a[]", "m[][]")
                // is passed by the plan; any other reference is left to the text.
                const char* after = t.end;
                int32_t rank = 0;
                for (ScriptToken b = Scan(after); b.Is(TK_BRACKET, '['); b = Scan(after)) {
                    ScriptToken close = Scan(b.end);
                    if (!close.Is(TK_BRACKET, ']') || ++rank > kPlannedArrayRank) return Fail();
                    after = close.end;
                }
                if (Scan(after).kind == TK_MEMBER || !Statement_WholeArrayRefFrom(ip, t)) return Fail();
                args.push_back(PlanArg{-1 - int32_t(plan->arrayArgs.size()), t.start});
                plan->arrayArgs.push_back(PlanArrayArg{t.Text(), rank, after, {}});
                cur = after;
                continue;
            }
            const char* before = t.start;
            int32_t e = Expr(before, -1, depth + 1);
            if (e < 0) return Fail();
            args.push_back(PlanArg{e, before});
            cur = N(e).end;
            if (cur == before) {
                ScriptToken skip = Scan(cur);
                if (skip.kind == TK_END) return Fail();
                cur = skip.end;
            }
        }
        N(n).first = int32_t(plan->args.size());
        N(n).count = int32_t(args.size());
        plan->args.insert(plan->args.end(), args.begin(), args.end());
        N(n).end = cur;
        return n;
    }

    // A builtin reads its own arguments; the plan expects it to stop after the
    // ")" that closes the list and checks that it did.
    int32_t Builtin(const char* p, const ScriptToken& name, int depth) {
        ScriptToken t = Scan(name.end);
        if (!t.Is(TK_PAREN, '(')) return Fail();
        long open = 1;
        const char* cur = t.end;
        while (open > 0) {
            t = Scan(cur);
            if (t.kind == TK_END) return Fail();
            if (t.Is(TK_PAREN, '(')) ++open;
            else if (t.Is(TK_PAREN, ')')) --open;
            cur = t.end;
        }
        int32_t n = Leaf(N_BUILTIN, p, name, cur);
        if (n >= 0) GivenArguments(n, name, depth);
        return n;
    }

    // The arguments of a builtin whose row has a pattern, planned as its
    // handler reads them from the text (builtin_table.h, BuiltinGiven): a
    // value from its own plan, a name as the one token it is. Planned as far
    // as each argument ends at a "," or the ")"; the rest is read from the
    // text (and a list planned no further than its start is not given).
    void GivenArguments(int32_t n, const ScriptToken& name, int depth) {
        N(n).first = -1;
        const char* pattern = name.builtinRow >= 0 ? Builtin_Pattern(name.builtinRow) : nullptr;
        if (!pattern) return;
        PlanBuiltinCall call;
        call.afterOpen = Scan(name.end).end;
        std::vector<BuiltinGivenArg> given;
        const char* cur = call.afterOpen;
        ScriptToken t = Scan(cur);
        if (t.Is(TK_PAREN, ')')) call.closeAt = cur;
        for (char q; !call.closeAt && (q = Builtin_PatternLetter(pattern, int32_t(given.size()))) != 0;) {
            if (t.kind == TK_END || t.kind == TK_COMMA || t.kind == TK_SEMICOLON || t.Is(TK_PAREN, ')')) break;
            BuiltinGivenArg a{cur, t.end, nullptr, -1, false, q == 'v' && t.kind == TK_NAME ? t.start : nullptr};
            const PlanSizes before = Sizes();
            if (q != 'v') {
                int32_t e = Expr(cur, -1, depth + 1);
                if (failed || e < 0) {
                    Undo(before);
                    break;
                }
                a.node = e;
                a.end = N(e).end;
            }
            ScriptToken sep = Scan(a.end);
            if (sep.kind != TK_COMMA && !sep.Is(TK_PAREN, ')')) {
                Undo(before);
                break;
            }
            a.closes = sep.kind != TK_COMMA;
            a.after = sep.end;
            given.push_back(a);
            if (a.closes) call.closeAt = a.end;
            cur = sep.end;
            t = Scan(cur);
        }
        if (given.empty() && !call.closeAt) return;
        call.first = int32_t(plan->given.size());
        call.count = int32_t(given.size());
        plan->given.insert(plan->given.end(), given.begin(), given.end());
        N(n).first = int32_t(plan->builtinCalls.size());
        plan->builtinCalls.push_back(call);
    }

    // What a part of a plan given up leaves to take back.
    struct PlanSizes {
        size_t nodes, ops, args, arrayArgs, elems, given, builtinCalls;
        int32_t maxDepth;
    };
    PlanSizes Sizes() const {
        return {plan->nodes.size(), plan->ops.size(),   plan->args.size(),         plan->arrayArgs.size(),
                plan->elems.size(), plan->given.size(), plan->builtinCalls.size(), plan->maxDepth};
    }
    template <class V>
    static void Cut(V& v, size_t size) {
        v.erase(v.begin() + std::ptrdiff_t(size), v.end());
    }
    void Undo(const PlanSizes& s) {
        Cut(plan->nodes, s.nodes);
        Cut(plan->ops, s.ops);
        Cut(plan->args, s.args);
        Cut(plan->arrayArgs, s.arrayArgs);
        Cut(plan->elems, s.elems);
        Cut(plan->given, s.given);
        Cut(plan->builtinCalls, s.builtinCalls);
        plan->maxDepth = s.maxDepth;
        failed = false;
    }

    int32_t Fail() {
        failed = true;
        return -1;
    }

    // The bracket pairs after an array name, each index a full expression
    // closed by "]", as many as a reference reads (at most 100), then
    // ".length" when it follows. Open pairs and other members are left to the
    // text. Returns the cursor after the reference, or null.
    const char* Groups(const ScriptToken& name, int depth, std::vector<PlanArg>* groups, uint8_t* mode) {
        const char* cur = name.end;
        for (;;) {
            if (groups->size() >= size_t(kArrayMaxDimensions)) return cur;
            ScriptToken t = Scan(cur);
            if (t.kind == TK_MEMBER) {
                if (t.Member() != "length") return nullptr;
                *mode |= ELEM_LENGTH;
                return t.end;
            }
            if (!t.Is(TK_BRACKET, '[')) return groups->empty() ? nullptr : cur;
            if (Scan(t.end).Is(TK_BRACKET, ']')) return nullptr;
            int32_t e = Expr(t.end, -1, depth + 1);
            if (e < 0) return nullptr;
            ScriptToken close = Scan(N(e).end);
            if (!close.Is(TK_BRACKET, ']')) return nullptr;
            groups->push_back(PlanArg{e, close.end});
            cur = close.end;
        }
    }

    // An element node for the reference whose name is t (mode: ELEM_ALONE
    // for the source of "element = source", which no postfix can follow).
    int32_t Element(const char* p, const ScriptToken& t, int depth, uint8_t mode) {
        std::vector<PlanArg> groups;
        const char* after = Groups(t, depth, &groups, &mode);
        if (failed || !after) return Fail();
        const char* end = after;
        if (!(mode & ELEM_ALONE)) {
            ScriptToken t2 = Scan(after);
            if (t2.kind == TK_PREFIX && t2.start[0] == t2.start[1] && (t2.start[0] == '+' || t2.start[0] == '-')) {
                mode |= t2.start[0] == '+' ? ELEM_INC : ELEM_DEC;
                end = t2.end;
            }
        }
        int32_t n = Add(N_ELEM, ST_PREFIX, 0, p);
        if (n < 0) return -1;
        N(n).tok = t;
        N(n).end = end;
        AddElement(n, groups, after, mode);
        return n;
    }

    void AddElement(int32_t n, const std::vector<PlanArg>& groups, const char* after, uint8_t mode) {
        N(n).first = int32_t(plan->args.size());
        N(n).count = int32_t(groups.size());
        plan->args.insert(plan->args.end(), groups.begin(), groups.end());
        N(n).c = int32_t(plan->elems.size());
        PlanElement e;
        e.refEnd = after;
        e.mode = mode;
        plan->elems.push_back(e);
    }

    // "element = ..." and "element op= ...", or an expression that begins
    // with an element.
    int32_t ElementAssignment(const char* p, const ScriptToken& name, int level, int depth) {
        std::vector<PlanArg> groups;
        uint8_t mode = 0;
        const char* after = Groups(name, depth, &groups, &mode);
        if (failed || !after) return Fail();
        ScriptToken t = Scan(after);
        if (t.kind != TK_ASSIGN && t.kind != TK_COMPOUND) {
            // The text reads the indices once as a target and once more as
            // an operand: read once here only when that changes nothing.
            for (const PlanArg& g : groups)
                if (!MarkPure(g.expr)) return Fail();
            return Conditional(p, level, depth);
        }
        int32_t n = Add(N_ELEM_SET, ST_ASSIGN, level, p);
        if (n < 0) return -1;
        N(n).tok = name;
        N(n).aux = t.end;
        if (t.kind == TK_COMPOUND) {
            N(n).fn = EvalOp_Compound(t);
            int32_t v = Expr(t.end, level, depth + 1);
            if (v < 0) return Fail();
            N(n).a = v;
            N(n).end = N(v).end;
        } else {
            ScriptToken r = Scan(t.end);
            if (r.kind == TK_NAME && Statement_WholeArrayRef(ip, r, r.end)) {
                int32_t src = Element(r.start, r, depth, ELEM_ALONE);
                if (src < 0) return Fail();
                N(n).b = src;
                N(n).end = N(src).end;
            } else if (r.kind >= TK_STRING && r.kind <= TK_BIGFLOAT && Script_EndsOperand(ip, r.end)) {
                mode |= ELEM_LITERAL;
                N(n).end = r.end;
                int32_t lit = Leaf(r.kind == TK_STRING ? N_STR : N_LIT, r.start, r, r.end);
                if (lit < 0) return Fail();
                N(n).b = lit;
            } else {
                int32_t v = Expr(t.end, level, depth + 1);
                if (v < 0) return Fail();
                N(n).a = v;
                N(n).end = N(v).end;
            }
        }
        AddElement(n, groups, after, mode);
        return n;
    }

    // Marks the nodes whose evaluation changes nothing but the values it makes.
    bool MarkPure(int32_t i) {
        PlanNode& n = N(i);
        if (n.kind == N_BUILTIN) {
            // (Its planned arguments are plans of their own kind: first is
            // not an index of ops.)
            if (n.first >= 0) {
                const PlanBuiltinCall& call = plan->builtinCalls[size_t(n.first)];
                for (int32_t k = 0; k < call.count; ++k)
                    if (plan->given[size_t(call.first + k)].node >= 0) MarkPure(plan->given[size_t(call.first + k)].node);
            }
            N(i).pure = false;
            return false;
        }
        bool pure = true;
        switch (n.kind) {
            case N_ASSIGN:
            case N_COMPOUND:
            case N_POSTFIX:
            case N_CALL:
            case N_BUILTIN:
            case N_ELEM_SET: pure = false; break;
            case N_ELEM: pure = !(plan->elems[size_t(n.c)].mode & (ELEM_INC | ELEM_DEC)); break;
            case N_PREFIX: pure = n.tok.start[0] != n.tok.start[1]; break;  // "++" and "--" assign
            default: break;
        }
        bool element = n.kind == N_ELEM || n.kind == N_ELEM_SET;
        for (int32_t c : {n.a, n.b, element ? -1 : n.c})
            if (c >= 0 && !MarkPure(c)) pure = false;
        if (n.kind == N_CALL) {
            for (int32_t k = 0; k < n.count; ++k)
                if (plan->args[size_t(n.first + k)].expr >= 0) MarkPure(plan->args[size_t(n.first + k)].expr);
        } else if (element) {
            for (int32_t k = 0; k < n.count; ++k)
                if (!MarkPure(plan->args[size_t(n.first + k)].expr)) pure = false;
        } else {
            for (int32_t k = 0; k < n.count; ++k)
                if (!MarkPure(plan->ops[size_t(n.first + k)].right)) pure = false;
        }
        N(i).pure = pure;
        if (n.kind != N_CALL && !element && N(i).count > 0) N(i).firstRightPure = N(plan->ops[size_t(N(i).first)].right).pure;
        int32_t j = i;
        while (N(j).pure && ((N(j).kind == N_EXPR && !N(j).flag) || (N(j).kind == N_PAREN && N(j).flag))) j = N(j).a;
        N(i).jump = j;
        if (n.a >= 0) N(i).aJump = N(n.a).jump;
        if (n.kind != N_CALL && !element)
            for (int32_t k = 0; k < n.count; ++k) {
                PlanOp& op = plan->ops[size_t(n.first + k)];
                op.rightJump = N(op.right).jump;
            }
        return pure;
    }
};

// ---- running a plan ----

struct Runner {
    Interpreter* ip;
    ExprPlan* plan;
    const char** cursor;
    bool text = false;  // the text evaluator has taken over at *cursor
    // No level of this run can meet the nesting guard (checked at its start
    // for the plan's deepest level). Operands that are only read before
    // anything else runs are then used in place (variables, literals): a
    // guard that stops a level could otherwise hand one to the text reader.
    bool borrow = false;
    // The node whose value the caller drops (Effect: the assignment the
    // statement is), or -1: a string assignment there may move or append
    // its text in place and give an empty text for its value.
    int32_t discard = -1;
    // The call whose value "name = f(...)" stores (the call alone after the
    // "="), and that string local of this call: the call may take its text
    // instead of a copy when it is an argument (BorrowText).
    const PlanNode* overwrittenBy = nullptr;
    const ScriptValue* overwritten = nullptr;

    const PlanNode& N(int32_t i) const { return plan->nodes[size_t(i)]; }
    int32_t IndexOf(const PlanNode& n) const { return int32_t(&n - plan->nodes.data()); }

    // The number of the variable v, as Value_SmallInteger reads it (the
    // field of its tag, which must be numeric).
    __attribute__((always_inline)) bool VarSmall(const ScriptValue* v, int64_t* k) {
        const BigInteger& r = Type_IsInteger(v->tag) ? v->integer : static_cast<const BigInteger&>(v->real);
        // (Value_SmallInteger, in line.)
        return Value_HighWordsZero(r.mantissa) && SmallLow(r, k);
    }
    // Value_SmallInteger of a record whose high words are zero.
    static __attribute__((always_inline)) bool SmallLow(const BigInteger& r, int64_t* out) {
        if (r.exponent < 0 || r.exponent > 18) return false;
        uint64_t m = (uint64_t(r.mantissa.words[1]) << 32) | r.mantissa.words[0];
        for (int e = r.exponent; e > 0; --e) {
            if (m > (uint64_t(1) << 62) / 10) return false;
            m *= 10;
        }
        if (m >> 62) return false;
        *out = r.sign < 0 ? -int64_t(m) : int64_t(m);
        return true;
    }

    // Whether what the plan was made from still holds after a call.
    bool StillValid() {
        if (Interpreter_StopRequested(ip)) return false;
        TokenCache* c = TokenCache_Current(ip);
        return c && c->stamp == plan->stamp;
    }

    // The levels above a node (which completed doneStage) up to and including
    // upto, read from the text.
    ScriptValue* Unwind(ScriptValue* v, int level, int doneStage, int upto) {
        for (int s = doneStage + 1; s <= upto; ++s) {
            switch (s) {
                case ST_MUL: v = EvalResume_Mul(ip, cursor, level, false, v); break;
                case ST_ADD: v = EvalResume_Add(ip, cursor, level, false, v); break;
                case ST_TWO: v = EvalResume_Two(ip, cursor, v, 0); break;
                case ST_COND: v = EvalResume_Cond(ip, cursor, v); break;
                default: break;
            }
        }
        return v;
    }

    // ---- small numbers ----
    // A run that borrows computes pure subtrees of numbers without value
    // records where the operators' shortcuts give the result (operators.h):
    // the same numbers, records and tags, and the cursor at the subtree's end.

    struct Small {
        int64_t k;
        uint8_t tag;
        bool exact;  // the value is exactly Value_SetSmall(tag, k) (not only its number)
        int64_t d;  // the denominator of a fraction (tag VT_QUOTIENT, small_ops.h; set only then)
    };

    static bool ReadSmall(const ScriptValue* v, Small* s) {
        if (!v || !Value_ReadSmall(v, &s->k)) return false;
        s->tag = v->tag;
        s->exact = Value_SmallCanonical(Type_IsInteger(v->tag) ? v->integer : v->real);
        return true;
    }

    static ScriptValue* Box(const Small& s) {
        ScriptValue* v = Value_New(s.tag);
        Value_SetSmall(v, s.k);
        return v;
    }

    // Whether pure node i has a small-number form: variables, literals and
    // pure elements (their indices of that form too) under operators with a
    // small form, signs and "!". Found once per node.
    __attribute__((always_inline)) bool HasSmallForm(int32_t i, int depth) {
        int8_t form = N(i).smallForm;
        return form > 0 || (form < 0 && FindSmallForm(i, depth));
    }
    __attribute__((noinline)) bool FindSmallForm(int32_t i, int depth) {
        const PlanNode& n = N(i);
        n.smallForm = depth < kSmallNesting && SmallShape(N(n.jump), depth) ? 1 : 0;
        return n.smallForm > 0;
    }
    bool SmallShape(const PlanNode& n, int depth) {
        switch (n.kind) {
            case N_LIT:
            case N_VAR:
                return true;
            case N_ELEM:
                if (!n.pure) return false;
                for (int32_t g = 0; g < n.count; ++g)
                    if (!HasSmallForm(plan->args[size_t(n.first + g)].expr, depth + 1)) return false;
                return true;
            case N_ADD:
            case N_MUL:
            case N_TWO:
                if (!HasSmallForm(n.a, depth + 1)) return false;
                for (int32_t k = 0; k < n.count; ++k) {
                    const PlanOp& op = plan->ops[size_t(n.first + k)];
                    if (op.sop == SOP_NONE || !HasSmallForm(op.right, depth + 1)) return false;
                }
                return true;
            case N_SIGN:
                return HasSmallForm(n.a, depth + 1);
            case N_PREFIX:
                return n.tok.start[0] == '!' && HasSmallForm(n.a, depth + 1);
            default:
                return false;
        }
    }

    // A literal's number as a small number (read at its first use).
    __attribute__((always_inline)) bool SmallLiteral(const PlanNode& n, Small* s) {
        int o = ip->bigfloatLiterals ? 1 : 0;
        if (n.litState[o] == 0) {
            Small lit{0, 0, false, 0};
            bool small = ReadSmall(LiteralSlot(n), &lit);
            n.litState[o] = small ? 1 : -1;
            n.litK[o] = lit.k;
            n.litTag[o] = lit.tag;
            n.litExact[o] = lit.exact;
        }
        if (n.litState[o] < 0) return false;
        s->k = n.litK[o];
        s->tag = n.litTag[o];
        return true;
    }

    // The small number node i (whose small form exists) evaluates to, with
    // s->exact left unset (but by an element); false when it takes a value
    // record: nothing has been changed, and the node is then evaluated as
    // usual.
    __attribute__((always_inline)) bool SmallEval(int32_t i, Small* s) { return SmallOperand(N(N(i).jump), s); }

    // The same for a node past its jump: a variable or a literal read here,
    // anything else computed.
    __attribute__((always_inline)) bool SmallOperand(const PlanNode& n, Small* s) {
        if (n.kind == N_VAR) {
            const ScriptValue* v = Lookup(n);
            if (!v || !Type_IsNumeric(v->tag)) return false;
            s->tag = v->tag;
            return VarSmall(v, &s->k);
        }
        if (n.kind == N_LIT) return SmallLiteral(n, s);
        if (n.kind == N_ELEM) return SmallElementOf(n, s);
        return SmallComputed(n, s);
    }

    bool SmallComputed(const PlanNode& n, Small* s) {
        switch (n.kind) {
            case N_ADD:
            case N_MUL:
            case N_TWO: {
                if (!SmallOperand(N(n.aJump), s)) return false;
                for (int32_t k = 0; k < n.count; ++k) {
                    const PlanOp& op = plan->ops[size_t(n.first + k)];
                    Small r;
                    if (!SmallOperand(N(op.rightJump), &r)) return false;
                    uint8_t tag = Small_ResultTag(op.rule, s->tag, r.tag);
                    const int64_t a = s->k;
                    if (__builtin_expect(((s->tag | r.tag) & VT_QUOTIENT) == 0, 1) &&
                        Value_SmallBinary(op.sop, s->tag, a, r.tag, r.k, tag, &s->k)) {
                        s->tag = tag;
                        continue;
                    }
                    // (A fraction, or a quotient that becomes one.)
                    if (((s->tag | r.tag) & VT_QUOTIENT) == 0 && op.sop != SOP_DIV) return false;
                    if (!Value_SmallBinaryOrQuotient(op.sop, s->tag, a, s->d, r.tag, r.k, r.d, tag, &s->tag, &s->k, &s->d))
                        return false;
                }
                return true;
            }
            case N_SIGN:
                if (!SmallOperand(N(n.aJump), s)) return false;
                if (n.flag && s->tag == VT_QUOTIENT) {
                    s->k = -s->k;  // (the opposite fraction)
                    return true;
                }
                // Value_Negate of a non-zero number: its opposite stored in
                // its own tag (an integer narrowed, a bigfloat as it is).
                return !n.flag || (s->k != 0 && (Type_IsInteger(s->tag) || s->tag == VT_BIGFLOAT) &&
                                   Value_SmallStore(s->tag, -s->k, &s->k));
            case N_PREFIX:
                // "!": the truth stored in the operand's own tag (a fraction,
                // true, gives the bigfloat 0).
                if (!SmallOperand(N(n.aJump), s)) return false;
                if (s->tag == VT_QUOTIENT) {
                    s->tag = VT_BIGFLOAT;
                    s->k = 0;
                    return true;
                }
                return Value_SmallStore(s->tag, s->k == 0, &s->k);
            default:
                return false;
        }
    }

    // The small number pure node i evaluates to; with wantExact, whether
    // that value is exactly Value_SetSmall(tag, k) (out->exact, else left
    // unset); with fraction, a fraction too (tag VT_QUOTIENT: its caller
    // takes it by the rules of small_ops.h).
    __attribute__((always_inline)) bool SmallOf(int32_t i, Small* out, bool wantExact, bool fraction = false) {
        if (Value_GeneralPathOnly() || !HasSmallForm(i, 0)) return false;
        const PlanNode& n = N(N(i).jump);
        if (!SmallOperand(n, out) || (out->tag == VT_QUOTIENT && !fraction)) return false;
        if (wantExact) out->exact = SmallExact(n, *out);
        return true;
    }
    __attribute__((noinline)) bool SmallOfNumber(int32_t i, Small* out) { return SmallOf(i, out, false); }
    __attribute__((noinline)) bool SmallOfExact(int32_t i, Small* out) { return SmallOf(i, out, true); }
    __attribute__((noinline)) bool SmallOfFraction(int32_t i, Small* out) { return SmallOf(i, out, true, true); }
    __attribute__((noinline)) bool SmallOfNumberOrFraction(int32_t i, Small* out) { return SmallOf(i, out, false, true); }
    // A computed number is exact (every step stores a canonical record); an
    // operand alone (past "+" signs) is when its record is.
    bool SmallExact(const PlanNode& node, const Small& s) {
        const PlanNode* n = &node;
        while (n->kind == N_SIGN && !n->flag) n = &N(n->aJump);
        switch (n->kind) {
            case N_VAR: {
                const ScriptValue* v = Lookup(*n);
                return Value_SmallCanonical(Type_IsInteger(v->tag) ? v->integer : v->real);
            }
            case N_LIT: return n->litExact[ip->bigfloatLiterals ? 1 : 0];
            case N_ELEM: return s.exact;  // (as SmallElement found it)
            default: return true;
        }
    }

    // The indices of a pure element node from the small-number forms of its
    // index expressions: false when one of them is not an integer of int
    // range at least 0 (then the value path reads it as it does).
    bool SmallIndices(const PlanNode& e, int32_t* index) {
        for (int32_t g = 0; g < e.count; ++g) {
            int32_t x = plan->args[size_t(e.first + g)].expr;
            const PlanNode& var = N(N(x).jump);
            int64_t k;
            if (var.kind == N_VAR) {
                // A variable alone (the common index).
                const ScriptValue* v = Lookup(var);
                if (!v || !Type_IsInteger(v->tag) || !VarSmall(v, &k)) return false;
            } else {
                // (A computed index of any numeric tag, as in Indices.)
                Small s;
                if (!HasSmallForm(x, 0) || !SmallEval(x, &s) || s.tag == VT_QUOTIENT) return false;
                k = s.k;
            }
            if (k < 0 || k > INT32_MAX) return false;
            index[g] = int32_t(k);  // Value_ToInt32 of that number
        }
        return true;
    }

    // A pure element's value as a small number: false when the element is
    // absent or does not hold a small integer in place.
    __attribute__((noinline)) bool SmallElementOf(const PlanNode& e, Small* s) { return SmallElement(e, s); }
    __attribute__((always_inline)) bool SmallElement(const PlanNode& e, Small* s) {
        int32_t index[kArrayMaxDimensions];
        if (!SmallIndices(e, index)) return false;
        const ArrayCell* c = ElementCell(e, index);
        if (!c) return false;
        if (!ArrayCell_SmallNumber(*c, &s->k)) return false;
        s->tag = c->tag;
        s->exact = ArrayCell_SmallCanonical(*c);
        return true;
    }

    // SmallOf for a pure node, remembering a miss.
    __attribute__((always_inline)) bool TrySmall(int32_t i, Small* s, bool wantExact = false, bool fraction = false) {
        const PlanNode& n = N(i);
        if (!borrow || !n.pure || n.small.Closed()) return false;
        if (fraction ? (wantExact ? SmallOfFraction(i, s) : SmallOfNumberOrFraction(i, s))
                     : wantExact ? SmallOfExact(i, s) : SmallOfNumber(i, s)) {
            n.small.Hit();
            return true;
        }
        n.small.Miss();
        return false;
    }

    // "name op= value" on small numbers: the variable's new number stored in
    // place (the operator's result has the variable's tag, so the assignment
    // copies its record). False when value records are needed.
    bool CompoundSmall(const PlanNode& n, Small* result) {
        if (!borrow || n.sop == SOP_NONE || n.small.Closed()) return false;
        Small r;
        if (!TrySmall(n.a, &r, false, true)) return false;
        ScriptValue* var = Lookup(n);
        int64_t a;
        if (!var || !Type_IsNumeric(var->tag) || !VarSmall(var, &a) ||
            !((r.tag != VT_QUOTIENT && Value_SmallBinary(n.sop, var->tag, a, r.tag, r.k, var->tag, &result->k)) ||
              ((r.tag == VT_QUOTIENT || n.sop == SOP_DIV) &&
               Value_SmallCompound(n.sop, var->tag, a, r.tag, r.k, r.d, &result->k)))) {
            n.small.Miss();
            return false;
        }
        n.small.Hit();
        // (The variable's record has just been read as a small number.)
        Value_SetInt64RecordLow(Type_IsInteger(var->tag) ? var->integer : var->real, result->k);
        result->tag = var->tag;
        result->exact = true;
        *cursor = N(n.a).end;
        return true;
    }

    // "name = value" with a small value that the assignment stores as its
    // canonical record: a number into a numeric variable, and where the
    // assignment's value is dropped, a fraction's integer part into an
    // integer variable.
    bool AssignSmall(const PlanNode& n, Small* value, bool dropped = false) {
        if (!borrow || n.small.Closed()) return false;
        if (!TrySmall(n.a, value, true, dropped)) return false;
        ScriptValue* var = Lookup(n);
        if (!value->exact || !var || !Type_IsNumeric(var->tag) ||
            (value->tag == VT_QUOTIENT &&
             (!Type_IsInteger(var->tag) || !Value_QuotientAssigned(value->k, value->d, &value->k)))) {
            n.small.Miss();
            return false;
        }
        n.small.Hit();
        Value_SetSmall(var, value->k);
        *cursor = N(n.a).end;
        return true;
    }

    // ---- what a caller wants of the whole expression ----

    // Its effects: whether it had a value.
    bool Effect() {
        const PlanNode& root = N(plan->root);
        if (borrow && root.kind == N_EXPR && !root.flag) {
            const PlanNode& c = N(root.a);
            Small s;
            bool done = false;
            switch (c.kind) {
                case N_COMPOUND: done = CompoundSmall(c, &s); break;
                case N_ASSIGN: done = AssignSmall(c, &s, true); break;
                case N_ELEM_SET: done = ElementSetSmall(c, &s); break;
                case N_POSTFIX:
                    if (ScriptValue* var = Lookup(c)) {
                        done = true;
                        if (c.flag) Value_Increment(ip, var);
                        else Value_Decrement(ip, var);
                    }
                    break;
                default: break;
            }
            if (done) {
                *cursor = root.end;
                return true;
            }
        }
        if (root.kind == N_EXPR && !root.flag) discard = root.a;
        ScriptValue* v = Eval(plan->root);
        discard = -1;
        bool present = v != nullptr;
        Value_Free(v);
        return present;
    }

    // A call statement (ExprPlan_IsScriptCall): the call alone, as the
    // statement reading the text makes it. An argument that gives up has the
    // rest of the list read from the text, and the cursor stays where the
    // call leaves it: what follows there is the statement loop's, never an
    // operand of the call's value.
    void CallStatement() { Value_Free(Eval(N(plan->root).a)); }


    // The variable it is when it is a lone name (null otherwise).
    const ScriptValue* LoneVariable() {
        const PlanNode& root = N(plan->root);
        if (!borrow || N(root.jump).kind != N_VAR) return nullptr;
        const ScriptValue* v = Lookup(N(root.jump));
        if (v) *cursor = root.end;
        return v;
    }

    // The value it reads where it is kept when it is a variable, a string
    // literal or an element (every index pure, no postfix operator) alone;
    // *element tells an element. Null otherwise (then nothing has changed:
    // pure index expressions change nothing).
    const ScriptValue* LoneOperand(bool* element) { return LoneOperandOf(plan->root, element); }
    const ScriptValue* LoneOperandOf(int32_t i, bool* element) {
        const PlanNode& root = N(i);
        if (!borrow) return nullptr;
        const PlanNode& n = N(root.jump);
        const ScriptValue* v = nullptr;
        *element = false;
        if (n.kind == N_VAR) {
            v = Lookup(n);
        } else if (n.kind == N_STR) {
            v = LiteralSlot(n);
        } else if (n.kind == N_ELEM) {
            if (plan->elems[size_t(n.c)].mode & (ELEM_INC | ELEM_DEC | ELEM_LENGTH)) return nullptr;
            for (int32_t g = 0; g < n.count; ++g)
                if (!N(plan->args[size_t(n.first + g)].expr).pure) return nullptr;
            const char* start = *cursor;
            int32_t index[kArrayMaxDimensions];
            int32_t k;
            ScriptValue* x;
            if (!Indices(n, index, &k, &x)) {
                Value_Free(x);
                text = false;
                *cursor = start;
                return nullptr;
            }
            ArrayCell* c = ElementCell(n, index);
            if (!c || c->tag != VT_STRING) {
                *cursor = start;
                return nullptr;
            }
            v = ArrayCell_Box(*c);
            *element = true;
        }
        if (v) *cursor = root.end;
        return v;
    }

    // Its truth by the rule: -1 when it has no value.
    int Truth(EvalTruthRule rule) {
        Small s;
        if (TrySmall(plan->root, &s, false, true)) {
            *cursor = N(plan->root).end;
            return s.tag == VT_QUOTIENT ? Value_QuotientTruth(s.k, s.d, rule == TRUTH_INT32) : s.k != 0;
        }
        ScriptValue* v = Eval(plan->root);
        int t = EvalTruthOf(v, rule);
        Value_Free(v);
        return t;
    }

    // One function per kind of node, each with only the registers it needs.
    using Handler = ScriptValue* (*)(Runner&, const PlanNode&);
    static const Handler kHandlers[];

    ScriptValue* Eval(int32_t i) {
        const PlanNode& n = N(i);
        if (borrow && n.jump != i) {
            ScriptValue* v = Eval(n.jump);
            *cursor = n.end;
            return v;
        }
        return kHandlers[n.kind](*this, n);
    }

    ScriptValue* ExprNode(const PlanNode& n) {
        if (borrow && n.pure && !n.flag) {
            // Nothing inside can look at the nesting depth.
            ScriptValue* v = Eval(n.a);
            *cursor = n.end;
            return v;
        }
        return Expr(n);
    }
    ScriptValue* Assign(const PlanNode& n) {
        Small s;
        if (AssignSmall(n, &s)) return Box(s);
        bool dropped = borrow && discard == IndexOf(n);
        ScriptValue* appended;
        if (dropped && AppendAssign(n, &appended)) return appended;
        const PlanNode* savedBy = overwrittenBy;
        const ScriptValue* saved = overwritten;
        if (borrow) MarkOverwritten(n);
        ScriptValue* v = Eval(n.a);
        overwrittenBy = savedBy;
        overwritten = saved;
        if (v) {
            // The value's expression may have declared or removed variables.
            if (ScriptValue* var = Lookup(n)) {
                if (dropped && !text && var->tag == VT_STRING && v->tag == VT_STRING) Value_MoveText(var, v);
                else Value_AssignConverted(ip, var, v);
            }
        }
        return v;
    }

    // Notes the call of "name = f(...)" and the variable when the variable
    // is a string local of this call: a called function sees only its own
    // locals and the globals, and a call that is made ends with its value
    // stored there (one that cannot be made ends the run), so nothing reads
    // the variable's text between the call's start and the store.
    __attribute__((noinline)) void MarkOverwritten(const PlanNode& n) {
        overwrittenBy = nullptr;
        overwritten = nullptr;
        int32_t j = n.a;  // the call, past full expressions and parentheses
        while ((N(j).kind == N_EXPR && !N(j).flag) || (N(j).kind == N_PAREN && N(j).flag)) j = N(j).a;
        if (N(j).kind != N_CALL) return;
        const ScriptValue* var = Lookup(n);
        if (!var || var->tag != VT_STRING) return;
        if (ip->globals && ip->globals->Lookup(n.tok.Text()) == var) return;
        overwrittenBy = &N(j);
        overwritten = var;
    }

    // Whether no argument of call node n but the k-th reads the variable var:
    // each other one is a literal, an array or another variable.
    bool OnlyArgumentOf(const PlanNode& n, int32_t k, const ScriptValue* var) {
        for (int32_t i = 0; i < n.count; ++i) {
            int32_t e = plan->args[size_t(n.first + i)].expr;
            if (i == k || e < 0) continue;
            const PlanNode& leaf = N(N(e).jump);
            if (leaf.kind == N_LIT || leaf.kind == N_STR) continue;
            if (leaf.kind != N_VAR || Lookup(leaf) == var) return false;
        }
        return true;
    }

    // Whether node i changes nothing the caller can see but through the
    // script functions it calls: pure, or calls and operators over such
    // nodes (no builtin, which may write a variable of this call by name).
    bool PureButCalls(int32_t i, int depth = 0) const {
        if (i < 0) return true;
        const PlanNode& n = N(i);
        if (n.pure) return true;
        if (depth > kMaxPlanDepth) return false;
        switch (n.kind) {
            case N_CALL:
                for (int32_t k = 0; k < n.count; ++k)
                    if (!PureButCalls(plan->args[size_t(n.first + k)].expr, depth + 1)) return false;
                return true;
            case N_EXPR: case N_PAREN: case N_SIGN: case N_COND: case N_ADD: case N_MUL: case N_TWO:
                for (int32_t c : {n.a, n.b, n.c})
                    if (!PureButCalls(c, depth + 1)) return false;
                for (int32_t k = 0; k < n.count; ++k)
                    if (!PureButCalls(plan->ops[size_t(n.first + k)].right, depth + 1)) return false;
                return true;
            default:
                return false;
        }
    }

    // "s = s + p ..." for its effect, with s a string variable and the
    // operands after it pure: the pieces are appended to s in place, in
    // order, as the concatenations and the assignment would store them, and
    // the node gives an empty text. The operands may also call script
    // functions when s is a local of this call (a called function sees only
    // its own locals and the globals): s is then the same after them as
    // before. False (nothing done) when the assignment is not of that form.
    bool AppendAssign(const PlanNode& n, ScriptValue** value) {
        constexpr int32_t kPieces = 8;
        const PlanNode& e = N(n.a);
        if (e.kind != N_EXPR || e.flag) return false;
        bool calls = !e.pure;
        const PlanNode& add = calls ? N(e.a) : N(e.jump);
        if (add.kind != N_ADD || add.count > kPieces || !(add.pure || (calls && PureButCalls(e.a)))) return false;
        const PlanNode& left = N(N(add.a).jump);
        if (left.kind != N_VAR) return false;
        for (int32_t k = 0; k < add.count; ++k)
            if (plan->ops[size_t(add.first + k)].fn != Value_Add) return false;
        ScriptValue* var = Lookup(n);
        if (!var || var->tag != VT_STRING || Lookup(left) != var) return false;
        if (calls && ip->globals && ip->globals->Lookup(n.tok.Text()) == var) return false;
        // The pieces are read before s changes. One piece alone may be s
        // itself, read in place; with several, or with calls (which may
        // change a global read before them), variables are read as copies.
        ScriptValue* pieces[kPieces];
        bool owned[kPieces];
        if (calls) ++ip->evalDepth;  // (the value's expression as a nesting level)
        for (int32_t k = 0; k < add.count; ++k) {
            const PlanOp& op = plan->ops[size_t(add.first + k)];
            *cursor = op.tokEnd;
            pieces[k] = Operand(op.right, add.count == 1 && !calls, &owned[k]);
            if (text) {
                *value = AppendTaken(n, var, pieces, owned, k + 1, calls);
                return true;
            }
        }
        if (calls) --ip->evalDepth;
        for (int32_t k = 0; k < add.count; ++k) {
            Value_AppendConverted(ip, var, pieces[k]);
            if (owned[k]) Value_Free(pieces[k]);
        }
        *cursor = n.end;
        *value = Value_New(VT_STRING);
        return true;
    }

    // The text took over while a piece was read (s is unchanged): what the
    // copying form gives from there — s and the pieces read so far
    // concatenated, the rest of the sum from the text, the levels of the
    // value's expression, then the assignment.
    ScriptValue* AppendTaken(const PlanNode& n, ScriptValue* var, ScriptValue** pieces, const bool* owned,
                             int32_t read, bool calls) {
        ScriptValue* sum = Value_Copy(var);
        for (int32_t k = 0; k < read; ++k)
            sum = Apply(Value_Add, EvalTag_Additive(sum, pieces[k]), sum, true, pieces[k], owned[k]);
        sum = EvalResume_AddTail(ip, cursor, sum);
        const PlanNode& e = N(n.a);
        if (calls) {
            // As Expr finishes a level the text took over.
            sum = Unwind(sum, e.level, ST_ADD, ST_COND);
            if (e.level == -1) sum = EvalResume_ExprLoop(ip, cursor, sum);
            --ip->evalDepth;
        } else {
            *cursor = e.end;  // (where a run that borrows leaves the value's expression)
        }
        if (sum) {
            if (ScriptValue* target = Lookup(n)) Value_AssignConverted(ip, target, sum);
        }
        return sum;
    }

    ScriptValue* Literal(const PlanNode& n) {
        ScriptValue* v = Value_Copy(LiteralSlot(n));
        *cursor = n.end;
        return v;
    }
    ScriptValue* Var(const PlanNode& n) {
        *cursor = n.end;
        const ScriptValue* var = Lookup(n);
        return var ? Value_Copy(var) : nullptr;
    }
    ScriptValue* Postfix(const PlanNode& n) {
        ScriptValue* var = Lookup(n);
        if (!var) {
            // No variable: the operator is not read as its postfix.
            *cursor = n.tok.end;
            text = true;
            return nullptr;
        }
        if (n.flag) Value_Increment(ip, var);
        else Value_Decrement(ip, var);
        *cursor = n.end;
        return Value_Copy(var);
    }
    ScriptValue* Builtin(const PlanNode& n) {
        *cursor = n.tok.end;
        ScriptValue* v = n.first >= 0 ? BuiltinGiving(n) : EvalCallBuiltin(ip, n.tok, cursor);
        // A builtin leaves the cursor just after its ")", before the blanks
        // the plan's tokens passed over.
        if (*cursor < n.end && *cursor >= n.tok.end) {
            const char* p = *cursor;
            while (p < n.end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
            if (p == n.end) *cursor = p;
        }
        if (*cursor != n.end || !StillValid()) text = true;
        return v;
    }
    // The builtin of a plan that is one builtin call (ExprPlan_IsBuiltinCall),
    // called as a statement: the cursor stays where the handler leaves it.
    ScriptValue* BuiltinStatement() {
        const PlanNode& n = N(N(plan->root).a);
        *cursor = n.tok.end;
        return BuiltinGiving(n);
    }
    // The call with its planned arguments given to the handler's readers
    // (builtin_table.h, BuiltinGiven), each evaluated from its plan when the
    // handler reads it.
    __attribute__((noinline)) ScriptValue* BuiltinGiving(const PlanNode& n) {
        const PlanBuiltinCall& call = plan->builtinCalls[size_t(n.first)];
        BuiltinGiven g{n.tok.end, call.afterOpen, call.closeAt, n.end,      plan->given.data() + call.first,
                       call.count, true,          this,         &GivenValue, &GivenView,
                       &GivenTake};
        BuiltinGivenScope scope(ip->builtinGiven, &g);
        return EvalCallBuiltin(ip, n.tok, cursor);
    }

    static ScriptValue* GivenValue(BuiltinGiven* g, int32_t k, const char** at) {
        Runner& r = *static_cast<Runner*>(g->caller);
        const BuiltinGivenArg& a = g->args[k];
        BuiltinGivenScope scope(r.ip->builtinGiven, nullptr);  // (calls in it read their own lists)
        const char** saved = r.cursor;
        r.cursor = at;
        *at = a.at;
        ScriptValue* v = r.Eval(a.node);
        if (r.text) g->active = false;  // the plan no longer holds: the rest from the text
        r.cursor = saved;
        return v;
    }

    // (BuiltinGiven::take.)
    static ScriptValue* GivenTake(BuiltinGiven* g, int32_t k, const char** at, bool mayView, bool* owned,
                                  bool* element) {
        Runner& r = *static_cast<Runner*>(g->caller);
        const BuiltinGivenArg& a = g->args[k];
        const PlanNode& root = r.N(a.node);
        *element = false;
        if (mayView && r.borrow && r.LaterArgumentsPure(g, k)) {
            const PlanNode& n = r.N(root.jump);
            ScriptValue* v = nullptr;
            if (n.kind == N_VAR) {
                v = r.Lookup(n);
            } else if (n.kind == N_LIT || n.kind == N_STR) {
                v = r.LiteralSlot(n);
            } else if (n.kind == N_ELEM) {
                const char** saved = r.cursor;
                r.cursor = at;
                *at = a.at;
                v = const_cast<ScriptValue*>(r.LoneOperandOf(a.node, element));
                r.cursor = saved;
            }
            if (v) {
                *at = root.end;
                *owned = false;
                return v;
            }
        }
        *owned = true;
        Small s;
        if (r.TrySmall(a.node, &s)) {
            *at = root.end;
            return Box(s);
        }
        return GivenValue(g, k, at);
    }

    // Whether every planned argument after k only reads (a name is read, not
    // evaluated).
    bool LaterArgumentsPure(const BuiltinGiven* g, int32_t k) const {
        for (int32_t i = k + 1; i < g->count; ++i)
            if (g->args[i].node >= 0 && !N(g->args[i].node).pure) return false;
        return true;
    }

    static const ScriptValue* GivenView(BuiltinGiven* g, int32_t k, const char** at, bool* element) {
        Runner& r = *static_cast<Runner*>(g->caller);
        *element = false;
        // Every later argument only reads (a name is read, not evaluated).
        if (!g->closeAt) return nullptr;
        for (int32_t i = k + 1; i < g->count; ++i)
            if (g->args[i].node >= 0 && !r.N(g->args[i].node).pure) return nullptr;
        const char** saved = r.cursor;
        r.cursor = at;
        const char* start = *at;
        const ScriptValue* v = r.LoneOperandOf(g->args[k].node, element);
        if (v && v->tag != VT_STRING) {
            v = nullptr;
            *element = false;
            *at = start;
        }
        r.cursor = saved;
        return v;
    }

    ScriptValue* Zero(const PlanNode& n) {
        *cursor = n.end;
        return Value_NewInt32(VT_INT, 0);
    }
    ScriptValue* Paren(const PlanNode& n) {
        ScriptValue* v = Eval(n.a);
        if (text) return EvalResume_ParenClose(ip, cursor, v);
        *cursor = n.end;
        if (!n.flag) {
            Value_Free(v);
            return nullptr;
        }
        return v;
    }
    ScriptValue* Sign(const PlanNode& n) {
        ScriptValue* v = Eval(n.a);
        if (v && n.flag) Value_Negate(ip, v);
        return v;
    }

    // The variable the node names, as Interpreter_LookupVariable finds it; the
    // node remembers it under the same conditions as a variable site.
    __attribute__((always_inline)) ScriptValue* Lookup(const PlanNode& n) {
        const Interpreter::ScopeFrames& f = ip->scopeFrames;
        bool inSync = Interpreter_FramesInSync(ip);
        if (n.slotFunction && n.slotFunction == f.slotFunction && n.slotIndex < f.slotCount && inSync) {
            // A parameter of the innermost call is its local of that name.
            if (ScriptValue* v = ip->paramSlots[f.slotBase + n.slotIndex].value) return v;
        }
        const VariableSite& s = n.site;
        const SymbolList* locals = ip->locals;
        const SymbolList* globals = ip->globals;
        if (s.value && inSync && s.frameVersion == f.version && s.locals == locals && s.globals == globals &&
            (!locals || s.localsGeneration == locals->WholeNameGeneration()) &&
            (!globals || s.globalsGeneration == globals->Generation()))
            return s.value;
        return LookupSlow(n);
    }

    __attribute__((noinline)) ScriptValue* LookupSlow(const PlanNode& n) {
        const Interpreter::ScopeFrames& f = ip->scopeFrames;
        VariableSite& s = n.site;
        const SymbolList* locals = ip->locals;
        if (n.localNumber >= 0 && locals && Interpreter_FramesInSync(ip)) {
            // A new frame: the local of the number found in the last one,
            // when it has the name (then it is the variable of the name).
            const SymbolNode* k = locals->Kept(f.keptBase + uint32_t(n.localNumber));
            if (k && k->frame == f.instance && SymbolNode_TailIs(k, ip->scopePath.size(), n.tok.Text()) &&
                !ArrayStore_IsBlockPayload(k->payload)) {
                ScriptValue* v = static_cast<ScriptValue*>(k->payload);
                s.value = v;
                s.locals = locals;
                s.globals = ip->globals;
                s.localsGeneration = locals->WholeNameGeneration();
                s.globalsGeneration = ip->globals ? ip->globals->Generation() : 0;
                s.frameVersion = f.version;
                return v;
            }
        }
        int slot = Interpreter_ParamSlotOf(ip, n.tok.Text());
        if (slot >= 0) {
            n.slotFunction = f.slotFunction;
            n.slotIndex = uint32_t(slot);
            return ip->paramSlots[f.slotBase + uint32_t(slot)].value;
        }
        int32_t number;
        ScriptValue* v = Interpreter_LookupVariableNumbered(ip, n.tok.Text(), &number);
        n.localNumber = number;
        uint64_t frameVersion = Interpreter_FrameVersion(ip);
        if (v) {
            s.value = v;
            s.locals = ip->locals;
            s.globals = ip->globals;
            s.localsGeneration = ip->locals ? ip->locals->WholeNameGeneration() : 0;
            s.globalsGeneration = ip->globals ? ip->globals->Generation() : 0;
            s.frameVersion = frameVersion;
        } else {
            s.value = nullptr;
        }
        return v;
    }

    ScriptValue* LiteralSlot(const PlanNode& n) {
        bool asBigFloat = n.kind == N_LIT && ip->bigfloatLiterals;
        ScriptValue*& slot = const_cast<PlanNode&>(n).lit[asBigFloat ? 1 : 0];
        if (!slot) slot = EvalLiteral(ip, n.tok, n.kind == N_LIT);
        return slot;
    }

    // An operand: a variable (when varInPlace) or a literal is given in
    // place (*owned false), anything else evaluated.
    ScriptValue* Operand(int32_t i, bool varInPlace, bool* owned) {
        if (borrow) {
            const PlanNode* n = &N(i);
            const char* end = n->end;
            n = &N(n->jump);
            if (n->kind == N_LIT || n->kind == N_STR) {
                *cursor = end;
                *owned = false;
                return LiteralSlot(*n);
            }
            if (n->kind == N_VAR && varInPlace) {
                *cursor = end;
                *owned = false;
                return Lookup(*n);
            }
        }
        *owned = true;
        return Eval(i);
    }

    ScriptValue* Apply(EvalBinaryOp fn, uint8_t tag, ScriptValue* l, bool lOwned, ScriptValue* r, bool rOwned) {
        ScriptValue* res = Value_New(tag);
        if (res) fn(ip, l, r, res);
        if (lOwned) Value_Free(l);
        if (rOwned) Value_Free(r);
        return res;
    }

    // Apply of an arithmetic operator whose result is a bigfloat: an operand
    // the run owns and drops after the operator, itself a bigfloat (no text,
    // no handle), takes the result in its record instead of a new value. The
    // decimal kernels read both operands whole before they write the result,
    // and a failed operator leaves the same zero and status as in a new one.
    ScriptValue* ApplyDecimal(EvalBinaryOp fn, uint8_t tag, ScriptValue* l, bool lOwned, ScriptValue* r, bool rOwned) {
        ScriptValue* res = nullptr;
        if (tag == VT_BIGFLOAT && (fn == Value_Add || fn == Value_Subtract || fn == Value_Multiply || fn == Value_Divide)) {
            if (lOwned && ReusableDecimal(l)) res = l;
            else if (rOwned && ReusableDecimal(r)) res = r;
        }
        if (!res) return Apply(fn, tag, l, lOwned, r, rOwned);
        res->status = 0;
        fn(ip, l, r, res);
        if (lOwned && l != res) Value_Free(l);
        if (rOwned && r != res) Value_Free(r);
        return res;
    }
    static bool ReusableDecimal(const ScriptValue* v) {
        return v && v->tag == VT_BIGFLOAT && !v->text && v->handle == 0;
    }

    // Apply, with operands that hold small numbers (a builtin's result, say)
    // computed by the operator's small form where it gives the result.
    ScriptValue* ApplySmall(const PlanOp& op, uint8_t tag, ScriptValue* l, bool lOwned, ScriptValue* r, bool rOwned) {
        int64_t a, b, k;
        if (op.sop != SOP_NONE && l && r && Value_ReadSmall(l, &a) && Value_ReadSmall(r, &b) &&
            Value_SmallBinary(op.sop, l->tag, a, r->tag, b, tag, &k)) {
            if (lOwned) Value_Free(l);
            if (rOwned) Value_Free(r);
            return Box(Small{k, tag, true, 0});
        }
        return Apply(op.fn, tag, l, lOwned, r, rOwned);
    }

    // Whether the first operator's right operand leaves a variable on its left alone.
    static bool FirstRightPure(const PlanNode& n) { return n.firstRightPure; }

    ScriptValue* Expr(const PlanNode& n) {
        // (A run that borrows has checked both for all its levels at its start.)
        if (!borrow && !Interpreter_NestingRoom(ip, n.start)) {
            // Too deep (the run has failed): no value, nothing read.
            *cursor = n.start;
            text = true;
            return nullptr;
        }
        ++ip->evalDepth;
        ScriptValue* v;
        if (n.flag) {
            v = Value_NewInt32(VT_INT, 0);
            *cursor = n.end;
        } else {
            const PlanNode& child = N(n.a);
            v = Eval(n.a);
            if (text) {
                v = Unwind(v, n.level, child.stage, ST_COND);
                if (n.level == -1) v = EvalResume_ExprLoop(ip, cursor, v);
            } else {
                *cursor = n.end;
            }
        }
        --ip->evalDepth;
        return v;
    }

    ScriptValue* Compound(const PlanNode& n) {
        Small s;
        if (CompoundSmall(n, &s)) return Box(s);
        bool rightOwned;
        ScriptValue* right;
        if (borrow && n.sop != SOP_NONE && !N(n.a).pure) {
            ScriptValue* done = nullptr;
            right = CompoundCall(n, &rightOwned, &done);
            if (done) return done;
        } else {
            right = Operand(n.a, true, &rightOwned);
        }
        // One lookup serves the type, the current value and the store: the
        // operator changes no variable.
        ScriptValue* var = Lookup(n);
        if (var && var->tag == VT_STRING && n.fn == Value_Add && !text && discard == IndexOf(n)) {
            // "s += p" for its effect: p appended to s in place.
            Value_AppendConverted(ip, var, right);
            if (rightOwned) Value_Free(right);
            return Value_New(VT_STRING);
        }
        // A small number (a builtin's count, say) into a variable holding
        // one: the new number stored in place, as CompoundSmall stores it.
        int64_t k, sum;
        if (var && right && n.sop != SOP_NONE && !text && Value_ReadSmall(right, &k) &&
            FuncPlan_CompoundSmall(n.sop, var, right->tag, k, &sum)) {
            if (rightOwned) Value_Free(right);
            return Box(Small{sum, var->tag, true, 0});
        }
        ScriptValue* result = var ? Value_New(var->tag) : nullptr;
        if (result && n.fn) n.fn(ip, var, right, result);
        if (rightOwned) Value_Free(right);
        if (!result) return nullptr;  // no such variable: nothing to compute or store
        Value_AssignConverted(ip, var, result);
        return result;
    }

    ScriptValue* Cond(const PlanNode& n) {
        ScriptValue* left = Eval(n.a);
        if (text) return Unwind(left, n.level, N(n.a).stage, ST_COND);
        if (n.flag) {
            *cursor = n.end;
            return left;
        }
        *cursor = n.aux;
        ScriptValue* first = Eval(n.b);
        if (text) return EvalResume_CondAfterFirst(ip, cursor, left, first);
        ScriptValue* second = Eval(n.c);
        ScriptValue* v = EvalResume_CondCompute(left, first, second);
        if (!text) *cursor = n.end;
        return v;
    }

    // A whole pure operator node on small numbers.
    bool WholeSmall(const PlanNode& n, ScriptValue** v) {
        Small s;
        if (!TrySmall(int32_t(&n - plan->nodes.data()), &s)) return false;
        *v = Box(s);
        *cursor = n.end;
        return true;
    }

    ScriptValue* Two(const PlanNode& n) {
        ScriptValue* whole;
        if (WholeSmall(n, &whole)) return whole;
        bool leftOwned;
        ScriptValue* left = Operand(n.a, FirstRightPure(n), &leftOwned);
        if (text) return Unwind(left, n.level, N(n.a).stage, ST_TWO);
        for (int32_t k = 0; k < n.count; ++k) {
            const PlanOp& op = plan->ops[size_t(n.first + k)];
            *cursor = op.tokEnd;
            bool rightOwned;
            ScriptValue* right = Operand(op.right, true, &rightOwned);
            int which = kTwoOperandOrder[op.index];
            left = ApplySmall(op, EvalTag_TwoOperand(which, left), left, leftOwned, right, rightOwned);
            leftOwned = true;
            if (text) return EvalResume_Two(ip, cursor, left, op.index + 1);
        }
        *cursor = n.end;
        return left;
    }

    ScriptValue* Arith(const PlanNode& n) {
        ScriptValue* whole;
        if (WholeSmall(n, &whole)) return whole;
        bool mul = n.kind == N_MUL;
        bool leftOwned;
        ScriptValue* left = Operand(n.a, FirstRightPure(n), &leftOwned);
        if (text) {
            if (mul) return EvalResume_Mul(ip, cursor, n.level, false, left);
            left = Unwind(left, n.level, N(n.a).stage, ST_MUL);
            return EvalResume_Add(ip, cursor, n.level, false, left);
        }
        for (int32_t k = 0; k < n.count; ++k) {
            const PlanOp& op = plan->ops[size_t(n.first + k)];
            *cursor = op.tokEnd;
            bool rightOwned;
            ScriptValue* right = Operand(op.right, true, &rightOwned);
            uint8_t tag = mul ? uint8_t(VT_BIGFLOAT) : EvalTag_Additive(left, right);
            left = ApplyDecimal(op.fn, tag, left, leftOwned, right, rightOwned);
            leftOwned = true;
            if (text) return mul ? EvalResume_MulTail(ip, cursor, left) : EvalResume_AddTail(ip, cursor, left);
        }
        *cursor = n.end;
        return left;
    }

    ScriptValue* Prefix(const PlanNode& n) {
        ScriptValue* operand = Eval(n.a);
        if (!operand) return nullptr;
        char c0 = n.tok.start[0];
        char c1 = n.tok.start[1];
        if (c0 == '+' && c1 == '+') {
            Value_Increment(ip, operand);
            Interpreter_AssignVariable(ip, n.name2, operand);
        } else if (c0 == '-' && c1 == '-') {
            Value_Decrement(ip, operand);
            Interpreter_AssignVariable(ip, n.name2, operand);
        } else if (c0 == '!') {
            Value_LogicalNot(ip, operand);
        } else {
            Value_BitNot(ip, operand);
        }
        return operand;
    }

    // The rest of an argument list read from the text, then the call.
    int CallTail(std::string_view name, const char* before) {
        ScriptToken t;
        if (*cursor == before) Script_Next(ip, cursor, &t);  // always move on
        return Interpreter_CallWithArgumentsFrom(ip, name, cursor);
    }

    // The open reference an array argument stands for (this thread's
    // scratch, read before the next argument is).
    const PlanArrayArg& ArrayArg(const PlanArg& arg) const { return plan->arrayArgs[size_t(-1 - arg.expr)]; }
    ArrayRef* ArrayArgRef(const PlanArrayArg& arg) {
        static thread_local ArrayRef ref;
        ArrayRef_Whole(&ref, arg.name, arg.rank);
        return &ref;
    }

    // The call with its arguments handed over as values (small numbers as
    // they are), without the argument queue.
    ScriptValue* CallGiven(const PlanNode& n) {
        std::string_view name = n.tok.Text();
        int32_t height = ip->returnCount;
        // (Each argument is set before it is read: the array is not cleared.)
        alignas(CallArgument) unsigned char room[sizeof(CallArgument) * kGivenArguments];
        CallArgument* args = reinterpret_cast<CallArgument*>(room);
        for (int32_t k = 0; k < n.count; ++k) {
            const PlanArg& arg = plan->args[size_t(n.first + k)];
            *cursor = arg.before;
            if (arg.expr < 0) {
                // The array as the call would queue it, read now.
                const PlanArrayArg& a = ArrayArg(arg);
                new (&args[k]) CallArgument{};
                args[k].array = PassedArray_Acquire();
                PassedArraySites sites{&a.blocks[0], &a.blocks[1]};
                Interpreter_ReadPassedArray(ip, ArrayArgRef(a), args[k].array, &sites);
                *cursor = a.end;
                continue;
            }
            Small s;
            if (TrySmall(arg.expr, &s, true) && s.exact) {
                new (&args[k]) CallArgument{nullptr, s.k, s.tag, nullptr};
                *cursor = N(arg.expr).end;
                continue;
            }
            if (BorrowText(n, k, &args[k])) continue;
            new (&args[k]) CallArgument{Eval(arg.expr), 0, 0, nullptr};
            if (text) {
                // The rest of the list from the text: the values so far queued
                // in the call's own frame.
                ArgumentFrame frame(ip);
                for (int32_t i = 0; i <= k; ++i) {
                    if (args[i].array) {
                        PassedArray_Queue(ip, args[i].array);
                        PassedArray_Release(args[i].array);
                        continue;
                    }
                    ScriptValue* v = args[i].borrowed ? Value_Copy(args[i].value) : args[i].value;
                    if (!v && args[i].tag) {
                        v = Value_New(args[i].tag);
                        Value_SetSmall(v, args[i].small);
                    }
                    Interpreter_PushArgument(ip, v);
                }
                return EvalCallResult(ip, name, CallTail(name, arg.before), height);
            }
        }
        CallSmallResult* small = &n == t_smallCall ? SmallWanted() : nullptr;
        int rc = Statement_CallWithValues(ip, n.function, name, name.data(), args, n.count, &n.callPlan, small);
        if (small && small->given) return CallGivenSmall(n);
        ScriptValue* v = EvalCallResult(ip, name, rc, height);
        *cursor = n.end;
        if (!StillValid()) text = true;
        return v;
    }

    // A compiled call's small result for "name op= call(...)" (CompoundCall),
    // passed up through the full expressions and parentheses around the
    // call as this mark, which nothing else reads: the call node and the run
    // that asked (taken by the first look).
    static inline thread_local const PlanNode* t_smallCall = nullptr;
    static inline thread_local const Runner* t_smallRunner = nullptr;
    static inline thread_local CallSmallResult t_small;
    static ScriptValue* SmallMark() {
        static char mark;
        return reinterpret_cast<ScriptValue*>(&mark);
    }
    __attribute__((noinline, cold)) CallSmallResult* SmallWanted() {
        if (t_smallRunner != this || !borrow) return nullptr;
        t_smallCall = nullptr;
        t_small.given = false;
        return &t_small;
    }
    // The call made, its result in t_small: the mark while the plan holds,
    // else the record the call would have left, as the text takes over.
    __attribute__((noinline, cold)) ScriptValue* CallGivenSmall(const PlanNode& n) {
        *cursor = n.end;
        if (StillValid()) return SmallMark();
        text = true;
        return Box(Small{t_small.k, t_small.tag, true, 0});
    }

    // The right operand of "name op= value" (Compound's), and *done the
    // compound's value when it was computed here: a call whose compiled form
    // gives its small number without a record, taken by the variable as
    // CompoundSmall takes a small operand (nothing else runs between the
    // call and the operator, as on the general path). Anything else is the
    // operand as Operand gives it.
    __attribute__((noinline, cold)) ScriptValue* CompoundCall(const PlanNode& n, bool* owned, ScriptValue** done) {
        int32_t j = n.a;  // the call, past full expressions and parentheses
        while ((N(j).kind == N_EXPR && !N(j).flag) || (N(j).kind == N_PAREN && N(j).flag)) j = N(j).a;
        if (N(j).kind != N_CALL || N(j).count > kGivenArguments) return Operand(n.a, true, owned);
        const PlanNode* savedCall = t_smallCall;
        const Runner* savedRunner = t_smallRunner;
        t_smallCall = &N(j);
        t_smallRunner = this;
        ScriptValue* right = Operand(n.a, true, owned);
        t_smallCall = savedCall;
        t_smallRunner = savedRunner;
        if (right != SmallMark()) return right;
        CallSmallResult r = t_small;
        ScriptValue* var = Lookup(n);
        int64_t k;
        if (var && FuncPlan_CompoundSmall(n.sop, var, r.tag, r.k, &k)) {
            *done = Box(Small{k, var->tag, true, 0});
            *owned = false;
            return nullptr;
        }
        *owned = true;
        return Box(Small{r.k, r.tag, true, 0});  // the record the call would have left
    }

    // Argument k of call node n read in place into *out when it is a string
    // variable and every argument after it is pure or a whole array (so
    // nothing can change the variable before the call copies it or, compiled,
    // reads its length at its entry: no script code runs, no other thread
    // takes its turn). The cursor is left as the variable node leaves it.
    __attribute__((noinline, cold)) bool BorrowText(const PlanNode& n, int32_t k, CallArgument* out) {
        const PlanArg& arg = plan->args[size_t(n.first + k)];
        if (!borrow || N(N(arg.expr).jump).kind != N_VAR) return false;
        for (int32_t i = k + 1; i < n.count; ++i) {
            int32_t e = plan->args[size_t(n.first + i)].expr;
            if (e >= 0 && !N(e).pure) return false;
        }
        ScriptValue* var = Lookup(N(N(arg.expr).jump));
        if (!var || var->tag != VT_STRING) return false;
        new (out) CallArgument{var, 0, 0, nullptr, true};
        // "s = f(s);": the call may take the text the store replaces.
        out->movable = &n == overwrittenBy && var == overwritten && OnlyArgumentOf(n, k, var);
        *cursor = N(arg.expr).end;
        return true;
    }

    ScriptValue* Call(const PlanNode& n) {
        if (n.count <= kGivenArguments) return CallGiven(n);
        std::string_view name = n.tok.Text();
        int32_t height = ip->returnCount;
        ArgumentFrame frame(ip);
        for (int32_t k = 0; k < n.count; ++k) {
            const PlanArg& arg = plan->args[size_t(n.first + k)];
            *cursor = arg.before;
            if (arg.expr < 0) {
                Interpreter_PassArray(ip, ArrayArgRef(ArrayArg(arg)));
                *cursor = ArrayArg(arg).end;
                continue;
            }
            Interpreter_PushArgument(ip, Eval(arg.expr));
            if (text) return EvalCallResult(ip, name, CallTail(name, arg.before), height);
        }
        int rc = Interpreter_CallScriptFunction(ip, name, name.data());
        ScriptValue* v = EvalCallResult(ip, name, rc, height);
        *cursor = n.end;
        if (!StillValid()) text = true;
        return v;
    }

    // ---- array elements ----

    // Evaluates the index expressions of an element node into index. False
    // when one of them does not go as planned (no value, a negative index,
    // the text taking over): *k is then that index's position, *v its value,
    // and the cursor is where its expression left it.
    bool Indices(const PlanNode& n, int32_t* index, int32_t* k, ScriptValue** v) {
        for (int32_t g = 0; g < n.count; ++g) {
            const PlanArg& group = plan->args[size_t(n.first + g)];
            if (borrow) {
                // A variable or a literal is read where it is; anything that
                // does not give an index is evaluated below (to the same).
                const PlanNode& leaf = N(N(group.expr).jump);
                if (leaf.kind == N_VAR || leaf.kind == N_LIT) {
                    const ScriptValue* y = leaf.kind == N_VAR ? Lookup(leaf) : LiteralSlot(leaf);
                    int32_t i = y ? Value_ToInt32(y) : -1;
                    if (i >= 0) {
                        index[g] = i;
                        *cursor = group.before;
                        continue;
                    }
                } else if (N(group.expr).pure) {
                    // A pure index expression on small numbers.
                    // (Of any numeric tag: a remainder or a product is a
                    // bigfloat, a sum with a real operand a real. The value
                    // would hold the canonical record of s.k, which
                    // Value_ToInt32 reads as that number whatever the tag.)
                    Small s;
                    if (TrySmall(group.expr, &s) && s.k >= 0 && s.k <= INT32_MAX) {
                        index[g] = int32_t(s.k);
                        *cursor = group.before;
                        continue;
                    }
                }
            }
            ScriptValue* x = Eval(group.expr);
            int32_t i = x && !text && *cursor == N(group.expr).end ? Value_ToInt32(x) : -1;
            if (i < 0) {
                *k = g;
                *v = x;
                return false;
            }
            Value_Free(x);
            index[g] = i;
            *cursor = group.before;
        }
        return true;
    }

    ArrayCell* ElementCell(const PlanNode& n, const int32_t* index) {
        PlanElement& e = plan->elems[size_t(n.c)];
        if (!BlocksHold(e.blocks)) {
            char family = (e.mode & ELEM_LENGTH) ? FAMILY_LENGTHS : FAMILY_ELEMENTS;
            ArrayStore_FindBoth(ip, n.tok.Text(), family, n.count, &e.blocks);
        }
        return ArrayBlocks_Cell(e.blocks, index);
    }

    // Whether the blocks found last still hold (ArrayStore_FindBoth's
    // conditions, checked here without the call).
    __attribute__((always_inline)) bool BlocksHold(const ArrayBlocks& s) const {
        const Interpreter::ScopeFrames& f = ip->scopeFrames;
        const SymbolList* locals = ip->locals;
        const SymbolList* globals = ip->globals;
        return s.valid && Interpreter_FramesInSync(ip) && s.frameVersion == f.version && s.locals == locals &&
               s.globals == globals && (!locals || s.localsGeneration == locals->WholeNameGeneration()) &&
               (!globals || s.globalsGeneration == globals->Generation());
    }

    // The reference as far as the plan read it, for the text to go on with.
    void BeginRef(ArrayRef* ref, const PlanNode& n, const int32_t* index, int32_t count, bool whole) {
        bool length = whole && (plan->elems[size_t(n.c)].mode & ELEM_LENGTH);
        ArrayRef_Begin(ref, n.tok.Text(), index, count, length ? std::string_view("length") : std::string_view());
    }

    // An element whose indexes the plan could not take: the text reads the
    // rest of the reference (x: the index value it stopped at) and goes on
    // from there. Whether the reference was read whole.
    bool TextTakesRef(ArrayRef* ref, const PlanNode& n, const int32_t* index, int32_t count, ScriptValue* x) {
        BeginRef(ref, n, index, count, false);
        bool parsed = Interpreter_ParseArrayRefResume(ip, cursor, ref, x);
        text = true;
        return parsed;
    }

    ScriptValue* Element(const PlanNode& n) {
        int32_t index[kArrayMaxDimensions];
        int32_t k;
        ScriptValue* x;
        if (!Indices(n, index, &k, &x)) {
            ArrayRef ref;
            bool parsed = TextTakesRef(&ref, n, index, k, x);
            return EvalResume_ElementPrimary(ip, cursor, n.tok, &ref, parsed);
        }
        const PlanElement& e = plan->elems[size_t(n.c)];
        ArrayCell* c = ElementCell(n, index);
        if (e.mode & (ELEM_INC | ELEM_DEC)) {
            if (!c) {
                // No variable: the operator is not read as its postfix.
                *cursor = e.refEnd;
                text = true;
                return nullptr;
            }
            *cursor = n.end;
            return ArrayCell_Step(ip, *c, e.mode & ELEM_INC);
        }
        *cursor = n.end;
        return c ? ArrayCell_Value(*c) : nullptr;
    }

    // "element = value" with pure index expressions and a small value that
    // the assignment stores as its canonical record, into an element that
    // holds its number in place. False (nothing changed) otherwise.
    bool ElementSetSmall(const PlanNode& n, Small* value) {
        if (!borrow || n.fn || n.small.Closed() || Value_GeneralPathOnly()) return false;
        const PlanElement& e = plan->elems[size_t(n.c)];
        bool ok;
        if (e.mode & ELEM_LITERAL) {
            // The literal as the value path reads it (without the bigfloat
            // option).
            ScriptValue*& slot = const_cast<PlanNode&>(n).lit[0];
            if (!slot) slot = EvalLiteral(ip, N(n.b).tok, false);
            ok = ReadSmall(slot, value);
        } else {
            ok = n.b < 0 && TrySmall(n.a, value, true);
        }
        int32_t index[kArrayMaxDimensions];
        for (int32_t g = 0; ok && g < n.count; ++g) {
            int32_t i = plan->args[size_t(n.first + g)].expr;
            ok = N(i).pure && HasSmallForm(i, 0);
        }
        ArrayCell* c = ok && value->exact && SmallIndices(n, index) ? ElementCell(n, index) : nullptr;
        if (!c || !ArrayCell_AssignSmall(*c, value->k)) {
            // (An element that is absent or holds another kind now is left
            // to the value path from now on too.)
            n.small.Miss();
            return false;
        }
        n.small.Hit();
        *cursor = n.end;
        return true;
    }

    ScriptValue* ElementSet(const PlanNode& n) {
        Small s;
        if (ElementSetSmall(n, &s)) return Box(s);
        int32_t index[kArrayMaxDimensions];
        int32_t k;
        ScriptValue* x;
        if (!Indices(n, index, &k, &x)) {
            ArrayRef ref;
            bool parsed = TextTakesRef(&ref, n, index, k, x);
            return EvalResume_AssignAfterRef(ip, cursor, n.level, n.start, n.tok.Text(), &ref, parsed);
        }
        const PlanElement& e = plan->elems[size_t(n.c)];
        *cursor = n.aux;
        ScriptValue* value;
        if (n.fn) {
            ScriptValue* right = Eval(n.a);
            ArrayCell* c = ElementCell(n, index);
            if (!c) {
                Value_Free(right);
                if (!text) *cursor = n.end;
                return nullptr;  // no such variable: nothing to compute or store
            }
            value = Value_New(c->tag);
            ScriptValue* current = ArrayCell_Value(*c);
            n.fn(ip, current, right, value);
            Value_Free(current);
            Value_Free(right);
            ArrayCell_Assign(ip, *c, value);
            if (!text) *cursor = n.end;
            return value;
        }
        if (e.mode & ELEM_LITERAL) {
            ScriptValue*& slot = const_cast<PlanNode&>(n).lit[0];
            if (!slot) slot = EvalLiteral(ip, N(n.b).tok, false);
            value = Value_Copy(slot);
        } else if (n.b >= 0) {
            // A source element alone: copied when it exists.
            const PlanNode& src = N(n.b);
            int32_t from[kArrayMaxDimensions];
            if (!Indices(src, from, &k, &x)) {
                ArrayRef target;
                BeginRef(&target, n, index, n.count, true);
                ArrayRef source;
                bool parsed = TextTakesRef(&source, src, from, k, x);
                return EvalResume_AssignSource(ip, &target, &source, parsed);
            }
            ArrayCell* c = ElementCell(src, from);
            value = c ? ArrayCell_Value(*c) : nullptr;
        } else {
            value = Eval(n.a);
        }
        if (value) {
            if (ArrayCell* c = ElementCell(n, index)) ArrayCell_Assign(ip, *c, value);
        }
        if (!text) *cursor = n.end;
        return value;
    }
};

template <ScriptValue* (Runner::*M)(const PlanNode&)>
ScriptValue* Handle(Runner& r, const PlanNode& n) {
    return (r.*M)(n);
}

// In the order of NodeKind.
const Runner::Handler Runner::kHandlers[] = {
    Handle<&Runner::ExprNode>, Handle<&Runner::Assign>,  Handle<&Runner::Compound>, Handle<&Runner::Cond>,
    Handle<&Runner::Two>,      Handle<&Runner::Arith>,   Handle<&Runner::Arith>,    Handle<&Runner::Literal>,
    Handle<&Runner::Literal>,  Handle<&Runner::Var>,     Handle<&Runner::Postfix>,  Handle<&Runner::Call>,
    Handle<&Runner::Builtin>,  Handle<&Runner::Zero>,    Handle<&Runner::Paren>,    Handle<&Runner::Sign>,
    Handle<&Runner::Prefix>,   Handle<&Runner::Element>, Handle<&Runner::ElementSet>,
};
static_assert(sizeof(Runner::kHandlers) / sizeof(Runner::kHandlers[0]) == N_ELEM_SET + 1, "one handler per kind");

}  // namespace

ExprPlan* ExprPlan_Unplannable() { return &g_unplannable; }
ExprPlan* ExprPlan_SeenOnce() { return &g_seenOnce; }

void ExprPlan_Free(ExprPlan* plan) {
    if (!plan || plan == &g_unplannable || plan == &g_seenOnce) return;
    for (PlanNode& n : plan->nodes) {
        Value_Free(n.lit[0]);
        Value_Free(n.lit[1]);
    }
    delete plan;
}

const char* ExprPlan_End(const ExprPlan* plan) { return plan->nodes[size_t(plan->root)].end; }
bool ExprPlan_Calls(const ExprPlan* plan) { return plan->calls; }

bool ExprPlan_IsBuiltinCall(const ExprPlan* plan, const char* end) {
    const PlanNode& root = plan->nodes[size_t(plan->root)];
    if (root.kind != N_EXPR || root.flag) return false;
    const PlanNode& n = plan->nodes[size_t(root.a)];
    return n.kind == N_BUILTIN && n.first >= 0 && n.end == end && root.end == end;
}

bool ExprPlan_IsScriptCall(const ExprPlan* plan, const char* end) {
    const PlanNode& root = plan->nodes[size_t(plan->root)];
    if (root.kind != N_EXPR || root.flag) return false;
    const PlanNode& n = plan->nodes[size_t(root.a)];
    return n.kind == N_CALL && n.end == end && root.end == end;
}

namespace {

// The plan of the full expression at p (offset off of the cache's text), made
// now when there is none yet; null when the position cannot be planned.
ExprPlan* PlanAt(Interpreter* ip, TokenCache* c, const char* p, size_t off) {
    int32_t key = int32_t(off);
    auto* plan = static_cast<ExprPlan*>(c->plans.Get(key));
    if (plan == &g_unplannable) return nullptr;
    if (plan && plan != &g_seenOnce) return plan;
    if (!c->plans.Put(key, &g_unplannable)) return nullptr;  // until the plan below is made
    plan = new ExprPlan;
    plan->stamp = c->stamp;
    Compiler comp{ip, plan};
    plan->root = comp.Expr(p, -1, 1);
    // Making the plan reads tokens only; a cache that changed meanwhile
    // (or a stop) leaves the position to the text this time.
    uint64_t stamp = plan->stamp;
    bool unchanged = !Interpreter_StopRequested(ip) && TokenCache_Current(ip) == c && c->stamp == stamp;
    if (comp.failed || plan->root < 0 || !unchanged) {
        ExprPlan_Free(plan);
        if (unchanged) return nullptr;
        if (c->stamp == stamp) c->plans.Put(key, &g_seenOnce);  // a stop: try again later
        return nullptr;
    }
    comp.MarkPure(plan->root);
    for (const PlanNode& n : plan->nodes)
        if (n.kind == N_CALL || n.kind == N_BUILTIN) plan->calls = true;
    c->plans.Put(key, plan);
    c->Account(plan->nodes.size() * sizeof(PlanNode) + plan->ops.size() * sizeof(PlanOp) +
               plan->args.size() * sizeof(PlanArg) + plan->arrayArgs.size() * sizeof(PlanArrayArg) +
               plan->given.size() * sizeof(BuiltinGivenArg) + plan->builtinCalls.size() * sizeof(PlanBuiltinCall) +
               sizeof(ExprPlan));
    return plan;
}

}  // namespace

ExprPlan* ExprPlan_Prepare(Interpreter* ip, const char* p) {
    TokenCache* c = TokenCache_Current(ip);
    if (!c || p < c->base || p >= c->base + c->length) return nullptr;
    if (Interpreter_StopRequested(ip)) return nullptr;
    return PlanAt(ip, c, p, size_t(p - c->base));
}

namespace {

// The plan to run at the cursor, or null (the caller reads the text).
ExprPlan* PlanToRun(Interpreter* ip, const char* p, TokenCache** cache) {
    if (!Interp_PlansRun()) return nullptr;
    TokenCache* c = TokenCache_Current(ip);
    if (!c) return nullptr;
    if (p < c->base || p >= c->base + c->length) return nullptr;
    if (Interpreter_StopRequested(ip)) return nullptr;
    size_t off = size_t(p - c->base);
    auto* plan = static_cast<ExprPlan*>(c->plans.Get(int32_t(off)));
    if (plan == &g_unplannable) return nullptr;
    // A position is planned the second time it is evaluated.
    if (!plan && !c->SeenBefore(c->exprSeen, off)) return nullptr;
    if (!plan || plan == &g_seenOnce) plan = PlanAt(ip, c, p, off);
    *cache = c;
    return plan;
}

// Runs the plan with what(run) and gives what it gives.
template <typename What>
auto RunPlan(Interpreter* ip, TokenCache* c, ExprPlan* plan, const char** cursor, What what) {
    ++c->planRuns;
    Runner run{ip, plan, cursor};
    run.borrow = ip->evalDepth + plan->maxDepth < kMaxEvalDepth && Interpreter_StackRoomAbove(kBorrowStackRoom);
    auto result = what(run);
    if (--c->planRuns == 0 && c->HasRetiredPlans()) c->FreeRetiredPlans();
    return result;
}

}  // namespace

bool ExprPlan_Run(Interpreter* ip, const char** cursor, ScriptValue** value) {
    TokenCache* c;
    ExprPlan* plan = PlanToRun(ip, *cursor, &c);
    if (!plan) return false;
    *value = RunPlan(ip, c, plan, cursor, [](Runner& r) { return r.Eval(r.plan->root); });
    return true;
}

bool ExprPlan_RunEffect(Interpreter* ip, const char** cursor, bool* present, ExprPlanUse* used) {
    TokenCache* c;
    ExprPlan* plan = PlanToRun(ip, *cursor, &c);
    if (!plan) return false;
    if (used) *used = ExprPlanUse{plan, plan->stamp};  // (the run may drop the plan)
    *present = RunPlan(ip, c, plan, cursor, [](Runner& r) { return r.Effect(); });
    return true;
}

bool ExprPlan_RunTruth(Interpreter* ip, const char** cursor, EvalTruthRule rule, int* truth, ExprPlanUse* used) {
    TokenCache* c;
    ExprPlan* plan = PlanToRun(ip, *cursor, &c);
    if (!plan) return false;
    if (used) *used = ExprPlanUse{plan, plan->stamp};
    *truth = RunPlan(ip, c, plan, cursor, [rule](Runner& r) { return r.Truth(rule); });
    return true;
}

const ScriptValue* ExprPlan_LoneVariable(Interpreter* ip, const char** cursor) {
    TokenCache* c = TokenCache_Current(ip);
    const char* p = *cursor;
    if (!c || p < c->base || p >= c->base + c->length || Interpreter_StopRequested(ip)) return nullptr;
    // Only a plan made already: a position's first runs stay with the evaluator.
    auto* plan = static_cast<ExprPlan*>(c->plans.Get(int32_t(p - c->base)));
    if (!plan || plan == &g_unplannable || plan == &g_seenOnce) return nullptr;
    return RunPlan(ip, c, plan, cursor, [](Runner& r) { return r.LoneVariable(); });
}

const ScriptValue* ExprPlan_LoneOperand(Interpreter* ip, const char** cursor, bool* element) {
    TokenCache* c = TokenCache_Current(ip);
    const char* p = *cursor;
    if (!c || p < c->base || p >= c->base + c->length || Interpreter_StopRequested(ip)) return nullptr;
    auto* plan = static_cast<ExprPlan*>(c->plans.Get(int32_t(p - c->base)));
    if (!plan || plan == &g_unplannable || plan == &g_seenOnce) return nullptr;
    return RunPlan(ip, c, plan, cursor, [element](Runner& r) { return r.LoneOperand(element); });
}

bool ExprPlan_Current(Interpreter* ip, uint64_t stamp) {
    if (Interpreter_StopRequested(ip)) return false;
    TokenCache* c = TokenCache_Current(ip);
    return c && c->stamp == stamp;
}

ScriptValue* ExprPlan_Value(Interpreter* ip, ExprPlan* plan, const char** cursor) {
    return RunPlan(ip, ip->tokenCache, plan, cursor, [](Runner& r) { return r.Eval(r.plan->root); });
}

const ScriptValue* ExprPlan_LoneParameter(Interpreter* ip, ExprPlan* plan, const char** cursor) {
    const std::vector<PlanNode>& nodes = plan->nodes;
    const PlanNode& root = nodes[size_t(plan->root)];
    const PlanNode& n = nodes[size_t(root.jump)];
    if (n.kind != N_VAR) return nullptr;
    // Found as a run that borrows finds it (Runner::Lookup, its first place).
    const Interpreter::ScopeFrames& f = ip->scopeFrames;
    if (!n.slotFunction || n.slotFunction != f.slotFunction || n.slotIndex >= f.slotCount ||
        !Interpreter_FramesInSync(ip))
        return nullptr;
    if (ip->evalDepth + plan->maxDepth >= kMaxEvalDepth || !Interpreter_StackRoomAbove(kBorrowStackRoom)) return nullptr;
    ScriptValue* v = ip->paramSlots[f.slotBase + n.slotIndex].value;
    if (v) *cursor = root.end;
    return v;
}

const ScriptValue* ExprPlan_LoneVariableOf(Interpreter* ip, ExprPlan* plan, const char** cursor,
                                           std::string_view* name) {
    const PlanNode& n = plan->nodes[size_t(plan->nodes[size_t(plan->root)].jump)];
    if (n.kind != N_VAR) return nullptr;
    *name = n.tok.Text();
    return RunPlan(ip, ip->tokenCache, plan, cursor, [](Runner& r) { return r.LoneVariable(); });
}

bool ExprPlan_Effect(Interpreter* ip, ExprPlan* plan, const char** cursor) {
    return RunPlan(ip, ip->tokenCache, plan, cursor, [](Runner& r) { return r.Effect(); });
}

void ExprPlan_CallStatement(Interpreter* ip, ExprPlan* plan, const char** cursor) {
    RunPlan(ip, ip->tokenCache, plan, cursor, [](Runner& r) {
        r.CallStatement();
        return 0;
    });
}

ScriptValue* ExprPlan_CallBuiltin(Interpreter* ip, ExprPlan* plan, const char** cursor) {
    return RunPlan(ip, ip->tokenCache, plan, cursor, [](Runner& r) { return r.BuiltinStatement(); });
}

int ExprPlan_Truth(Interpreter* ip, ExprPlan* plan, const char** cursor, EvalTruthRule rule) {
    return RunPlan(ip, ip->tokenCache, plan, cursor, [rule](Runner& r) { return r.Truth(rule); });
}

// ---- the compiled form of script functions (func_plan.h) ----

namespace {

struct Lowerer {
    Interpreter* ip;
    const ExprPlan* plan;
    std::vector<FnLowered>* out;

    const PlanNode& N(int32_t i) const { return plan->nodes[size_t(i)]; }

    int32_t Push(FnLowered&& l) {
        out->push_back(std::move(l));
        return int32_t(out->size() - 1);
    }

    // A literal's value (with or without the bigfloat-literal option), when
    // it is a small number whose record is the canonical one.
    int32_t Literal(const ScriptToken& tok, bool allowOption) {
        ScriptValue* v = EvalLiteral(ip, tok, allowOption);
        int64_t k = 0;
        bool small = v && Value_ReadSmall(v, &k) && Value_SmallCanonical(Type_IsInteger(v->tag) ? v->integer : v->real);
        FnLowered l;
        l.kind = FnLowered::L_LIT;
        l.k = k;
        l.tag = v ? v->tag : 0;
        if (!small && v && Type_IsNumeric(v->tag) && v->status == 0) {
            // (Another number: its record, which a compiled loop holds.)
            l.kind = FnLowered::L_NUM;
            l.value.reset(v, Value_Free);
            return Push(std::move(l));
        }
        Value_Free(v);
        return small ? Push(std::move(l)) : -1;
    }

    // Node i as the compiled form reads it, or -1 when it has none: only
    // operators with a small form over numbers, string literals, parameters
    // and calls.
    int32_t Lower(int32_t i, int depth) {
        if (depth <= 0 || i < 0 || size_t(i) >= plan->nodes.size()) return -1;
        const PlanNode& n = N(i);
        switch (n.kind) {
            case N_EXPR:
                // An empty expression (a lone ";") has no child: left to the
                // general path.
                return n.flag ? -1 : Lower(n.a, depth - 1);
            case N_PAREN:
                return n.flag ? Lower(n.a, depth - 1) : -1;
            case N_LIT:
                // The literal's value as the plan reads it (LiteralSlot).
                return Literal(n.tok, true);
            case N_VAR: {
                FnLowered l;
                l.kind = FnLowered::L_VAR;
                l.name = n.tok.Text();
                return Push(std::move(l));
            }
            case N_STR: {
                FnLowered l;
                l.kind = FnLowered::L_STR;
                l.value.reset(EvalLiteral(ip, n.tok, false), Value_Free);
                if (!l.value || l.value->tag != VT_STRING) return -1;
                return Push(std::move(l));
            }
            case N_SIGN: {
                int32_t a = Lower(n.a, depth - 1);
                if (a < 0 || !n.flag) return a;
                FnLowered l;
                l.kind = FnLowered::L_NEG;
                l.a = a;
                return Push(std::move(l));
            }
            case N_PREFIX: {
                if (n.tok.start[0] != '!' || n.tok.start[1] == '=') return -1;
                int32_t a = Lower(n.a, depth - 1);
                if (a < 0) return -1;
                FnLowered l;
                l.kind = FnLowered::L_NOT;
                l.a = a;
                return Push(std::move(l));
            }
            case N_ADD:
            case N_MUL:
            case N_TWO: {
                int32_t left = Lower(n.a, depth - 1);
                for (int32_t k = 0; k < n.count && left >= 0; ++k) {
                    const PlanOp& op = plan->ops[size_t(n.first + k)];
                    if (op.sop == SOP_NONE) return -1;
                    int32_t right = Lower(op.right, depth - 1);
                    if (right < 0) return -1;
                    FnLowered l;
                    l.kind = FnLowered::L_BIN;
                    l.op = op.sop;
                    l.rule = op.rule;
                    l.a = left;
                    l.b = right;
                    left = Push(std::move(l));
                }
                return left;
            }
            case N_BUILTIN: {
                if (n.tok.builtinRow >= 0 && n.tok.Text() != "strlen") return Builtin(n, depth);
                // "strlen(name)" alone: the builtin of that row reading one
                // variable, its ")" where the node ends.
                if (n.tok.builtinRow < 0 || n.tok.Text() != "strlen") return -1;
                ScriptToken open, var, close;
                Script_Scan(ip, n.tok.end, &open);
                if (!open.Is(TK_PAREN, '(')) return -1;
                Script_Scan(ip, open.end, &var);
                if (var.kind != TK_NAME) return -1;
                Script_Scan(ip, var.end, &close);
                if (!close.Is(TK_PAREN, ')') || close.end > n.end) return -1;
                for (const char* c = close.end; c < n.end; ++c)  // (the blanks the plan's tokens passed)
                    if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return -1;
                FnLowered l;
                l.kind = FnLowered::L_STRLEN;
                l.name = var.Text();
                l.k = n.tok.builtinRow;
                return Push(std::move(l));
            }
            case N_ELEM: {
                // "name[index]..." read as it is (no member), or stepped by
                // a postfix "++" or "--" with indices that change nothing.
                uint8_t mode = plan->elems[size_t(n.c)].mode;
                if (n.count < 1 || n.count > kArrayMaxDimensions || (mode & ELEM_LENGTH)) return -1;
                FnLowered l;
                l.kind = FnLowered::L_ELEM;
                if (mode & (ELEM_INC | ELEM_DEC)) {
                    l.kind = FnLowered::L_ELEM_STEP;
                    l.k = (mode & ELEM_INC) ? 1 : -1;
                }
                l.name = n.tok.Text();
                for (int32_t g = 0; g < n.count; ++g) {
                    int32_t x = plan->args[size_t(n.first + g)].expr;
                    if (l.kind == FnLowered::L_ELEM_STEP && (x < 0 || size_t(x) >= plan->nodes.size() || !N(x).pure))
                        return -1;
                    int32_t index = Lower(x, depth - 1);
                    if (index < 0) return -1;
                    l.args.push_back(index);
                }
                l.a = l.args[0];
                return Push(std::move(l));
            }
            case N_CALL: {
                if (!n.function) return -1;
                FnLowered l;
                l.kind = FnLowered::L_CALL;
                l.name = n.tok.Text();
                l.function = n.function;
                for (int32_t k = 0; k < n.count; ++k) {
                    const PlanArg& arg = plan->args[size_t(n.first + k)];
                    int32_t a;
                    if (arg.expr < 0) {
                        // An array passed whole.
                        const PlanArrayArg& whole = plan->arrayArgs[size_t(-1 - arg.expr)];
                        FnLowered w;
                        w.kind = FnLowered::L_ARRAY;
                        w.name = whole.name;
                        w.k = whole.rank;
                        a = Push(std::move(w));
                    } else {
                        a = Lower(arg.expr, depth - 1);
                    }
                    if (a < 0) return -1;
                    l.args.push_back(a);
                }
                return Push(std::move(l));
            }
            case N_ASSIGN:
            case N_COMPOUND: {
                // "name = a" and "name op= a" (an operator with a small form).
                if (n.kind == N_COMPOUND && n.sop == SOP_NONE) return -1;
                int32_t a = Lower(n.a, depth - 1);
                if (a < 0) return -1;
                FnLowered l;
                l.kind = FnLowered::L_STORE;
                l.name = n.tok.Text();
                l.op = n.kind == N_COMPOUND ? n.sop : SOP_NONE;
                l.a = a;
                return Push(std::move(l));
            }
            case N_ELEM_SET: {
                // "name[index]... = a" where the plans store a small number
                // in place: a value and indices that change nothing (a
                // literal alone read as the value path reads it); also
                // "op=" of an operator with a small form (op).
                const PlanElement& e = plan->elems[size_t(n.c)];
                if (n.count < 1 || n.count > kArrayMaxDimensions || (e.mode & (ELEM_LENGTH | ELEM_INC | ELEM_DEC)))
                    return -1;
                FnLowered l;
                l.kind = FnLowered::L_ELEM_STORE;
                if (n.fn && (l.op = Value_SmallOpOf(n.fn)) == SOP_NONE) return -1;
                l.name = n.tok.Text();
                for (int32_t g = 0; g < n.count; ++g) {
                    int32_t x = plan->args[size_t(n.first + g)].expr;
                    if (x < 0 || size_t(x) >= plan->nodes.size() || !N(x).pure) return -1;
                    int32_t index = Lower(x, depth - 1);
                    if (index < 0) return -1;
                    l.args.push_back(index);
                }
                if (e.mode & ELEM_LITERAL) {
                    if (n.b < 0 || N(n.b).kind != N_LIT || (l.a = Literal(N(n.b).tok, false)) < 0) return -1;
                } else if (n.b >= 0) {
                    // A source element alone, copied where it is present: its
                    // number, stored as any number is (its cell absent or
                    // not a small integer, the compiled form gives up).
                    if (size_t(n.b) >= plan->nodes.size() || N(n.b).kind != N_ELEM) return -1;
                    l.a = Lower(n.b, depth - 1);
                    if (l.a < 0) return -1;
                } else {
                    if (n.b >= 0 || n.a < 0 || size_t(n.a) >= plan->nodes.size() || !N(n.a).pure) return -1;
                    l.a = Lower(n.a, depth - 1);
                    if (l.a < 0) return -1;
                }
                return Push(std::move(l));
            }
            case N_POSTFIX: {
                FnLowered l;
                l.kind = FnLowered::L_STEP;
                l.name = n.tok.Text();
                l.k = n.flag ? 1 : -1;
                return Push(std::move(l));
            }
            default:
                return -1;
        }
    }

    // A builtin call whose row has a pattern and whose list the plan holds
    // whole, at most one argument for each letter (GivenArguments): each value
    // lowered (a string literal alone as its value), each name as the token
    // it is.
    int32_t Builtin(const PlanNode& n, int depth) {
        const char* pattern = Builtin_Pattern(n.tok.builtinRow);
        if (!pattern || n.first < 0 || size_t(n.first) >= plan->builtinCalls.size()) return -1;
        const PlanBuiltinCall& call = plan->builtinCalls[size_t(n.first)];
        if (!call.closeAt || (call.count > 0 && !Builtin_PatternLetter(pattern, call.count - 1))) return -1;
        FnLowered l;
        l.kind = FnLowered::L_BUILTIN;
        l.k = n.tok.builtinRow;
        l.open = n.tok.end;
        l.afterOpen = call.afterOpen;
        l.closeAt = call.closeAt;
        l.listEnd = n.end;
        for (int32_t k = 0; k < call.count; ++k) {
            BuiltinGivenArg a = plan->given[size_t(call.first + k)];
            int32_t x = -1;
            if (a.node >= 0) {
                if (size_t(a.node) >= plan->nodes.size()) return -1;
                const PlanNode& root = N(a.node);
                if (root.jump >= 0 && N(root.jump).kind == N_STR) {
                    FnLowered str;
                    str.kind = FnLowered::L_STR;
                    str.value.reset(EvalLiteral(ip, N(root.jump).tok, false), Value_Free);
                    if (!str.value || str.value->tag != VT_STRING) return -1;
                    x = Push(std::move(str));
                } else {
                    x = Lower(a.node, depth - 1);
                }
                if (x < 0) return -1;
                a.node = int32_t(l.args.size());
            } else if (!a.name) {
                return -1;
            }
            l.args.push_back(x);
            l.given.push_back(a);
        }
        return Push(std::move(l));
    }
};

}  // namespace

int32_t ExprPlan_Lower(Interpreter* ip, const ExprPlan* plan, int depth, std::vector<FnLowered>* out) {
    if (!plan || plan->root < 0) return -1;
    Lowerer l{ip, plan, out};
    return l.Lower(plan->root, depth);
}
