// Block plans: the statements of a braced block as the statement loop finds
// them — expression statements, builtin and script calls, declarations of
// values ("int a, b = x;", each value from its expression plan), "if" with
// braced bodies, "for" and "while" with braced bodies (where their header's
// parts and body end, and the plans their last run used), "return", "break",
// "continue" and the closing brace — kept per position of the "{" so that
// running the block again goes from statement to statement without reading
// the tokens between them. After each statement the cursor
// must be where the plan expects it and the token cache must be the one the
// plan was made from; otherwise the statement loop reads the rest of the block
// from the text, at the cursor reached and with the braces still open.
#pragma once

#include <cstdint>

struct BlockPlan;
struct Interpreter;

// Runs the plan of the braced block at the cursor when there is one (false:
// there is none; the caller reads the text). *result is the block's result.
bool BlockPlan_Run(Interpreter* ip, const char** cursor, bool* complete, int* result);

// A block plan kept by a statement that runs the same block again and again
// (a function's body), with the token cache's stamp it was made under: it
// holds while that stamp is current.
struct BlockPlanUse {
    BlockPlan* plan = nullptr;
    const char* position = nullptr;
    uint64_t stamp = 0;
};
// Interpreter_ExecBlock of the braced block at the cursor, keeping the plan
// that ran in *use. steady: the caller knows the plan in *use is current
// (a loop in which nothing that runs can change the token cache).
int BlockPlan_Exec(Interpreter* ip, const char** cursor, bool* complete, BlockPlanUse* use, bool steady = false);
// Whether a statement of the block may call a script function or a builtin
// (or is read from the text); only such a statement can change what the
// token cache depends on, a stop request aside.
bool BlockPlan_Calls(const BlockPlan* plan);

BlockPlan* BlockPlan_Unplannable();
BlockPlan* BlockPlan_SeenOnce();
void BlockPlan_Free(BlockPlan* plan);
