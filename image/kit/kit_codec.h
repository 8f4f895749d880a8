// The kit's codecs: one decoder and one encoder per format id, listed in one
// table (kit_codec.cpp) in the order in which decoding by content tries
// them. Each format lives in its own format_<name>.cpp and adds its two
// functions below and its row's entries in the table.
//
// A decoder reads from the file's current position into a fresh image and
// gives true only with a complete image; it trusts no field of the file:
// every size is checked with Kit_SizeAllowed and Kit_DecodeAllowed before
// memory is taken. The table sets the image's format id before the call (a
// decoder of a family may set the id it recognised). An encoder writes a
// valid image and gives false when it refuses the image or a write fails.
#pragma once

#include <cstdint>

#include "image/kit/kit_file.h"
#include "image/kit/kit_image.h"

using KitDecodeFn = bool (*)(KitFile* file, KitImage* out);
using KitEncodeFn = bool (*)(const KitImage& image, KitFile* file);

struct KitCodec {
    int32_t formatId;
    const char* name;
    KitDecodeFn decode;  // null: not decoded
    KitEncodeFn encode;  // null: not encoded
    int32_t family;      // rows of one family share a decoder's detection (0: none)
    KitDecodeFn detect;  // the decoder detection by content runs (null: decode)
};

// The row of a format id, or null.
const KitCodec* Kit_FindCodec(int32_t formatId);

// Decodes from the file's current position into `image` (whose pixels are
// replaced). Format id 0 tries every decoder in table order, seeking back to
// the start position after each failure; another id tries only that row (or
// its family). On success the image takes the decoder's result and format
// id; on failure it holds no pixels and an error text.
bool Kit_Decode(KitImage* image, KitFile* file, int32_t formatId);
// Encodes a valid image with the format id's encoder.
bool Kit_Encode(const KitImage& image, KitFile* file, int32_t formatId);

// A bound on the pixels (width * height) a decoder may take, below the size
// rule of Kit_SizeAllowed; 0 (the default) means no further bound. Fuzzing
// lowers it so that one input stays quick.
void Kit_SetDecodePixelLimit(uint64_t pixels);
bool Kit_DecodeAllowed(uint64_t width, uint64_t height);

// Codecs, one pair per format file.
bool KitBmp_Decode(KitFile* file, KitImage* out);
bool KitBmp_Encode(const KitImage& image, KitFile* file);
bool KitJpeg_Decode(KitFile* file, KitImage* out);
bool KitJpeg_Encode(const KitImage& image, KitFile* file);
bool KitPng_Decode(KitFile* file, KitImage* out);
bool KitPng_Encode(const KitImage& image, KitFile* file);
bool KitGif_Decode(KitFile* file, KitImage* out);
bool KitGif_Encode(const KitImage& image, KitFile* file);
bool KitIco_Decode(KitFile* file, KitImage* out);
bool KitIco_Encode(const KitImage& image, KitFile* file);
bool KitTiff_Decode(KitFile* file, KitImage* out);
bool KitTiff_Encode(const KitImage& image, KitFile* file);
bool KitMng_Decode(KitFile* file, KitImage* out);
bool KitMng_Encode(const KitImage& image, KitFile* file);
bool KitTga_Decode(KitFile* file, KitImage* out);
bool KitTga_Encode(const KitImage& image, KitFile* file);
bool KitPcx_Decode(KitFile* file, KitImage* out);
bool KitPcx_Encode(const KitImage& image, KitFile* file);
bool KitWbmp_Decode(KitFile* file, KitImage* out);
bool KitWbmp_Encode(const KitImage& image, KitFile* file);
bool KitJp2_Decode(KitFile* file, KitImage* out);
bool KitJp2_Encode(const KitImage& image, KitFile* file);
bool KitJpc_Decode(KitFile* file, KitImage* out);
bool KitJpc_Encode(const KitImage& image, KitFile* file);
bool KitPgx_Decode(KitFile* file, KitImage* out);
bool KitPgx_Encode(const KitImage& image, KitFile* file);
bool KitPnm_Decode(KitFile* file, KitImage* out);
bool KitPnm_Encode(const KitImage& image, KitFile* file);
bool KitRas_Decode(KitFile* file, KitImage* out);
bool KitRas_Encode(const KitImage& image, KitFile* file);
bool KitRaw_Decode(KitFile* file, KitImage* out);
// Camera RAW by content: files LibRaw identifies by a header only.
bool KitRaw_Detect(KitFile* file, KitImage* out);
bool KitPsd_Decode(KitFile* file, KitImage* out);
