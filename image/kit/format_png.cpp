// PNG through libpng (the calls that can fail run in png_glue.c).
//
// Decoded depths: palettes of 1, 4 and 8 bits stay as they are (2 bits
// widen to 4); grey of 1, 4, 8 and 16 bits becomes a grey palette of 1, 4 or
// 8 bits (2 bits widen to 4: level v at index 5v of the 16-step ramp);
// grey with alpha becomes an 8-bit grey palette with an alpha plane; RGB is
// 24 bits, RGBA 24 bits and an alpha plane; 16-bit samples are scaled to 8
// bits. A tRNS chunk gives an alpha plane. Rows go straight into the image
// where the layout allows, else through one row buffer.
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image/kit/kit_codec.h"
#include "image/kit/png_glue.h"

namespace {

struct ReaderContext {
    KitReader* reader;
};

int ReadBytes(void* context, unsigned char* buffer, size_t n) {
    return static_cast<ReaderContext*>(context)->reader->Read(buffer, n) == n ? 1 : 0;
}

struct ReadGuard {
    QvPngRead* r;
    ~ReadGuard() { qv_png_read_destroy(r); }
};

// How the transformed rows land in the image.
enum class Landing {
    Direct,     // row bytes are the image's row bytes
    Copy,       // 16-bit samples narrowed to the image's row bytes
    Indices,    // one palette index per byte -> packed indices
    GreyAlpha,  // grey, alpha -> grey index, alpha plane
    Bgra,       // blue, green, red, alpha -> 24 bits, alpha plane
};

struct Plan {
    int flags = 0;
    int depth = 0;
    Landing landing = Landing::Direct;
    bool greyPalette = false;
    int greyStep = 1;           // Indices of grey: index = value * step
    bool paletteAlpha = false;  // Indices of a palette with tRNS: alpha plane from the entries
    bool sixteen = false;       // samples of 16 bits, narrowed before landing
};

bool MakePlan(const QvPngHeader& h, Plan* p) {
    const int bd = h.bit_depth;
    switch (h.color_type) {
        case PNG_COLOR_TYPE_PALETTE:
            if (bd != 1 && bd != 2 && bd != 4 && bd != 8) return false;
            p->depth = bd == 2 ? 4 : bd;
            if (bd == 2 || h.trans_count > 0) {
                p->flags = QV_PNG_PACKING;
                p->landing = Landing::Indices;
                p->paletteAlpha = h.trans_count > 0;
            }
            return true;
        case PNG_COLOR_TYPE_GRAY:
            p->greyPalette = true;
            if (h.has_trns) {
                p->flags = QV_PNG_GRAY_TO_8 | QV_PNG_TRNS_TO_ALPHA;
                p->depth = 8;
                p->landing = Landing::GreyAlpha;
            } else if (bd == 2) {
                p->flags = QV_PNG_PACKING;
                p->depth = 4;
                p->landing = Landing::Indices;
                p->greyStep = 5;
            } else {
                p->depth = bd == 16 ? 8 : bd;
            }
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            p->depth = 8;
            p->greyPalette = true;
            p->landing = Landing::GreyAlpha;
            break;
        case PNG_COLOR_TYPE_RGB:
            p->depth = 24;
            p->flags = QV_PNG_BGR;
            if (h.has_trns) {
                p->flags |= QV_PNG_TRNS_TO_ALPHA;
                p->landing = Landing::Bgra;
            }
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            p->depth = 24;
            p->flags = QV_PNG_BGR;
            p->landing = Landing::Bgra;
            break;
        default: return false;
    }
    if (bd == 16) {
        p->sixteen = true;
        if (p->landing == Landing::Direct) p->landing = Landing::Copy;
    }
    return true;
}

// One transformed row `src` (`bytes` long) into image row y.
void Land(const Plan& p, const QvPngHeader& h, uint8_t* src, size_t bytes, KitImage* img, int32_t y) {
    const int32_t w = img->Width();
    uint8_t* alpha = img->HasAlpha() ? img->Alpha() + size_t(y) * size_t(w) : nullptr;
    if (p.sixteen) {
        // Big-endian samples, narrowed in place with rounding.
        for (size_t i = 0; i < bytes / 2; ++i)
            src[i] = uint8_t(((uint32_t(src[2 * i]) << 8 | src[2 * i + 1]) + 128) / 257);
    }
    switch (p.landing) {
        case Landing::Direct: break;
        case Landing::Copy: std::memcpy(img->Row(y), src, bytes / 2); break;
        case Landing::Indices:
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t v = src[x];
                img->SetPixelIndex(x, y, uint8_t(v * p.greyStep));
                if (alpha) alpha[x] = v < h.trans_count ? h.trans_alpha[v] : 255;
            }
            break;
        case Landing::GreyAlpha: {
            uint8_t* row = img->Row(y);
            for (int32_t x = 0; x < w; ++x) {
                row[x] = src[2 * x];
                alpha[x] = src[2 * x + 1];
            }
            break;
        }
        case Landing::Bgra: {
            uint8_t* row = img->Row(y);
            for (int32_t x = 0; x < w; ++x) {
                row[3 * x] = src[4 * x];
                row[3 * x + 1] = src[4 * x + 1];
                row[3 * x + 2] = src[4 * x + 2];
                alpha[x] = src[4 * x + 3];
            }
            break;
        }
    }
}

}  // namespace

