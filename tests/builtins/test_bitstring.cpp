// The BITPROC_* builtins: packing, shifting and masking bit strings.
#include <cstring>
#include <string>

#include "builtin_call_fixture.h"
#include "builtins/bitstring.h"
#include "interp/builtin_table.h"

namespace {

using builtin_fixture::BuiltinCallTest;
using BitStringBuiltins = BuiltinCallTest;

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(char(b));
    return s;
}

struct Case {
    const char* call;
    std::string bytes;
};

TEST_F(BitStringBuiltins, MakeBitString) {
    const Case cases[] = {
        {"BITPROC_MakeBitString(\"\\x01\\x00\\x01\\x01\", 4, 1, 0, 1)", B({0xB0})},
        {"BITPROC_MakeBitString(\"\\x05\\x07\\x02\", 3, 1, 0, 3)", B({0xBD, 0x00})},
        {"BITPROC_MakeBitString(\"\\xA5\\x3C\", 2, 1, 1, 4)", B({0xA3})},
        {"BITPROC_MakeBitString(\"\\x01\\x02\\x03\\x04\", 4, 2, 0, 8)", B({0x01, 0x03})},
        {"BITPROC_MakeBitString(\"\\xFF\\xFF\\xFF\", 3, 1, 1, 5)", B({0xFF, 0xFE})},
        {"BITPROC_MakeBitString(\"\\x01\\x02\\x03\\x04\", 100, 3, 0, 8)", B({0x01, 0x04})},
        {"BITPROC_MakeBitString(\"\\x01\\x02\\x03\\x04\", 3, 3, 0, 8)", B({0x01})},
        {"BITPROC_MakeBitString(\"\\xAB\\xCD\", 2, 1, 0, 8)", B({0xAB, 0xCD})},
        // Whole bytes at a position inside a byte.
        {"BITPROC_MakeBitString(\"\\x01\\xFF\\x00\", 3, 1, 1, 8)", B({0x01, 0xFF, 0x00})},
    };
    for (const auto& c : cases) EXPECT_EQ(CallText(c.call), c.bytes) << c.call;
}

TEST_F(BitStringBuiltins, MakeBitStringRefusesBadCounts) {
    const char* calls[] = {
        "BITPROC_MakeBitString(\"\\x01\\x02\", 2, 1, 0, 9)",   // more than 8 bits
        "BITPROC_MakeBitString(\"\\x01\\x02\", 2, 0, 0, 4)",   // step 0
        "BITPROC_MakeBitString(\"\\x01\\x02\", 2, -1, 0, 4)",  // negative step
        "BITPROC_MakeBitString(\"\\x01\\x02\", 2, 1, 0, 0)",
        "BITPROC_MakeBitString(\"\\x01\\x02\", 0, 1, 0, 4)",
        "BITPROC_MakeBitString(\"\", 2, 1, 0, 4)",
    };
    for (const char* call : calls) {
        Builtin_SetLastError(0);
        EXPECT_EQ(CallText(call), "") << call;
        EXPECT_EQ(Builtin_GetLastError(), 15) << call;
    }
    EXPECT_EQ(CallText("BITPROC_MakeBitString(\"\\x01\", \"1\", 1, 0, 4)"), "<none>");
}

