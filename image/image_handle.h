// Image handles: a HandleRecord of kind 1 whose object is an ImageHandle
// {stream, tools}, or null (a file that could not be opened, a copy of such
// a handle). Every image builtin resolves its image arguments here.
//
// Saving runs without the interpreter lock, so while an image is being
// saved, another script thread that reaches the same image waits until the
// save has ended (Image_Resolve does this), and freeing waits the same way:
// nothing changes or frees pixels that an encoder is reading.
#pragma once

#include <cstdint>

#include "builtins/builtin_args.h"
#include "builtins/transfer_guard.h"
#include "image/image_stream.h"
#include "image/image_tools.h"
#include "interp/handles.h"

struct ImageHandle {
    ImageHostStream* stream = nullptr;  // the file a loaded image came from, kept open; owned
    ImageTools* tools = nullptr;        // owned
    int32_t saving = 0;                 // saves under way (changed under the lock)
};

enum class ImageArg {
    Refused,  // not a handle, the empty handle, or another kind: the builtin gives no value
    NoImage,  // a freed or unknown handle, or one without an image: the no-image result
    Ready,    // *tools is the image
};

// Resolves an image argument (waiting while the image is being saved).
// *record is the live record (also for NoImage when the handle is live).
ImageArg Image_Resolve(const ScriptValue* v, ImageTools** tools, HandleRecord** record = nullptr);
// Resolves n image arguments together: a wait for one of them starts the
// resolution over, so no image found before the wait can have been freed.
void Image_ResolveAll(const ScriptValue* const* values, int n, ImageArg* results, ImageTools** tools,
                      HandleRecord** records = nullptr);

// A handler of (image, N integers: the row's pattern "h" and N "i") that
// gives no value: runs Op on the image and the integers (int32) when there
// is an image.
template <void (*Op)(ImageTools&, const int32_t*), int N>
ScriptValue* Image_ApplyHandler(Interpreter*, BuiltinArgs& a) {
    static_assert(N >= 0 && N <= 4);
    ImageTools* tools;
    if (Image_Resolve(a[0], &tools) == ImageArg::Ready) {
        int32_t v[N + 1] = {};
        for (int i = 0; i < N; ++i) v[i] = a.Int(i + 1);
        Op(*tools, v);
    }
    return nullptr;
}

// A handler of (image) that gives Make(Get(image)), or Make(None) without one.
template <typename T, T (*Get)(const ImageTools&), T None, ScriptValue* (*Make)(T)>
ScriptValue* Image_ReadHandler(Interpreter*, BuiltinArgs& a) {
    ImageTools* tools;
    const ImageArg r = Image_Resolve(a[0], &tools);
    if (r == ImageArg::Refused) return nullptr;
    return Make(r == ImageArg::Ready ? Get(*tools) : None);
}

// A new handle value over `tools` (and the stream of a loaded image); null
// tools make a handle without an image. When no value can be made, both are
// freed and the result is null (no value).
ScriptValue* Image_NewHandle(ImageTools* tools, ImageHostStream* stream = nullptr);

// Ends a handle: every copy of it is closed at once; the image, its stream
// (closing the file) and the record are freed.
void Image_FreeRecord(HandleRecord* record);

// Marks an image as being saved for the lifetime of the object; the caller
// may release the interpreter lock inside it.
class ImageSaveScope {
public:
    explicit ImageSaveScope(HandleRecord* record);
    ~ImageSaveScope();
    ImageSaveScope(const ImageSaveScope&) = delete;
    ImageSaveScope& operator=(const ImageSaveScope&) = delete;

private:
    ImageHandle* handle_;
    TransferUse use_;
};

// Result values of the image builtins.
ScriptValue* Image_Int(int32_t n);
ScriptValue* Image_Byte(uint8_t n);
ScriptValue* Image_UInt8(uint8_t n);
ScriptValue* Image_UInt32(uint32_t n);
