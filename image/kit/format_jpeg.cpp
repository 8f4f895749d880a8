// JPEG through libjpeg (the calls that can fail run in jpeg_glue.c).
//
// Read: colour images straight into the image's 24-bit rows (blue, green,
// red), grey images as an 8-bit grey palette, CMYK (plain or Adobe's
// inverted form) converted to 24 bits. The JFIF density gives the
// resolution. A file cut short decodes with its missing part grey.
// Written: the quality's low byte (libjpeg keeps it within 1..100) and the
// resolution in dots per inch; grey-palette images as grey, other palette
// images through one row buffer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/kit/jpeg_glue.h"
#include "image/kit/kit_codec.h"

namespace {

// ReadBytes and WriteBytes adapt a KitFile to the glue's QvJpegIo callbacks, and the guards
// destroy the glue's reader or writer on every return. Decoding checks the start marker, reads the
// header, checks the size limits, starts decompression with the expected component count, then
// fills rows in bands or converts CMYK row by row. Encoding sets up a QvJpegSpec, then passes rows
// in bands or through a row built from the palette. Errors from the glue reach the image as
// io.message.
constexpr int kMaxScans = 1000;
// This value and kMaxScans go to qv_jpeg_read_create as its limits.
constexpr long kMaxWorkingMemory = 1L << 30;

size_t ReadBytes(void* context, unsigned char* buffer, size_t n) {
    const int32_t got = static_cast<KitFile*>(context)->Read(buffer, 1, n);
    // A failed or empty read is reported to the glue as 0 bytes.
    return got > 0 ? size_t(got) : 0;
}

int WriteBytes(void* context, const unsigned char* buffer, size_t n) {
    return static_cast<KitFile*>(context)->Write(buffer, 1, n) == int32_t(n) ? 1 : 0;
}

struct ReadGuard {
    QvJpegRead* r;
    ~ReadGuard() { qv_jpeg_read_destroy(r); }
};
struct WriteGuard {
    QvJpegWrite* w;
    ~WriteGuard() { qv_jpeg_write_destroy(w); }
};

int32_t DensityToDpi(int unit, uint32_t density) {
    if (density == 0) return 0;
    if (unit == 1) return int32_t(density);
    // Unit 2 is dots per centimetre: 118 × 2.54 = 299.72 rounds to 300 dpi. Any other unit returns
    // 0, so the resolution is left unset.
    if (unit == 2) return int32_t(std::floor(density * 2.54 + 0.5));
    return 0;
}

}  // namespace

