// Netpbm pictures: P1-P6 and P7 (PAM).
//
// Read: bitmaps (P1, P4) as 1 bit with the palette white, black (a set bit
// is black, as in the file); grey maps (P2, P5) as 8-bit grey; pixmaps (P3,
// P6) as 24 bits; PAM with 1 to 4 channels (grey, grey + alpha, RGB, RGBA).
// Samples of any maximum value are scaled to 0..255, rounded. Only the first
// picture of a file is read; the data must be complete.
// Written: alpha -> PAM (RGB_ALPHA, or GRAYSCALE_ALPHA for grey palettes);
// a black and white palette -> P4; other grey palettes -> P5; else P6.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"

namespace {

// Blanks are space, tab, line feed, carriage return, vertical tab and form feed; -1 from the
// reader at the end is not a blank.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The header's tokens: blanks and comments ("#" to the end of the line)
// between them.
class Tokens {
public:
    // The reader is shared with SampleReader, so header tokens, plain samples and raw samples all
    // come from one position in the stream.
    explicit Tokens(KitReader& r) : r_(r) {}
    // The next byte that is neither blank nor comment (-1 at the end).
    int NextNonBlank() {
        // A comment runs up to its line end, which is consumed with it; a comment cut off by the
        // end gives -1.
        for (;;) {
            int c = r_.Byte();
            if (c == '#') {
                while (c >= 0 && c != '\n' && c != '\r') c = r_.Byte();
                if (c < 0) return -1;
                continue;
            }
            if (!IsSpace(c)) return c;
        }
    }
    // A decimal number from 0 to 2^31 - 1, ended by one blank (consumed) or
    // "#" (whose comment is skipped); false otherwise.
    bool Number(uint32_t* out) {
        // Exactly one blank after a number is consumed, so binary samples begin right after the
        // blank that ends the maximum value. The end of the data also ends a number.
        int c = NextNonBlank();
        if (c < '0' || c > '9') return false;
        uint64_t v = 0;
        while (c >= '0' && c <= '9') {
            v = v * 10 + uint64_t(c - '0');
            // Checked after each digit: "2147483648" fails on its last digit, before any wider
            // overflow.
            if (v > 0x7FFFFFFFu) return false;
            c = r_.Byte();
        }
        if (c == '#') {
            while (c >= 0 && c != '\n' && c != '\r') c = r_.Byte();
        } else if (c >= 0 && !IsSpace(c)) {
            return false;
        }
        *out = uint32_t(v);
        return true;
    }
    // A word of letters, digits and "_" after blanks (at most 31 bytes), then
    // the rest of the line.
    bool Line(std::string* word, std::string* rest) {
        int c = NextNonBlank();
        word->clear();
        rest->clear();
        while (c >= 0 && !IsSpace(c)) {
            // The word stops at any blank, including the line end, so "ENDHDR\n" gives an empty
            // rest and true.
            if (word->size() >= 31) return false;
            *word += char(c);
            c = r_.Byte();
        }
        while (c >= 0 && c != '\n') {
            if (rest->size() >= 64) return false;
            // Blanks before the value are dropped; blanks inside are kept, and trailing ones are
            // trimmed below.
            if (!IsSpace(c) || !rest->empty()) *rest += char(c);
            c = r_.Byte();
        }
        while (!rest->empty() && IsSpace(rest->back())) rest->pop_back();
        // A last line with no line feed fails, because the end gives -1.
        return c == '\n';
    }

private:
    KitReader& r_;
};

struct Layout {
    int kind = 0;  // 1..7
    uint32_t width = 0, height = 0, maxval = 1;
    uint32_t channels = 1;  // samples per pixel
    bool plain = false;     // ASCII samples
};

// Reads at most 64 lines; ENDHDR succeeds only once WIDTH, HEIGHT, DEPTH and MAXVAL have all
// appeared. A repeated key keeps its last value, and any other word fails.
bool ReadPamHeader(Tokens& t, Layout* l) {
    std::string word, rest;
    bool w = false, h = false, d = false, m = false;
    std::string tuple;
    for (int lines = 0; lines < 64; ++lines) {
        if (!t.Line(&word, &rest)) return false;
        if (word == "ENDHDR") return w && h && d && m;
        if (word == "TUPLTYPE") {
            tuple = rest;
            continue;
        }
        unsigned long v = 0;
        char extra = 0;
        // Only a bare number passes: "640 x" fills the extra char, so sscanf returns 2 and the
        // header is refused.
        if (std::sscanf(rest.c_str(), "%lu%c", &v, &extra) != 1 || v > 0x7FFFFFFF) return false;
        if (word == "WIDTH") l->width = uint32_t(v), w = true;
        else if (word == "HEIGHT") l->height = uint32_t(v), h = true;
        else if (word == "DEPTH") l->channels = uint32_t(v), d = true;
        else if (word == "MAXVAL") l->maxval = uint32_t(v), m = true;
        else return false;
    }
    return false;
}

// Samples of one row; false when the data ends early.
class SampleReader {
public:
    SampleReader(KitReader& r, Tokens& t, const Layout& l) : r_(r), t_(t), l_(l) {
        for (uint32_t v = 0; v <= l.maxval; ++v)
            scale_.push_back(uint8_t((uint64_t(v) * 255 + l.maxval / 2) / l.maxval));
    }
    bool Row(uint8_t* out, size_t samples) {
        if (l_.plain) {
            for (size_t i = 0; i < samples; ++i) {
                uint32_t v;
                // Plain bitmaps keep the default maxval of 1, so their digits scale to 0 or 255.
                if (l_.kind == 1) {
                    // Bitmap digits need no blanks between them.
                    const int c = t_.NextNonBlank();
                    if (c != '0' && c != '1') return false;
                    v = uint32_t(c - '0');
                } else if (!t_.Number(&v)) {
                    return false;
                }
                out[i] = Scale(v);
            }
            return true;
        }
        // Samples above 255 take two bytes, most significant first.
        const size_t width = l_.maxval > 255 ? 2 : 1;
        raw_.resize(samples * width);
        if (r_.Read(raw_.data(), raw_.size()) != raw_.size()) return false;
        if (width == 1) {
            // With a maxval of 255 the table is the identity, so the bytes are copied.
            if (l_.maxval == 255) {
                std::memcpy(out, raw_.data(), samples);
            } else {
                for (size_t i = 0; i < samples; ++i) out[i] = Scale(raw_[i]);
            }
        } else {
            for (size_t i = 0; i < samples; ++i) out[i] = Scale(Kit_Be16(&raw_[2 * i]));
        }
        return true;
    }

private:
    // Values above maxval are clamped to 255 instead of indexing past the table.
    uint8_t Scale(uint32_t v) const { return v >= l_.maxval ? 255 : scale_[v]; }

