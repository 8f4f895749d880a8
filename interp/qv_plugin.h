/* QVScript native plug-in libraries: the interface a library implements.
 *
 * A plug-in is a shared library (.so) loaded by the script builtin
 * LoadLibrary(path). It must export four C functions:
 *
 *   unsigned char Initialize(PluginFunction** table, int32_t* count);
 *       Stores the address of the library's function table and its number of
 *       entries; returns non-zero on success (0 refuses the load).
 *   void FunctionCall(const char* name, NativeArg* args, int32_t argCount,
 *                     NativeArg* result);
 *       Runs the named function. `result` is zero-filled before the call.
 *   void Uninitialize(void);
 *       Must exist; the interpreter does not call it.
 *   void FreeMemory(void* text);
 *       Releases a text the library returned in a result of tag 26, 37 or 40.
 *
 * Every name in the table becomes a builtin name for scripts (a name that a
 * standard builtin already has is never routed to the library). A table
 * entry with a null name answers every name that no earlier entry takes.
 *
 * Layout (x86-64, little-endian; both records are plain C structs):
 *
 *   NativeArg, 16 bytes:
 *     offset 0  int32_t tag     value type (26 to 41, table below)
 *     offset 4  int32_t length  bytes of the value: 1, 2, 4 or 8 for numbers,
 *                               the text length for texts
 *     offset 8  8 bytes data    the number (1, 2, 4 or 8 bytes from offset 8,
 *                               the rest zero), the bits of a float or a double,
 *                               or a text pointer
 *
 *   PluginFunction, 24 bytes:
 *     offset 0  const char* name        NUL-terminated name (null: any name)
 *     offset 8  const int32_t* argTags  one value type per argument
 *     offset 16 int32_t argCount        number of arguments (0 to
 *                                       QV_PLUGIN_MAX_ARGS; more are not read)
 *     offset 20 int32_t reserved        not used
 *
 * Value types:
 *   26 string   text pointer (a NUL follows the bytes) and its byte length
 *   27 char     signed byte        28 byte     unsigned byte
 *   29 int8     signed byte        30 uint8    unsigned byte
 *   31 int16                       32 uint16
 *   33 int      signed 32-bit      34 uint     unsigned 32-bit
 *   35 int64                       36 uint64
 *   37 bigint   text pointer: the integer's digits (arguments: in the
 *               script's radix; results: decimal), NUL-terminated
 *   38 float    the 32-bit float's bits     39 double  the 64-bit double's bits
 *   40 bigfloat text pointer as for 37, with a fraction
 *   41 handle   the handle's 32-bit registry number (never an address);
 *               length 4
 *
 * Argument texts belong to the interpreter and are valid during the call only.
 * Result texts (tags 26, 37, 40) belong to the library; the interpreter copies
 * them and hands them back through FreeMemory.
 */
#ifndef QV_PLUGIN_H
#define QV_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_PLUGIN_MAX_ARGS 64

typedef struct NativeArg {
    int32_t tag;
    int32_t length;
    union {
        int8_t i8;
        uint8_t u8;
        int16_t i16;
        uint16_t u16;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        float f32;
        double f64;
        char* text;
        void* pointer;
    } data;
} NativeArg;

typedef struct PluginFunction {
    const char* name;
    const int32_t* argTags;
    int32_t argCount;
    int32_t reserved;
} PluginFunction;

typedef unsigned char (*PluginInitializeFn)(PluginFunction** table, int32_t* count);
typedef void (*PluginFunctionCallFn)(const char* name, NativeArg* args, int32_t argCount, NativeArg* result);
typedef void (*PluginUninitializeFn)(void);
typedef void (*PluginFreeMemoryFn)(void* text);

#ifdef __cplusplus
}
static_assert(sizeof(NativeArg) == 16, "NativeArg is 16 bytes");
static_assert(sizeof(PluginFunction) == 24, "PluginFunction is 24 bytes");
#endif

#endif
