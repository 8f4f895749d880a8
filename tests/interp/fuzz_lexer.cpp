// libFuzzer target: random bytes as a program text, lexed to the end with
// buffers of several sizes; put-back and the skipping operations run on the way.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "interp/interpreter.h"
#include "interp/lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Interpreter* ip = [] {
        auto* p = new Interpreter;
        Interpreter_Construct(p);
        Interpreter_RegisterFunction(p, VT_INT, "f", nullptr);
        return p;
    }();
    if (size == 0) return 0;
    // First byte picks the radix and the token buffer size.
    static const int radixes[] = {10, 16, 8, 2};
    static const size_t sizes[] = {1024, 128, 512, 1, 2, 7};
    ip->radix = radixes[data[0] & 3];
    size_t bufSize = sizes[(data[0] >> 2) % 6];
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    const char* const begin = text.data();
    const char* const end = begin + text.size() - 1;

    std::vector<char> buf(bufSize);
    const char* cur = begin;
    size_t tokens = 0;
    for (;;) {
        int32_t tl, sl;
        const char* before = cur;
        int kind = Interpreter_NextToken(ip, buf.data(), bufSize, &cur, &tl, &sl);
        if (kind == TK_END) break;
        if (cur <= before || cur > end) __builtin_trap();  // every token moves forward, within the text
        if (kind == TK_STRING && (tl < 0 || size_t(tl) >= bufSize)) __builtin_trap();
        const char* after = cur;
        Lexer_UngetToken(buf.data(), &cur, kind, sl);
        if (cur < begin || cur > before + (after - before)) __builtin_trap();
        cur = after;
        if (++tokens > text.size()) __builtin_trap();
    }
    cur = begin;
    while (Interpreter_SkipBlock(ip, &cur) != TK_END) {}
    cur = begin;
    Interpreter_SkipToCloseParen(ip, &cur);
    if (cur < begin || cur > end) __builtin_trap();
    return 0;
}
