/* A small plug-in library for the tests: echoes its arguments and reports
 * what it was given. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "interp/qv_plugin.h"

/* Tag lists that each table entry declares for its parameters; plug_add and plug_result share
   kAddTags. */
static const int32_t kAddTags[] = {33, 33};
static const int32_t kHalfTags[] = {39};
static const int32_t kUpperTags[] = {26};
static const int32_t kDescribeTags[] = {26, 27, 31, 34, 35, 37, 38, 40, 41};
/* Sized to QV_PLUGIN_MAX_ARGS, so every slot past the first two is zero. */
static const int32_t kCountTags[QV_PLUGIN_MAX_ARGS] = {33, 33};

/* Each entry gives a name, its tag list and a count; Initialize hands out this static array itself
   rather than a copy. */
static PluginFunction g_table[] = {
    {"plug_add", kAddTags, 2, 0},         /* int + int -> int */
    {"plug_half", kHalfTags, 1, 0},       /* double / 2 -> double */
    {"plug_upper", kUpperTags, 1, 0},     /* string -> upper-case string */
    {"plug_describe", kDescribeTags, 9, 0}, /* every argument as text */
    {"plug_count", kCountTags, 100000, 0},  /* the argument count it was given */
    {"plug_result", kAddTags, 1, 0},      /* result of the tag given */
    {"fork", NULL, 0, 0},                 /* a builtin's name: never called */
};

/* Results held for FreeMemory: the tests count the calls. */
static int g_freed = 0;

/* Copies the terminator too, so n + 1 bytes: "text" takes 5. */
static char* Dup(const char* s) {
    size_t n = strlen(s);
    char* t = (char*)malloc(n + 1);
    memcpy(t, s, n + 1);
    return t;
}

unsigned char Initialize(PluginFunction** table, int32_t* count) {
    *table = g_table;
    *count = (int32_t)(sizeof g_table / sizeof g_table[0]);
    /* A nonzero return accepts the load; the refusing test plug-in returns 0 instead. */
    return 1;
}

void Uninitialize(void) {}

void FreeMemory(void* text) {
    /* Counted before freeing, so plug_result with tag 1000 can report how many times this has run. */
    ++g_freed;
    free(text);
}

static void SetText(NativeArg* r, int32_t tag, char* text) {
    r->tag = tag;
    r->data.text = text;
    /* Length excludes the terminator: "text" gives 4. */
    r->length = (int32_t)strlen(text);
}

/* Dispatches on name by strcmp; the first match wins, and any unmatched name, "fork" included,
   falls to the last branch. */
void FunctionCall(const char* name, NativeArg* args, int32_t argCount, NativeArg* result) {
    char buf[1024];
    if (strcmp(name, "plug_add") == 0) {
        result->tag = 33;
        result->length = 4;
        result->data.i32 = args[0].data.i32 + args[1].data.i32;
    } else if (strcmp(name, "plug_half") == 0) {
        result->tag = 39;
        result->length = 8;
        result->data.f64 = args[0].data.f64 / 2;
    } else if (strcmp(name, "plug_upper") == 0) {
        /* Copies exactly length bytes, so the input text needs no terminator; the copy gets one at
           index length. */
        char* t = (char*)malloc((size_t)args[0].length + 1);
        for (int32_t i = 0; i < args[0].length; ++i) {
            char c = args[0].data.text[i];
            /* Only ASCII a to z shift by 32 ('a' is 97, 'A' is 65); every other byte passes
               through unchanged. */
            t[i] = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
        }
        t[args[0].length] = 0;
        SetText(result, 26, t);
    } else if (strcmp(name, "plug_describe") == 0) {
        /* Each of the nine slots is read through one fixed union field; absent text prints
           "(null)", and snprintf cuts output past 1023 characters. */
        snprintf(buf, sizeof buf, "%d:%d:%s|%d:%d:%d|%d:%d:%d|%d:%d:%u|%d:%d:%lld|%d:%d:%s|%d:%d:%g|%d:%d:%s|%d:%d:%u|%d",
                 args[0].tag, args[0].length, args[0].data.text ? args[0].data.text : "(null)",
                 args[1].tag, args[1].length, args[1].data.i8, args[2].tag, args[2].length, args[2].data.i16,
                 args[3].tag, args[3].length, args[3].data.u32, args[4].tag, args[4].length,
                 (long long)args[4].data.i64, args[5].tag, args[5].length,
                 args[5].data.text ? args[5].data.text : "(null)", args[6].tag, args[6].length,
                 (double)args[6].data.f32, args[7].tag, args[7].length,
                 args[7].data.text ? args[7].data.text : "(null)", args[8].tag, args[8].length,
                 args[8].data.u32, argCount);
        SetText(result, 26, Dup(buf));
    } else if (strcmp(name, "plug_count") == 0) {
        result->tag = 33;
        result->length = 4;
        /* Reports the argCount the caller passed, not the count in the table entry. */
        result->data.i32 = argCount;
    } else if (strcmp(name, "plug_result") == 0) {
        /* The result of the tag given, built from fixed values. */
        int32_t tag = args[0].data.i32;
        /* Set before the switch so the scalar cases keep the requested tag; the text cases and
           1000 set it again. */
        result->tag = tag;
        switch (tag) {
            case 26: SetText(result, 26, Dup("text")); break;
            case 27: case 29: result->data.i8 = -5; break;
            case 28: case 30: result->data.u8 = 250; break;
            case 31: result->data.i16 = -1234; break;
            case 32: result->data.u16 = 65000; break;
            case 33: result->data.i32 = -100000; break;
            case 34: result->data.u32 = 4000000000u; break;
            case 35: result->data.i64 = -5000000000LL; break;
            case 36: result->data.u64 = 18000000000000000000ULL; break;
            case 37: SetText(result, 37, Dup("123456789012345678901234567890")); break;
            case 38: result->data.f32 = 1.5f; break;
            case 39: result->data.f64 = 0.25; break;
            case 40: SetText(result, 40, Dup("3.14159265358979323846264338327950288")); break;
            case 41: result->data.u32 = 0; break;
            /* Tag 1000 returns the FreeMemory call count, relabelled with tag 33. */
            case 1000: result->data.i32 = g_freed; result->tag = 33; break;
            /* An unlisted tag comes back as given, with result's data left as it was. */
            default: break;
        }
    } else {
        /* "fork" and any other name */
        result->tag = 33;
        /* The same 777 for every unmatched name, so a test can tell this branch was taken. */
        result->data.i32 = 777;
    }
}