bool KitPng_Decode(KitFile* file, KitImage* out) {
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    uint8_t sig[8];
    if (file->Read(sig, 1, 8) != 8 || std::memcmp(sig, kSignature, 8) != 0) return false;
    file->Seek(-8, 1);

    KitReader reader(file);
    ReaderContext context{&reader};
    QvPngIo io{};
    io.context = &context;
    io.read = ReadBytes;
    ReadGuard guard{qv_png_read_create(&io, 0x7FFFFFFF, 0x7FFFFFFF)};
    if (!guard.r) return false;
    std::unique_ptr<QvPngHeader> h(new (std::nothrow) QvPngHeader);
    if (!h || !qv_png_read_info(guard.r, h.get())) {
        out->SetError(io.message);
        return false;
    }
    Plan plan;
    if (!MakePlan(*h, &plan)) return false;
    if (!Kit_SizeAllowed(h->width, h->height, plan.depth) || !Kit_DecodeAllowed(h->width, h->height)) {
        out->SetError("image too large");
        return false;
    }
    size_t rowBytes = 0;
    int channels = 0;
    if (!qv_png_read_setup(guard.r, plan.flags, &rowBytes, &channels)) {
        out->SetError(io.message);
        return false;
    }
    if (!out->Create(h->width, h->height, plan.depth, IMAGE_FORMAT_PNG)) return false;
    const int32_t w = out->Width(), ht = out->Height();
    // What the transformed rows hold must match the landing chosen.
    const size_t samples = plan.sixteen ? 2 : 1;
    const size_t expected = plan.landing == Landing::Direct      ? size_t(Kit_RowSize(uint64_t(w), plan.depth))
                            : plan.landing == Landing::Copy      ? size_t(w) * size_t(plan.depth / 8) * 2
                            : plan.landing == Landing::Indices   ? size_t(w)
                            : plan.landing == Landing::GreyAlpha ? size_t(w) * 2 * samples
                                                                 : size_t(w) * 4 * samples;
    if (plan.landing == Landing::Direct ? rowBytes > expected : rowBytes != expected) {
        out->Destroy();
        return false;
    }
    if (plan.greyPalette) out->SetGreyPalette();
    for (int i = 0; i < h->palette_count && uint32_t(i) < out->PaletteCount(); ++i)
        out->Palette()[i] = KitRgb{h->palette[i][2], h->palette[i][1], h->palette[i][0], 0};
    if ((plan.landing == Landing::GreyAlpha || plan.landing == Landing::Bgra || plan.paletteAlpha) &&
        !out->AlphaCreate()) {
        out->Destroy();
        return false;
    }
    if (h->has_phys && h->phys_unit == PNG_RESOLUTION_METER) {
        out->SetXDpi(Kit_PixelsPerMetreToDpi(h->phys_x));
        out->SetYDpi(Kit_PixelsPerMetreToDpi(h->phys_y));
    }

    bool ok;
    if (plan.landing == Landing::Direct) {
        // Straight into the image, top row last in memory.
        std::vector<unsigned char*> rows(static_cast<size_t>(ht));
        for (int32_t y = 0; y < ht; ++y) rows[size_t(y)] = out->Row(ht - 1 - y);
        ok = qv_png_read_image(guard.r, rows.data());
    } else if (h->interlace == PNG_INTERLACE_NONE) {
        // A band of rows at a time through one buffer.
        const uint32_t band = uint32_t(std::max<size_t>(1, std::min<size_t>(64, (1u << 20) / rowBytes)));
        std::vector<unsigned char> buffer(rowBytes * band);
        std::vector<unsigned char*> rows(band);
        for (uint32_t i = 0; i < band; ++i) rows[i] = buffer.data() + size_t(i) * rowBytes;
        ok = true;
        for (int32_t top = 0; ok && top < ht; top += int32_t(band)) {
            const uint32_t n = uint32_t(std::min<int32_t>(int32_t(band), ht - top));
            ok = qv_png_read_rows(guard.r, rows.data(), n);
            for (uint32_t i = 0; ok && i < n; ++i) Land(plan, *h, rows[i], rowBytes, out, ht - 1 - (top + int32_t(i)));
        }
    } else {
        // Interlaced passes need the whole picture at once.
        std::vector<unsigned char> buffer;
        std::vector<unsigned char*> rows;
        ok = false;
        try {
            buffer.resize(rowBytes * size_t(ht));
            rows.resize(size_t(ht));
            ok = true;
        } catch (const std::bad_alloc&) {}
        if (ok) {
            for (int32_t y = 0; y < ht; ++y) rows[size_t(y)] = buffer.data() + size_t(y) * rowBytes;
            ok = qv_png_read_image(guard.r, rows.data());
            for (int32_t y = 0; ok && y < ht; ++y) Land(plan, *h, rows[size_t(y)], rowBytes, out, ht - 1 - y);
        }
    }
    if (!ok) {
        out->SetError(io.message);
        out->Destroy();
        return false;
    }
    return true;
}

