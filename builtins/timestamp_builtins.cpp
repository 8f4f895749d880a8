// Timestamp builtins: formatting a timestamp, weekdays, conversions from
// FILETIME, Unix and Macintosh times, day and minute arithmetic, the
// sexagenary cycle, new and full moons, solar terms and solar <-> lunar dates.
// The calendar itself lives in lunar_calendar; these handlers read their
// arguments, call it and hand the results back as values or output variables.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "builtins/builtin_args.h"
#include "builtins/lunar_calendar.h"
#include "host/timestamp.h"
#include "interp/builtin_table.h"
#include "interp/variables.h"

namespace {

// Reads the argument list of a timestamp builtin: `count` integer arguments
// followed by `names` output variable names. False when an argument is not an
// integer or an output is not a plain name; the cursor then stays where
// reading stopped.
class TimestampArgs {
public:
    static constexpr int kMaxValues = 10;
    static constexpr int kMaxNames = 9;

    bool Read(Interpreter* ip, const char** cursor, int count, int names = 0) {
        char pattern[kMaxValues + kMaxNames + 1];
        int n = 0;
        for (int i = 0; i < count; ++i) pattern[n++] = 'i';
        for (int i = 0; i < names; ++i) pattern[n++] = 'v';
        pattern[n] = 0;
        return Builtin_ReadArgs(ip, cursor, args_, pattern, values_, names_);
    }

    const ScriptValue* Value(int i) const { return values_[i]; }
    int32_t Int(int i) const { return Value_ToInt32(values_[i]); }
    const char* Name(int i) const { return names_[i]; }

private:
    ArgList args_;
    ScriptValue* values_[kMaxValues] = {};
    BuiltinOutputName names_[kMaxNames] = {};
};

ScriptValue* IntResult(int32_t n) {
    ScriptValue* v = Value_NewInt32(VT_INT, n);
    if (!v) Builtin_SetLastError(17);
    return v;
}

ScriptValue* Int64Result(int64_t n) {
    ScriptValue* v = Value_NewInt64(VT_INT64, n);
    if (!v) Builtin_SetLastError(17);
    return v;
}

ScriptValue* UInt64Result(uint64_t n) {
    ScriptValue* v = Value_NewUInt64(VT_UINT64, n);
    if (!v) Builtin_SetLastError(17);
    return v;
}

// Assigns a new value to an output variable; a value that cannot be made
// skips the variable.
void AssignOutput(Interpreter* ip, const char* name, ScriptValue* value) {
    if (!value) {
        Builtin_SetLastError(17);
        return;
    }
    Interpreter_AssignVariable(ip, name, value);
    Value_Free(value);
}

void AssignInt(Interpreter* ip, const char* name, int32_t n) { AssignOutput(ip, name, Value_NewInt32(VT_INT, n)); }
void AssignByte(Interpreter* ip, const char* name, int32_t n) {
    AssignOutput(ip, name, Value_NewInt32(VT_BYTE, n));
}
void AssignMoment(Interpreter* ip, const char* name, const CalendarMoment& m) {
    AssignOutput(ip, name, Value_NewUInt64(VT_UINT64, Timestamp_MomentValue(m)));
}

// ---- formatting and conversions ----

// (timestamp, format) -> string
ScriptValue* H_ConvertToString(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[2];
    if (!Builtin_ReadArgs(ip, cursor, args, "is", a)) return nullptr;
    const ScriptValue *ts = a[0], *format = a[1];

    // The format is C text: it ends at its first NUL byte. The formatted
    // text has no length limit.
    std::string_view fmt;
    if (format->text && format->length > 0)
        fmt = std::string_view(format->text, strnlen(format->text, size_t(format->length)));
    std::string text;
    if (!fmt.empty()) text = Timestamp_ToString(Value_ToUInt64(ts), fmt);
    ScriptValue* v = text.empty() ? Value_NewEmptyString()
                                  : Value_NewFromBuffer(ip, VT_STRING, text.data(), int32_t(text.size()));
    if (!v) Builtin_SetLastError(17);
    return v;
}

// (year, month, day) -> weekday 0 (Sunday) .. 6
ScriptValue* H_DateWeek(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 3)) return nullptr;
    return IntResult(Timestamp_WeekDay(a.Int(0), a.Int(1), a.Int(2)));
}

// (FILETIME) -> timestamp; outside the 32-bit time range in the calendar's zone
ScriptValue* H_MFTTimeToTimestamp(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 1)) return nullptr;
    return UInt64Result(Timestamp_FromMFTTime(Value_ToUInt64(a.Value(0)), kCalendarZoneHours));
}

// (seconds since 1970, read as a 32-bit time) -> local timestamp
ScriptValue* H_UnixTimeToTimestamp(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 1)) return nullptr;
    return UInt64Result(Timestamp_FromTime(int64_t(a.Int(0))));
}

// (seconds since 1904, unsigned 32-bit) -> local timestamp
ScriptValue* H_MacTimeToTimestamp(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 1)) return nullptr;
    return UInt64Result(Timestamp_FromMacTime(Value_ToUInt32(a.Value(0))));
}

// ---- day and minute arithmetic ----

ScriptValue* H_DayOfYear(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 3)) return nullptr;
    return IntResult(Timestamp_DayOfYear(a.Int(0), a.Int(1), a.Int(2)));
}

ScriptValue* H_DaysBetween(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 6)) return nullptr;
    return Int64Result(Timestamp_DaysBetween(a.Int(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Int(5)));
}

