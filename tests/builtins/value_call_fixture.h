// A fixture for calling builtin rows with values (Builtin_CallWithValues),
// without program text: an interpreter, values that free themselves, global
// variables to receive outputs, and a call's value as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "builtins/builtin_args.h"
#include "interp/interpreter.h"
#include "interp/variables.h"

class ValueCallTest : public ::testing::Test {
protected:
    struct Owned {
        ScriptValue* v;
        ~Owned() { Value_Free(v); }
    };

    void SetUp() override { Interpreter_Construct(&ip); }
    void TearDown() override { Interpreter_Destroy(&ip); }

    ScriptValue* Int(int32_t n) { return Value_NewInt32(VT_INT, n); }
    ScriptValue* Text(const std::string& s) { return Value_NewFromBuffer(&ip, VT_STRING, s.data(), int32_t(s.size())); }
    void Declare(const char* name, int tag) {
        ASSERT_NE(Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, name, tag, "", 0), nullptr);
    }
    const ScriptValue* Var(const char* name) { return Interpreter_LookupVariable(&ip, name); }

    // A call's value as text, freed: "none" for no value, "handle" for a
    // handle, a string in double quotes, a number in decimal.
    static std::string Result(ScriptValue* v) {
        if (!v) return "none";
        std::string s;
        if (v->tag == VT_HANDLE) {
            s = "handle";
        } else if (v->tag == VT_STRING) {
            s.assign(1, '"').append(v->text ? v->text : "", size_t(v->length)).push_back('"');
        } else {
            s = std::to_string(Value_ToInt64(v));
        }
        Value_Free(v);
        return s;
    }

    Interpreter ip;
};