namespace {

// Written bytes gather in a buffer and leave in large writes.
struct WriterContext {
    KitFile* file;
    std::vector<unsigned char> buffer;
    bool failed = false;

    bool Drain() {
        if (!buffer.empty() && !failed) {
            failed = file->Write(buffer.data(), 1, buffer.size()) != int32_t(buffer.size());
        }
        buffer.clear();
        return !failed;
    }
};

int WriteBytes(void* context, const unsigned char* data, size_t n) {
    WriterContext* w = static_cast<WriterContext*>(context);
    if (w->failed) return 0;
    if (w->buffer.size() + n > w->buffer.capacity() && !w->Drain()) return 0;
    if (n >= w->buffer.capacity()) return w->file->Write(data, 1, n) == int32_t(n) ? 1 : (w->failed = true, 0);
    w->buffer.insert(w->buffer.end(), data, data + n);
    return 1;
}

struct WriteGuard {
    QvPngWrite* w;
    ~WriteGuard() { qv_png_write_destroy(w); }
};

}  // namespace

bool KitPng_Encode(const KitImage& img, KitFile* file) {
    WriterContext context{file, {}};
    context.buffer.reserve(1 << 16);
    QvPngIo io{};
    io.context = &context;
    io.write = WriteBytes;
    WriteGuard guard{qv_png_write_create(&io)};
    if (!guard.w) return false;

    const int32_t w = img.Width(), h = img.Height();
    const KitSettings& s = img.Settings();
    const bool alpha = img.HasAlpha();
    QvPngWriteSpec spec{};
    spec.width = uint32_t(w);
    spec.height = uint32_t(h);
    spec.ppm_x = uint32_t(Kit_DpiToPixelsPerMetre(s.xdpi));
    spec.ppm_y = uint32_t(Kit_DpiToPixelsPerMetre(s.ydpi));
    spec.compression_level = -1;
    unsigned char palette[256][3];
    unsigned char trans[256];
    // Images with an alpha plane go out as RGBA; palettes without one as
    // palette images; 24 bits as RGB.
    const bool rgba = alpha;
    const bool indexed = !alpha && img.Bpp() <= 8;
    if (rgba) {
        spec.bit_depth = 8;
        spec.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    } else if (indexed) {
        spec.bit_depth = img.Bpp();
        spec.color_type = PNG_COLOR_TYPE_PALETTE;
        spec.palette_count = int(img.PaletteCount());
        for (uint32_t i = 0; i < img.PaletteCount(); ++i) {
            palette[i][0] = img.Palette()[i].red;
            palette[i][1] = img.Palette()[i].green;
            palette[i][2] = img.Palette()[i].blue;
        }
        spec.palette = palette;
        if (s.transIndex >= 0 && uint32_t(s.transIndex) < img.PaletteCount()) {
            std::memset(trans, 255, sizeof trans);
            trans[s.transIndex] = 0;
            spec.trans_count = s.transIndex + 1;
            spec.trans_alpha = trans;
        }
    } else {
        spec.bit_depth = 8;
        spec.color_type = PNG_COLOR_TYPE_RGB;
        spec.bgr = 1;
        if (s.transIndex >= 0) {
            const KitRgb t = KitRgb_FromWord(s.transColor);
            spec.has_trans_color = 1;
            spec.trans_red = t.red;
            spec.trans_green = t.green;
            spec.trans_blue = t.blue;
        }
    }
    if (!qv_png_write_start(guard.w, &spec)) return false;
    bool ok = true;
    if (!rgba) {
        // The image rows as they are, top row first.
        std::vector<unsigned char*> rows(size_t(std::min<int32_t>(h, 256)));
        for (int32_t top = 0; ok && top < h; top += int32_t(rows.size())) {
            const uint32_t n = uint32_t(std::min<int32_t>(int32_t(rows.size()), h - top));
            for (uint32_t i = 0; i < n; ++i) rows[i] = const_cast<unsigned char*>(img.Row(h - 1 - (top + int32_t(i))));
            ok = qv_png_write_rows(guard.w, rows.data(), n);
        }
    } else {
        std::vector<unsigned char> row(size_t(w) * 4);
        unsigned char* rows[1] = {row.data()};
        for (int32_t y = h - 1; ok && y >= 0; --y) {
            const uint8_t* a = img.Alpha() + size_t(y) * size_t(w);
            const uint8_t* p = img.Row(y);
            for (int32_t x = 0; x < w; ++x) {
                const KitRgb c = img.Bpp() == 24 ? KitRgb{p[3 * x], p[3 * x + 1], p[3 * x + 2], 0}
                                                 : img.Palette()[img.GetPixelIndex(x, y)];
                row[4 * size_t(x)] = c.red;
                row[4 * size_t(x) + 1] = c.green;
                row[4 * size_t(x) + 2] = c.blue;
                row[4 * size_t(x) + 3] = a[x];
            }
            ok = qv_png_write_rows(guard.w, rows, 1);
        }
    }
    ok = ok && qv_png_write_end(guard.w) && context.Drain();
    return ok;
}
