// Buffer compression builtins. Every one takes
//   (output var, length var, data, data length[, level])
// where the length variable holds the output's capacity on entry and receives
// the count of bytes produced. They return an int: 0 on success, the codec's
// code on failure (the variables then stay as they were), -1 for empty data, a
// zero data length or capacity, or a failed allocation; no value for arguments
// of the wrong kind. The raw deflate pair keeps at most the capacity and
// reports the full count, so a script can tell the output was cut.
#include "archive/comp_builtins.h"

#include <cstdint>
#include <cstdlib>

#include "archive/comp_buffers.h"
#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/script_lock.h"
#include "interp/script_token.h"
#include "interp/variables.h"

namespace {

constexpr int32_t kErrBadArgument = 15;
constexpr int32_t kErrNoMemory = 17;

using CompressFn = int32_t (*)(const unsigned char*, size_t, size_t, int32_t, CompOutput*);
using DecompressFn = int32_t (*)(const unsigned char*, size_t, size_t, CompOutput*);

ScriptValue* Int(int32_t n) { return Value_NewInt32(VT_INT, n); }

// The arguments of one call.
struct CompArgs {
    BuiltinOutputName output;
    BuiltinOutputName length;
    ScriptValue* capacity = nullptr;
    const ScriptValue* data = nullptr;
    ScriptValue* dataLength = nullptr;
    ScriptValue* level = nullptr;
};

// Reads (output var, length var, data, data length[, level]). The length
// variable is both a name to store into and, read as an expression, the
// capacity. False (no value) for a name that is not a plain name or a value
// of the wrong kind.
bool ReadCompArgs(Interpreter* ip, const char** cursor, ArgList& args, bool withLevel, CompArgs* a) {
    Builtin_SkipOpen(ip, cursor);
    if (!Builtin_ReadName(ip, cursor, a->output, kBuiltinOutputName)) return false;
    Builtin_SkipComma(ip, cursor);
    const char* start = *cursor;
    if (!Builtin_ReadName(ip, cursor, a->length, kBuiltinOutputName)) return false;
    *cursor = start;  // put the name back and read the capacity through it
    a->capacity = args.Keep(Builtin_EvalArg(ip, cursor));
    if (!Arg_IsInteger(a->capacity)) return false;
    Builtin_SkipComma(ip, cursor);
    // The data is read where its variable keeps it when nothing can change
    // that variable before the codec is done (a large input is not copied).
    bool element;
    a->data = Builtin_StringArgView(ip, cursor, &element);
    if (!a->data) a->data = args.Keep(Builtin_EvalArg(ip, cursor));
    if (!Arg_IsString(a->data)) return false;
    Builtin_SkipComma(ip, cursor);
    a->dataLength = args.Keep(Builtin_EvalArg(ip, cursor));
    if (!Arg_IsInteger(a->dataLength)) return false;
    if (withLevel) {
        Builtin_SkipComma(ip, cursor);
        a->level = args.Keep(Builtin_EvalArg(ip, cursor));
        if (!Arg_IsInteger(a->level)) return false;
    }
    Builtin_SkipClose(ip, cursor);
    return true;
}

// Stores the output (fewer than 2^31 bytes) into the named variable. A string
// variable takes the output's block itself, cut to size (in place) with room
// for the terminator, so a large result is never copied; other kinds get a
// copy converted.
bool StoreOutput(Interpreter* ip, const char* name, CompOutput* out) {
    if (out->kept > 0) {
        void* block = out->data;
        if (out->allocated != out->kept + 1) block = std::realloc(out->data, out->kept + 1);
        if (block) {
            out->data = static_cast<unsigned char*>(block);
            out->allocated = out->kept + 1;
            if (Builtin_AdoptBytes(ip, name, reinterpret_cast<char*>(out->data), int32_t(out->kept))) {
                out->data = nullptr;  // the variable's text now
                out->allocated = 0;
                return true;
            }
        }
    }
    return Builtin_StoreBytes(ip, name, reinterpret_cast<const char*>(out->data), out->kept);
}

// Runs one codec call and stores its output. `run` gets the data, its length
// and the capacity.
template <typename Run>
ScriptValue* RunCodec(Interpreter* ip, const CompArgs& a, Run run) {
    const size_t capacity = Value_ToUInt32(a.capacity);
    const size_t requested = Value_ToUInt32(a.dataLength);
    const size_t available = a.data->text && a.data->length > 0 ? size_t(a.data->length) : 0;
    if (available == 0 || requested == 0) {
        Builtin_SetLastError(kErrBadArgument);
        return Int(-1);
    }
    if (capacity == 0) return Int(-1);
    const size_t length = requested < available ? requested : available;

    CompOutput out;
    int32_t result;
    {
        // The data is this call's own copy (or no other thread exists) and
        // the output its own block: other script threads may run meanwhile.
        ScriptLockUnlocked unlocked;
        result = run(reinterpret_cast<const unsigned char*>(a.data->text), length, capacity, &out);
    }
    if (result == COMP_ERR_MEMORY || result == COMP_ERR_GROW) Builtin_SetLastError(kErrNoMemory);
    if (result != COMP_OK) return Int(result);

    // A string holds fewer than 2^31 bytes.
    ScriptValue* count = out.kept < size_t(INT32_MAX) ? Value_NewUInt64(VT_INT, out.produced) : nullptr;
    if (!count || !StoreOutput(ip, a.output, &out)) {
        Value_Free(count);
        Builtin_SetLastError(kErrNoMemory);
        return Int(-1);
    }
    Interpreter_AssignVariable(ip, a.length, count);
    Value_Free(count);
    return Int(COMP_OK);
}

template <CompressFn Fn>
ScriptValue* H_Compress(Interpreter* ip, const char** cursor) {
    ArgList args;
    CompArgs a;
    if (!ReadCompArgs(ip, cursor, args, true, &a)) return nullptr;
    const int32_t level = Value_ToInt32(a.level);
    return RunCodec(ip, a, [level](const unsigned char* data, size_t length, size_t capacity, CompOutput* out) {
        return Fn(data, length, capacity, level, out);
    });
}

template <DecompressFn Fn>
ScriptValue* H_Decompress(Interpreter* ip, const char** cursor) {
    ArgList args;
    CompArgs a;
    if (!ReadCompArgs(ip, cursor, args, false, &a)) return nullptr;
    return RunCodec(ip, a, Fn);
}

}  // namespace

void Comp_InstallBuiltins() {
    Builtin_SetHandler("QVComp_GZIP_CompressBuffer", H_Compress<Comp_GzipCompressBuffer>, "visii");
    Builtin_SetHandler("QVComp_GZIP_UncompressBuffer", H_Decompress<Comp_GzipUncompressBuffer>, "visi");
    Builtin_SetHandler("QVComp_ZIP_DeflateBuffer", H_Compress<Comp_ZipDeflateBuffer>, "visii");
    Builtin_SetHandler("QVComp_ZIP_InflateBuffer", H_Decompress<Comp_ZipInflateBuffer>, "visi");
    Builtin_SetHandler("QVComp_BZ2_CompressBuffer", H_Compress<Comp_Bz2CompressBuffer>, "visii");
    Builtin_SetHandler("QVComp_BZ2_UncompressBuffer", H_Decompress<Comp_Bz2UncompressBuffer>, "visi");
}
