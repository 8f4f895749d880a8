// Image builtins for pixels, selections and channels:
// QVImageTools_SetTransColor, _IsInsidePixel, _GetPixelIndex, _GetColor,
// _SelectionClear, _SelectionAddRect, _SelectionCopyImage,
// _SelectionCutImage, _SelectionPasteImage, _SplitRGB, _SplitCMYK,
// _SplitHSL, _SplitXYZ, _SplitYIQ, _SplitYUV.
#include <new>

#include "builtins/alloc_guard.h"
#include "image/image_builtins.h"
#include "image/image_handle.h"
#include "image/image_pixels.h"
#include "interp/builtin_table.h"
#include "interp/variables.h"

namespace {

// (image, x, y) -> Make(Get(image, x, y)), or Make(0) without an image.
template <typename T, T (*Get)(const ImageTools&, int32_t, int32_t), ScriptValue* (*Make)(T)>
ScriptValue* PixelRead(Interpreter*, BuiltinArgs& a) {
    ImageTools* tools;
    const ImageArg r = Image_Resolve(a[0], &tools);
    if (r == ImageArg::Refused) return nullptr;
    if (r != ImageArg::Ready) return Make(T(0));
    return Make(Get(*tools, a.Int(1), a.Int(2)));
}

uint8_t Inside(const ImageTools& t, int32_t x, int32_t y) { return ImageTools_IsInsidePixel(t, x, y) ? 1 : 0; }

// The kit colour word turned into the script's (red in bits 0-7), alpha kept.
uint32_t Colour(const ImageTools& t, int32_t x, int32_t y) {
    const uint32_t c = ImageTools_GetColor(t, x, y);
    return (c & 0xFF00FF00u) | (c & 0xFF) << 16 | (c >> 16 & 0xFF);
}

// (image, colour) -> none.
template <void (*Op)(ImageTools&, uint32_t)> ScriptValue* WithColour(Interpreter*, BuiltinArgs& a) {
    ImageTools* tools;
    if (Image_Resolve(a[0], &tools) == ImageArg::Ready) Op(*tools, Value_ToUInt32(a[1]));
    return nullptr;
}

void AddRect(ImageTools& t, const int32_t* v) { ImageTools_SelectionAddRect(t, v[0], v[1], v[2], v[3]); }
void Clear(ImageTools& t, const int32_t*) { ImageTools_SelectionClear(t); }

// QVImageTools_SelectionCopyImage(image, fill colour): a new image of the
// selection box (a handle without an image when the source has none).
ScriptValue* H_SelectionCopyImage(Interpreter*, BuiltinArgs& a) {
    ImageTools* source;
    const ImageArg r = Image_Resolve(a[0], &source);
    if (r == ImageArg::Refused) return nullptr;
    if (r != ImageArg::Ready) return Image_NewHandle(nullptr);
    ImageTools* copy = new (std::nothrow) ImageTools;
    if (!copy) return nullptr;
    ImageTools_SelectionCopyImage(*source, copy, Value_ToUInt32(a[1]));
    return Image_NewHandle(copy);
}

// QVImageTools_SelectionPasteImage(target, source, byte use key, colour key,
// byte resize)
ScriptValue* H_SelectionPasteImage(Interpreter*, BuiltinArgs& a) {
    ImageArg r[2];
    ImageTools* tools[2];
    const ScriptValue* const images[2] = {a[0], a[1]};
    Image_ResolveAll(images, 2, r, tools);
    if (r[0] == ImageArg::Refused || r[1] == ImageArg::Refused) return nullptr;
    if (r[0] == ImageArg::Ready && r[1] == ImageArg::Ready)
        ImageTools_SelectionPasteImage(*tools[0], *tools[1], Value_ToByte(a[2]) != 0, Value_ToUInt32(a[3]),
                                       Value_ToByte(a[4]) != 0);
    return nullptr;
}

// QVImageTools_Split*(image, channel variables...): one new image handle per
// channel into each variable, in order; nothing is assigned without an image.
template <KitSplit Kind> ScriptValue* Split(Interpreter* ip, BuiltinArgs& a) {
    constexpr int n = Kind == KitSplit::Cmyk ? 4 : 3;
    ImageTools* source;
    if (Image_Resolve(a[0], &source) != ImageArg::Ready) return nullptr;
    ImageTools* channels[4] = {};
    for (int c = 0; c < n; ++c) {
        channels[c] = new (std::nothrow) ImageTools;
        if (!channels[c]) {
            for (int k = 0; k < c; ++k) delete channels[k];
            return nullptr;
        }
    }
    ImageTools_Split(*source, Kind, channels);
    for (int c = 0; c < n; ++c) {
        ScriptValue* h = Image_NewHandle(channels[c]);  // frees the image when no handle can be made
        if (!h) continue;
        Interpreter_AssignVariable(ip, a.Output(c), h);
        Value_Free(h);
    }
    return nullptr;
}

template <BuiltinValueHandler Handler> constexpr auto Guarded = Builtin_GuardValues<Handler>;

// Builtin family: Image tools
const BuiltinRow kRows[] = {
    {"QVImageTools_IsInsidePixel", Guarded<PixelRead<uint8_t, Inside, Image_Byte>>, "hii"},
    {"QVImageTools_GetPixelIndex", Guarded<PixelRead<uint8_t, ImageTools_GetPixelIndex, Image_UInt8>>, "hii"},
    {"QVImageTools_GetColor", Guarded<PixelRead<uint32_t, Colour, Image_UInt32>>, "hii"},
    {"QVImageTools_SetTransColor", Guarded<WithColour<ImageTools_SetTransColor>>, "hi"},
    {"QVImageTools_SelectionClear", Guarded<Image_ApplyHandler<Clear, 0>>, "h"},
    {"QVImageTools_SelectionAddRect", Guarded<Image_ApplyHandler<AddRect, 4>>, "hiiii"},
    {"QVImageTools_SelectionCopyImage", Guarded<H_SelectionCopyImage>, "hi"},
    {"QVImageTools_SelectionCutImage", Guarded<WithColour<ImageTools_SelectionCutImage>>, "hi"},
    {"QVImageTools_SelectionPasteImage", Guarded<H_SelectionPasteImage>, "hhiii"},
    {"QVImageTools_SplitRGB", Guarded<Split<KitSplit::Rgb>>, "hvvv"},
    {"QVImageTools_SplitCMYK", Guarded<Split<KitSplit::Cmyk>>, "hvvvv"},
    {"QVImageTools_SplitHSL", Guarded<Split<KitSplit::Hsl>>, "hvvv"},
    {"QVImageTools_SplitXYZ", Guarded<Split<KitSplit::Xyz>>, "hvvv"},
    {"QVImageTools_SplitYIQ", Guarded<Split<KitSplit::Yiq>>, "hvvv"},
    {"QVImageTools_SplitYUV", Guarded<Split<KitSplit::Yuv>>, "hvvv"},
};

}  // namespace

void ImageBuiltins_InstallPixels() { Builtin_InstallRows(kRows); }
