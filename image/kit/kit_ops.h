// Whole-image operations of the kit. Each does nothing on an image without
// pixels; those that give a result give false then.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/kit/kit_image.h"

// 8 bits per pixel with the grey ramp palette; grey = (117 B + 601 G + 306 R) >> 10.
bool Kit_GrayScale(KitImage* img);
// Left-right mirror of the pixels and the alpha plane.
void Kit_Mirror(KitImage* img);
// Top-bottom flip of the pixels and the alpha plane.
void Kit_Flip(KitImage* img);
// 24 bits: every byte inverted, or with a selection mask the colour of each
// selected pixel in the box; the transparent colour too. Palettes: the
// entries inverted, a grey palette's pixel indices instead.
void Kit_Negative(KitImage* img);
// Raises the depth to 4, 8 or 24 bits keeping the colours; another value or
// a depth not above the current one changes nothing.
bool Kit_IncreaseBpp(KitImage* img, int32_t bpp);
// Red, green, blue, alpha of every pixel, bottom row first, in a new
// malloc'd buffer. Alpha: the alpha plane, else the palette entry's fourth
// byte, else 0. False without pixels, or when the result would pass
// 2^31 - 2 bytes or memory runs out.
bool Kit_ExportRgba(const KitImage& img, uint8_t** out, size_t* size);

// The interpolated read at a real position (x, y) with a method 0-18 and a
// border mode 0-6 (see kit_resample.cpp); `fill` is the border colour of
// modes 0 and 1 (and of 3 with an alpha plane, with alpha 0).
KitRgb Kit_InterpolatedPixel(const KitImage& img, double x, double y, int method, int border, KitRgb fill);

// Resize: images of at most 10000 x 10000 are resampled to exactly the new
// size (area averaging when a side shrinks, else interpolation with the
// method and border mode); larger ones are cropped to their top-left part.
void Kit_Resize(KitImage* img, int64_t width, int64_t height, int method, int border);
// Resampling to a new size (sides below 1 or the same size: nothing).
// `averageWhen`: 0 area averaging when either side shrinks; 1 only when both
// shrink and the image has 24 bits. Otherwise interpolation.
bool Kit_Resample(KitImage* img, int64_t width, int64_t height, int method, int border, int averageWhen);
// Keeps the rectangle [left, right) x [top, bottom) with rows counted from
// the top, limited to the image.
bool Kit_Crop(KitImage* img, int64_t left, int64_t top, int64_t right, int64_t bottom);
// Thumbnail: scaled to fit w x h (when larger), centred on a w x h canvas of
// `canvas` colour (the nearest palette entry for palette images).
bool Kit_Thumbnail(KitImage* img, int64_t width, int64_t height, KitRgb canvas);
