// Colour and tone effects of the kit. Each does nothing (false) on an image
// without pixels. "Selected pixels" are those of the loop area (kit_area.h)
// whose mask byte is not 0, or every pixel without a mask. Palette images
// change their palette entries where the effect says so, otherwise they store
// the nearest palette entry of each new colour; depth and palette are kept
// unless an effect says otherwise.
#pragma once

#include <cstdint>

#include "image/kit/kit_image.h"

// ---- lookup tables ----
// Maps the image through a 256-entry table: 24 bits without a mask every byte
// of the pixel data (row padding included); 24 bits with a mask blue, green
// and red of the selected pixels; 8 bits with a grey palette and a mask the
// selected pixels' indices; other palette images their entries (an image
// whose palette was grey becomes an 8-bit grey image again).
bool Kit_ApplyTable(KitImage* img, const uint8_t table[256]);
// trunc(b + 128 + (v - 128) (k + 100) / 100 + 0.5) limited to 0..255.
void Kit_LightTable(int32_t brightness, int32_t contrast, uint8_t table[256]);
bool Kit_Light(KitImage* img, int32_t brightness, int32_t contrast);
// trunc(v^(1/g) / (255^(1/g) / 255)) limited to 255; false for g <= 0 (or NaN).
bool Kit_GammaTable(double gamma, uint8_t table[256]);
bool Kit_Gamma(KitImage* img, double gamma);
// One gamma per channel: palette entries, or the selected pixels.
bool Kit_GammaRGB(KitImage* img, double red, double green, double blue);

// ---- colour ----
// The kit's HSL model (each component 0..255) to a colour (alpha 0).
KitRgb Kit_HslToRgb(uint8_t hue, uint8_t saturation, uint8_t lightness);
// Colourisation: blend below 0 counts as 0, above 1 as 1 (NaN as 0); above
// 0.999 each colour takes the hue and saturation and keeps its HSL lightness,
// otherwise it is blended with HSL(hue, saturation, its grey level).
bool Kit_ColorizeHSL(KitImage* img, uint8_t hue, uint8_t saturation, float blend);
// Each channel + its offset, limited to 0..255; palettes change entries.
bool Kit_ShiftRGB(KitImage* img, int32_t red, int32_t green, int32_t blue);
// Black and white: greyscale first, then 1 bit per pixel, white where the
// grey level is above `level`; the result has a new image's settings and no
// planes. A 1-bit image is left unchanged.
bool Kit_Threshold(KitImage* img, uint8_t level);
// Selected pixels whose grey level is below `level` (`atLeast` false) or at
// least `level` (true) take the colour.
bool Kit_ThresholdColor(KitImage* img, uint8_t level, bool atLeast, KitRgb colour, bool setAlpha);
// The generator of the noise effects: 0 to 32767 each call.
using KitRandom = int32_t (*)();
// Each channel of each selected pixel + trunc(level (r / 32767 - 0.5)) with a
// fresh r per channel (red, green, blue), limited to 0..255.
bool Kit_Noise(KitImage* img, int32_t level, KitRandom random);
// Red of the selected pixels becomes a min(green, blue) + (1 - a) red with
// a = max(0, 1 - 5 d^2 / area), d the distance to the loop area's centre.
bool Kit_RedEyeRemove(KitImage* img);

// ---- windows and kernels ----
// The window of (x, y) for size k: columns x - k/2 .. x + k - k/2 - 1, rows
// likewise, limited to the image. Results go to the selected pixels; the
// window always reads the unchanged image. Alpha is kept.
// Per-channel minimum (`maximum` false) or maximum; size <= 0 makes the
// selected pixels white (minimum) or black (maximum).
bool Kit_WindowExtreme(KitImage* img, int32_t size, bool maximum);
// Each channel 255 - (maximum - minimum) over the window.
bool Kit_Contour(KitImage* img, int32_t size);
// Each channel the largest difference between the window and the pixel.
bool Kit_Edge(KitImage* img, int32_t size);
// The colour at position count / 2 of the window's pixels sorted by grey
// level (equal levels in scan order).
bool Kit_Median(KitImage* img, int32_t size);
// Separable Gaussian blur of sigma |radius| / 2 + 0.25 over 2 ceil(2 sigma -
// 0.5) + 1 pixels, edges repeated, into `out` (same size, depth and palette;
// 24 bits or 8-bit grey only). Kernels wider than 97 pixels are approximated
// by three box blurs per axis (any radius takes time linear in the image).
bool Kit_GaussianBlur(const KitImage& img, double radius, KitImage* out);
// Unsharp mask: where |source - blurred| >= threshold a byte becomes
// trunc(d amount + source) limited to 0..255. Palette images other than 8-bit
// grey are raised to 24 bits and brought back to their palette afterwards.
bool Kit_UnsharpMask(KitImage* img, double radius, double amount, int32_t threshold);
// Convolution over size x size weights (weight j * size + i applies to the
// pixel (x + i - size/2, y + j - size/2), rows counted from the bottom,
// positions outside repeated from the edge): offset + sum / divisor per
// channel, limited to 0..255. Divisor 0 counts as 1.
bool Kit_Filter(KitImage* img, const int32_t* kernel, int32_t size, int32_t divisor, int32_t offset);

// Paints the border of the first region (in scan order) of pixels of colour
// `target` (blue, green, red compared) with `trace`: the region's pixels that
// an 8-neighbour walk around its outside meets. False when no pixel has the
// target colour.
bool Kit_Trace(KitImage* img, KitRgb target, KitRgb trace);

// ---- luminance histograms (Y of YUV, every pixel or every palette entry) ----
bool Kit_HistogramEqualize(KitImage* img);
bool Kit_HistogramStretch(KitImage* img);
bool Kit_HistogramLog(KitImage* img);
bool Kit_HistogramRoot(KitImage* img);
