// Console builtins: printf, sprintf, puts, scanf, getchar and debug.
#include <cstdlib>
#include <cstring>

#include "builtins/builtin_args.h"
#include "builtins/console_input.h"
#include "builtins/format.h"
#include "builtins/format_script.h"
#include "builtins/runtime_lib.h"
#include "host/console.h"
#include "host/hostsystem.h"
#include "interp/builtin_table.h"
#include "interp/variables.h"

namespace {

// (format, values...): an empty format prints nothing and reads no value.
ScriptValue* H_printf(Interpreter* ip, BuiltinArgs& a) {
    char* format = Value_ToCString(ip, a[0], nullptr);
    if (!format) {
        // Without format text nothing is written, the remaining arguments go to a.Abandon() and
        // the result is 0.
        a.Abandon();
        return Value_NewInt32(VT_INT, 0);
    }
    // Format_WriteTail consumes the value arguments after the format and sends the output through
    // Printf_ConsoleSink with ip->host as context; its count is the result.
    const int32_t n = Format_WriteTail(a, format, Printf_ConsoleSink, ip->host, FORMAT_JOIN_PLAIN);
    std::free(format);
    return Value_NewInt32(VT_INT, n);
}

// (output, format, values...): the formatted text goes into the variable.
ScriptValue* H_sprintf(Interpreter* ip, BuiltinArgs& a) {
    char* format = Value_ToCString(ip, a[0], nullptr);
    if (!format) {
        a.Abandon();
        return Value_NewInt32(VT_INT, 0);
    }
    // The output variable is only touched after formatting, so when n or the collected length is 0
    // it keeps its old value.
    StringSinkBuffer collected;
    const int32_t n = Format_WriteTail(a, format, Sprintf_StringSink, &collected, FORMAT_JOIN_PLAIN);
    std::free(format);
    // A string variable takes the collected buffer itself.
    if (n > 0 && collected.length > 0 && a.AdoptBytes(0, collected.text, collected.length)) {
        // The variable now owns the bytes, so the buffer is emptied to keep StringSinkBuffer_Free
        // from releasing them.
        collected.text = nullptr;
        collected.length = 0;
    } else if (n > 0 && collected.length > 0) {
        ScriptValue* v = Value_NewFromBuffer(ip, VT_STRING, collected.text, collected.length);
        if (v) Interpreter_AssignVariable(ip, a.Output(0), v);
        Value_Free(v);
    }
    StringSinkBuffer_Free(&collected);
    return Value_NewInt32(VT_INT, n);
}

// Writes the bytes unformatted and adds no line end; an empty string or a missing host writes
// nothing and gives 0.
ScriptValue* H_puts(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue* s = a[0];
    int32_t n = 0;
    if (s->length > 0 && ip->host) n = HostSystem_WriteText(ip->host, s->text, s->length);
    return Value_NewInt32(VT_INT, n);
}

// The key code is returned unchanged, so -1 reaches the script when there is no key queue, a stop
// was requested or the input ended.
ScriptValue* H_getchar(Interpreter* ip, BuiltinArgs&) { return Value_NewInt32(VT_INT, ConsoleIn_ReadKey(ip->host)); }

// (text, number)
ScriptValue* H_debug(Interpreter* ip, BuiltinArgs& a) {
    char* text = Value_ToCString(ip, a[0], nullptr);
    Runtime_DebugLog(text, BigInteger_ToInt(Value_Integer(a[1])));
    std::free(text);
    return Value_NewInt32(VT_INT, 0);
}

// ---- scanf ----

constexpr int32_t kScanWordSize = 1024;

// What one conversion of one console line stored.
struct ScanItem {
    char conversion;
    // Set only when StoreScanItem accepted a value; H_scanf then takes the fresh value instead of
    // the last one.
    bool stored = false;
    int32_t number = 0;
    char word[kScanWordSize] = {};  // "%s" and "%f" words, bounded
    int32_t wordLength = 0;
    char c = 0;
};

// A conversion other than the item's own, or one outside d, c and s, is refused and stored stays
// false. Words are cut to 1023 bytes: length 2000 gives n = 1023 with the NUL at word[1023], and a
// negative length stores an empty word.
bool StoreScanItem(void* context, int32_t, char conversion, int32_t number, const char* text, int32_t length) {
    ScanItem* item = static_cast<ScanItem*>(context);
    if (conversion != item->conversion) return false;
    switch (conversion) {
        case 'd': item->number = number; break;
        case 'c': item->c = length > 0 ? text[0] : 0; break;
        case 's': {
            const int32_t n = length < kScanWordSize - 1 ? length : kScanWordSize - 1;
            std::memcpy(item->word, text, size_t(n > 0 ? n : 0));
            item->word[n > 0 ? n : 0] = 0;
            item->wordLength = n > 0 ? n : 0;
            break;
        }
        default: return false;
    }
    item->stored = true;
    return true;
}

// (format, names...): a console line read for each conversion, before its
// name is read.
ScriptValue* H_scanf(Interpreter* ip, BuiltinArgs& a) {
    char* format = Value_ToCString(ip, a[0], nullptr);
    if (!format) {
        a.Abandon();
        return Value_NewInt32(VT_INT, 0);
    }
    // Items that a line does not supply keep what their kind held last.
    int32_t lastNumber = 0;
    char lastChar = 0;
    int32_t count = 0;
    char name[kBuiltinNameBuffer];
    char line[HOST_CONSOLE_LINE_SIZE];
    ScriptValue* result = nullptr;
    bool failed = false;

    // Only c, d, f and s cost a console line and a variable name, so "%d %s" reads two lines; "%x"
    // or "%%" are stepped over, and a lone trailing '%' ends the loop.
    for (const char* p = format; *p && !failed; ++p) {
        if (*p != '%') continue;
        const char conv = p[1];
        if (conv == 0) break;
        ++p;
        if (conv != 'c' && conv != 'd' && conv != 'f' && conv != 's') continue;

        // A format with more conversions than variables ends at the list's ")".
        if (a.AtClose()) break;
        ConsoleIn_ReadLine(ip->host, line, sizeof line);
        ScanItem item;
        // %f is scanned as a word and converted by the variable's real type below; the line is
        // scanned with the single conversion "%d", "%c" or "%s".
        item.conversion = conv == 'f' ? 's' : conv;
        ScanSink sink{&item, StoreScanItem};
        const char single[3] = {'%', item.conversion, 0};
        count += HostSystem_ScanText(line, single, &sink);

        if (!a.NextName(name)) {
            failed = true;
            break;
        }
        // A wrong variable type fails the whole call, though variables assigned in earlier rounds
        // keep their new values.
        const int type = Interpreter_GetVariableType(ip, name);
        ScriptValue* v = nullptr;
        switch (conv) {
            case 'c':
                if (type != VT_CHAR) {
                    failed = true;
                    break;
                }
                if (item.stored) lastChar = item.c;
                v = Value_NewInt8(VT_CHAR, int8_t(lastChar));
                break;
            case 'd':
                if (!Type_IsNumeric(type)) {
                    failed = true;
                    break;
                }
                // Example: with format "%d %d" and the lines "5" and "x", if the second scan
                // stores nothing the second variable also gets 5.
                if (item.stored) lastNumber = item.number;
                v = Value_NewInt32(uint8_t(type), lastNumber);
                break;
            case 'f':
                if (!Type_IsReal(type)) {
                    failed = true;
                    break;
                }
                v = Value_NewFromText(ip, uint8_t(type), item.wordLength > 0 ? item.word : nullptr, item.wordLength);
                break;
            case 's':
                if (type != VT_STRING) {
                    failed = true;
                    break;
                }
                v = Value_NewFromText(ip, VT_STRING, item.wordLength > 0 ? item.word : nullptr, item.wordLength);
                break;
        }
        if (failed) break;
        if (v) Interpreter_AssignVariable(ip, name, v);
        Value_Free(v);
    }
    std::free(format);
    if (failed) {
        // On failure a.Stop() is called and no value is returned instead of a count.
        a.Stop();
        return nullptr;
    }
    // count sums what HostSystem_ScanText reported for each line.
    result = Value_NewInt32(VT_INT, count);
    return result;
}

// Builtin family: Formatted output, console and runtime library
// The rows whose handlers take values, in the order of the builtin table.
const BuiltinRow kRows[] = {
    {"debug", H_debug, "si"},
    {"printf", H_printf, "s*"},
    {"sprintf", H_sprintf, "vs*", kBuiltinNameBuffer},
    {"puts", H_puts, "s"},
    {"scanf", H_scanf, "s+", kBuiltinNameBuffer},
    {"getchar", H_getchar, ""},
};

}  // namespace

void Builtins_InstallConsole() { Builtin_InstallRows(kRows); }
