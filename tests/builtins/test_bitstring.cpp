// The BITPROC_* builtins: packing, shifting and masking bit strings.
#include <cstring>
#include <string>

#include "value_row_fixture.h"
#include "builtins/bitstring.h"
#include "interp/builtin_table.h"

namespace {

using BitStringBuiltins = value_rows::RowCallTest;

// Builds a byte string from integers, each cut to a char, so 0x00 and bytes above 0x7F can be
// written directly and embedded zeros stay in the string.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(char(b));
    return s;
}

// Worked cases: the first takes the low bit of each byte, 1,0,1,1, packed from the top bit down to
// 1011 0000 = 0xB0; three low bits each of 05 07 02 give nine bits, 0xBD and a second byte 0x00; a
// length of 100 with step 3 still stops at the four input bytes, taking bytes 0 and 3.
TEST_F(BitStringBuiltins, MakeBitString) {
    // (bytes, length, step, high-bits flag, bits)
    const struct {
        std::string in;
        int length, step, high, bits;
        std::string bytes;
    } cases[] = {
        {B({0x01, 0x00, 0x01, 0x01}), 4, 1, 0, 1, B({0xB0})},
        {B({0x05, 0x07, 0x02}), 3, 1, 0, 3, B({0xBD, 0x00})},
        {B({0xA5, 0x3C}), 2, 1, 1, 4, B({0xA3})},
        {B({0x01, 0x02, 0x03, 0x04}), 4, 2, 0, 8, B({0x01, 0x03})},
        {B({0xFF, 0xFF, 0xFF}), 3, 1, 1, 5, B({0xFF, 0xFE})},
        {B({0x01, 0x02, 0x03, 0x04}), 100, 3, 0, 8, B({0x01, 0x04})},
        {B({0x01, 0x02, 0x03, 0x04}), 3, 3, 0, 8, B({0x01})},
        {B({0xAB, 0xCD}), 2, 1, 0, 8, B({0xAB, 0xCD})},
        // Whole bytes at a position inside a byte.
        {B({0x01, 0xFF, 0x00}), 3, 1, 1, 8, B({0x01, 0xFF, 0x00})},
    };
    for (const auto& c : cases) {
        // Packs the case's numbers into one decimal label, e.g. length 4, step 1, flag 0, bits 1
        // gives 4101.
        SCOPED_TRACE(c.length * 1000 + c.step * 100 + c.high * 10 + c.bits);
        EXPECT_EQ(CallText("BITPROC_MakeBitString", {Str(c.in), Int(c.length), Int(c.step), Int(c.high), Int(c.bits)}),
                  c.bytes);
    }
}

TEST_F(BitStringBuiltins, MakeBitStringRefusesBadCounts) {
    const struct {
        std::string in;
        int length, step, bits;
    } calls[] = {
        {B({0x01, 0x02}), 2, 1, 9},   // more than 8 bits
        {B({0x01, 0x02}), 2, 0, 4},   // step 0
        {B({0x01, 0x02}), 2, -1, 4},  // negative step
        {B({0x01, 0x02}), 2, 1, 0},  {B({0x01, 0x02}), 0, 1, 4}, {"", 2, 1, 4},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.length * 100 + c.step * 10 + c.bits);
        Builtin_SetLastError(0);
        // Each bad count gives the empty string, not a missing value, and sets last error 15; the
        // error is reset first so a stale 15 cannot pass.
        EXPECT_EQ(CallText("BITPROC_MakeBitString", {Str(c.in), Int(c.length), Int(c.step), Int(0), Int(c.bits)}), "");
        EXPECT_EQ(Builtin_GetLastError(), 15);
    }
    EXPECT_EQ(CallText("BITPROC_MakeBitString", {Str(B({0x01})), Str("1"), Int(1), Int(0), Int(4)}), "<none>");
}

TEST_F(BitStringBuiltins, Shifts) {
    const struct {
        const char* row;
        std::string in;
        int n;
        std::string bytes;
    } cases[] = {
        {"BITPROC_RightShiftString", B({0x80, 0x01}), 1, B({0x40, 0x00})},
        {"BITPROC_RightShiftString", B({0x80, 0x01}), 9, B({0x00, 0x40})},
        {"BITPROC_RightShiftString", B({0x80, 0x01}), 16, B({0x00, 0x00})},
        {"BITPROC_RightShiftString", B({0x80, 0x01}), 1000, B({0x00, 0x00})},
        {"BITPROC_RightShiftString", B({0x80, 0x01}), 0, B({0x80, 0x01})},
        {"BITPROC_RightShiftString", B({0xFF, 0xFF, 0xFF}), 4, B({0x0F, 0xFF, 0xFF})},
        {"BITPROC_RightShiftString", B({0x12, 0x34}), 8, B({0x00, 0x12})},
        {"BITPROC_LeftShiftString", B({0x01, 0x80}), 1, B({0x03, 0x00})},
        {"BITPROC_LeftShiftString", B({0x01, 0x80}), 9, B({0x00})},
        {"BITPROC_LeftShiftString", B({0x01, 0x80}), 8, B({0x80})},
        {"BITPROC_LeftShiftString", B({0x01, 0x80}), 16, ""},
        {"BITPROC_LeftShiftString", B({0x01, 0x80}), 0, B({0x01, 0x80})},
        {"BITPROC_LeftShiftString", B({0x12, 0x34, 0x56}), 4, B({0x23, 0x45, 0x60})},
    };
    // Right shifts keep the length and lose bits off the end: 80 01 by 9 gives 00 40. Left shifts
    // drop n/8 whole leading bytes and shift the rest: 01 80 by 9 drops one byte to 80, then
    // shifts it to 00; by 16 nothing is left.
    for (const auto& c : cases) EXPECT_EQ(CallText(c.row, {Str(c.in), Int(c.n)}), c.bytes) << c.row << " " << c.n;
    const struct {
        const char* row;
        std::string in;
        int n;
    } refused[] = {
        {"BITPROC_RightShiftString", B({0x80}), -1},
        {"BITPROC_LeftShiftString", B({0x80}), -3},
        {"BITPROC_LeftShiftString", "", 3},
    };
    // Negative counts and an empty input are refused with the empty string and error 15.
    for (const auto& c : refused) {
        Builtin_SetLastError(0);
        EXPECT_EQ(CallText(c.row, {Str(c.in), Int(c.n)}), "") << c.row << " " << c.n;
        EXPECT_EQ(Builtin_GetLastError(), 15) << c.row << " " << c.n;
    }
}

