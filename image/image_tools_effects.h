// The transform, effect and colour-reduction operations of ImageTools: each
// runs one kit operation (image/kit/kit_transform.h, kit_effects.h,
// kit_quantize.h) or one loop of the effects module (image_effects.h) on the
// object's image. On an image without pixels each does nothing and gives
// false (or 0).
#pragma once

#include <cstdint>

#include "image/image_tools.h"

// ---- geometric transforms ----
bool ImageTools_TransSkew(ImageTools& t, float xGain, float yGain, int32_t xPivot, int32_t yPivot, bool interpolate);
bool ImageTools_TransPinch(ImageTools& t, int32_t radius);
bool ImageTools_TransPunch(ImageTools& t, int32_t radius);
bool ImageTools_TransTwirl(ImageTools& t, int32_t radius);
bool ImageTools_TransCylinder(ImageTools& t, int32_t radius);
bool ImageTools_TransBathroom(ImageTools& t, int32_t radius);
// `colour` is a script colour word (the border colour of modes 0 and 1).
bool ImageTools_TransRotate(ImageTools& t, float angle, int32_t method, int32_t border, uint32_t colour, bool optimise,
                            bool keepSize);
bool ImageTools_TransRotateSimple(ImageTools& t, float angle);
void ImageTools_Trans3DRotate(ImageTools& t, float xAngle, float yAngle, float zAngle, int32_t mode);
// Crops to the selection box (rows counted from the bottom) and removes the
// selection.
void ImageTools_TransCrop(ImageTools& t);
void ImageTools_TransWave(ImageTools& t, int32_t amplitude, int32_t frequency);

// ---- colour and tone effects ----
// `mode` is taken as its low byte, a signed byte; `colour` in script byte order.
bool ImageTools_TransEnhancedRGB(ImageTools& t, int32_t flags, int32_t mode, int32_t colour);
// 0 without pixels.
int32_t ImageTools_GetEnhancedRGBAvg(ImageTools& t, int32_t flags, int32_t mode, int32_t index);
bool ImageTools_EffectLight(ImageTools& t, int32_t level);
bool ImageTools_EffectContrast(ImageTools& t, int32_t level);
void ImageTools_EffectGamma(ImageTools& t, float gamma);
bool ImageTools_EffectColorizeHSL(ImageTools& t, uint8_t hue, uint8_t saturation, float blend);
void ImageTools_EffectShiftRGB(ImageTools& t, uint8_t red, uint8_t green, uint8_t blue);
bool ImageTools_EffectThreshold(ImageTools& t, uint8_t level);
void ImageTools_EffectRedEyeRemove(ImageTools& t);
bool ImageTools_EffectNoise(ImageTools& t, int32_t level);
bool ImageTools_EffectImpressDark(ImageTools& t, int32_t size);
bool ImageTools_EffectImpressLight(ImageTools& t, int32_t size);
void ImageTools_EffectUnsharpMask(ImageTools& t, float radius, float amount, int32_t threshold);
// Reached by no builtin:
bool ImageTools_EffectGammaRGB(ImageTools& t, float red, float green, float blue);
bool ImageTools_EffectMedian(ImageTools& t, int32_t size);
bool ImageTools_EffectThresholdColor(ImageTools& t, uint8_t level, bool atLeast, uint32_t kitColour, bool setAlpha);
bool ImageTools_EffectErode(ImageTools& t, int32_t size);
bool ImageTools_EffectDilate(ImageTools& t, int32_t size);
bool ImageTools_EffectContour(ImageTools& t, int32_t size);
bool ImageTools_EffectEdge(ImageTools& t, int32_t size);
// Kit colour words.
bool ImageTools_EffectTrace(ImageTools& t, uint32_t target, uint32_t trace);
bool ImageTools_Filter(ImageTools& t, const int32_t* kernel, int32_t size, int32_t divisor, int32_t offset);
// The same convolution over 16-bit weights, at most 16 x 16.
bool ImageTools_ApplyKernel(ImageTools& t, const int16_t* kernel, int32_t size, int32_t divisor, int32_t offset);
bool ImageTools_HistogramEqualize(ImageTools& t);
bool ImageTools_HistogramStretch(ImageTools& t);
bool ImageTools_HistogramLog(ImageTools& t);
bool ImageTools_HistogramRoot(ImageTools& t);

// ---- artistic effects ----
void ImageTools_EffectMosaic(ImageTools& t, int32_t size);
void ImageTools_EffectGlassTile(ImageTools& t, int32_t width, int32_t height);
void ImageTools_EffectNoisify(ImageTools& t, int32_t level);
void ImageTools_EffectEmboss(ImageTools& t, int32_t depth);
void ImageTools_EffectSolarize(ImageTools& t, int32_t level);
void ImageTools_EffectPosterize(ImageTools& t, int32_t levels);
void ImageTools_EffectOilpaint(ImageTools& t, int32_t size);
void ImageTools_Effect3DGrids(ImageTools& t, int32_t size, int32_t depth);
void ImageTools_EffectIllusion(ImageTools& t, int32_t sectors);

// ---- colour reduction ----
// 4 and 8 bits: an octree palette of 16 or 256 colours, then every pixel to
// its nearest entry; 1 bit: black and white. False for other depths, for a
// depth above the image's, or without pixels.
bool ImageTools_BPPDecrease(ImageTools& t, int32_t bits);
