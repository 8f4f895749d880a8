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
void AssignByte(Interpreter* ip, const char* name, int32_t n) { AssignOutput(ip, name, Value_NewInt32(VT_BYTE, n)); }
void AssignMoment(Interpreter* ip, const char* name, const CalendarMoment& m) {
    AssignOutput(ip, name, Value_NewUInt64(VT_UINT64, Timestamp_MomentValue(m)));
}

// ---- formatting and conversions ----

// (timestamp, format) -> string
ScriptValue* H_ConvertToString(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue *ts = a[0], *format = a[1];

    // The format is C text: it ends at its first NUL byte. The formatted
    // text has no length limit.
    std::string_view fmt;
    if (format->text && format->length > 0)
        fmt = std::string_view(format->text, strnlen(format->text, size_t(format->length)));
    std::string text;
    if (!fmt.empty()) text = Timestamp_ToString(Value_ToUInt64(ts), fmt);
    ScriptValue* v =
        text.empty() ? Value_NewEmptyString() : Value_NewFromBuffer(ip, VT_STRING, text.data(), int32_t(text.size()));
    if (!v) Builtin_SetLastError(17);
    return v;
}

// (year, month, day) -> weekday 0 (Sunday) .. 6
ScriptValue* H_DateWeek(Interpreter*, BuiltinArgs& a) {
    return IntResult(Timestamp_WeekDay(a.Int(0), a.Int(1), a.Int(2)));
}

// (FILETIME) -> timestamp; outside the 32-bit time range in the calendar's zone
ScriptValue* H_MFTTimeToTimestamp(Interpreter*, BuiltinArgs& a) {
    return UInt64Result(Timestamp_FromMFTTime(Value_ToUInt64(a[0]), kCalendarZoneHours));
}

// (seconds since 1970, read as a 32-bit time) -> local timestamp
ScriptValue* H_UnixTimeToTimestamp(Interpreter*, BuiltinArgs& a) {
    return UInt64Result(Timestamp_FromTime(int64_t(a.Int(0))));
}

// (seconds since 1904, unsigned 32-bit) -> local timestamp
ScriptValue* H_MacTimeToTimestamp(Interpreter*, BuiltinArgs& a) {
    return UInt64Result(Timestamp_FromMacTime(Value_ToUInt32(a[0])));
}

// ---- day and minute arithmetic ----

ScriptValue* H_DayOfYear(Interpreter*, BuiltinArgs& a) {
    return IntResult(Timestamp_DayOfYear(a.Int(0), a.Int(1), a.Int(2)));
}