TEST_F(BitStringBuiltins, XorMask) {
    const struct {
        std::string in;
        int length;
        std::string mask;
        int maskLength;
        std::string bytes;
    } cases[] = {
        {B({0, 0, 0, 0}), 3, B({0x01, 0x02}), 2, B({0x01, 0x02, 0x01, 0x00})},
        {B({0, 0, 0, 0}), 9, B({0x01, 0x02}), 9, B({0x01, 0x02, 0x01, 0x02})},
        {B({0, 0, 0}), 3, B({0x01, 0x02}), 1, B({0x01, 0x01, 0x01})},
        {"ab", 0, B({0x01}), 1, "ab"},
        {"ab", -2, "", 0, "ab"},
    };
    // The mask repeats over the first `length` bytes: length 3 with mask 01 02 gives 01 02 01 and
    // leaves the fourth 00; a mask length of 1 uses only the first mask byte, and a length of 0 or
    // below leaves the input unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(CallText("BITPROC_XorMask", {Str(c.in), Int(c.length), Str(c.mask), Int(c.maskLength)}), c.bytes)
            << c.length << " " << c.maskLength;
    const struct {
        std::string in, mask;
        int maskLength;
    } refused[] = {{"ab", "", 5}, {"ab", "xy", 0}, {"ab", "xy", -1}, {"", "xy", 2}};
    // Refused: a mask length beyond the mask, a mask length of 0 or below, and an empty input.
    for (const auto& c : refused) {
        Builtin_SetLastError(0);
        EXPECT_EQ(CallText("BITPROC_XorMask", {Str(c.in), Int(2), Str(c.mask), Int(c.maskLength)}), "")
            << c.in << " " << c.mask << " " << c.maskLength;
        EXPECT_EQ(Builtin_GetLastError(), 15);
    }
}

// Every bit count, flag and start position against a bit-by-bit model.
TEST(BitStringPutBits, MatchesABitByBitModel) {
    for (int k = 1; k <= 8; ++k) {
        for (int low = 0; low <= 1; ++low) {
            for (int start = 0; start < 16; ++start) {
                for (int v : {0x00, 0xFF, 0xA5, 0x3C, 0x81}) {
                    // The first two bytes start as all ones so the bits before the start position
                    // stay set, which shows the function leaves them alone.
                    uint8_t buf[4] = {0xFF, 0xFF, 0x00, 0x00};
                    // Clear from the start position on: the function expects the
                    // bits after the position to be zero.
                    for (int p = start; p < 32; ++p) buf[p / 8] &= uint8_t(~(0x80 >> (p % 8)));
                    uint8_t model[4];
                    std::memcpy(model, buf, 4);
                    for (int j = 0; j < k; ++j) {
                        // With the low flag the k lowest bits of v are written, highest of them
                        // first; otherwise the k highest bits.
                        const int bit = low ? (v >> (k - 1 - j)) & 1 : (v >> (7 - j)) & 1;
                        if (k == 8 && !low) continue;
                        const int p = start + j;
                        if (bit) model[p / 8] |= uint8_t(0x80 >> (p % 8));
                    }
                    // For k = 8 the model writes all eight bits of v whatever the flag, so a whole
                    // byte goes in unchanged either way; with the flag set the loop above already
                    // ORed the same bits.
                    if (k == 8) {
                        for (int j = 0; j < 8; ++j) {
                            const int p = start + j;
                            if ((v >> (7 - j)) & 1) model[p / 8] |= uint8_t(0x80 >> (p % 8));
                        }
                    }
                    // The result is the bit position after the written bits, at most 15 + 8 = 23,
                    // within the four bytes compared.
                    EXPECT_EQ(BitString_PutBits(buf, uint64_t(start), uint8_t(v), k, low != 0), uint64_t(start + k));
                    EXPECT_EQ(std::memcmp(buf, model, 4), 0)
                        << "k=" << k << " low=" << low << " start=" << start << " v=" << v;
                }
            }
        }
    }
}

}  // namespace
