// Image builtins that change the whole image: QVImageTools_Resize,
// _ConvertThumnail, _SetGrayScale, _SetMirror, _SetFlip, _SetNegative,
// _BPPIncrease. Each takes the image and integers and gives no value.
#include "builtins/alloc_guard.h"
#include "image/image_builtins.h"
#include "image/image_handle.h"
#include "interp/builtin_table.h"

namespace {

// (image, width, height, method, border mode)
void Resize(ImageTools& t, const int32_t* v) { t.Resize(v[0], v[1], v[2], v[3]); }
// (image, width, height)
void Thumbnail(ImageTools& t, const int32_t* v) { t.ConvertThumbnail(v[0], v[1]); }
// (image, bits per pixel)
void BppIncrease(ImageTools& t, const int32_t* v) { t.BppIncrease(v[0]); }
void GrayScale(ImageTools& t, const int32_t*) { t.SetGrayScale(); }
void Mirror(ImageTools& t, const int32_t*) { t.SetMirror(); }
void Flip(ImageTools& t, const int32_t*) { t.SetFlip(); }
void Negative(ImageTools& t, const int32_t*) { t.SetNegative(); }

template <void (*Op)(ImageTools&, const int32_t*), int N> constexpr auto Guarded =
    Builtin_GuardValues<Image_ApplyHandler<Op, N>>;

}  // namespace

// Builtin family: Image tools
const BuiltinRow kWholeImageRows[] = {
    {"QVImageTools_Resize", Guarded<Resize, 4>, "hiiii"},
    {"QVImageTools_ConvertThumnail", Guarded<Thumbnail, 2>, "hii"},
    {"QVImageTools_SetGrayScale", Guarded<GrayScale, 0>, "h"},
    {"QVImageTools_SetMirror", Guarded<Mirror, 0>, "h"},
    {"QVImageTools_SetFlip", Guarded<Flip, 0>, "h"},
    {"QVImageTools_SetNegative", Guarded<Negative, 0>, "h"},
    {"QVImageTools_BPPIncrease", Guarded<BppIncrease, 1>, "hi"},
};

void ImageBuiltins_InstallWholeImage() { Builtin_InstallRows(kWholeImageRows); }
