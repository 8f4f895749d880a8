// TIFF through libtiff, reading and writing through the KitFile (offsets
// count from where the TIFF data starts). libtiff reports errors through
// handlers (no long jumps); ours keep them quiet, and every allocation of
// libtiff is bounded.
//
// Read (first directory; the directory count becomes the frame count): strips
// or tiles, contiguous or separate planes, any compression libtiff has:
// bilevel and grey of 1-16 bits -> 1-bit or grey palettes (4 bits for 2 and
// 4, 8 bits above), with an extra sample as alpha -> 8-bit grey and alpha;
// palettes of 1-8 bits -> palettes; RGB of 8 or 16 bits -> 24 bits, an
// extra sample as alpha. Other forms (YCbCr, CMYK, CIE Lab, ...) through
// libtiff's RGBA reader. Samples are stored as they come (orientation is
// not applied); 16-bit samples v become round(v / 257). Before libtiff
// reads the first directory, the kit checks it (kit_tiff_dir.h): every
// table a tag points at lies inside the file, and every strip or tile lies
// inside it with a byte count above 0 (libtiff would guess missing or zero
// counts, and read a picture out of the header). Every strip or tile must
// then decode, and nothing the file points at may lie past its end.
// DNG files (TIFF with the DNGVersion tag) are not read: they are camera
// RAW files, read by the RAW decoder.
// Written: LZW, one strip group per default size, resolution in inches:
// black and white palettes as bilevel, grey 8-bit palettes as grey, other
// palettes with their colour map, 24 bits as RGB, alpha as an unassociated
// extra sample (palette images with alpha as RGBA).
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"
#include "image/kit/kit_tiff_dir.h"