ScriptValue* H_MinutesBetween(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 10)) return nullptr;
    return Int64Result(Timestamp_MinutesBetween(a.Int(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Int(5),
                                                a.Int(6), a.Int(7), a.Int(8), a.Int(9)));
}

// (minutes, year, month, day, hour, minute) -> YYYYMMDDhhmm of the moment that
// many minutes earlier (a negative count moves forward)
ScriptValue* H_MinutesBefore(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 6)) return nullptr;
    const CalendarMoment m =
        Timestamp_SubtractMinutes(Value_ToInt64(a.Value(0)), a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Int(5));
    return UInt64Result(Timestamp_MomentValue12(m));
}

// ---- sexagenary cycle, moons and solar terms ----

ScriptValue* H_GanjiOfDate(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 3)) return nullptr;
    return IntResult(Timestamp_GanjiOfDate(a.Int(0), a.Int(1), a.Int(2)));
}

// (year, month, day, new moon, full moon, next new moon)
ScriptValue* H_LunarDate(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 3, 3)) return nullptr;
    const LunarMonthMoments r = Timestamp_LunarDate(a.Int(0), a.Int(1), a.Int(2));
    AssignMoment(ip, a.Name(0), r.newMoon);
    AssignMoment(ip, a.Name(1), r.fullMoon);
    AssignMoment(ip, a.Name(2), r.nextNewMoon);
    return nullptr;
}

// (year, month, day, hour, minute, year index, month index, day index, hour index)
ScriptValue* H_GanjiTimestamp(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 5, 4)) return nullptr;
    const GanjiIndices g = Timestamp_GanjiTimestamp(a.Int(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4));
    AssignInt(ip, a.Name(0), g.year);
    AssignInt(ip, a.Name(1), g.month);
    AssignInt(ip, a.Name(2), g.day);
    AssignInt(ip, a.Name(3), g.hour);
    return nullptr;
}

// (year, month, day, then index and moment of three consecutive terms), the
// terms around 01:00 of the date
ScriptValue* H_SolarTerms(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 3, 6)) return nullptr;
    const SolarTermTriple t = Timestamp_SolarTerms(a.Int(0), a.Int(1), a.Int(2), 1, 0);
    for (int j = 0; j < 3; ++j) {
        AssignInt(ip, a.Name(2 * j), t.term[j].index);
        AssignMoment(ip, a.Name(2 * j + 1), t.term[j].moment);
    }
    return nullptr;
}

// ---- solar <-> lunar ----

// (year, month, day, lunar year, lunar month, lunar day, leap flag, long-month flag)
ScriptValue* H_SolarToLunar(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 3, 5)) return nullptr;
    const LunarDateResult r = Timestamp_SolarToLunar(a.Int(0), a.Int(1), a.Int(2));
    AssignInt(ip, a.Name(0), r.year);
    AssignInt(ip, a.Name(1), r.month);
    AssignInt(ip, a.Name(2), r.day);
    AssignByte(ip, a.Name(3), r.leap);
    AssignByte(ip, a.Name(4), r.longMonth);
    return nullptr;
}

// (lunar year, lunar month, lunar day, leap flag, year, month, day)
ScriptValue* H_LunarToSolar(Interpreter* ip, const char** cursor) {
    TimestampArgs a;
    if (!a.Read(ip, cursor, 4, 3)) return nullptr;
    const SolarDate d = Timestamp_LunarToSolar(a.Int(0), a.Int(1), a.Int(2), Value_ToByte(a.Value(3)));
    AssignInt(ip, a.Name(0), d.year);
    AssignInt(ip, a.Name(1), d.month);
    AssignInt(ip, a.Name(2), d.day);
    return nullptr;
}

}  // namespace

void Builtins_InstallTimestamp() {
    Builtin_SetHandler("QVTimestamp_ConvertToString", H_ConvertToString, "is");
    Builtin_SetHandler("QVTimestamp_DateWeek", H_DateWeek, "iii");
    Builtin_SetHandler("QVTimestamp_MFTTimeToTimestamp", H_MFTTimeToTimestamp, "i");
    Builtin_SetHandler("QVTimestamp_UnixTimeToTimestamp", H_UnixTimeToTimestamp, "i");
    Builtin_SetHandler("QVTimestamp_MacTimeToTimestamp", H_MacTimeToTimestamp, "i");
    Builtin_SetHandler("QVTimestamp_GetTotalDaysCountOfYear", H_DayOfYear, "iii");
    Builtin_SetHandler("QVTimestamp_GetTotalDaysCountBetweenOfDate", H_DaysBetween, "iiiiii");
    Builtin_SetHandler("QVTimestamp_GetTotalMinuteBetweenOfTimestamp", H_MinutesBetween, "iiiiiiiiii");
    Builtin_SetHandler("QVTimestamp_GetTimestampFromTimestampByMinute", H_MinutesBefore, "iiiiii");
    Builtin_SetHandler("QVTimestamp_GetGanjiFromDate", H_GanjiOfDate, "iii");
    Builtin_SetHandler("QVTimestamp_GetLunarDate", H_LunarDate, "iiivvv");
    Builtin_SetHandler("QVTimestamp_GetGanjiTimestamp", H_GanjiTimestamp, "iiiiivvvv");
    Builtin_SetHandler("QVTimestamp_Get24Datestamp", H_SolarTerms, "iiivvvvvv");
    Builtin_SetHandler("QVTimestamp_SolarToLunar", H_SolarToLunar, "iiivvvvv");
    Builtin_SetHandler("QVTimestamp_LunarToSolar", H_LunarToSolar, "iiiivvv");
}
