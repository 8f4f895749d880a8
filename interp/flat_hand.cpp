// The executor's hand-overs to the statements: the registers written back,
// the rest of a body, a nested loop or a pass's step and test run by the
// statements, the registers read back after a statement run alone, and the
// end of a materialised call.

#include "interp/flat_runner.h"

namespace funcplan {

Runner::Flow Runner::From(int32_t b, int32_t pos, const int64_t* R) {
    if (!ToGeneral(R)) return F_STOP;
    return Rest(b, FlatStmt(b, pos).at, R);
}

Runner::Flow Runner::Rest(int32_t b, const char* at, const int64_t* R) {
    const FlatBlock& blk = u->flatBlocks[size_t(b)];
    bool complete = false;
    int r = Interpreter_ExecBlockFrom(ip, &at, blk.braced, &complete, blk.braced ? 1 : 0);
    EndReplay();
    if (!ToGeneral(R)) return F_STOP;
    if (ip->returning) return F_RETURN;
    if (r == BLOCK_DONE && complete) return UpAt(b, at, R);
    if (r == BLOCK_DONE && CutAtEnd(b, at)) return Up(b, F_BREAK, R);
    return Up(b, r == BLOCK_BREAK ? F_BREAK : r == BLOCK_CONTINUE ? F_CONTINUE : F_ON, R);
}

bool Runner::CutAtEnd(int32_t b, const char* at) {
    const FlatBlock& blk = u->flatBlocks[size_t(b)];
    return (blk.owner == O_LOOP || blk.loopPass) && Scan(ip, at).kind == TK_END;
}

Runner::Flow Runner::UpAt(int32_t b, const char* at, const int64_t* R) {
    const FlatBlock& blk = u->flatBlocks[size_t(b)];
    if (blk.owner != O_IF) return Up(b, F_ON, R);
    if (!blk.otherwise) Statement_SkipElse(ip, &at);
    // (The "if" was the one statement of an unbraced body: that ends too.)
    return u->flatBlocks[size_t(blk.block)].braced ? Rest(blk.block, at, R) : UpAt(blk.block, at, R);
}

Runner::Flow Runner::Up(int32_t b, Flow f, const int64_t* R) {
    const FlatBlock& blk = u->flatBlocks[size_t(b)];
    if (blk.owner == O_PASS || f == F_STOP || f == F_RETURN) return f;
    if (blk.owner == O_IF) return f == F_ON ? Next(blk.block, blk.pos, R) : Up(blk.block, f, R);
    // A nested loop's body: "break" ends the loop, else it goes on from its step.
    return f == F_BREAK ? Next(blk.block, blk.pos, R) : Resumed(blk.block, blk.pos, LOOP_STEP, R);
}

Runner::Flow Runner::Resumed(int32_t b, int32_t pos, LoopPhase phase, const int64_t* R) {
    if (!ToGeneral(R)) return F_STOP;
    Statement_ResumeLoop(ip, FlatStmt(b, pos).at, phase);
    EndReplay();
    if (!ToGeneral(R)) return F_STOP;
    if (ip->returning) return F_RETURN;
    return Next(b, pos, R);
}

Runner::Flow Runner::Next(int32_t b, int32_t pos, const int64_t* R) {
    if (pos + 1 < u->flatBlocks[size_t(b)].count) return From(b, pos + 1, R);
    return Up(b, F_ON, R);
}

bool Runner::Tail(Flow f, bool step, const int64_t* R, int* truth) {
    if (f == F_STOP) return false;
    if (f == F_BREAK || f == F_RETURN) {
        *truth = 0;
        return true;
    }
    if (step && u->stepCount > 0) {
        if (!ToGeneral(R)) return false;
        const char* c = u->stmts[size_t(u->blockItems[size_t(u->stepFirst)])].at;
        if (!Interpreter_EvalEffect(ip, &c)) {
            *truth = 0;
            return true;
        }
    }
    if (!ToGeneral(R)) return false;
    const char* at = u->condAt;
    *truth = Interpreter_EvalTruth(ip, &at, u->whileLoop ? TRUTH_INT32 : TRUTH_NUMERIC);
    EndReplay();
    return true;
}

bool Runner::ToGeneral(const int64_t* slots) {
    if (!general) {
        general = true;
        if (frame) Materialise(*frame);
        else
            for (int32_t i : u->written)
                if (!loopTags || !(loopTags[i] & kNotSmall)) Value_SetSmall(loopRecords[i], slots[i]);
        if (replay.count > 0 && !Stopping()) {
            if (replaySmall) MakeReplayed();
            replay.next = 0;
            ip->builtinReplay = &replay;
        }
    }
    return !Stopping();
}

bool Runner::ReadBack(int64_t* slots, bool arraysStored) {
    if (Stopping() || ip->returning || !Holds()) return false;
    if (!frame) {
        if (!reread || !reread(rebindContext)) return false;
        general = false;
        return true;
    }
    if (u->globals && !rebind(rebindContext)) return false;
    const Func& fn = *frame->fn;
    // (An array parameter the body stores into: the call's copy read
    // again from its elements, each of its type, a small number in its
    // canonical record, as many as before.)
    if (fn.arraysWritten && arraysStored && !ReadWritten(fn)) return false;
    int64_t back[kFrameSlots];
    const ScriptValue* texts[kFrameSlots] = {};
    // (A local array's elements: present, of its type, small numbers in
    // their canonical records.)
    int64_t cells[kLocalCells];
    for (int32_t i = 0; i < fn.slotCount; ++i) {
        if (!fn.slotRank[i] || !frame->Declared(i)) continue;
        ArrayBlock* b = ArrayStore_Find(ip, SCOPE_LOCAL, fn.slotNames[i], FAMILY_ELEMENTS, fn.slotRank[i]);
        if (!b) return false;
        int64_t* to = cells + (fn.slotBase[i] - fn.slotCount);
        bool kept = LocalCells(fn, i, [&](const int32_t* index, int64_t off) {
            const ArrayCell* c = ArrayBlock_Cell(b, index);
            return c && c->tag == fn.slotTags[i] && ArrayCell_SmallNumber(*c, &to[off]) &&
                   ArrayCell_SmallCanonical(*c);
        });
        if (!kept || !LocalLengths(fn, i)) return false;
    }
    for (int32_t i = 0; i < fn.slotCount; ++i) {
        if (!frame->Declared(i)) continue;
        if (fn.slotRank[i]) {
            back[i] = 0;
            continue;
        }
        // (An array parameter keeps its record: nothing run alone stores into it.)
        if (i < fn.paramCount && (fn.paramKinds[i] == P_ARRAY || fn.paramKinds[i] == P_BOUND)) continue;
        const ScriptValue* r = Interpreter_LookupVariable(ip, fn.slotNames[i]);
        // (So does a real parameter's: the variable's
        // value, of the parameter's type.)
        if (r && ((fn.slotTags[i] == VT_STRING && r->tag == VT_STRING) ||
                  (fn.ValueSlot(i) && r->tag == fn.slotTags[i]) ||
                  (fn.KindSlot(i) && (Type_IsNumeric(r->tag) || r->tag == VT_HANDLE)))) {
            texts[i] = r;
            continue;
        }
        if (fn.ValueSlot(i)) return false;
        if (!r || r->tag != fn.slotTags[i] || !Value_ReadSmallCanonical(r, &back[i]))
            return false;
    }
    // (A string variable's slot takes a copy of its value.)
    for (int32_t i = 0; i < fn.slotCount; ++i) {
        if (!texts[i]) continue;
        FreeSlot(i, slots);
        back[i] = int64_t(reinterpret_cast<intptr_t>(Value_Copy(texts[i])));
    }
    for (int32_t i = 0; i < fn.slotCount; ++i)
        if (frame->Declared(i) && (i >= fn.paramCount || (fn.paramKinds[i] != P_ARRAY && fn.paramKinds[i] != P_BOUND)))
            slots[i] = back[i];
    for (int32_t i = 0; i < fn.slotCount; ++i)
        if (fn.slotRank[i] && frame->Declared(i)) {
            int32_t at = fn.slotBase[i] - fn.slotCount;
            LocalCells(fn, i, [&](const int32_t*, int64_t off) {
                slots[fn.slotBase[i] + off] = cells[at + off];
                return true;
            });
        }
    EndMaterialised(*frame);
    general = false;
    return true;
}
bool Runner::LocalLengths(const Func& fn, int32_t s) {
    int32_t prefix[kLocalRank] = {};
    int64_t rows = 1;
    for (int32_t d = 0; d < fn.slotRank[s]; rows *= fn.slotExtent[s][d], ++d) {
        ArrayBlock* b = ArrayStore_Find(ip, SCOPE_LOCAL, fn.slotNames[s], FAMILY_LENGTHS, d);
        if (!b) return false;
        std::fill(prefix, prefix + kLocalRank, 0);
        for (int64_t row = 0; row < rows; ++row) {
            const ArrayCell* c = ArrayBlock_Cell(b, prefix);
            int64_t k;
            if (!c || !ArrayCell_SmallNumber(*c, &k) || k != fn.slotExtent[s][d]) return false;
            for (int32_t g = d - 1; g >= 0 && ++prefix[g] == fn.slotExtent[s][g]; --g) prefix[g] = 0;
        }
    }
    return true;
}

void Runner::EndMaterialised(Frame& f) {
    ip->evalDepth = f.savedEvalDepth;
    ip->returning = false;
    Interpreter_PopScope(ip, f.Name());
    ip->callDepth = f.savedCallDepth;
    ip->calledReturnType = f.fn->returnType;
}
}  // namespace funcplan