namespace {

constexpr tmsize_t kMaxLibraryAllocation = tmsize_t(256) << 20;

struct TiffIo {
    KitFile* file;
    int64_t start;
    // A read came up short: something the file points at (a tag's data, a
    // strip or tile) lies past its end. libtiff drops such a tag with a
    // warning (a palette without its colour map would turn grey), so a
    // picture read with this set is damaged.
    bool shortRead = false;
};

tmsize_t IoRead(thandle_t h, void* buffer, tmsize_t n) {
    auto* io = static_cast<TiffIo*>(h);
    if (n <= 0) return 0;
    tmsize_t done = 0;
    while (done < n) {
        const size_t piece = size_t(std::min<tmsize_t>(n - done, tmsize_t(1) << 30));
        const int32_t got = io->file->Read(static_cast<uint8_t*>(buffer) + done, 1, piece);
        if (got <= 0) break;
        done += got;
    }
    if (done < n) io->shortRead = true;
    return done;
}

tmsize_t IoWrite(thandle_t h, void* buffer, tmsize_t n) {
    auto* io = static_cast<TiffIo*>(h);
    if (n < 0 || n > 0x7FFFFFFF) return -1;
    return io->file->Write(buffer, 1, size_t(n)) == int32_t(n) ? n : -1;
}

toff_t IoSeek(thandle_t h, toff_t offset, int whence) {
    auto* io = static_cast<TiffIo*>(h);
    int64_t target;
    switch (whence) {
        case SEEK_SET: target = io->start + int64_t(offset); break;
        case SEEK_CUR: target = io->file->Tell() + int64_t(offset); break;
        case SEEK_END: target = io->file->Size() + int64_t(offset); break;
        default: return toff_t(-1);
    }
    if (target < io->start || target > 0x7FFFFFFF) return toff_t(-1);
    io->file->Seek(int32_t(target), 0);
    if (io->file->Tell() != target) return toff_t(-1);
    return toff_t(target - io->start);
}

int IoClose(thandle_t) { return 0; }

toff_t IoSize(thandle_t h) {
    auto* io = static_cast<TiffIo*>(h);
    const int64_t size = io->file->Size();
    return size > io->start ? toff_t(size - io->start) : 0;
}

int IoMap(thandle_t, void**, toff_t*) { return 0; }
void IoUnmap(thandle_t, void*, toff_t) {}

int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The first directory's tables and blocks, checked before libtiff reads them.
bool FirstDirectorySound(TiffIo* io) {
    KitFile* file = io->file;
    const int64_t size = file->Size() - io->start;
    KitTiffDir dir(
        [&](uint64_t offset, void* buffer, size_t n) {
            if (offset > uint64_t(size) || n > uint64_t(size) - offset) return false;
            return file->Seek(int32_t(io->start + int64_t(offset)), 0) && file->Read(buffer, 1, n) == int32_t(n);
        },
        size > 0 ? uint64_t(size) : 0);
    return dir.Open() && dir.Read(dir.First()) && dir.Sound() && dir.Blocks(nullptr);
}

TIFF* Open(TiffIo* io, const char* mode) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxLibraryAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, Quiet, nullptr);
    TIFF* tif = TIFFClientOpenExt("image", mode, io, IoRead, IoWrite, IoSeek, IoClose, IoSize, IoMap, IoUnmap, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

struct Closer {
    TIFF* tif;
    ~Closer() {
        if (tif) TIFFClose(tif);
    }
};

uint8_t Narrow16(uint32_t v) { return uint8_t((v + 128) / 257); }

enum class Kind { Grey, Palette, Rgb };

// Where the samples of one pixel go.
struct Plan {
    Kind kind;
    uint16_t bps, spp, colours;  // colours: samples before the alpha sample
    bool alpha, minIsWhite;
    int32_t depth;  // of the image
};

// The value of sample `s` of pixel `x` in a row of packed samples, `n`
// samples a pixel.
uint32_t SampleAt(const uint8_t* row, uint32_t x, uint32_t n, uint32_t s, uint32_t bps) {
    const uint64_t index = uint64_t(x) * n + s;
    switch (bps) {
        case 8: return row[index];
        case 16: {
            uint16_t v;
            std::memcpy(&v, row + 2 * index, 2);
            return v;
        }
        default: {
            const uint64_t bit = index * bps;
            const uint32_t byte = (uint32_t(row[bit >> 3]) << 8) | (bps + (bit & 7) > 8 ? row[(bit >> 3) + 1] : 0);
            return (byte >> (16 - bps - (bit & 7))) & ((1u << bps) - 1);
        }
    }
}

// Stores sample `s` (value v of the file's width) of pixel (x, y).
void Store(KitImage* img, const Plan& p, int32_t x, int32_t y, uint32_t s, uint32_t v) {
    if (p.alpha && s == p.colours) {
        img->Alpha()[size_t(y) * size_t(img->Width()) + size_t(x)] = p.bps == 16 ? Narrow16(v)
                                                                     : p.bps == 8
                                                                         ? uint8_t(v)
                                                                         : uint8_t(v * 255 / ((1u << p.bps) - 1));
        return;
    }
    if (s >= p.colours) return;
    switch (p.kind) {
        case Kind::Palette: img->SetPixelIndex(x, y, uint8_t(v)); break;
        case Kind::Grey: {
            if (p.minIsWhite) v = ((1u << p.bps) - 1) - v;
            if (p.depth == 8) {
                img->Row(y)[x] = p.bps == 16  ? Narrow16(v)
                                 : p.bps == 8 ? uint8_t(v)
                                              : uint8_t(v * 255 / ((1u << p.bps) - 1));
            } else if (p.depth == 4 && p.bps == 2) {
                img->SetPixelIndex(x, y, uint8_t(v * 5));  // level v * 85 of the 16-step ramp
            } else {
                img->SetPixelIndex(x, y, uint8_t(v));
            }
            break;
        }
        case Kind::Rgb: img->Row(y)[3 * x + (2 - s)] = p.bps == 16 ? Narrow16(v) : uint8_t(v); break;
    }
}

// 8-bit contiguous samples of one block row straight into the image; false
// for other layouts.
bool StoreRow8(KitImage* img, const Plan& p, const uint8_t* row, uint32_t bx, uint32_t cols, int32_t y) {
    if (p.bps != 8) return false;
    uint8_t* a = p.alpha ? img->Alpha() + size_t(y) * size_t(img->Width()) + bx : nullptr;
    const uint32_t n = p.spp;
    if (p.kind == Kind::Rgb) {
        uint8_t* d = img->Row(y) + 3 * size_t(bx);
        for (uint32_t x = 0; x < cols; ++x, d += 3, row += n) {
            d[0] = row[2], d[1] = row[1], d[2] = row[0];
            if (a) a[x] = row[3];
        }
        return true;
    }
    if (p.depth != 8) return false;
    uint8_t* d = img->Row(y) + bx;
    const uint8_t flip = p.kind == Kind::Grey && p.minIsWhite ? 255 : 0;
    for (uint32_t x = 0; x < cols; ++x, row += n) {
        d[x] = uint8_t(row[0] ^ flip);
        if (a) a[x] = row[1];
    }
    return true;
}

// Reads every strip or tile and stores its samples.
bool ReadBlocks(TIFF* tif, KitImage* img, const Plan& p) {
    const uint32_t w = uint32_t(img->Width()), h = uint32_t(img->Height());
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool separate = planar == PLANARCONFIG_SEPARATE && p.spp > 1;
    const uint32_t planes = separate ? p.spp : 1, perPixel = separate ? 1 : p.spp;
    const bool tiled = TIFFIsTiled(tif);
    uint32_t bw = w, bh = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &bw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &bh);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bh);
        bh = std::min(bh, h);
    }
    if (bw == 0 || bh == 0) return false;
    const tmsize_t blockSize = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const uint64_t rowBytes = (uint64_t(bw) * perPixel * p.bps + 7) / 8;
    if (blockSize <= 0 || uint64_t(blockSize) < rowBytes * bh || blockSize > kMaxLibraryAllocation) return false;
    std::vector<uint8_t> block(static_cast<size_t>(blockSize));
    for (uint32_t plane = 0; plane < planes; ++plane) {
        for (uint32_t by = 0; by < h; by += bh) {
            for (uint32_t bx = 0; bx < w; bx += bw) {
                const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, bx, by, 0, uint16_t(plane)),
                                                                 block.data(), blockSize)
                                           : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, by, uint16_t(plane)),
                                                                  block.data(), blockSize);
                if (got < 0) return false;
                const uint32_t rows = std::min(bh, h - by), cols = std::min(bw, w - bx);
                // A short last strip holds only its own rows.
                if (uint64_t(got) < rowBytes * (tiled ? bh : rows)) return false;
                for (uint32_t r = 0; r < rows; ++r) {
                    const uint8_t* row = block.data() + size_t(r * rowBytes);
                    const int32_t y = int32_t(h - 1 - (by + r));
                    if (!separate && StoreRow8(img, p, row, bx, cols, y)) continue;
                    for (uint32_t c = 0; c < cols; ++c)
                        for (uint32_t s = 0; s < perPixel; ++s)
                            Store(img, p, int32_t(bx + c), y, separate ? plane : s,
                                  SampleAt(row, c, perPixel, s, p.bps));
                }
            }
        }
    }
    return true;
}