ScriptValue* H_DaysBetween(Interpreter*, BuiltinArgs& a) {
    return Int64Result(Timestamp_DaysBetween(a.Int(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Int(5)));
}

ScriptValue* H_MinutesBetween(Interpreter*, BuiltinArgs& a) {
    return Int64Result(Timestamp_MinutesBetween(a.Int(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Int(5), a.Int(6),
                                                a.Int(7), a.Int(8), a.Int(9)));
}

// (minutes, year, month, day, hour, minute) -> YYYYMMDDhhmm of the moment that
// many minutes earlier (a negative count moves forward)
ScriptValue* H_MinutesBefore(Interpreter*, BuiltinArgs& a) {
    const CalendarMoment m =
        Timestamp_SubtractMinutes(Value_ToInt64(a[0]), a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Int(5));
    return UInt64Result(Timestamp_MomentValue12(m));
}

// ---- sexagenary cycle, moons and solar terms ----

ScriptValue* H_GanjiOfDate(Interpreter*, BuiltinArgs& a) {
    return IntResult(Timestamp_GanjiOfDate(a.Int(0), a.Int(1), a.Int(2)));
}

// (year, month, day, new moon, full moon, next new moon)
ScriptValue* H_LunarDate(Interpreter* ip, BuiltinArgs& a) {
    const LunarMonthMoments r = Timestamp_LunarDate(a.Int(0), a.Int(1), a.Int(2));
    AssignMoment(ip, a.Output(0), r.newMoon);
    AssignMoment(ip, a.Output(1), r.fullMoon);
    AssignMoment(ip, a.Output(2), r.nextNewMoon);
    return nullptr;
}

// (year, month, day, hour, minute, year index, month index, day index, hour index)
ScriptValue* H_GanjiTimestamp(Interpreter* ip, BuiltinArgs& a) {
    const GanjiIndices g = Timestamp_GanjiTimestamp(a.Int(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4));
    AssignInt(ip, a.Output(0), g.year);
    AssignInt(ip, a.Output(1), g.month);
    AssignInt(ip, a.Output(2), g.day);
    AssignInt(ip, a.Output(3), g.hour);
    return nullptr;
}

// (year, month, day, then index and moment of three consecutive terms), the
// terms around 01:00 of the date
ScriptValue* H_SolarTerms(Interpreter* ip, BuiltinArgs& a) {
    const SolarTermTriple t = Timestamp_SolarTerms(a.Int(0), a.Int(1), a.Int(2), 1, 0);
    for (int j = 0; j < 3; ++j) {
        AssignInt(ip, a.Output(2 * j), t.term[j].index);
        AssignMoment(ip, a.Output(2 * j + 1), t.term[j].moment);
    }
    return nullptr;
}

// ---- solar <-> lunar ----

// (year, month, day, lunar year, lunar month, lunar day, leap flag, long-month flag)
ScriptValue* H_SolarToLunar(Interpreter* ip, BuiltinArgs& a) {
    const LunarDateResult r = Timestamp_SolarToLunar(a.Int(0), a.Int(1), a.Int(2));
    AssignInt(ip, a.Output(0), r.year);
    AssignInt(ip, a.Output(1), r.month);
    AssignInt(ip, a.Output(2), r.day);
    AssignByte(ip, a.Output(3), r.leap);
    AssignByte(ip, a.Output(4), r.longMonth);
    return nullptr;
}

// (lunar year, lunar month, lunar day, leap flag, year, month, day)
ScriptValue* H_LunarToSolar(Interpreter* ip, BuiltinArgs& a) {
    const SolarDate d = Timestamp_LunarToSolar(a.Int(0), a.Int(1), a.Int(2), Value_ToByte(a[3]));
    AssignInt(ip, a.Output(0), d.year);
    AssignInt(ip, a.Output(1), d.month);
    AssignInt(ip, a.Output(2), d.day);
    return nullptr;
}

// Builtin family: Timestamps and the lunar calendar
// In the order of the builtin table.
const BuiltinRow kRows[] = {
    {"QVTimestamp_ConvertToString", H_ConvertToString, "is"},
    {"QVTimestamp_DateWeek", H_DateWeek, "iii"},
    {"QVTimestamp_MFTTimeToTimestamp", H_MFTTimeToTimestamp, "i"},
    {"QVTimestamp_UnixTimeToTimestamp", H_UnixTimeToTimestamp, "i"},
    {"QVTimestamp_MacTimeToTimestamp", H_MacTimeToTimestamp, "i"},
    {"QVTimestamp_GetTotalDaysCountOfYear", H_DayOfYear, "iii"},
    {"QVTimestamp_GetTotalDaysCountBetweenOfDate", H_DaysBetween, "iiiiii"},
    {"QVTimestamp_GetTotalMinuteBetweenOfTimestamp", H_MinutesBetween, "iiiiiiiiii"},
    {"QVTimestamp_GetTimestampFromTimestampByMinute", H_MinutesBefore, "iiiiii"},
    {"QVTimestamp_GetGanjiFromDate", H_GanjiOfDate, "iii"},
    {"QVTimestamp_GetLunarDate", H_LunarDate, "iiivvv"},
    {"QVTimestamp_GetGanjiTimestamp", H_GanjiTimestamp, "iiiiivvvv"},
    {"QVTimestamp_Get24Datestamp", H_SolarTerms, "iiivvvvvv"},
    {"QVTimestamp_SolarToLunar", H_SolarToLunar, "iiivvvvv"},
    {"QVTimestamp_LunarToSolar", H_LunarToSolar, "iiiivvv"},
};

}  // namespace

void Builtins_InstallTimestamp() { Builtin_InstallRows(kRows); }
