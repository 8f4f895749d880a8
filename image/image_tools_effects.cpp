/*
 * Gives ImageTools its transforms, effects and colour reduction as free functions, each forwarding
 * the object's image to one kit or effects-module call. Most pass their arguments straight
 * through. A few adapt them: colour words are turned into kit order, crop rows are flipped, 16-bit
 * kernels are widened, and a depth reduction builds an octree palette first. The image is the only
 * state they touch.
 */
#include "image/image_tools_effects.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "builtins/runtime_lib.h"
#include "image/image_effects.h"
#include "image/kit/kit_effects.h"
#include "image/kit/kit_ops.h"
#include "image/kit/kit_quantize.h"
#include "image/kit/kit_transform.h"

// ---- geometric transforms ----

bool ImageTools_TransSkew(ImageTools& t, float xGain, float yGain, int32_t xPivot, int32_t yPivot, bool interpolate) {
    return Kit_Skew(&t.Image(), xGain, yGain, xPivot, yPivot, interpolate);
}

// The five circle transforms differ only in the mode number 0 to 4, and each passes 1.0 as the
// last argument.
bool ImageTools_TransPinch(ImageTools& t, int32_t radius) { return Kit_CircleTransform(&t.Image(), 0, radius, 1.0); }
bool ImageTools_TransPunch(ImageTools& t, int32_t radius) { return Kit_CircleTransform(&t.Image(), 1, radius, 1.0); }
bool ImageTools_TransTwirl(ImageTools& t, int32_t radius) { return Kit_CircleTransform(&t.Image(), 2, radius, 1.0); }
bool ImageTools_TransCylinder(ImageTools& t, int32_t radius) { return Kit_CircleTransform(&t.Image(), 3, radius, 1.0); }
bool ImageTools_TransBathroom(ImageTools& t, int32_t radius) { return Kit_CircleTransform(&t.Image(), 4, radius, 1.0); }

bool ImageTools_TransRotate(ImageTools& t, float angle, int32_t method, int32_t border, uint32_t colour, bool optimise,
                            bool keepSize) {
    // The script colour word is turned into kit order before it becomes a KitRgb: script 0x0000FF
    // becomes kit 0xFF0000.
    const KitRgb fill = KitRgb_FromWord(ImageTools::SwapRB(colour));
    return Kit_Rotate(&t.Image(), angle, method, border, fill, optimise, keepSize);
}

bool ImageTools_TransRotateSimple(ImageTools& t, float angle) { return Kit_RotateSimple(&t.Image(), angle); }

void ImageTools_Trans3DRotate(ImageTools& t, float xAngle, float yAngle, float zAngle, int32_t mode) {
    ImageEffect_Rotate3D(&t.Image(), mode, xAngle, yAngle, zAngle);
}

void ImageTools_TransCrop(ImageTools& t) {
    KitImage& img = t.Image();
    if (!img.IsValid()) return;
    const KitBox box = img.Settings().selectionBox;
    const int64_t h = img.Height();
    // Rows from the top for the kit's crop, each pair of bounds ordered.
    int64_t left = box.left, right = box.right, top = h - box.top, bottom = h - box.bottom;
    // The swaps order each pair of bounds, so a box stored with reversed edges still crops the
    // same area.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    Kit_Crop(&img, left, top, right, bottom);
    // The selection is removed after the crop because it described the image before cropping.
    img.SelectionDelete();
    img.SelectionResetBox();
}

void ImageTools_TransWave(ImageTools& t, int32_t amplitude, int32_t frequency) {
    ImageEffect_Wave(&t.Image(), amplitude, frequency);
}

// ---- colour and tone effects ----

bool ImageTools_TransEnhancedRGB(ImageTools& t, int32_t flags, int32_t mode, int32_t colour) {
    // The low byte of mode is read as a signed byte (255 gives -1, 128 gives -128); the result is
    // true whatever the effect did.
    ImageEffect_EnhancedRGB(&t.Image(), flags, int8_t(uint8_t(mode)), colour);
    return true;
}

int32_t ImageTools_GetEnhancedRGBAvg(ImageTools& t, int32_t flags, int32_t mode, int32_t index) {
    return ImageEffect_EnhancedRGBAvg(t.Image(), flags, mode, index);
}

// Kit_Light takes brightness and contrast together; each wrapper sets one of them and leaves the
// other at 0.
bool ImageTools_EffectLight(ImageTools& t, int32_t level) { return Kit_Light(&t.Image(), level, 0); }
bool ImageTools_EffectContrast(ImageTools& t, int32_t level) { return Kit_Light(&t.Image(), 0, level); }
void ImageTools_EffectGamma(ImageTools& t, float gamma) { Kit_Gamma(&t.Image(), gamma); }

bool ImageTools_EffectColorizeHSL(ImageTools& t, uint8_t hue, uint8_t saturation, float blend) {
    return Kit_ColorizeHSL(&t.Image(), hue, saturation, blend);
}

void ImageTools_EffectShiftRGB(ImageTools& t, uint8_t red, uint8_t green, uint8_t blue) {
    Kit_ShiftRGB(&t.Image(), red, green, blue);
}

bool ImageTools_EffectThreshold(ImageTools& t, uint8_t level) { return Kit_Threshold(&t.Image(), level); }
void ImageTools_EffectRedEyeRemove(ImageTools& t) { Kit_RedEyeRemove(&t.Image()); }
// The noise takes its random numbers from Runtime_Rand.
bool ImageTools_EffectNoise(ImageTools& t, int32_t level) { return Kit_Noise(&t.Image(), level, Runtime_Rand); }
// ImpressDark and Erode make the same call (false), as do ImpressLight and Dilate (true).
bool ImageTools_EffectImpressDark(ImageTools& t, int32_t size) { return Kit_WindowExtreme(&t.Image(), size, false); }
bool ImageTools_EffectImpressLight(ImageTools& t, int32_t size) { return Kit_WindowExtreme(&t.Image(), size, true); }

