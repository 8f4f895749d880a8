// Image builtins that make, copy, free, load, save and export images:
// QVImageTools_CreateFromFile, _Create, _CreateFromHandle, _Free,
// _LoadFromRGB, _LoadFromRGBA, _Save, _GetImageData, _GetBits, _GetBitsSize.
#include <cstdlib>
#include <new>

#include "builtins/alloc_guard.h"
#include "image/image_builtins.h"
#include "image/image_handle.h"
#include "interp/builtin_table.h"
#include "interp/script_lock.h"
#include "interp/variables.h"

namespace {

constexpr uint32_t kOpenRead = 1;

// QVImageTools_CreateFromFile(string path): decoded by content. The file is
// opened and decoded without the interpreter lock: the image is new and no
// other thread can reach it yet.
ScriptValue* H_CreateFromFile(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[1];
    if (!Builtin_ReadArgs(ip, cursor, args, "s", a)) return nullptr;
    char* path = Value_ToCString(ip, a[0], nullptr);
    ImageHostStream* stream = new (std::nothrow) ImageHostStream;
    ImageTools* tools = nullptr;
    if (stream) {
        stream->SetHost(ip->host);
        ScriptLockUnlocked unlocked;
        if (path && stream->Open(path, kOpenRead)) {
            tools = new (std::nothrow) ImageTools;
            if (tools) tools->CreateFromFile(stream, IMAGE_FORMAT_UNKNOWN);
        }
    }
    std::free(path);
    if (!tools) {
        delete stream;
        stream = nullptr;
    }
    return Image_NewHandle(tools, stream);
}

// QVImageTools_Create(int width, int height, int bits per pixel)
ScriptValue* H_Create(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[3];
    if (!Builtin_ReadArgs(ip, cursor, args, "iii", a)) return nullptr;
    ImageTools* tools = new (std::nothrow) ImageTools;
    if (tools) tools->Create(Value_ToInt32(a[0]), Value_ToInt32(a[1]), Value_ToInt32(a[2]));
    if (!tools) return nullptr;
    return Image_NewHandle(tools);
}

// QVImageTools_CreateFromHandle(image): an independent full copy.
ScriptValue* H_CreateFromHandle(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[1];
    ImageTools* source;
    ImageArg r;
    if (!Image_ReadArgs(ip, cursor, args, "h", a, &source, &r)) return nullptr;
    if (r == ImageArg::NoImage) return Image_NewHandle(nullptr);
    ImageTools* tools = new (std::nothrow) ImageTools;
    if (!tools) return nullptr;
    tools->CopyFrom(*source);
    return Image_NewHandle(tools);
}

// QVImageTools_Free(image): closes every copy of the handle.
ScriptValue* H_Free(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[1];
    ImageTools* tools;
    ImageArg r;
    HandleRecord* record;
    if (Image_ReadArgs(ip, cursor, args, "h", a, &tools, &r, &record)) Image_FreeRecord(record);
    return nullptr;
}

// QVImageTools_LoadFromRGB(image, string) / _LoadFromRGBA(image, string):
// the string must cover every pixel (3 or 4 bytes each).
ScriptValue* LoadFromBytes(Interpreter* ip, const char** cursor, int bytesPerPixel) {
    ArgList args;
    ScriptValue* a[2];
    ImageTools* tools;
    ImageArg r;
    if (!Image_ReadArgs(ip, cursor, args, "hs", a, &tools, &r) || r != ImageArg::Ready) return nullptr;
    // (Read where the argument keeps them: nothing runs meanwhile.)
    if (a[1]->text && a[1]->length > 0)
        tools->LoadFromBytes(reinterpret_cast<const uint8_t*>(a[1]->text), size_t(a[1]->length), bytesPerPixel);
    return nullptr;
}
ScriptValue* H_LoadFromRGB(Interpreter* ip, const char** cursor) { return LoadFromBytes(ip, cursor, 3); }
ScriptValue* H_LoadFromRGBA(Interpreter* ip, const char** cursor) { return LoadFromBytes(ip, cursor, 4); }

// QVImageTools_Save(image, string path, int format id): 1 when written. The
// file is replaced only once the encoder succeeded (ImageTools::SaveToHost);
// encoding and writing run without the interpreter lock while the image is
// marked as being saved.
ScriptValue* H_Save(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[3];
    ImageTools* tools;
    ImageArg r;
    HandleRecord* record;
    if (!Image_ReadArgs(ip, cursor, args, "hsi", a, &tools, &r, &record)) return nullptr;
    if (r == ImageArg::NoImage) return Image_Byte(0);
    char* path = Value_ToCString(ip, a[1], nullptr);
    const int32_t format = Value_ToInt32(a[2]);
    bool ok = false;
    if (path) {
        ImageSaveScope saving(record);
        ScriptLockUnlocked unlocked;
        ok = tools->SaveToHost(ip->host, path, format);
    }
    std::free(path);
    return Image_Byte(ok ? 1 : 0);
}

// QVImageTools_GetImageData(image, var data, var size): red, green, blue,
// alpha of every pixel, bottom row first.
ScriptValue* H_GetImageData(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[1];
    BuiltinOutputName names[2];
    ImageTools* tools;
    ImageArg r;
    if (!Image_ReadArgs(ip, cursor, args, "hvv", a, &tools, &r, nullptr, names) || r != ImageArg::Ready) return nullptr;
    uint8_t* data = nullptr;
    size_t count = 0;
    if (!tools->GetImageData(&data, &count)) count = 0;
    // A string variable takes the exported block itself (with room made for
    // the terminator); any other kind of variable a converted copy.
    bool stored = false;
    if (data && count > 0 && count <= size_t(kMaxTextLength)) {
        if (auto* room = static_cast<uint8_t*>(std::realloc(data, count + 1))) {
            data = room;
            if (Builtin_AdoptBytes(ip, names[0], reinterpret_cast<char*>(data), int32_t(count))) {
                data = nullptr;
                stored = true;
            }
        }
    }
    if (stored || Builtin_StoreBytes(ip, names[0], reinterpret_cast<const char*>(data), count)) {
        if (ScriptValue* n = Image_Int(int32_t(count))) {
            Interpreter_AssignVariable(ip, names[1], n);
            Value_Free(n);
        }
    }
    std::free(data);
    return nullptr;
}

// QVImageTools_GetBits(image): the pixel data as stored.
ScriptValue* H_GetBits(Interpreter* ip, const char** cursor) {
    ArgList args;
    ScriptValue* a[1];
    ImageTools* tools;
    ImageArg r;
    if (!Image_ReadArgs(ip, cursor, args, "h", a, &tools, &r)) return nullptr;
    const KitImage* img = r == ImageArg::Ready ? &tools->Image() : nullptr;
    if (!img || !img->IsValid()) return Value_NewEmptyString();
    return Value_NewFromBuffer(ip, VT_STRING, reinterpret_cast<const char*>(img->Bits()), int32_t(img->BitsSize()));
}

// QVImageTools_GetBitsSize(image)
uint32_t BitsSize(const ImageTools& t) { return t.Image().BitsSize(); }
constexpr auto H_GetBitsSize = Image_ReadHandler<uint32_t, BitsSize, 0, Image_UInt32>;

}  // namespace