    KitReader& r_;
    Tokens& t_;
    const Layout& l_;
    std::vector<uint8_t> scale_;
    std::vector<uint8_t> raw_;
};

// Accepts only the two-entry palettes black, white and white, black. blackFirst records whether
// index 0 is black, and the encoder uses it to decide on inverting.
bool IsBlackWhite(const KitImage& img, bool* blackFirst) {
    if (img.PaletteCount() != 2) return false;
    const KitRgb a = img.Palette()[0], b = img.Palette()[1];
    const bool aBlack = a.red == 0 && a.green == 0 && a.blue == 0;
    const bool aWhite = a.red == 255 && a.green == 255 && a.blue == 255;
    const bool bBlack = b.red == 0 && b.green == 0 && b.blue == 0;
    const bool bWhite = b.red == 255 && b.green == 255 && b.blue == 255;
    *blackFirst = aBlack && bWhite;
    return (aBlack && bWhite) || (aWhite && bBlack);
}

}  // namespace

bool KitPnm_Decode(KitFile* file, KitImage* out) {
    KitReader r(file);
    uint8_t magic[2];
    if (r.Read(magic, 2) != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '7') return false;
    Layout l;
    l.kind = magic[1] - '0';
    Tokens t(r);
    if (l.kind == 7) {
        if (!ReadPamHeader(t, &l) || l.channels < 1 || l.channels > 4) return false;
    } else {
        if (!t.Number(&l.width) || !t.Number(&l.height)) return false;
        // Bitmaps carry no maximum value, so theirs stays 1.
        if (l.kind != 1 && l.kind != 4 && !t.Number(&l.maxval)) return false;
        l.channels = (l.kind == 3 || l.kind == 6) ? 3 : 1;
        l.plain = l.kind <= 3;
    }
    // Also catches a PAM MAXVAL of 0 or one above 16 bits.
    if (l.maxval < 1 || l.maxval > 65535) return false;
    const bool bitmap = l.kind == 1 || l.kind == 4;
    const bool grey = l.channels <= 2;
    const int32_t depth = bitmap ? 1 : grey ? 8 : 24;
    if (!Kit_SizeAllowed(l.width, l.height, depth) || !Kit_DecodeAllowed(l.width, l.height)) return false;
    if (!out->Create(l.width, l.height, depth, IMAGE_FORMAT_PNM)) return false;
    const int32_t w = out->Width(), h = out->Height();
    if (bitmap) {
        // Index 1 is black, so a set bit in the file keeps its meaning in the image.
        out->Palette()[0] = KitRgb{255, 255, 255, 0};
        out->Palette()[1] = KitRgb{0, 0, 0, 0};
    } else if (grey) {
        out->SetGreyPalette();
    }
    const bool alpha = l.channels == 2 || l.channels == 4;
    if (alpha && !out->AlphaCreate()) return false;
    // For example, RGBA has 4 channels, so 3 colours, and alpha is sample s[3].
    const uint32_t colours = alpha ? l.channels - 1 : l.channels;
    // Rows are stored top first.
    if (l.kind == 4) {
        // P4 rows are packed bits, most significant bit first, which matches the 1-bit layout.
        // They are copied as they are, padding included.
        const size_t bytes = (size_t(w) + 7) / 8;
        for (int32_t y = h - 1; y >= 0; --y)
            if (r.Read(out->Row(y), bytes) != bytes) return out->Destroy(), false;
        return true;
    }
    SampleReader samples(r, t, l);
    std::vector<uint8_t> row(size_t(w) * l.channels);
    for (int32_t y = h - 1; y >= 0; --y) {
        if (!samples.Row(row.data(), row.size())) return out->Destroy(), false;
        uint8_t* dst = out->Row(y);
        uint8_t* a = alpha ? out->Alpha() + size_t(y) * size_t(w) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* s = &row[size_t(x) * l.channels];
            if (bitmap) {
                // Plain bitmap samples arrive scaled, so any nonzero value sets the pixel's bit.
                if (s[0]) dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
            } else if (colours == 1) {
                dst[x] = s[0];
            } else {
                // The file's R, G, B are stored reversed as B, G, R.
                dst[3 * x] = s[2], dst[3 * x + 1] = s[1], dst[3 * x + 2] = s[0];
            }
            if (a) a[x] = s[colours];
        }
    }
    return true;
}

