// Image builtins that change the whole image: QVImageTools_Resize,
// _ConvertThumnail, _SetGrayScale, _SetMirror, _SetFlip, _SetNegative,
// _BPPIncrease.
#include "builtins/alloc_guard.h"
#include "image/image_builtins.h"
#include "image/image_handle.h"
#include "interp/builtin_table.h"

namespace {

// (image): one operation, no value.
template <void (ImageTools::*op)()>
ScriptValue* Plain(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[1];
    if (!Builtin_ReadArgs(ip, cursor, args, "h", a)) return nullptr;
    ImageTools* tools;
    if (Image_Resolve(a[0], &tools) == ImageArg::Ready) (tools->*op)();
    return nullptr;
}

// QVImageTools_Resize(image, int width, int height, int method, int border mode)
ScriptValue* H_Resize(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[5];
    if (!Builtin_ReadArgs(ip, cursor, args, "hiiii", a)) return nullptr;
    ImageTools* tools;
    if (Image_Resolve(a[0], &tools) == ImageArg::Ready)
        tools->Resize(Value_ToInt32(a[1]), Value_ToInt32(a[2]), Value_ToInt32(a[3]), Value_ToInt32(a[4]));
    return nullptr;
}

// QVImageTools_ConvertThumnail(image, int width, int height)
ScriptValue* H_ConvertThumbnail(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[3];
    if (!Builtin_ReadArgs(ip, cursor, args, "hii", a)) return nullptr;
    ImageTools* tools;
    if (Image_Resolve(a[0], &tools) == ImageArg::Ready) tools->ConvertThumbnail(Value_ToInt32(a[1]), Value_ToInt32(a[2]));
    return nullptr;
}

// QVImageTools_BPPIncrease(image, int bits per pixel)
ScriptValue* H_BppIncrease(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[2];
    if (!Builtin_ReadArgs(ip, cursor, args, "hi", a)) return nullptr;
    ImageTools* tools;
    if (Image_Resolve(a[0], &tools) == ImageArg::Ready) tools->BppIncrease(Value_ToInt32(a[1]));
    return nullptr;
}

}  // namespace

void ImageBuiltins_InstallWholeImage() {
    Builtin_SetHandler("QVImageTools_Resize", Builtin_GuardAllocation<H_Resize>);
    Builtin_SetHandler("QVImageTools_ConvertThumnail", Builtin_GuardAllocation<H_ConvertThumbnail>);
    Builtin_SetHandler("QVImageTools_SetGrayScale", Builtin_GuardAllocation<Plain<&ImageTools::SetGrayScale>>);
    Builtin_SetHandler("QVImageTools_SetMirror", Builtin_GuardAllocation<Plain<&ImageTools::SetMirror>>);
    Builtin_SetHandler("QVImageTools_SetFlip", Builtin_GuardAllocation<Plain<&ImageTools::SetFlip>>);
    Builtin_SetHandler("QVImageTools_SetNegative", Builtin_GuardAllocation<Plain<&ImageTools::SetNegative>>);
    Builtin_SetHandler("QVImageTools_BPPIncrease", Builtin_GuardAllocation<H_BppIncrease>);
}