void ImageBuiltins_InstallLifecycle() {
    Builtin_SetHandler("QVImageTools_CreateFromFile", Builtin_GuardAllocation<H_CreateFromFile>, "s");
    Builtin_SetHandler("QVImageTools_Create", Builtin_GuardAllocation<H_Create>, "iii");
    Builtin_SetHandler("QVImageTools_CreateFromHandle", Builtin_GuardAllocation<H_CreateFromHandle>, "h");
    Builtin_SetHandler("QVImageTools_Free", Builtin_GuardAllocation<H_Free>, "h");
    Builtin_SetHandler("QVImageTools_LoadFromRGB", Builtin_GuardAllocation<H_LoadFromRGB>, "hs");
    Builtin_SetHandler("QVImageTools_LoadFromRGBA", Builtin_GuardAllocation<H_LoadFromRGBA>, "hs");
    Builtin_SetHandler("QVImageTools_Save", Builtin_GuardAllocation<H_Save>, "hsi");
    Builtin_SetHandler("QVImageTools_GetImageData", Builtin_GuardAllocation<H_GetImageData>, "hvv");
    Builtin_SetHandler("QVImageTools_GetBits", Builtin_GuardAllocation<H_GetBits>, "h");
    Builtin_SetHandler("QVImageTools_GetBitsSize", Builtin_GuardAllocation<H_GetBitsSize>, "h");
}