TEST_F(BitStringBuiltins, Shifts) {
    const Case cases[] = {
        {"BITPROC_RightShiftString(\"\\x80\\x01\", 1)", B({0x40, 0x00})},
        {"BITPROC_RightShiftString(\"\\x80\\x01\", 9)", B({0x00, 0x40})},
        {"BITPROC_RightShiftString(\"\\x80\\x01\", 16)", B({0x00, 0x00})},
        {"BITPROC_RightShiftString(\"\\x80\\x01\", 1000)", B({0x00, 0x00})},
        {"BITPROC_RightShiftString(\"\\x80\\x01\", 0)", B({0x80, 0x01})},
        {"BITPROC_RightShiftString(\"\\xFF\\xFF\\xFF\", 4)", B({0x0F, 0xFF, 0xFF})},
        {"BITPROC_RightShiftString(\"\\x12\\x34\", 8)", B({0x00, 0x12})},
        {"BITPROC_LeftShiftString(\"\\x01\\x80\", 1)", B({0x03, 0x00})},
        {"BITPROC_LeftShiftString(\"\\x01\\x80\", 9)", B({0x00})},
        {"BITPROC_LeftShiftString(\"\\x01\\x80\", 8)", B({0x80})},
        {"BITPROC_LeftShiftString(\"\\x01\\x80\", 16)", ""},
        {"BITPROC_LeftShiftString(\"\\x01\\x80\", 0)", B({0x01, 0x80})},
        {"BITPROC_LeftShiftString(\"\\x12\\x34\\x56\", 4)", B({0x23, 0x45, 0x60})},
    };
    for (const auto& c : cases) EXPECT_EQ(CallText(c.call), c.bytes) << c.call;
    for (const char* call : {"BITPROC_RightShiftString(\"\\x80\", -1)", "BITPROC_LeftShiftString(\"\\x80\", -3)",
                             "BITPROC_LeftShiftString(\"\", 3)"}) {
        Builtin_SetLastError(0);
        EXPECT_EQ(CallText(call), "") << call;
        EXPECT_EQ(Builtin_GetLastError(), 15) << call;
    }
}

TEST_F(BitStringBuiltins, XorMask) {
    const Case cases[] = {
        {"BITPROC_XorMask(\"\\x00\\x00\\x00\\x00\", 3, \"\\x01\\x02\", 2)", B({0x01, 0x02, 0x01, 0x00})},
        {"BITPROC_XorMask(\"\\x00\\x00\\x00\\x00\", 9, \"\\x01\\x02\", 9)", B({0x01, 0x02, 0x01, 0x02})},
        {"BITPROC_XorMask(\"\\x00\\x00\\x00\", 3, \"\\x01\\x02\", 1)", B({0x01, 0x01, 0x01})},
        {"BITPROC_XorMask(\"ab\", 0, \"\\x01\", 1)", "ab"},
        {"BITPROC_XorMask(\"ab\", -2, \"\", 0)", "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(CallText(c.call), c.bytes) << c.call;
    for (const char* call : {"BITPROC_XorMask(\"ab\", 2, \"\", 5)", "BITPROC_XorMask(\"ab\", 2, \"xy\", 0)",
                             "BITPROC_XorMask(\"ab\", 2, \"xy\", -1)", "BITPROC_XorMask(\"\", 2, \"xy\", 2)"}) {
        Builtin_SetLastError(0);
        EXPECT_EQ(CallText(call), "") << call;
        EXPECT_EQ(Builtin_GetLastError(), 15) << call;
    }
}

// Every bit count, flag and start position against a bit-by-bit model.
TEST(BitStringPutBits, MatchesABitByBitModel) {
    for (int k = 1; k <= 8; ++k) {
        for (int low = 0; low <= 1; ++low) {
            for (int start = 0; start < 16; ++start) {
                for (int v : {0x00, 0xFF, 0xA5, 0x3C, 0x81}) {
                    uint8_t buf[4] = {0xFF, 0xFF, 0x00, 0x00};
                    // Clear from the start position on: the function expects the
                    // bits after the position to be zero.
                    for (int p = start; p < 32; ++p) buf[p / 8] &= uint8_t(~(0x80 >> (p % 8)));
                    uint8_t model[4];
                    std::memcpy(model, buf, 4);
                    for (int j = 0; j < k; ++j) {
                        const int bit = low ? (v >> (k - 1 - j)) & 1 : (v >> (7 - j)) & 1;
                        if (k == 8 && !low) continue;
                        const int p = start + j;
                        if (bit) model[p / 8] |= uint8_t(0x80 >> (p % 8));
                    }
                    if (k == 8) {
                        for (int j = 0; j < 8; ++j) {
                            const int p = start + j;
                            if ((v >> (7 - j)) & 1) model[p / 8] |= uint8_t(0x80 >> (p % 8));
                        }
                    }
                    EXPECT_EQ(BitString_PutBits(buf, uint64_t(start), uint8_t(v), k, low != 0), uint64_t(start + k));
                    EXPECT_EQ(std::memcmp(buf, model, 4), 0) << "k=" << k << " low=" << low << " start=" << start
                                                             << " v=" << v;
                }
            }
        }
    }
}

}  // namespace
