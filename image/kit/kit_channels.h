// Channel splits: one 8-bit image per channel, each of the source's size with
// format id 0 and the grey ramp palette (entry i = level i), its index per
// pixel the channel value of the source pixel's red, green and blue.
#pragma once

#include "image/kit/kit_image.h"

enum class KitSplit {
    Rgb,   // R, G, B
    Cmyk,  // 255 - R, 255 - G, 255 - B, (117 B + 601 G + 306 R) >> 10
    Hsl,   // hue, saturation, lightness (0..255 each; hue 170 for greys)
    Xyz,   // CIE X, Y, Z (Z scaled by 0.9184837)
    Yiq,   // Y, I + 128, Q + 128
    Yuv,   // Y, (B - Y) * 0.565 + 128, (R - Y) * 0.713 + 128
};

// Channels of each split (3, or 4 for CMYK).
int Kit_SplitChannels(KitSplit kind);
// Fills out[0 .. channels - 1] (each replaced); false, with every output
// left without pixels, when the source has none or memory runs out.
bool Kit_Split(const KitImage& src, KitSplit kind, KitImage* const* out);
// The channel values of one colour (tests and the per-pixel loop).
void Kit_SplitPixel(KitSplit kind, uint8_t r, uint8_t g, uint8_t b, uint8_t* out);
