#pragma once

// A stop request met inside a statement of the compiled form, finished as
// the text finishes it (flat_stop.cpp).
//
// Once the stop flag is up, the text reads every token after the point
// where it was raised as the end of the text. The statement whose
// expression made the call that met it goes on from there with what it has
// read: each operator whose right operand holds the call applies to it, one
// whose left operand holds it gives that operand (its own operator and
// right operand are never read), a builtin's list ends after the argument
// that holds it (each later value letter is the int 0 an expression read at
// the end gives, an output name none, and the handler is called when they
// fit its letters, its tail without a value), a script call's list ends
// there too and the call runs nothing (its value the empty text, a void
// function's the int 0), a builtin statement drops the value, "return"
// returns it and an assignment stores it. Nothing after that statement
// runs.

#include "interp/flat_runner.h"

namespace funcplan {

// The root of the statement expression that holds node c, when every node
// from c up to it is one the compiled form finishes as the text does after
// a stop met at c (an operator of two operands, a value taken whole, a
// builtin call of value letters, a call of a function with a body); -1
// otherwise. With lazy, a value of a builtin's tail computed as its handler
// asks for it is a root of its own (the handler is given it).
int32_t Flat_StopRoot(const FuncUnit* u, int32_t c, bool lazy);

// Whether a stop request met at node c (a call of a function with a body in
// a builtin's list) is finished as the text finishes it from the
// statement's expression root, or c lies in a tail its handler reads value
// by value (which reads none after the stop).
bool Flat_StopChecked(const FuncUnit* u, int32_t c, int32_t root);

// Node c of the running statement met a stop request with value v (owned;
// null: none): the statement finished as the text finishes it, on the
// registers R and T. 1: done (the run then ends as at any stop); 2: v is a
// tail value its handler asked for, given in register spare (Runner::yielded,
// FlatRun returns kYielded); 0: a shape the text finishes otherwise, nothing
// done (v freed).
int Flat_FinishStopped(Runner& run, int32_t c, ScriptValue* v, int64_t* R, uint8_t* T, int32_t spare);

// The node of F_CALLB i (a call of a function with a body), or -1.
int32_t Flat_CallNode(const FuncUnit* u, const FlatInsn& i);

// Flat_FinishStopped for F_CALLB i whose call met a stop request (its value
// in register c as the text takes it, Runner::CallBody), and for F_BUILTIN i
// whose handler raised one (its value the record of the statement's calls
// keeps).
int Flat_CallStopped(Runner& run, const FlatInsn& i, int64_t* R, uint8_t* T);
int Flat_BuiltinStopped(Runner& run, const FlatInsn& i, int64_t* R, uint8_t* T);

}  // namespace funcplan
