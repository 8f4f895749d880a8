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

// Stores the output (fewer than 2^31 bytes) into the named variable. A string
// variable takes the output's block itself, cut to size (in place) with room
// for the terminator, so a large result is never copied; other kinds get a
// copy converted.
bool StoreOutput(const BuiltinArgs& a, CompOutput* out) {
    if (out->kept > 0) {
        void* block = out->data;
        if (out->allocated != out->kept + 1) block = std::realloc(out->data, out->kept + 1);
        if (block) {
            out->data = static_cast<unsigned char*>(block);
            out->allocated = out->kept + 1;
            if (a.AdoptBytes(0, reinterpret_cast<char*>(out->data), int32_t(out->kept))) {
                out->data = nullptr;  // the variable's text now
                out->allocated = 0;
                return true;
            }
        }
    }
    return a.StoreBytes(0, reinterpret_cast<const char*>(out->data), out->kept);
}

// Runs one codec call and stores its output. `run` gets the data, its length
// and the capacity. The list is (output var, length var that is also the
// capacity, data, data length[, level]): the data may be the record of its
// variable, read where it is kept.
template <typename Run> ScriptValue* RunCodec(const BuiltinArgs& a, Run run) {
    const size_t capacity = Value_ToUInt32(a[0]);
    const size_t requested = Value_ToUInt32(a[2]);
    const ScriptValue* data = a[1];
    const size_t available = data->text && data->length > 0 ? size_t(data->length) : 0;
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
        result = run(reinterpret_cast<const unsigned char*>(data->text), length, capacity, &out);
    }
    if (result == COMP_ERR_MEMORY || result == COMP_ERR_GROW) Builtin_SetLastError(kErrNoMemory);
    if (result != COMP_OK) return Int(result);

    // A string holds fewer than 2^31 bytes.
    ScriptValue* count = out.kept < size_t(INT32_MAX) ? Value_NewUInt64(VT_INT, out.produced) : nullptr;
    if (!count || !StoreOutput(a, &out)) {
        Value_Free(count);
        Builtin_SetLastError(kErrNoMemory);
        return Int(-1);
    }
    a.Assign(1, count);
    return Int(COMP_OK);
}

template <CompressFn Fn> ScriptValue* H_Compress(Interpreter*, BuiltinArgs& a) {
    const int32_t level = a.Int(3);
    return RunCodec(a, [level](const unsigned char* data, size_t length, size_t capacity, CompOutput* out) {
        return Fn(data, length, capacity, level, out);
    });
}

template <DecompressFn Fn> ScriptValue* H_Decompress(Interpreter*, BuiltinArgs& a) { return RunCodec(a, Fn); }

// Builtin family: Archives and compression
// The length variable is an output that is also the capacity: "len + 1"
// gives len + 1 as the capacity and stores the count into len.
const BuiltinRow kRows[] = {
    {"QVComp_GZIP_CompressBuffer", H_Compress<Comp_GzipCompressBuffer>, "vwisii"},
    {"QVComp_GZIP_UncompressBuffer", H_Decompress<Comp_GzipUncompressBuffer>, "vwisi"},
    {"QVComp_ZIP_DeflateBuffer", H_Compress<Comp_ZipDeflateBuffer>, "vwisii"},
    {"QVComp_ZIP_InflateBuffer", H_Decompress<Comp_ZipInflateBuffer>, "vwisi"},
    {"QVComp_BZ2_CompressBuffer", H_Compress<Comp_Bz2CompressBuffer>, "vwisii"},
    {"QVComp_BZ2_UncompressBuffer", H_Decompress<Comp_Bz2UncompressBuffer>, "vwisi"},
};

}  // namespace

void Comp_InstallBuiltins() { Builtin_InstallRows(kRows); }
