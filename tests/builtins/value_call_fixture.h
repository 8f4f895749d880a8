// A fixture that calls builtin handlers with values already made, through
// Builtin_CallWithValues: no evaluator and no program text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/variables.h"
#include "variable_text.h"

namespace value_fixture {

class ValueCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        Builtins_InstallStandard();
        Interpreter_Construct(&ip);
    }
    void TearDown() override {
        for (ScriptValue* v : made_) Value_Free(v);
        made_.clear();
        Interpreter_Destroy(&ip);
    }

    // Values that live until the test ends.
    const ScriptValue* Keep(ScriptValue* v) {
        made_.push_back(v);
        return v;
    }
    const ScriptValue* Str(const std::string& bytes) {
        return Keep(bytes.empty() ? Value_NewEmptyString()
                                  : Value_NewFromBuffer(&ip, VT_STRING, bytes.data(), int32_t(bytes.size())));
    }
    const ScriptValue* Int(int32_t n) { return Keep(Value_NewInt32(VT_INT, n)); }
    // A number of the given type written as its text ("1.5", "123456789012345678901").
    const ScriptValue* Number(int tag, const char* text) {
        return Keep(Value_NewFromText(&ip, uint8_t(tag), text, int32_t(std::char_traits<char>::length(text))));
    }

    // The row's value (null: no value), owned by the caller.
    ScriptValue* Call(const char* name, std::initializer_list<const ScriptValue*> values,
                      std::initializer_list<const char*> outputs = {}) {
        return Builtin_CallWithValues(&ip, name, values, outputs);
    }
    // The call's integer value (INT64_MIN for no value).
    int64_t CallInt(const char* name, std::initializer_list<const ScriptValue*> values,
                    std::initializer_list<const char*> outputs = {}) {
        ScriptValue* v = Call(name, values, outputs);
        if (!v) return INT64_MIN;
        const int64_t n = Value_ToInt64(v);
        Value_Free(v);
        return n;
    }
    // The call's string bytes ("<none>" for no value).
    std::string CallText(const char* name, std::initializer_list<const ScriptValue*> values,
                         std::initializer_list<const char*> outputs = {}) {
        ScriptValue* v = Call(name, values, outputs);
        if (!v) return "<none>";
        EXPECT_EQ(v->tag, VT_STRING) << name;
        std::string s(v->text ? v->text : "", v->text ? size_t(v->length) : 0);
        Value_Free(v);
        return s;
    }

    void Declare(const char* name, int tag, const char* init, int32_t length = -1) {
        ASSERT_NE(Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, name, tag, init, length), nullptr);
    }
    // A variable's bytes (strings) or text (numbers).
    std::string Var(const char* name) { return VariableText(&ip, name); }

    Interpreter ip;

private:
    std::vector<ScriptValue*> made_;
};

}  // namespace value_fixture