void ImageTools_EffectUnsharpMask(ImageTools& t, float radius, float amount, int32_t threshold) {
    Kit_UnsharpMask(&t.Image(), radius, amount, threshold);
}

bool ImageTools_EffectGammaRGB(ImageTools& t, float red, float green, float blue) {
    return Kit_GammaRGB(&t.Image(), red, green, blue);
}

bool ImageTools_EffectMedian(ImageTools& t, int32_t size) { return Kit_Median(&t.Image(), size); }

bool ImageTools_EffectThresholdColor(ImageTools& t, uint8_t level, bool atLeast, uint32_t kitColour, bool setAlpha) {
    // kitColour is already in kit order, so unlike TransRotate it is not swapped.
    return Kit_ThresholdColor(&t.Image(), level, atLeast, KitRgb_FromWord(kitColour), setAlpha);
}

bool ImageTools_EffectErode(ImageTools& t, int32_t size) { return Kit_WindowExtreme(&t.Image(), size, false); }
bool ImageTools_EffectDilate(ImageTools& t, int32_t size) { return Kit_WindowExtreme(&t.Image(), size, true); }
bool ImageTools_EffectContour(ImageTools& t, int32_t size) { return Kit_Contour(&t.Image(), size); }
bool ImageTools_EffectEdge(ImageTools& t, int32_t size) { return Kit_Edge(&t.Image(), size); }
bool ImageTools_EffectTrace(ImageTools& t, uint32_t target, uint32_t trace) {
    return Kit_Trace(&t.Image(), KitRgb_FromWord(target), KitRgb_FromWord(trace));
}

bool ImageTools_Filter(ImageTools& t, const int32_t* kernel, int32_t size, int32_t divisor, int32_t offset) {
    return Kit_Filter(&t.Image(), kernel, size, divisor, offset);
}

bool ImageTools_ApplyKernel(ImageTools& t, const int16_t* kernel, int32_t size, int32_t divisor, int32_t offset) {
    // A null kernel or a size outside 1 to 16 fails before filtering.
    if (!kernel || size <= 0 || size > 16) return false;
    // The size by size weights are copied to 32 bits for Kit_Filter: size 3 copies 9 entries.
    const std::vector<int32_t> wide(kernel, kernel + size * size);
    return Kit_Filter(&t.Image(), wide.data(), size, divisor, offset);
}

bool ImageTools_HistogramEqualize(ImageTools& t) { return Kit_HistogramEqualize(&t.Image()); }
bool ImageTools_HistogramStretch(ImageTools& t) { return Kit_HistogramStretch(&t.Image()); }
bool ImageTools_HistogramLog(ImageTools& t) { return Kit_HistogramLog(&t.Image()); }
bool ImageTools_HistogramRoot(ImageTools& t) { return Kit_HistogramRoot(&t.Image()); }

// ---- artistic effects ----

void ImageTools_EffectMosaic(ImageTools& t, int32_t size) { ImageEffect_Mosaic(&t.Image(), size); }
void ImageTools_EffectGlassTile(ImageTools& t, int32_t width, int32_t height) {
    ImageEffect_GlassTile(&t.Image(), width, height);
}
void ImageTools_EffectNoisify(ImageTools& t, int32_t level) { ImageEffect_Noisify(&t.Image(), level); }
void ImageTools_EffectEmboss(ImageTools& t, int32_t depth) { ImageEffect_Emboss(&t.Image(), depth); }
void ImageTools_EffectSolarize(ImageTools& t, int32_t level) { ImageEffect_Solarize(&t.Image(), level); }
void ImageTools_EffectPosterize(ImageTools& t, int32_t levels) { ImageEffect_Posterize(&t.Image(), levels); }
void ImageTools_EffectOilpaint(ImageTools& t, int32_t size) { ImageEffect_Oilpaint(&t.Image(), size); }
void ImageTools_Effect3DGrids(ImageTools& t, int32_t size, int32_t depth) {
    ImageEffect_3DGrids(&t.Image(), size, depth);
}
void ImageTools_EffectIllusion(ImageTools& t, int32_t sectors) { ImageEffect_Illusion(&t.Image(), sectors); }

// ---- colour reduction ----

bool ImageTools_BPPDecrease(ImageTools& t, int32_t bits) {
    KitImage& img = t.Image();
    // Only 1, 4 and 8 bits are accepted, and only for an image with pixels.
    if (!img.IsValid() || (bits != 1 && bits != 4 && bits != 8)) return false;
    // A depth at or above the current one goes to Kit_DecreaseBpp with no palette, and that call
    // decides the result.
    if (bits >= img.Bpp()) return Kit_DecreaseBpp(&img, bits, nullptr, 0);
    // One bit needs no quantizer; the kit gets no palette for it.
    if (bits == 1) return Kit_DecreaseBpp(&img, 1, nullptr, 0);
    // 4 bits give 16 palette colours and 8 bits give 256; the rest of palette stays zeroed.
    const uint32_t colours = bits == 4 ? 16 : 256;
    KitRgb palette[256] = {};
    {
        // The quantizer lives only inside this block, so it is gone before Kit_DecreaseBpp changes
        // the image it read.
        OctreeQuantizer quantizer(colours, uint32_t(bits));
        quantizer.ProcessImage(img.Dib(), img.DibSize());
        quantizer.SetColorTable(palette);
    }
    return Kit_DecreaseBpp(&img, bits, palette, colours);
}
