// Image builtins that read and set properties: QVImageTools_GetType,
// _IsValid, _GetImageWidth, _GetImageHeight, _GetBPP, _GetXDPI, _GetYDPI,
// _SetXDPI, _SetYDPI, _GetJpgQuality, _SetJpgQuality.
#include "image/image_builtins.h"
#include "image/image_handle.h"
#include "interp/builtin_table.h"

namespace {

// Each getter forwards one ImageTools accessor as int32_t so Read can wrap it. Read's second
// argument is what comes back when the handle holds no image, so GetType answers -1 and every
// other int read answers 0.
int32_t Type(const ImageTools& t) { return t.Type(); }
int32_t Width(const ImageTools& t) { return t.Width(); }
int32_t Height(const ImageTools& t) { return t.Height(); }
int32_t Bpp(const ImageTools& t) { return t.Bpp(); }
int32_t XDpi(const ImageTools& t) { return t.XDpi(); }
int32_t YDpi(const ImageTools& t) { return t.YDpi(); }
int32_t Quality(const ImageTools& t) { return t.JpgQuality(); }
// IsValid goes through Image_ReadHandler with Image_Byte rather than Read, giving 1 or 0, and 0
// again without an image.
uint8_t Valid(const ImageTools& t) { return t.IsValid() ? 1 : 0; }

// An int property, `none` without an image.
template <int32_t (*Get)(const ImageTools&), int32_t none> constexpr auto Read =
    Image_ReadHandler<int32_t, Get, none, Image_Int>;

// The setters use v[0], the one integer after the handle; the count 1 given to Image_ApplyHandler
// matches the "hi" argument string of their rows.
void SetXDpi(ImageTools& t, const int32_t* v) { t.SetXDpi(v[0]); }
void SetYDpi(ImageTools& t, const int32_t* v) { t.SetYDpi(v[0]); }
void SetQuality(ImageTools& t, const int32_t* v) { t.SetJpgQuality(v[0]); }

}  // namespace

// Builtin family: Image tools
const BuiltinRow kPropertiesRows[] = {
    {"QVImageTools_GetType", Read<Type, -1>, "h"},
    {"QVImageTools_IsValid", Image_ReadHandler<uint8_t, Valid, 0, Image_Byte>, "h"},
    {"QVImageTools_GetImageWidth", Read<Width, 0>, "h"},
    {"QVImageTools_GetImageHeight", Read<Height, 0>, "h"},
    {"QVImageTools_GetBPP", Read<Bpp, 0>, "h"},
    {"QVImageTools_GetXDPI", Read<XDpi, 0>, "h"},
    {"QVImageTools_GetYDPI", Read<YDpi, 0>, "h"},
    {"QVImageTools_SetXDPI", Image_ApplyHandler<SetXDpi, 1>, "hi"},
    {"QVImageTools_SetYDPI", Image_ApplyHandler<SetYDpi, 1>, "hi"},
    {"QVImageTools_GetJpgQuality", Read<Quality, 0>, "h"},
    {"QVImageTools_SetJpgQuality", Image_ApplyHandler<SetQuality, 1>, "hi"},
};

void ImageBuiltins_InstallProperties() { Builtin_InstallRows(kPropertiesRows); }
