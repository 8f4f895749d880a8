// The effects module: the image tools' own pixel loops over a kit image
// (3-D rotation, wave, enhanced-RGB replacement and average, and the
// artistic effects) with their support functions.
//
// Unlike the kit's effects these walk the whole image (no loop area) and
// test each pixel with KitImage::IsSelected; they neither store progress nor
// look at the abort flag. Random numbers come from the runtime's generator
// (Runtime_Rand, 0..32767), never seeded here.
#pragma once

#include <cstdint>

#include "image/kit/kit_image.h"

// {left, bottom, right, top}, right and top exclusive.
struct ImageEffectRect {
    int64_t left = 0, bottom = 0, right = 0, top = 0;
};

// ---- geometry ----
// Turns the integer point about the x, then y, then z axis (angles in
// degrees, 3.14 for pi, single precision, each step rounded down; a zero
// angle skips its step).
void ImageEffect_RotatePoint3D(float ax, int64_t* x, float ay, int64_t* y, float az, int64_t* z);
// Mode 0 turns each colour as the point (red, green, blue); 1 moves each
// pixel to its turned (x, y, alpha); 2 to its turned (x, y, red + 256 green +
// 65536 blue); other modes copy. Positions no pixel reaches keep zero bytes
// (black, or palette entry 0). The
// image ends without selection mask and alpha plane.
void ImageEffect_Rotate3D(KitImage* img, int32_t mode, float ax, float ay, float az);
// Shifts each column down by e(x) = round((cos(x n pi / width / 10) + 1)
// A / 2) rows, A = amplitude 75 height / 10000 (unsigned 32-bit), the rows
// without a source and the bottom A rows becoming white.
void ImageEffect_Wave(KitImage* img, int32_t amplitude, int32_t frequency);

// ---- enhanced RGB ----
// Flags: 1, 2, 4, 8 test red, green, blue, alpha; 16, 32, 64, 128 replace
// them by bytes 0-3 of `colour` (script byte order). A pixel matches when a
// tested channel is odd (mode != 0) or at least 128 (mode 0). The image ends
// without selection mask and alpha plane.
void ImageEffect_EnhancedRGB(KitImage* img, int32_t flags, int8_t mode, int32_t colour);
// Average of the flagged channels (1 red, 2 green, 4 blue, 8 alpha) over row
// `index` (mode 1), column `index` (mode 0) or every pixel (other modes).
int32_t ImageEffect_EnhancedRGBAvg(const KitImage& img, int32_t flags, int32_t mode, int32_t index);

// ---- artistic effects ----
// Block size <= 0: nothing.
void ImageEffect_Mosaic(KitImage* img, int32_t size);
void ImageEffect_GlassTile(KitImage* img, int32_t width, int32_t height);
void ImageEffect_Noisify(KitImage* img, int32_t level);
void ImageEffect_Emboss(KitImage* img, int32_t depth);
void ImageEffect_Solarize(KitImage* img, int32_t level);
// One level: nothing.
void ImageEffect_Posterize(KitImage* img, int32_t levels);
// Window size <= 0: nothing.
void ImageEffect_Oilpaint(KitImage* img, int32_t size);
// Cell size 0: nothing.
void ImageEffect_3DGrids(KitImage* img, int32_t size, int32_t depth);
// No sectors: nothing.
void ImageEffect_Illusion(KitImage* img, int32_t sectors);

// ---- support ----
// False when the rectangles lie apart (touching edges meet); otherwise *out
// is their intersection.
bool ImageEffect_IntersectRect(ImageEffectRect* out, const ImageEffectRect& a, const ImageEffectRect& b);
// The block's average colour, each pixel weighted by its alpha (the alpha
// plane's value; 255 for an image without one); its alpha is the mean
// weight. 0 for a block outside the image.
uint32_t ImageEffect_BlockAverage(const KitImage& img, int64_t x, int64_t y, int64_t size);
// Writes the colour (kit colour word) to the rectangle's pixels inside the
// image.
void ImageEffect_FillRect(KitImage* img, int64_t x, int64_t y, int64_t width, int64_t height, uint32_t colour,
                          bool writeAlpha);
// (r1 + r2 + r3 + r4) sqrt(12) / 65534 - sqrt(12) of four draws: about
// normal, mean 0, deviation 1.
double ImageEffect_UnitNoise();
// Combines two kit colour words: op 6 not-and, 7 xor, 9 and, 15 or, 13 (and
// any other op) the destination; with `alphaMode` the source is laid over the
// destination by their alphas.
uint32_t ImageEffect_Blend(uint32_t dst, uint32_t src, int32_t op, bool alphaMode);
// Adds the value to every byte of the alpha plane (modulo 256).
void ImageEffect_AddToAlpha(KitImage* img, int32_t value);