// Forms our sample reader does not take: libtiff's RGBA reader.
bool ReadRgba(TIFF* tif, KitImage* img, bool alpha) {
    const uint32_t w = uint32_t(img->Width()), h = uint32_t(img->Height());
    std::vector<uint32_t> raster(size_t(w) * h);
    // Stops at the first strip or tile that cannot be read.
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_BOTLEFT, 1)) return false;
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* dst = img->Row(int32_t(y));
        uint8_t* a = alpha ? img->Alpha() + size_t(y) * w : nullptr;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = raster[size_t(y) * w + x];
            dst[3 * x] = uint8_t(TIFFGetB(v)), dst[3 * x + 1] = uint8_t(TIFFGetG(v)),
                    dst[3 * x + 2] = uint8_t(TIFFGetR(v));
            if (a) a[x] = uint8_t(TIFFGetA(v));
        }
    }
    return true;
}

void ReadResolution(TIFF* tif, KitImage* img) {
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : unit == RESUNIT_INCH ? 1.0 : 0.0;
    auto dpi = [&](float v) {
        return std::isfinite(v) && v * scale >= 1 && v * scale < 1e6 ? int32_t(std::lround(v * scale)) : 0;
    };
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && dpi(xres) > 0) img->SetXDpi(dpi(xres));
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && dpi(yres) > 0) img->SetYDpi(dpi(yres));
}

}  // namespace

