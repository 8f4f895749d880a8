/*
 * Script image values become ImageHandle objects, holding tools and an optional stream, stored in
 * HK_IMAGE handle records. Resolution waits, with the interpreter lock released, while a save
 * counted by ImageSaveScope is under way. It then resolves again, because a handle may have been
 * freed during the wait. Creation hands ownership of tools and stream to the handle, and
 * DeleteHandle frees them.
 */
#include "image/image_handle.h"

#include <new>

#include "builtins/handle_args.h"
#include "interp/builtin_table.h"
#include "interp/script_lock.h"

namespace {

constexpr int32_t kErrNoMemory = 17;
// Only this object's address is used: it pairs with a handle pointer to make each handle's
// transfer key.
const char kImageOwner = 0;

TransferKey SaveKey(const ImageHandle* h) { return TransferKey{&kImageOwner, intptr_t(h)}; }

ImageHandle* HandleOf(const HandleRecord* r) { return r ? static_cast<ImageHandle*>(r->object) : nullptr; }

void DeleteHandle(ImageHandle* h) {
    if (!h) return;
    delete h->tools;
    delete h->stream;  // closes the file
    delete h;
}

}  // namespace

void Image_ResolveAll(const ScriptValue* const* values, int n, ImageArg* results, ImageTools** tools,
                      HandleRecord** records) {
    for (;;) {
        const ImageHandle* busy = nullptr;
        for (int i = 0; i < n; ++i) {
            HandleRecord* r;
            const HandleArg a = Builtin_ResolveHandle(values[i], HK_IMAGE, &r);
            ImageHandle* h = HandleOf(r);
            tools[i] = nullptr;
            if (records) records[i] = r;
            if (a == HandleArg::Refused) {
                results[i] = ImageArg::Refused;
            } else if (!h || !h->tools) {
                results[i] = ImageArg::NoImage;
            } else {
                results[i] = ImageArg::Ready;
                tools[i] = h->tools;
                if (h->saving > 0) busy = h;
            }
        }
        // Only the last busy image found is waited on; the next pass finds any other.
        if (!busy) return;
        // The lock is back when this scope ends, before the next pass resolves again.
        ScriptLockUnlocked unlocked;
        Transfer_WaitIdle(SaveKey(busy));
    }
}

ImageArg Image_Resolve(const ScriptValue* v, ImageTools** tools, HandleRecord** record) {
    ImageArg result;
    Image_ResolveAll(&v, 1, &result, tools, record);
    return result;
}

ScriptValue* Image_NewHandle(ImageTools* tools, ImageHostStream* stream) {
    ImageHandle* h = nullptr;
    // Null tools make a record with a null object, and the stream is deleted.
    if (tools) {
        h = new (std::nothrow) ImageHandle;
        if (!h) {
            delete tools;
            delete stream;
            Builtin_SetLastError(kErrNoMemory);
            return nullptr;
        }
        h->tools = tools;
        h->stream = stream;
    } else {
        delete stream;
    }
    return Builtin_NewHandle(HK_IMAGE, h, DeleteHandle);
}

void Image_FreeRecord(HandleRecord* record) {
    if (!record) return;
    // The handle is read before its record is freed.
    ImageHandle* h = HandleOf(record);
    HandleRecord_Free(record);
    DeleteHandle(h);
}

// handle_ is declared before use_, so SaveKey sees it already set.
ImageSaveScope::ImageSaveScope(HandleRecord* record) : handle_(HandleOf(record)), use_(SaveKey(handle_)) {
    if (handle_) ++handle_->saving;
}

ImageSaveScope::~ImageSaveScope() {
    if (handle_) --handle_->saving;
}

ScriptValue* Image_Int(int32_t n) { return Value_NewInt32(VT_INT, n); }
ScriptValue* Image_Byte(uint8_t n) { return Value_NewUInt8(VT_BYTE, n); }
ScriptValue* Image_UInt8(uint8_t n) { return Value_NewUInt8(VT_UINT8, n); }
ScriptValue* Image_UInt32(uint32_t n) { return Value_NewUInt32(VT_UINT32, n); }
