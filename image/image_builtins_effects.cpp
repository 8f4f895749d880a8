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

// Runs Op on the image (the first argument) with the arguments after it;
// no value.
template <Op Run> ScriptValue* Apply(Interpreter* ip, BuiltinArgs& a) {
    ImageTools* tools;
    if (Image_Resolve(a[0], &tools) == ImageArg::Ready) Run(*tools, ip, a.value + 1);
    return nullptr;
}

template <Op Run> constexpr auto Guarded = Builtin_GuardValues<Apply<Run>>;

int32_t I(Args a, int i) { return Value_ToInt32(a[i]); }
float R(Interpreter* ip, Args a, int i) { return Value_ToFloat(ip, a[i]); }

// Operations of (image, int32) and (image, int32, int32), whatever they give.
template <auto Operation> void OneInt(ImageTools& t, Interpreter*, Args a) { Operation(t, I(a, 0)); }
template <auto Operation> void TwoInts(ImageTools& t, Interpreter*, Args a) { Operation(t, I(a, 0), I(a, 1)); }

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
ScriptValue* EnhancedRGBAvg(Interpreter*, BuiltinArgs& a) {
    ImageTools* tools;
    const ImageArg state = Image_Resolve(a[0], &tools);
    if (state == ImageArg::Refused) return nullptr;
    return Image_Int(state == ImageArg::Ready ? ImageTools_GetEnhancedRGBAvg(*tools, a.Int(1), a.Int(2), a.Int(3)) : 0);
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

// Builtin family: Image tools
const BuiltinRow kTransformsRows[] = {
    {"QVImageTools_TransPinch", Guarded<OneInt<ImageTools_TransPinch>>, "hi"},
    {"QVImageTools_TransPunch", Guarded<OneInt<ImageTools_TransPunch>>, "hi"},
    {"QVImageTools_TransTwirl", Guarded<OneInt<ImageTools_TransTwirl>>, "hi"},
    {"QVImageTools_TransCylinder", Guarded<OneInt<ImageTools_TransCylinder>>, "hi"},
    {"QVImageTools_TransBathroom", Guarded<OneInt<ImageTools_TransBathroom>>, "hi"},
    {"QVImageTools_TransSkew", Guarded<Skew>, "hrriii"},
    {"QVImageTools_TransRotate", Guarded<Rotate>, "hriiiii"},
    {"QVImageTools_TransRotateSimple", Guarded<RotateSimple>, "hr"},
    {"QVImageTools_Trans3DRotate", Guarded<Rotate3D>, "hrrri"},
    {"QVImageTools_TransCrop", Guarded<Crop>, "h"},
    {"QVImageTools_TransWave", Guarded<TwoInts<ImageTools_TransWave>>, "hii"},
};

void ImageBuiltins_InstallTransforms() { Builtin_InstallRows(kTransformsRows); }

const BuiltinRow kEffectsRows[] = {
    {"QVImageTools_TransEnhancedRGB", Guarded<EnhancedRGB>, "hiii"},
    {"QVImageTools_GetEnhancedRGBAvg", Builtin_GuardValues<EnhancedRGBAvg>, "hiii"},
    {"QVImageTools_EffectLight", Guarded<OneInt<ImageTools_EffectLight>>, "hi"},
    {"QVImageTools_EffectContrast", Guarded<OneInt<ImageTools_EffectContrast>>, "hi"},
    {"QVImageTools_EffectGamma", Guarded<Gamma>, "hr"},
    {"QVImageTools_EffectColorizeHSL", Guarded<Colorize>, "hiir"},
    {"QVImageTools_EffectShiftRGB", Guarded<ShiftRGB>, "hiii"},
    {"QVImageTools_EffectThreshold", Guarded<Threshold>, "hi"},
    {"QVImageTools_EffectRedEyeRemove", Guarded<RedEye>, "h"},
    {"QVImageTools_EffectNoise", Guarded<OneInt<ImageTools_EffectNoise>>, "hi"},
    {"QVImageTools_EffectImpressLight", Guarded<OneInt<ImageTools_EffectImpressLight>>, "hi"},
    {"QVImageTools_EffectImpressDark", Guarded<OneInt<ImageTools_EffectImpressDark>>, "hi"},
    {"QVImageTools_EffectUnsharpMask", Guarded<Unsharp>, "hrri"},

    {"QVImageTools_EffectMosaic", Guarded<OneInt<ImageTools_EffectMosaic>>, "hi"},
    {"QVImageTools_EffectGlassTile", Guarded<TwoInts<ImageTools_EffectGlassTile>>, "hii"},
    {"QVImageTools_EffectNoisify", Guarded<OneInt<ImageTools_EffectNoisify>>, "hi"},
    {"QVImageTools_EffectEmboss", Guarded<OneInt<ImageTools_EffectEmboss>>, "hi"},
    {"QVImageTools_EffectSolarize", Guarded<OneInt<ImageTools_EffectSolarize>>, "hi"},
    {"QVImageTools_EffectPosterize", Guarded<OneInt<ImageTools_EffectPosterize>>, "hi"},
    {"QVImageTools_EffectOilpaint", Guarded<OneInt<ImageTools_EffectOilpaint>>, "hi"},
    {"QVImageTools_Effect3DGrids", Guarded<TwoInts<ImageTools_Effect3DGrids>>, "hii"},
    {"QVImageTools_EffectIllusion", Guarded<OneInt<ImageTools_EffectIllusion>>, "hi"},

    {"QVImageTools_BPPDecrease", Guarded<BppDecrease>, "hi"},
};

void ImageBuiltins_InstallEffects() { Builtin_InstallRows(kEffectsRows); }