bool KitTiff_Decode(KitFile* file, KitImage* out) {
    TiffIo io{file, file->Tell()};
    uint8_t magic[4];
    if (file->Read(magic, 1, 4) != 4) return false;
    const bool le = magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) && magic[3] == 0;
    const bool be = magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43);
    if (!le && !be) return false;
    if (!FirstDirectorySound(&io)) return false;
    file->Seek(int32_t(io.start), 0);
    TIFF* tif = Open(&io, "rm");
    if (!tif) return false;
    Closer closer{tif};
    // A DNG is a camera-RAW file: its first directory is at most a preview,
    // and the RAW decoder (later in the detection order) reads the picture.
    uint8_t* dngVersion = nullptr;
    if (TIFFGetField(tif, TIFFTAG_DNGVERSION, &dngVersion)) return false;
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, photometric = 0, format = SAMPLEFORMAT_UINT, extras = 0;
    uint16_t* extraTypes = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extras, &extraTypes);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression)) return false;

    Plan p{Kind::Grey, bps, spp, 0, false, false, 8};
    const bool intSamples = format == SAMPLEFORMAT_UINT;
    const bool sampleBits = bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 16;
    bool direct = false;
    if (intSamples && sampleBits && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
        spp >= 1 && spp <= 2) {
        p.kind = Kind::Grey;
        p.colours = 1;
        p.alpha = spp == 2;
        p.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
        p.depth = p.alpha ? 8 : bps == 1 ? 1 : bps <= 4 ? 4 : 8;
        direct = true;
    } else if (intSamples && bps <= 8 && sampleBits && photometric == PHOTOMETRIC_PALETTE && spp >= 1 && spp <= 2) {
        p.kind = Kind::Palette;
        p.colours = 1;
        p.alpha = spp == 2;
        p.depth = Kit_DepthForColours(1u << bps);
        direct = true;
    } else if (intSamples && (bps == 8 || bps == 16) && photometric == PHOTOMETRIC_RGB && spp >= 3 && spp <= 4) {
        p.kind = Kind::Rgb;
        p.colours = 3;
        p.alpha = spp == 4;
        p.depth = 24;
        direct = true;
    } else {
        char message[1024];
        if (!TIFFRGBAImageOK(tif, message)) return false;
        p.depth = 24;
        p.alpha = extras > 0;
    }
    if (!Kit_SizeAllowed(w, h, p.depth) || !Kit_DecodeAllowed(w, h)) return false;
    if (!direct && !Kit_SizeAllowed(w, h, 32)) return false;  // the RGBA raster
    if (!out->Create(w, h, p.depth, IMAGE_FORMAT_TIFF)) return false;
    if (p.alpha && !out->AlphaCreate()) return false;
    if (p.kind == Kind::Grey && direct) {
        out->SetGreyPalette();
    } else if (p.kind == Kind::Palette) {
        uint16_t *red, *green, *blue;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return out->Destroy(), false;
        const uint32_t n = 1u << bps;
        // Old writers store 8-bit maps.
        bool eightBit = true;
        for (uint32_t i = 0; i < n; ++i) eightBit &= red[i] < 256 && green[i] < 256 && blue[i] < 256;
        for (uint32_t i = 0; i < n && i < out->PaletteCount(); ++i)
            out->Palette()[i] = eightBit ? KitRgb{uint8_t(blue[i]), uint8_t(green[i]), uint8_t(red[i]), 0}
                                         : KitRgb{Narrow16(blue[i]), Narrow16(green[i]), Narrow16(red[i]), 0};
    }
    ReadResolution(tif, out);
    if (!(direct ? ReadBlocks(tif, out, p) : ReadRgba(tif, out, p.alpha)) || io.shortRead) return out->Destroy(), false;
    out->Settings().frameCount = int32_t(TIFFNumberOfDirectories(tif));
    return true;
}

bool KitTiff_Encode(const KitImage& img, KitFile* file) {
    TiffIo io{file, file->Tell()};
    TIFF* tif = Open(&io, "w");
    if (!tif) return false;
    Closer closer{tif};
    const uint32_t w = uint32_t(img.Width()), h = uint32_t(img.Height());
    const bool alpha = img.HasAlpha();
    const KitRgb* pal = img.Palette();
    const bool bilevel = !alpha && img.Bpp() == 1 && pal[0].red == 0 && pal[0].green == 0 && pal[0].blue == 0 &&
                         pal[1].red == 255 && pal[1].green == 255 && pal[1].blue == 255;
    const bool grey = !alpha && img.Bpp() == 8 && img.IsGreyPalette();
    const bool mapped = !alpha && !bilevel && !grey && img.Bpp() <= 8;
    const uint16_t spp = mapped || bilevel || grey ? 1 : alpha ? 4 : 3;
    const uint16_t bps = mapped || bilevel ? uint16_t(img.Bpp()) : 8;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 mapped            ? PHOTOMETRIC_PALETTE
                 : bilevel || grey ? PHOTOMETRIC_MINISBLACK
                                   : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(img.Settings().xdpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(img.Settings().ydpi));
    if (alpha) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (mapped) {
        const uint32_t n = 1u << bps;
        std::vector<uint16_t> map(3 * size_t(n), 0);
        for (uint32_t i = 0; i < n && i < img.PaletteCount(); ++i) {
            map[i] = uint16_t(pal[i].red * 257);
            map[n + i] = uint16_t(pal[i].green * 257);
            map[2 * n + i] = uint16_t(pal[i].blue * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    std::vector<uint8_t> line(std::max<size_t>(size_t(w) * spp, img.RowSize())), rgb(size_t(w) * 3);
    for (uint32_t row = 0; row < h; ++row) {
        const int32_t y = int32_t(h - 1 - row);
        if (spp == 1) {
            std::memcpy(line.data(), img.Row(y), img.RowSize());
        } else {
            Kit_RowRgb(img, y, rgb.data());
            const uint8_t* a = alpha ? img.Alpha() + size_t(y) * w : nullptr;
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* d = &line[size_t(x) * spp];
                std::memcpy(d, &rgb[3 * size_t(x)], 3);
                if (a) d[3] = a[x];
            }
        }
        if (TIFFWriteScanline(tif, line.data(), row, 0) < 0) return false;
    }
    if (!TIFFFlush(tif)) return false;
    return true;
}
