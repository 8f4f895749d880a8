// PGX, the JPEG-2000 test format: one grey component. A text line "PG",
// byte order ("ML" big-endian, "LM" little-endian), an optional sign ("+"
// unsigned, "-" signed), the bit depth (1 to 16), width and height, then the
// samples top row first, one byte each up to 8 bits, else two.
//
// Read as 8-bit grey, samples scaled to 0..255 (signed ones shifted up by
// half the range first). Written from palette images as 8-bit unsigned
// samples of each pixel's grey level; 24-bit images are refused.
#include <cstdio>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"

namespace {

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A decimal number after optional blanks (at most 10 digits).
bool Number(KitReader& r, int* c, uint32_t* out) {
    while (IsBlank(*c)) *c = r.Byte();
    if (*c < '0' || *c > '9') return false;
    uint64_t v = 0;
    for (int digits = 0; *c >= '0' && *c <= '9'; *c = r.Byte()) {
        if (++digits > 10) return false;
        v = v * 10 + uint64_t(*c - '0');
    }
    if (v > 0x7FFFFFFF) return false;
    *out = uint32_t(v);
    return true;
}

}  // namespace

bool KitPgx_Decode(KitFile* file, KitImage* out) {
    KitReader r(file);
    uint8_t head[2];
    if (r.Read(head, 2) != 2 || head[0] != 'P' || head[1] != 'G') return false;
    int c = r.Byte();
    while (IsBlank(c)) c = r.Byte();
    const int c2 = r.Byte();
    bool bigEndian;
    if (c == 'M' && c2 == 'L') bigEndian = true;
    else if (c == 'L' && c2 == 'M') bigEndian = false;
    else return false;
    c = r.Byte();
    while (IsBlank(c)) c = r.Byte();
    bool isSigned = false;
    if (c == '+' || c == '-') {
        isSigned = c == '-';
        c = r.Byte();
    }
    uint32_t depth = 0, width = 0, height = 0;
    if (!Number(r, &c, &depth) || !Number(r, &c, &width) || !Number(r, &c, &height)) return false;
    // One line end (or blank) before the samples.
    if (c == '\r') c = r.Byte() == '\n' ? '\n' : -1;
    if (!IsBlank(c) || depth < 1 || depth > 16) return false;
    if (!Kit_SizeAllowed(width, height, 8) || !Kit_DecodeAllowed(width, height)) return false;
    if (!out->Create(width, height, 8, IMAGE_FORMAT_PGX)) return false;
    out->SetGreyPalette();
    const size_t bytes = depth <= 8 ? 1 : 2;
    const uint32_t maxval = (1u << depth) - 1;
    const int32_t w = out->Width();
    std::vector<uint8_t> row(size_t(w) * bytes);
    for (int32_t y = out->Height() - 1; y >= 0; --y) {
        if (r.Read(row.data(), row.size()) != row.size()) return out->Destroy(), false;
        uint8_t* dst = out->Row(y);
        for (int32_t x = 0; x < w; ++x) {
            uint32_t v = bytes == 1  ? row[size_t(x)]
                         : bigEndian ? Kit_Be16(&row[2 * size_t(x)])
                                     : Kit_Le16(&row[2 * size_t(x)]);
            v &= maxval;
            if (isSigned) v ^= 1u << (depth - 1);  // two's complement to offset form
            dst[x] = uint8_t((uint64_t(v) * 255 + maxval / 2) / maxval);
        }
    }
    return true;
}

bool KitPgx_Encode(const KitImage& img, KitFile* file) {
    if (img.Bpp() == 24) return false;
    const int32_t w = img.Width(), h = img.Height();
    KitWriter out(file);
    char header[64];
    std::snprintf(header, sizeof header, "PG ML + 8 %d %d\n", w, h);
    out.Text(header);
    uint8_t grey[256];
    for (uint32_t i = 0; i < img.PaletteCount(); ++i) {
        const KitRgb& p = img.Palette()[i];
        grey[i] =
            p.red == p.green && p.green == p.blue ? p.red : uint8_t((117 * p.blue + 601 * p.green + 306 * p.red) >> 10);
    }
    std::vector<uint8_t> row(static_cast<size_t>(w));
    for (int32_t y = h - 1; y >= 0; --y) {
        Kit_RowIndices(img, y, row.data());
        for (uint8_t& v : row) v = grey[v];
        out.Put(row.data(), row.size());
    }
    return out.Finish();
}
