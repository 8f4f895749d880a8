// A fixture that calls builtins through the builtin table, their lists read
// by the interpreter's own reader and evaluator (text_call.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "text_call.h"
#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/lexer.h"
#include "interp/variables.h"
#include "variable_text.h"

namespace builtin_fixture {

class BuiltinCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        Builtins_InstallStandard();
        Interpreter_Construct(&ip);
    }
    void TearDown() override { Interpreter_Destroy(&ip); }

    // Calls the builtin at the start of the source; `rest` receives the text
    // left after the call.
    ScriptValue* Call(const char* source, std::string* rest = nullptr) {
        bool isBuiltin = false;
        ScriptValue* v = text_call::CallAt(&ip, source, &isBuiltin, rest);
        EXPECT_TRUE(isBuiltin) << source;
        return v;
    }
    // The call's integer result (INT64_MIN for no value).
    int64_t CallInt(const char* source, std::string* rest = nullptr) {
        ScriptValue* v = Call(source, rest);
        if (!v) return INT64_MIN;
        int64_t n = Value_ToInt64(v);
        Value_Free(v);
        return n;
    }
    // The call's result tag (-1 for no value).
    int CallTag(const char* source) {
        ScriptValue* v = Call(source);
        if (!v) return -1;
        int tag = v->tag;
        Value_Free(v);
        return tag;
    }
    // The call's string bytes ("<none>" for no value).
    std::string CallText(const char* source) {
        ScriptValue* v = Call(source);
        if (!v) return "<none>";
        EXPECT_EQ(v->tag, VT_STRING) << source;
        std::string s(v->text ? v->text : "", v->text ? size_t(v->length) : 0);
        Value_Free(v);
        return s;
    }
    void Declare(const char* name, int tag, const char* init, int32_t length = -1) {
        ASSERT_NE(Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, name, tag, init, length), nullptr);
    }
    void DeclareBytes(const char* name, const std::string& bytes) {
        Declare(name, VT_STRING, bytes.data(), int32_t(bytes.size()));
    }
    // A variable's bytes (strings) or text (numbers).
    std::string Var(const char* name) { return VariableText(&ip, name); }

    Interpreter ip;
};

}  // namespace builtin_fixture
