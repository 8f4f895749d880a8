/* A plug-in that lacks "FreeMemory": loading it must fail cleanly. */
#include "interp/qv_plugin.h"

static PluginFunction g_table[] = {{"noexport_f", 0, 0, 0}};

unsigned char Initialize(PluginFunction** table, int32_t* count) {
    *table = g_table;
    *count = 1;
    return 1;
}
void Uninitialize(void) {}
void FunctionCall(const char* name, NativeArg* args, int32_t argCount, NativeArg* result) {
    (void)name; (void)args; (void)argCount;
    result->tag = 33;
}