bool KitPnm_Encode(const KitImage& img, KitFile* file) {
    const int32_t w = img.Width(), h = img.Height();
    KitWriter out(file);
    char header[160];
    bool blackFirst = false;
    // With a grey palette, the first byte of each Kit_RowRgb triple is taken as the grey level.
    const bool grey = img.Bpp() <= 8 && Kit_PaletteIsGrey(img);
    std::vector<uint8_t> rgb(size_t(w) * 3), line;
    if (img.HasAlpha()) {
        const int channels = grey ? 2 : 4;
        // TUPLTYPE names the layout: two samples, grey then alpha, or four, colour then alpha.
        std::snprintf(header, sizeof header, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", w,
                      h, channels, grey ? "GRAYSCALE_ALPHA" : "RGB_ALPHA");
        out.Text(header);
        line.resize(size_t(w) * channels);
        for (int32_t y = h - 1; y >= 0; --y) {
            Kit_RowRgb(img, y, rgb.data());
            const uint8_t* a = img.Alpha() + size_t(y) * size_t(w);
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* d = &line[size_t(x) * channels];
                if (grey) {
                    d[0] = rgb[3 * x], d[1] = a[x];
                } else {
                    std::memcpy(d, &rgb[3 * size_t(x)], 3);
                    d[3] = a[x];
                }
            }
            out.Put(line.data(), line.size());
        }
        return out.Finish();
    }
    // Only 1-bit images whose palette is exactly black and white take the P4 path; other
    // two-colour images fall through to P5 or P6.
    if (img.Bpp() == 1 && IsBlackWhite(img, &blackFirst)) {
        std::snprintf(header, sizeof header, "P4\n%d %d\n", w, h);
        out.Text(header);
        const size_t bytes = (size_t(w) + 7) / 8;
        line.resize(bytes);
        for (int32_t y = h - 1; y >= 0; --y) {
            std::memcpy(line.data(), img.Row(y), bytes);
            // A set bit is black in the file.
            if (blackFirst)
                for (uint8_t& b : line) b = uint8_t(~b);
            // Padding bits are cleared. For w = 10, w % 8 = 2 and 0xFF00 >> 2 = 0x3FC0, which as a
            // byte is 0xC0 and keeps the two real pixels.
            if (w % 8) line[bytes - 1] &= uint8_t(0xFF00 >> (w % 8));
            out.Put(line.data(), bytes);
        }
        return out.Finish();
    }
    // Both formats are written with a maximum value of 255, one byte per sample.
    std::snprintf(header, sizeof header, "%s\n%d %d\n255\n", grey ? "P5" : "P6", w, h);
    out.Text(header);
    line.resize(size_t(w));
    for (int32_t y = h - 1; y >= 0; --y) {
        Kit_RowRgb(img, y, rgb.data());
        if (!grey) {
            out.Put(rgb.data(), rgb.size());
            continue;
        }
        for (int32_t x = 0; x < w; ++x) line[size_t(x)] = rgb[3 * size_t(x)];
        out.Put(line.data(), line.size());
    }
    return out.Finish();
}
