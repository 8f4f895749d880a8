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
ScriptValue* H_CreateFromFile(Interpreter* ip, BuiltinArgs& a) {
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
ScriptValue* H_Create(Interpreter*, BuiltinArgs& a) {
    ImageTools* tools = new (std::nothrow) ImageTools;
    if (tools) tools->Create(a.Int(0), a.Int(1), a.Int(2));
    if (!tools) return nullptr;
    return Image_NewHandle(tools);
}

// QVImageTools_CreateFromHandle(image): an independent full copy.
ScriptValue* H_CreateFromHandle(Interpreter*, BuiltinArgs& a) {
    ImageTools* source;
    const ImageArg r = Image_Resolve(a[0], &source);
    if (r == ImageArg::Refused) return nullptr;
    if (r == ImageArg::NoImage) return Image_NewHandle(nullptr);
    ImageTools* tools = new (std::nothrow) ImageTools;
    if (!tools) return nullptr;
    tools->CopyFrom(*source);
    return Image_NewHandle(tools);
}

// QVImageTools_Free(image): closes every copy of the handle.
ScriptValue* H_Free(Interpreter*, BuiltinArgs& a) {
    ImageTools* tools;
    HandleRecord* record;
    if (Image_Resolve(a[0], &tools, &record) != ImageArg::Refused) Image_FreeRecord(record);
    return nullptr;
}

// QVImageTools_LoadFromRGB(image, string) / _LoadFromRGBA(image, string):
// the string must cover every pixel (3 or 4 bytes each).
template <int bytesPerPixel> ScriptValue* H_LoadFromBytes(Interpreter*, BuiltinArgs& a) {
    ImageTools* tools;
    if (Image_Resolve(a[0], &tools) != ImageArg::Ready) return nullptr;
    // (Read where the argument keeps them: nothing runs meanwhile.)
    if (a[1]->text && a[1]->length > 0)
        tools->LoadFromBytes(reinterpret_cast<const uint8_t*>(a[1]->text), size_t(a[1]->length), bytesPerPixel);
    return nullptr;
}

// QVImageTools_Save(image, string path, int format id): 1 when written. The
// file is replaced only once the encoder succeeded (ImageTools::SaveToHost);
// encoding and writing run without the interpreter lock while the image is
// marked as being saved.
ScriptValue* H_Save(Interpreter* ip, BuiltinArgs& a) {
    ImageTools* tools;
    HandleRecord* record;
    const ImageArg r = Image_Resolve(a[0], &tools, &record);
    if (r == ImageArg::Refused) return nullptr;
    if (r == ImageArg::NoImage) return Image_Byte(0);
    char* path = Value_ToCString(ip, a[1], nullptr);
    const int32_t format = a.Int(2);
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
ScriptValue* H_GetImageData(Interpreter* ip, BuiltinArgs& a) {
    ImageTools* tools;
    if (Image_Resolve(a[0], &tools) != ImageArg::Ready) return nullptr;
    uint8_t* data = nullptr;
    size_t count = 0;
    if (!tools->GetImageData(&data, &count)) count = 0;
    // A string variable takes the exported block itself (with room made for
    // the terminator); any other kind of variable a converted copy.
    bool stored = false;
    if (data && count > 0 && count <= size_t(kMaxTextLength)) {
        if (auto* room = static_cast<uint8_t*>(std::realloc(data, count + 1))) {
            data = room;
            if (a.AdoptBytes(0, reinterpret_cast<char*>(data), int32_t(count))) {
                data = nullptr;
                stored = true;
            }
        }
    }
    if (stored || a.StoreBytes(0, reinterpret_cast<const char*>(data), count)) {
        if (ScriptValue* n = Image_Int(int32_t(count))) {
            Interpreter_AssignVariable(ip, a.Output(1), n);
            Value_Free(n);
        }
    }
    std::free(data);
    return nullptr;
}

// QVImageTools_GetBits(image): the pixel data as stored.
ScriptValue* H_GetBits(Interpreter* ip, BuiltinArgs& a) {
    ImageTools* tools;
    const ImageArg r = Image_Resolve(a[0], &tools);
    if (r == ImageArg::Refused) return nullptr;
    const KitImage* img = r == ImageArg::Ready ? &tools->Image() : nullptr;
    if (!img || !img->IsValid()) return Value_NewEmptyString();
    return Value_NewFromBuffer(ip, VT_STRING, reinterpret_cast<const char*>(img->Bits()), int32_t(img->BitsSize()));
}

// QVImageTools_GetBitsSize(image)
uint32_t BitsSize(const ImageTools& t) { return t.Image().BitsSize(); }
constexpr auto H_GetBitsSize = Image_ReadHandler<uint32_t, BitsSize, 0, Image_UInt32>;

}  // namespace

// Builtin family: Image tools
const BuiltinRow kLifecycleRows[] = {
    {"QVImageTools_CreateFromFile", Builtin_GuardValues<H_CreateFromFile>, "s"},
    {"QVImageTools_Create", Builtin_GuardValues<H_Create>, "iii"},
    {"QVImageTools_CreateFromHandle", Builtin_GuardValues<H_CreateFromHandle>, "h"},
    {"QVImageTools_Free", Builtin_GuardValues<H_Free>, "h"},
    {"QVImageTools_LoadFromRGB", Builtin_GuardValues<H_LoadFromBytes<3>>, "hs"},
    {"QVImageTools_LoadFromRGBA", Builtin_GuardValues<H_LoadFromBytes<4>>, "hs"},
    {"QVImageTools_Save", Builtin_GuardValues<H_Save>, "hsi"},
    {"QVImageTools_GetImageData", Builtin_GuardValues<H_GetImageData>, "hvv"},
    {"QVImageTools_GetBits", Builtin_GuardValues<H_GetBits>, "h"},
    {"QVImageTools_GetBitsSize", Builtin_GuardValues<H_GetBitsSize>, "h"},
};

void ImageBuiltins_InstallLifecycle() { Builtin_InstallRows(kLifecycleRows); }
