/* A plug-in whose "Initialize" refuses: loading it must fail cleanly. */
#include <stdlib.h>

#include "interp/qv_plugin.h"

unsigned char Initialize(PluginFunction** table, int32_t* count) {
    *table = 0;
    *count = 0;
    return 0;
}
void Uninitialize(void) {}
void FreeMemory(void* p) { free(p); }
void FunctionCall(const char* name, NativeArg* args, int32_t argCount, NativeArg* result) {
    (void)name; (void)args; (void)argCount;
    result->tag = 33;
}
