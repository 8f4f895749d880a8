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

namespace value_rows {

using Values = std::vector<const ScriptValue*>;
using Names = std::vector<const char*>;

class RowCallTest : public ::testing::Test {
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
    const ScriptValue* Char(char c) { return Keep(Value_NewInt8(VT_CHAR, int8_t(c))); }
    // A number of the given type written as its text ("1.5", "123456789012345678901").
    const ScriptValue* Number(int tag, const char* text) {
        return Keep(Value_NewFromText(&ip, uint8_t(tag), text, int32_t(std::char_traits<char>::length(text))));
    }

    // The row's value (null: no value), owned by the caller: values in the
    // order of its pattern, then the output variables' names.
    ScriptValue* Call(const char* row, const Values& values, const Names& outputs = {}) {
        // (Builtin_CallWithValues takes lists: the vectors are spread into them.)
        const auto* v = values.data();
        auto with = [&](std::initializer_list<const ScriptValue*> list) -> ScriptValue* {
            const auto* o = outputs.data();
            switch (outputs.size()) {
                case 0: return Builtin_CallWithValues(&ip, row, list);
                case 1: return Builtin_CallWithValues(&ip, row, list, {o[0]});
                case 2: return Builtin_CallWithValues(&ip, row, list, {o[0], o[1]});
                case 3: return Builtin_CallWithValues(&ip, row, list, {o[0], o[1], o[2]});
                case 4: return Builtin_CallWithValues(&ip, row, list, {o[0], o[1], o[2], o[3]});
            }
            ADD_FAILURE() << "more outputs than the fixture spreads";
            return nullptr;
        };
        switch (values.size()) {
            case 0: return with({});
            case 1: return with({v[0]});
            case 2: return with({v[0], v[1]});
            case 3: return with({v[0], v[1], v[2]});
            case 4: return with({v[0], v[1], v[2], v[3]});
            case 5: return with({v[0], v[1], v[2], v[3], v[4]});
            case 6: return with({v[0], v[1], v[2], v[3], v[4], v[5]});
        }
        ADD_FAILURE() << "more values than the fixture spreads";
        return nullptr;
    }
    // The call's integer value (INT64_MIN for no value).
    int64_t CallInt(const char* row, const Values& values, const Names& outputs = {}) {
        ScriptValue* v = Call(row, values, outputs);
        if (!v) return INT64_MIN;
        const int64_t n = Value_ToInt64(v);
        Value_Free(v);
        return n;
    }
    // The call's result tag (-1 for no value).
    int CallTag(const char* row, const Values& values, const Names& outputs = {}) {
        ScriptValue* v = Call(row, values, outputs);
        if (!v) return -1;
        const int tag = v->tag;
        Value_Free(v);
        return tag;
    }
    // The call's string bytes ("<none>" for no value).
    std::string CallText(const char* row, const Values& values, const Names& outputs = {}) {
        ScriptValue* v = Call(row, values, outputs);
        if (!v) return "<none>";
        EXPECT_EQ(v->tag, VT_STRING) << row;
        std::string s(v->text ? v->text : "", v->text ? size_t(v->length) : 0);
        Value_Free(v);
        return s;
    }

    // A variable's own record, as the reader hands a variable in place.
    const ScriptValue* VarValue(const char* name) { return Interpreter_LookupVariable(&ip, name); }

    void Declare(const char* name, int tag, const char* init, int32_t length = -1) {
        ASSERT_NE(Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, name, tag, init, length), nullptr);
    }
    void DeclareBytes(const char* name, const std::string& bytes) {
        Declare(name, VT_STRING, bytes.data(), int32_t(bytes.size()));
    }
    // A variable's bytes (strings) or text (numbers).
    std::string Var(const char* name) { return VariableText(&ip, name); }

    Interpreter ip;

private:
    std::vector<ScriptValue*> made_;
};

}  // namespace value_rows
