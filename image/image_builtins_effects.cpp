// Image builtins of the transforms, effects and colour reduction:
// QVImageTools_Trans* (skew, circle transforms, rotations, crop, wave,
// enhanced RGB), QVImageTools_GetEnhancedRGBAvg, QVImageTools_Effect* and
// QVImageTools_BPPDecrease. Each takes the image first; every other
// argument is an integer ('i', converted as the operation takes it) or a
// real ('r': an integer value is refused, so a script writes 2.0, not 2).
// All but GetEnhancedRGBAvg give no value.
#include "builtins/alloc_guard.h"
#include "image/image_builtins.h"
#include "image/image_handle.h"
#include "image/image_tools_effects.h"
#include "interp/builtin_table.h"

namespace {

using Args = ScriptValue* const*;
using Op = void (*)(ImageTools&, Interpreter*, Args);

// Reads (image, arguments by `Pattern`) and runs Op on the image with the
// arguments after it; no value.
template <Op Run, const char* Pattern>
ScriptValue* Apply(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[8];
    ImageTools* tools;
    ImageArg state;
    if (Image_ReadArgs(ip, cursor, args, Pattern, a, &tools, &state) && state == ImageArg::Ready)
        Run(*tools, ip, a + 1);
    return nullptr;
}

template <Op Run, const char* Pattern>
constexpr auto Guarded = Builtin_GuardAllocation<Apply<Run, Pattern>>;

int32_t I(Args a, int i) { return Value_ToInt32(a[i]); }
float R(Interpreter* ip, Args a, int i) { return Value_ToFloat(ip, a[i]); }

// Operations of (image, int32) and (image, int32, int32), whatever they give.
template <auto Operation>
void OneInt(ImageTools& t, Interpreter*, Args a) {
    Operation(t, I(a, 0));
}
template <auto Operation>
void TwoInts(ImageTools& t, Interpreter*, Args a) {
    Operation(t, I(a, 0), I(a, 1));
}

constexpr char kH[] = "h", kHi[] = "hi", kHii[] = "hii", kHiii[] = "hiii", kHr[] = "hr";
constexpr char kSkew[] = "hrriii", kRotate[] = "hriiiii", kRotate3D[] = "hrrri", kColorize[] = "hiir",
               kUnsharp[] = "hrri";

// ---- geometric transforms ----

void Skew(ImageTools& t, Interpreter* ip, Args a) {
    ImageTools_TransSkew(t, R(ip, a, 0), R(ip, a, 1), I(a, 2), I(a, 3), Value_ToByte(a[4]) != 0);
}
void Rotate(ImageTools& t, Interpreter* ip, Args a) {
    ImageTools_TransRotate(t, R(ip, a, 0), I(a, 1), I(a, 2), Value_ToUInt32(a[3]), Value_ToByte(a[4]) != 0,
                           Value_ToByte(a[5]) != 0);
}
void RotateSimple(ImageTools& t, Interpreter* ip, Args a) { ImageTools_TransRotateSimple(t, R(ip, a, 0)); }
void Rotate3D(ImageTools& t, Interpreter* ip, Args a) {
    ImageTools_Trans3DRotate(t, R(ip, a, 0), R(ip, a, 1), R(ip, a, 2), I(a, 3));
}
void Crop(ImageTools& t, Interpreter*, Args) { ImageTools_TransCrop(t); }

// ---- colour and tone effects ----

void EnhancedRGB(ImageTools& t, Interpreter*, Args a) { ImageTools_TransEnhancedRGB(t, I(a, 0), I(a, 1), I(a, 2)); }

// (image, flags, mode, index) -> int; 0 without an image.
ScriptValue* EnhancedRGBAvg(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[4];
    ImageTools* tools;
    ImageArg state;
    if (!Image_ReadArgs(ip, cursor, args, kHiii, a, &tools, &state)) return nullptr;
    return Image_Int(
        state == ImageArg::Ready ? ImageTools_GetEnhancedRGBAvg(*tools, I(a + 1, 0), I(a + 1, 1), I(a + 1, 2)) : 0);
}

void Gamma(ImageTools& t, Interpreter* ip, Args a) { ImageTools_EffectGamma(t, R(ip, a, 0)); }
void Colorize(ImageTools& t, Interpreter* ip, Args a) {
    ImageTools_EffectColorizeHSL(t, Value_ToUInt8(a[0]), Value_ToUInt8(a[1]), R(ip, a, 2));
}
// Each offset is the low byte of the script's value: -10 shifts by 246.
void ShiftRGB(ImageTools& t, Interpreter*, Args a) {
    ImageTools_EffectShiftRGB(t, uint8_t(I(a, 0)), uint8_t(I(a, 1)), uint8_t(I(a, 2)));
}
void Threshold(ImageTools& t, Interpreter*, Args a) { ImageTools_EffectThreshold(t, Value_ToUInt8(a[0])); }
void RedEye(ImageTools& t, Interpreter*, Args) { ImageTools_EffectRedEyeRemove(t); }
void Unsharp(ImageTools& t, Interpreter* ip, Args a) {
    ImageTools_EffectUnsharpMask(t, R(ip, a, 0), R(ip, a, 1), I(a, 2));
}

// ---- colour reduction ----

void BppDecrease(ImageTools& t, Interpreter*, Args a) { ImageTools_BPPDecrease(t, I(a, 0)); }

}  // namespace

