// Colour-word builtins: RGB, RGBA, RGBA_R, RGBA_G, RGBA_B, RGBA_A. A script
// colour word holds red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
#include "image/image_builtins.h"
#include "image/image_handle.h"
#include "interp/builtin_table.h"

namespace {

// RGB(r, g, b) / RGBA(r, g, b, a): each an integer, taken as uint8.
template <int N> ScriptValue* Compose(Interpreter*, BuiltinArgs& a) {
    uint32_t word = 0;
    for (int i = 0; i < N; ++i) word |= uint32_t(Value_ToUInt8(a[i])) << (8 * i);
    return Image_UInt32(word);
}

// RGBA_R(colour) ...: the byte at bits 8 * I to 8 * I + 7 as a uint8.
template <int I> ScriptValue* Part(Interpreter*, BuiltinArgs& a) {
    return Image_UInt8(uint8_t(Value_ToUInt32(a[0]) >> (8 * I)));
}

}  // namespace

// Builtin family: Image tools
const BuiltinRow kColourWordsRows[] = {
    {"RGB", Compose<3>, "iii"}, {"RGBA", Compose<4>, "iiii"}, {"RGBA_R", Part<0>, "i"},
    {"RGBA_G", Part<1>, "i"},   {"RGBA_B", Part<2>, "i"},     {"RGBA_A", Part<3>, "i"},
};

void ImageBuiltins_InstallColourWords() { Builtin_InstallRows(kColourWordsRows); }