bool KitJpeg_Decode(KitFile* file, KitImage* out) {
    uint8_t soi[2];
    if (file->Read(soi, 1, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return false;
    // Steps back over the marker so the decoder reads the stream from its first byte.
    file->Seek(-2, 1);

    QvJpegIo io{};
    io.context = file;
    io.read = ReadBytes;
    ReadGuard guard{qv_jpeg_read_create(&io, kMaxScans, kMaxWorkingMemory)};
    if (!guard.r) return false;
    QvJpegInfo info;
    if (!qv_jpeg_read_header(guard.r, &info)) {
        out->SetError(io.message);
        return false;
    }
    const int32_t depth = info.color == QV_JPEG_GRAY ? 8 : 24;
    if (!Kit_SizeAllowed(info.width, info.height, depth) || !Kit_DecodeAllowed(info.width, info.height)) {
        out->SetError("image too large");
        return false;
    }
    int components = 0;
    // The decoder must deliver 1 component for grey, 4 for CMYK and 3 otherwise, or the row
    // buffers below would be the wrong size.
    if (!qv_jpeg_read_start(guard.r, info.color, &components) || components != (info.color == QV_JPEG_GRAY   ? 1
                                                                                : info.color == QV_JPEG_CMYK ? 4
                                                                                                             : 3)) {
        out->SetError(io.message);
        return false;
    }
    if (!out->Create(info.width, info.height, depth, IMAGE_FORMAT_JPEG)) return false;
    if (depth == 8) out->SetGreyPalette();
    // A result of 0 leaves the image's resolution unchanged.
    if (const int32_t x = DensityToDpi(info.density_unit, info.x_density)) out->SetXDpi(x);
    if (const int32_t y = DensityToDpi(info.density_unit, info.y_density)) out->SetYDpi(y);

    const int32_t w = out->Width(), h = out->Height();
    bool ok = true;
    if (info.color != QV_JPEG_CMYK) {
        // Top row first, straight into the bottom-up rows.
        constexpr int32_t kBand = 16;
        unsigned char* rows[kBand];
        for (int32_t top = 0; ok && top < h; top += kBand) {
            // The last band may be shorter: 40 rows are read as 16, 16 and 8.
            const int32_t n = std::min(kBand, h - top);
            for (int32_t i = 0; i < n; ++i) rows[i] = out->Row(h - 1 - (top + i));
            ok = qv_jpeg_read_rows(guard.r, rows, uint32_t(n));
        }
    } else {
        std::vector<unsigned char> cmyk(size_t(w) * 4);
        unsigned char* rows[1] = {cmyk.data()};
        // The decoder gives the top row first, so it is written to row h - 1.
        for (int32_t y = h - 1; ok && y >= 0; --y) {
            ok = qv_jpeg_read_rows(guard.r, rows, 1);
            uint8_t* dst = out->Row(y);
            for (int32_t x = 0; ok && x < w; ++x) {
                const unsigned char* p = cmyk.data() + 4 * size_t(x);
                unsigned c = p[0], m = p[1], yy = p[2], k = p[3];
                // Plain CMYK is inverted here so both forms reach the conversion as 255 minus the
                // ink. Full black ink then gives k = 0 and a black pixel.
                if (!info.adobe_inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                // Each channel is its colour value scaled by k, rounded; the bytes are blue,
                // green, red.
                dst[3 * x] = uint8_t((yy * k + 127) / 255);
                dst[3 * x + 1] = uint8_t((m * k + 127) / 255);
                dst[3 * x + 2] = uint8_t((c * k + 127) / 255);
            }
        }
    }
    if (!ok) {
        out->SetError(io.message);
        // On a failed row the image is destroyed, so the caller never gets a partial picture.
        out->Destroy();
        return false;
    }
    return true;
}

bool KitJpeg_Encode(const KitImage& img, KitFile* file) {
    QvJpegIo io{};
    io.context = file;
    io.write = WriteBytes;
    WriteGuard guard{qv_jpeg_write_create(&io)};
    if (!guard.w) return false;
    const int32_t w = img.Width(), h = img.Height();
    // Only an 8-bit image with a grey palette is written as grey; its indices go out as grey
    // levels.
    const bool grey = img.Bpp() == 8 && img.IsGreyPalette();
    QvJpegSpec spec{};
    spec.width = uint32_t(w);
    spec.height = uint32_t(h);
    spec.color = grey ? QV_JPEG_GRAY : QV_JPEG_BGR;
    // Rounded, then only the low byte is kept: 300 becomes 44.
    spec.quality = int(uint8_t(int64_t(std::lround(img.Settings().jpegQuality))));
    spec.x_dpi = uint32_t(img.Settings().xdpi);
    spec.y_dpi = uint32_t(img.Settings().ydpi);
    if (!qv_jpeg_write_start(guard.w, &spec)) return false;
    bool ok = true;
    // 24-bit rows and grey indices go to the writer directly, in bands of 16, top row first.
    if (img.Bpp() == 24 || grey) {
        constexpr int32_t kBand = 16;
        unsigned char* rows[kBand];
        for (int32_t top = 0; ok && top < h; top += kBand) {
            const int32_t n = std::min(kBand, h - top);
            // The glue takes non-const row pointers, hence the const_cast on the image's rows.
            for (int32_t i = 0; i < n; ++i) rows[i] = const_cast<unsigned char*>(img.Row(h - 1 - (top + i)));
            ok = qv_jpeg_write_rows(guard.w, rows, uint32_t(n));
        }
    } else {
        std::vector<unsigned char> bgr(size_t(w) * 3);
        unsigned char* rows[1] = {bgr.data()};
        for (int32_t y = h - 1; ok && y >= 0; --y) {
            for (int32_t x = 0; x < w; ++x) {
                // Other depths are expanded through the palette into a blue, green, red row, top
                // row first.
                const KitRgb c = img.Palette()[img.GetPixelIndex(x, y)];
                bgr[3 * size_t(x)] = c.blue;
                bgr[3 * size_t(x) + 1] = c.green;
                bgr[3 * size_t(x) + 2] = c.red;
            }
            ok = qv_jpeg_write_rows(guard.w, rows, 1);
        }
    }
    // The stream is finished only if every row was written.
    return ok && qv_jpeg_write_finish(guard.w);
}