void ImageBuiltins_InstallTransforms() {
    Builtin_SetHandler("QVImageTools_TransPinch", Guarded<OneInt<ImageTools_TransPinch>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_TransPunch", Guarded<OneInt<ImageTools_TransPunch>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_TransTwirl", Guarded<OneInt<ImageTools_TransTwirl>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_TransCylinder", Guarded<OneInt<ImageTools_TransCylinder>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_TransBathroom", Guarded<OneInt<ImageTools_TransBathroom>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_TransSkew", Guarded<Skew, kSkew>, "hrriii");
    Builtin_SetHandler("QVImageTools_TransRotate", Guarded<Rotate, kRotate>, "hriiiii");
    Builtin_SetHandler("QVImageTools_TransRotateSimple", Guarded<RotateSimple, kHr>, "hr");
    Builtin_SetHandler("QVImageTools_Trans3DRotate", Guarded<Rotate3D, kRotate3D>, "hrrri");
    Builtin_SetHandler("QVImageTools_TransCrop", Guarded<Crop, kH>, "h");
    Builtin_SetHandler("QVImageTools_TransWave", Guarded<TwoInts<ImageTools_TransWave>, kHii>, "hii");
}

void ImageBuiltins_InstallEffects() {
    Builtin_SetHandler("QVImageTools_TransEnhancedRGB", Guarded<EnhancedRGB, kHiii>, "hiii");
    Builtin_SetHandler("QVImageTools_GetEnhancedRGBAvg", Builtin_GuardAllocation<EnhancedRGBAvg>, "hiii");
    Builtin_SetHandler("QVImageTools_EffectLight", Guarded<OneInt<ImageTools_EffectLight>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_EffectContrast", Guarded<OneInt<ImageTools_EffectContrast>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_EffectGamma", Guarded<Gamma, kHr>, "hr");
    Builtin_SetHandler("QVImageTools_EffectColorizeHSL", Guarded<Colorize, kColorize>, "hiir");
    Builtin_SetHandler("QVImageTools_EffectShiftRGB", Guarded<ShiftRGB, kHiii>, "hiii");
    Builtin_SetHandler("QVImageTools_EffectThreshold", Guarded<Threshold, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_EffectRedEyeRemove", Guarded<RedEye, kH>, "h");
    Builtin_SetHandler("QVImageTools_EffectNoise", Guarded<OneInt<ImageTools_EffectNoise>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_EffectImpressLight", Guarded<OneInt<ImageTools_EffectImpressLight>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_EffectImpressDark", Guarded<OneInt<ImageTools_EffectImpressDark>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_EffectUnsharpMask", Guarded<Unsharp, kUnsharp>, "hrri");

    Builtin_SetHandler("QVImageTools_EffectMosaic", Guarded<OneInt<ImageTools_EffectMosaic>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_EffectGlassTile", Guarded<TwoInts<ImageTools_EffectGlassTile>, kHii>, "hii");
    Builtin_SetHandler("QVImageTools_EffectNoisify", Guarded<OneInt<ImageTools_EffectNoisify>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_EffectEmboss", Guarded<OneInt<ImageTools_EffectEmboss>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_EffectSolarize", Guarded<OneInt<ImageTools_EffectSolarize>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_EffectPosterize", Guarded<OneInt<ImageTools_EffectPosterize>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_EffectOilpaint", Guarded<OneInt<ImageTools_EffectOilpaint>, kHi>, "hi");
    Builtin_SetHandler("QVImageTools_Effect3DGrids", Guarded<TwoInts<ImageTools_Effect3DGrids>, kHii>, "hii");
    Builtin_SetHandler("QVImageTools_EffectIllusion", Guarded<OneInt<ImageTools_EffectIllusion>, kHi>, "hi");

    Builtin_SetHandler("QVImageTools_BPPDecrease", Guarded<BppDecrease, kHi>, "hi");
}
