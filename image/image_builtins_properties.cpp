// Image builtins that read and set properties: QVImageTools_GetType,
// _IsValid, _GetImageWidth, _GetImageHeight, _GetBPP, _GetXDPI, _GetYDPI,
// _SetXDPI, _SetYDPI, _GetJpgQuality, _SetJpgQuality.
#include "image/image_builtins.h"
#include "image/image_handle.h"
#include "interp/builtin_table.h"

namespace {

// A property read: `get` on the image, `none` without one.
template <int32_t (*get)(const ImageTools&), int32_t none>
ScriptValue* Read(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[1];
    if (!Builtin_ReadArgs(ip, cursor, args, "h", a)) return nullptr;
    ImageTools* tools;
    const ImageArg r = Image_Resolve(a[0], &tools);
    if (r == ImageArg::Refused) return nullptr;
    return Image_Int(r == ImageArg::Ready ? get(*tools) : none);
}

int32_t Type(const ImageTools& t) { return t.Type(); }
int32_t Width(const ImageTools& t) { return t.Width(); }
int32_t Height(const ImageTools& t) { return t.Height(); }
int32_t Bpp(const ImageTools& t) { return t.Bpp(); }
int32_t XDpi(const ImageTools& t) { return t.XDpi(); }
int32_t YDpi(const ImageTools& t) { return t.YDpi(); }
int32_t Quality(const ImageTools& t) { return t.JpgQuality(); }

// QVImageTools_IsValid(image): a byte.
ScriptValue* H_IsValid(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[1];
    if (!Builtin_ReadArgs(ip, cursor, args, "h", a)) return nullptr;
    ImageTools* tools;
    const ImageArg r = Image_Resolve(a[0], &tools);
    if (r == ImageArg::Refused) return nullptr;
    return Image_Byte(r == ImageArg::Ready && tools->IsValid() ? 1 : 0);
}

// A property write: (image, int).
template <void (*set)(ImageTools&, int32_t)>
ScriptValue* Write(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[2];
    if (!Builtin_ReadArgs(ip, cursor, args, "hi", a)) return nullptr;
    ImageTools* tools;
    if (Image_Resolve(a[0], &tools) == ImageArg::Ready) set(*tools, Value_ToInt32(a[1]));
    return nullptr;
}

void SetXDpi(ImageTools& t, int32_t v) { t.SetXDpi(v); }
void SetYDpi(ImageTools& t, int32_t v) { t.SetYDpi(v); }
void SetQuality(ImageTools& t, int32_t v) { t.SetJpgQuality(v); }

}  // namespace

void ImageBuiltins_InstallProperties() {
    Builtin_SetHandler("QVImageTools_GetType", Read<Type, -1>);
    Builtin_SetHandler("QVImageTools_IsValid", H_IsValid);
    Builtin_SetHandler("QVImageTools_GetImageWidth", Read<Width, 0>);
    Builtin_SetHandler("QVImageTools_GetImageHeight", Read<Height, 0>);
    Builtin_SetHandler("QVImageTools_GetBPP", Read<Bpp, 0>);
    Builtin_SetHandler("QVImageTools_GetXDPI", Read<XDpi, 0>);
    Builtin_SetHandler("QVImageTools_GetYDPI", Read<YDpi, 0>);
    Builtin_SetHandler("QVImageTools_SetXDPI", Write<SetXDpi>);
    Builtin_SetHandler("QVImageTools_SetYDPI", Write<SetYDpi>);
    Builtin_SetHandler("QVImageTools_GetJpgQuality", Read<Quality, 0>);
    Builtin_SetHandler("QVImageTools_SetJpgQuality", Write<SetQuality>);
}
