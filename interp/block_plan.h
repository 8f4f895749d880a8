// Block plans: the statements of a braced block as the statement loop finds
// them — expression statements, builtin and script calls, "if" with braced bodies,
// "return", "break", "continue" and the closing brace — kept per position of
// the "{" so that running the block again goes from statement to statement
// without reading the tokens between them. After each statement the cursor
// must be where the plan expects it and the token cache must be the one the
// plan was made from; otherwise the statement loop reads the rest of the block
// from the text, at the cursor reached and with the braces still open.
#pragma once

struct BlockPlan;
struct Interpreter;

// Runs the plan of the braced block at the cursor when there is one (false:
// there is none; the caller reads the text). *result is the block's result.
bool BlockPlan_Run(Interpreter* ip, const char** cursor, bool* complete, int* result);

BlockPlan* BlockPlan_Unplannable();
BlockPlan* BlockPlan_SeenOnce();
void BlockPlan_Free(BlockPlan* plan);
