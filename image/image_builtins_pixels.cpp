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
ScriptValue* PixelRead(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[3];
    ImageTools* tools;
    ImageArg r;
    if (!Image_ReadArgs(ip, cursor, args, "hii", a, &tools, &r)) return nullptr;
    if (r != ImageArg::Ready) return Make(T(0));
    return Make(Get(*tools, Value_ToInt32(a[1]), Value_ToInt32(a[2])));
}

uint8_t Inside(const ImageTools& t, int32_t x, int32_t y) { return ImageTools_IsInsidePixel(t, x, y) ? 1 : 0; }

// The kit colour word turned into the script's (red in bits 0-7), alpha kept.
uint32_t Colour(const ImageTools& t, int32_t x, int32_t y) {
    const uint32_t c = ImageTools_GetColor(t, x, y);
    return (c & 0xFF00FF00u) | (c & 0xFF) << 16 | (c >> 16 & 0xFF);
}

// (image, colour) -> none.
template <void (*Op)(ImageTools&, uint32_t)>
ScriptValue* WithColour(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[2];
    ImageTools* tools;
    ImageArg r;
    if (Image_ReadArgs(ip, cursor, args, "hi", a, &tools, &r) && r == ImageArg::Ready) Op(*tools, Value_ToUInt32(a[1]));
    return nullptr;
}

void AddRect(ImageTools& t, const int32_t* v) { ImageTools_SelectionAddRect(t, v[0], v[1], v[2], v[3]); }
void Clear(ImageTools& t, const int32_t*) { ImageTools_SelectionClear(t); }

// QVImageTools_SelectionCopyImage(image, fill colour): a new image of the
// selection box (a handle without an image when the source has none).
ScriptValue* H_SelectionCopyImage(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[2];
    ImageTools* source;
    ImageArg r;
    if (!Image_ReadArgs(ip, cursor, args, "hi", a, &source, &r)) return nullptr;
    if (r != ImageArg::Ready) return Image_NewHandle(nullptr);
    ImageTools* copy = new (std::nothrow) ImageTools;
    if (!copy) return nullptr;
    ImageTools_SelectionCopyImage(*source, copy, Value_ToUInt32(a[1]));
    return Image_NewHandle(copy);
}

// QVImageTools_SelectionPasteImage(target, source, byte use key, colour key,
// byte resize)
ScriptValue* H_SelectionPasteImage(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[5];
    if (!Builtin_ReadArgs(ip, cursor, args, "hhiii", a)) return nullptr;
    ImageArg r[2];
    ImageTools* tools[2];
    Image_ResolveAll(const_cast<const ScriptValue* const*>(a), 2, r, tools);
    if (r[0] == ImageArg::Refused || r[1] == ImageArg::Refused) return nullptr;
    if (r[0] == ImageArg::Ready && r[1] == ImageArg::Ready)
        ImageTools_SelectionPasteImage(*tools[0], *tools[1], Value_ToByte(a[2]) != 0, Value_ToUInt32(a[3]),
                                       Value_ToByte(a[4]) != 0);
    return nullptr;
}

// QVImageTools_Split*(image, channel variables...): one new image handle per
// channel into each variable, in order; nothing is assigned without an image.
template <KitSplit Kind>
ScriptValue* Split(Interpreter* ip, const char** cursor) {
    constexpr int n = Kind == KitSplit::Cmyk ? 4 : 3;
    ArgList args;
    ScriptValue* a[1];
    BuiltinOutputName names[4];
    ImageTools* source;
    ImageArg r;
    if (!Image_ReadArgs(ip, cursor, args, n == 4 ? "hvvvv" : "hvvv", a, &source, &r, nullptr, names) ||
        r != ImageArg::Ready)
        return nullptr;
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
        Interpreter_AssignVariable(ip, names[c], h);
        Value_Free(h);
    }
    return nullptr;
}

template <ScriptValue* (*Handler)(Interpreter*, const char**)>
void Install(const char* name, const char* pattern) {
    Builtin_SetHandler(name, Builtin_GuardAllocation<Handler>, pattern);
}

}  // namespace

void ImageBuiltins_InstallPixels() {
    Install<PixelRead<uint8_t, Inside, Image_Byte>>("QVImageTools_IsInsidePixel", "hii");
    Install<PixelRead<uint8_t, ImageTools_GetPixelIndex, Image_UInt8>>("QVImageTools_GetPixelIndex", "hii");
    Install<PixelRead<uint32_t, Colour, Image_UInt32>>("QVImageTools_GetColor", "hii");
    Install<WithColour<ImageTools_SetTransColor>>("QVImageTools_SetTransColor", "hi");
    Install<Image_ApplyHandler<Clear, 0>>("QVImageTools_SelectionClear", "h");
    Install<Image_ApplyHandler<AddRect, 4>>("QVImageTools_SelectionAddRect", "hiiii");
    Install<H_SelectionCopyImage>("QVImageTools_SelectionCopyImage", "hi");
    Install<WithColour<ImageTools_SelectionCutImage>>("QVImageTools_SelectionCutImage", "hi");
    Install<H_SelectionPasteImage>("QVImageTools_SelectionPasteImage", "hhiii");
    Install<Split<KitSplit::Rgb>>("QVImageTools_SplitRGB", "hvvv");
    Install<Split<KitSplit::Cmyk>>("QVImageTools_SplitCMYK", "hvvvv");
    Install<Split<KitSplit::Hsl>>("QVImageTools_SplitHSL", "hvvv");
    Install<Split<KitSplit::Xyz>>("QVImageTools_SplitXYZ", "hvvv");
    Install<Split<KitSplit::Yiq>>("QVImageTools_SplitYIQ", "hvvv");
    Install<Split<KitSplit::Yuv>>("QVImageTools_SplitYUV", "hvvv");
}
