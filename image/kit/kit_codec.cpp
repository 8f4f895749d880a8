/*
 * Holds the codec table in detection order and runs decoders and encoders through it. Kit_Decode
 * picks the rows to try: every row by content for id 0, one row for a family-less id, or the whole
 * family otherwise, and seeks the file back to its start after each failed try. TryDecode decodes
 * into a scratch image and swaps it into the target only on success. The decode pixel limit is one
 * process-wide atomic value that decoders test with Kit_DecodeAllowed.
 */
#include "image/kit/kit_codec.h"

#include <atomic>
#include <new>

namespace {

// Rows with this family are all tried in table order when any one of them is requested, so a
// request for PNM first tries the JP2, JPC and PGX decoders.
constexpr int32_t kJpegFamily = 1;  // JPEG-2000 file and code stream, PGX, PNM, Sun raster

// Detection order. Rows without a decoder are passed over.
const KitCodec kCodecs[] = {
    {IMAGE_FORMAT_BMP, "bmp", KitBmp_Decode, KitBmp_Encode, 0, nullptr},
    {IMAGE_FORMAT_JPEG, "jpeg", KitJpeg_Decode, KitJpeg_Encode, 0, nullptr},
    {IMAGE_FORMAT_ICO, "ico", KitIco_Decode, KitIco_Encode, 0, nullptr},
    {IMAGE_FORMAT_GIF, "gif", KitGif_Decode, KitGif_Encode, 0, nullptr},
    {IMAGE_FORMAT_PNG, "png", KitPng_Decode, KitPng_Encode, 0, nullptr},
    {IMAGE_FORMAT_TIFF, "tiff", KitTiff_Decode, KitTiff_Encode, 0, nullptr},
    {IMAGE_FORMAT_MNG, "mng", KitMng_Decode, KitMng_Encode, 0, nullptr},
    {IMAGE_FORMAT_TGA, "tga", KitTga_Decode, KitTga_Encode, 0, nullptr},
    {IMAGE_FORMAT_PCX, "pcx", KitPcx_Decode, KitPcx_Encode, 0, nullptr},
    {IMAGE_FORMAT_WBMP, "wbmp", KitWbmp_Decode, KitWbmp_Encode, 0, nullptr},
    {IMAGE_FORMAT_JP2, "jp2", KitJp2_Decode, KitJp2_Encode, kJpegFamily, nullptr},
    {IMAGE_FORMAT_JPC, "jpc", KitJpc_Decode, KitJpc_Encode, kJpegFamily, nullptr},
    {IMAGE_FORMAT_PGX, "pgx", KitPgx_Decode, KitPgx_Encode, kJpegFamily, nullptr},
    {IMAGE_FORMAT_PNM, "pnm", KitPnm_Decode, KitPnm_Encode, kJpegFamily, nullptr},
    {IMAGE_FORMAT_RAS, "ras", KitRas_Decode, KitRas_Encode, kJpegFamily, nullptr},
    {IMAGE_FORMAT_SKA, "ska", nullptr, nullptr, 0, nullptr},
    {IMAGE_FORMAT_RAW, "raw", KitRaw_Decode, nullptr, 0, KitRaw_Detect},
    {IMAGE_FORMAT_PSD, "psd", KitPsd_Decode, nullptr, 0, nullptr},
};

std::atomic<uint64_t> g_decodePixelLimit{0};

// One decoder attempt into a fresh image; on success the target takes it.
bool TryDecode(const KitCodec& codec, KitImage* image, KitFile* file, bool byContent) {
    // Only detection by content prefers the detect function, and only the RAW row has one; an
    // explicit request always uses decode.
    const KitDecodeFn decode = byContent && codec.detect ? codec.detect : codec.decode;
    if (!decode) return false;
    // A scratch image keeps a failed or partial decode out of the target.
    KitImage decoded;
    decoded.Settings().formatId = codec.formatId;
    bool ok;
    try {
        ok = decode(file, &decoded);
    } catch (const std::bad_alloc&) {  // a work buffer could not be had
        decoded.SetError("out of memory");
        ok = false;
    }
    // A decoder that answers true without pixels still counts as a failure.
    if (!ok || !decoded.IsValid()) {
        image->SetError(decoded.Settings().lastError.empty() ? "decoding failed"
                                                             : decoded.Settings().lastError.c_str());
        return false;
    }
    // The swap below exchanges settings too, so the target ends with the decoded format id and no
    // error text.
    decoded.Settings().lastError.clear();
    image->Swap(decoded);
    return true;
}

}  // namespace

const KitCodec* Kit_FindCodec(int32_t formatId) {
    for (const KitCodec& c : kCodecs)
        if (c.formatId == formatId) return &c;
    return nullptr;
}

// Relaxed ordering is enough because no other data is published together with the limit.
void Kit_SetDecodePixelLimit(uint64_t pixels) { g_decodePixelLimit.store(pixels, std::memory_order_relaxed); }

bool Kit_DecodeAllowed(uint64_t width, uint64_t height) {
    const uint64_t limit = g_decodePixelLimit.load(std::memory_order_relaxed);
    if (limit == 0) return true;
    // With limit 100, a 10 x 10 image passes but 10 x 11 fails (110 > 100).
    return width <= limit && height <= limit && width * height <= limit;
}

bool Kit_Decode(KitImage* image, KitFile* file, int32_t formatId) {
    image->Destroy();
    if (!file) {
        image->SetError("no file");
        return false;
    }
    // Recorded so that every failed try can seek back to the same position.
    const int32_t start = file->Tell();
    if (formatId == IMAGE_FORMAT_UNKNOWN) {
        for (const KitCodec& c : kCodecs) {
            if (!c.decode) continue;
            if (TryDecode(c, image, file, true)) return true;
            file->Seek(start, 0);
        }
        // This replaces the error text left by the last failed try.
        image->SetError("unknown image format");
        return false;
    }
    const KitCodec* row = Kit_FindCodec(formatId);
    if (!row) {
        image->SetError("format not supported");
        return false;
    }
    // A single try whose error text is kept.
    if (row->family == 0) return TryDecode(*row, image, file, false);
    for (const KitCodec& c : kCodecs) {
        if (c.family != row->family || !c.decode) continue;
        if (TryDecode(c, image, file, false)) return true;
        file->Seek(start, 0);
    }
    image->SetError("format not supported");
    return false;
}

// False for an invalid image, an id without a row, rows without an encoder (SKA, RAW, PSD) or a
// failed allocation inside the encoder.
bool Kit_Encode(const KitImage& image, KitFile* file, int32_t formatId) {
    if (!file || !image.IsValid()) return false;
    const KitCodec* row = Kit_FindCodec(formatId);
    if (!row || !row->encode) return false;
    try {
        return row->encode(image, file);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
