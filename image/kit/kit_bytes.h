// Byte-order helpers and buffered writing for the codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/kit/kit_file.h"
#include "image/kit/kit_image.h"

inline uint32_t Kit_Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Kit_Le32(const uint8_t* p) { return Kit_Le16(p) | Kit_Le16(p + 2) << 16; }
inline uint32_t Kit_Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | uint32_t(p[1]); }
inline uint32_t Kit_Be32(const uint8_t* p) { return Kit_Be16(p) << 16 | Kit_Be16(p + 2); }
inline void Kit_PutLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Kit_PutLe32(uint8_t* p, uint32_t v) {
    Kit_PutLe16(p, v);
    Kit_PutLe16(p + 2, v >> 16);
}
inline void Kit_PutBe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void Kit_PutBe32(uint8_t* p, uint32_t v) {
    Kit_PutBe16(p, v >> 16);
    Kit_PutBe16(p + 2, v);
}

// Collects output and hands it to the file in large pieces; once a write
// fails every later one is dropped and Finish() gives false.
class KitWriter {
public:
    explicit KitWriter(KitFile* file, size_t capacity = 65536) : file_(file) { buffer_.reserve(capacity); }

    void Put(const void* bytes, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        if (buffer_.size() + n > buffer_.capacity()) Drain();
        if (n >= buffer_.capacity()) {
            Write(p, n);
            return;
        }
        buffer_.insert(buffer_.end(), p, p + n);
    }
    void Byte(uint8_t b) {
        if (buffer_.size() == buffer_.capacity()) Drain();
        buffer_.push_back(b);
    }
    void Le16(uint32_t v) {
        uint8_t b[2];
        Kit_PutLe16(b, v);
        Put(b, 2);
    }
    void Le32(uint32_t v) {
        uint8_t b[4];
        Kit_PutLe32(b, v);
        Put(b, 4);
    }
    void Be32(uint32_t v) {
        uint8_t b[4];
        Kit_PutBe32(b, v);
        Put(b, 4);
    }
    void Text(const char* s) { Put(s, std::strlen(s)); }
    // Writes what is left; true when every write succeeded.
    bool Finish() {
        Drain();
        return ok_;
    }
    bool Ok() const { return ok_; }

private:
    void Drain() {
        if (!buffer_.empty()) Write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    void Write(const uint8_t* p, size_t n) {
        while (ok_ && n > 0) {
            const size_t piece = n < (size_t(1) << 30) ? n : (size_t(1) << 30);
            ok_ = file_->Write(p, 1, piece) == int32_t(piece);
            p += piece;
            n -= piece;
        }
    }

    KitFile* file_;
    std::vector<uint8_t> buffer_;
    bool ok_ = true;
};

// The depth that holds `colours` palette entries: 1, 4 or 8 bits.
inline int32_t Kit_DepthForColours(uint32_t colours) { return colours <= 2 ? 1 : colours <= 16 ? 4 : 8; }

// Whether every palette entry is a grey (red = green = blue).
inline bool Kit_PaletteIsGrey(const KitImage& img) {
    for (uint32_t i = 0; i < img.PaletteCount(); ++i) {
        const KitRgb& c = img.Palette()[i];
        if (c.red != c.green || c.green != c.blue) return false;
    }
    return img.PaletteCount() > 0;
}

// Red, green, blue of row y (from the bottom) into `out` (3 bytes a pixel,
// red first), whatever the depth.
void Kit_RowRgb(const KitImage& img, int32_t y, uint8_t* out);
// The palette indices of row y into `out`, one byte a pixel (0 at 24 bits).
void Kit_RowIndices(const KitImage& img, int32_t y, uint8_t* out);
