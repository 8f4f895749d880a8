// KitImage: the image object under the image tools.
//
// One block holds a 40-byte little-endian bitmap header, the palette (2, 16
// or 256 entries of blue, green, red, reserved for 1, 4 and 8 bits per pixel;
// none for 24) and the pixel rows, bottom row first, each padded to a
// multiple of 4 bytes. Beside the block: an optional alpha plane and an
// optional selection mask (one byte per pixel each, row y at y * width), and
// the settings (format id, transparency, JPEG quality, resolution, ...).
//
// Coordinates: x from the left column, y from the bottom row.
// Colours: KitRgb is blue, green, red, alpha; the kit colour word packs the
// same bytes with blue in bits 0-7.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Image format ids (the same numbers for decoding, encoding and the
// script-visible type).
enum ImageFormatId : int32_t {
    IMAGE_FORMAT_UNKNOWN = 0,
    IMAGE_FORMAT_BMP = 1,
    IMAGE_FORMAT_GIF = 2,
    IMAGE_FORMAT_JPEG = 3,
    IMAGE_FORMAT_PNG = 4,
    IMAGE_FORMAT_ICO = 5,
    IMAGE_FORMAT_TIFF = 6,
    IMAGE_FORMAT_TGA = 7,
    IMAGE_FORMAT_PCX = 8,
    IMAGE_FORMAT_WBMP = 9,
    IMAGE_FORMAT_WMF = 10,
    IMAGE_FORMAT_JP2 = 11,
    IMAGE_FORMAT_JPC = 12,
    IMAGE_FORMAT_PGX = 13,
    IMAGE_FORMAT_PNM = 14,
    IMAGE_FORMAT_RAS = 15,
    IMAGE_FORMAT_NONE = 16,
    IMAGE_FORMAT_MNG = 17,
    IMAGE_FORMAT_SKA = 18,
    IMAGE_FORMAT_RAW = 19,
    IMAGE_FORMAT_PSD = 20,
};
constexpr int32_t kImageFormatCount = 21;

struct KitRgb {
    uint8_t blue = 0, green = 0, red = 0, alpha = 0;
};

inline uint32_t KitRgb_ToWord(KitRgb c) {
    return uint32_t(c.blue) | uint32_t(c.green) << 8 | uint32_t(c.red) << 16 | uint32_t(c.alpha) << 24;
}
inline KitRgb KitRgb_FromWord(uint32_t w) {
    return KitRgb{uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
}

// The selection box: left and bottom inclusive, right and top exclusive.
struct KitBox {
    int32_t left = 0, bottom = 0, right = 0, top = 0;
};

// Everything a full copy carries besides the pixels.
struct KitSettings {
    int32_t formatId = IMAGE_FORMAT_UNKNOWN;
    int32_t transIndex = -1;  // transparent palette index, -1 none
    uint32_t transColor = 0;  // kit colour word
    double jpegQuality = 90.0;
    int32_t xdpi = 96, ydpi = 96;
    int32_t frame = 0, frameCount = 0;
    KitBox selectionBox;    // reset when a selection is made or cleared
    int32_t progress = 0;   // 0..100 during long operations
    int32_t abortFlag = 0;  // non-zero: long operations stop at the next row
    uint32_t codecOptions[kImageFormatCount] = {};
    std::string lastError;
};

constexpr uint32_t kKitHeaderSize = 40;
// Largest pixel-data size of an image: width * height * bits / 8 bytes.
constexpr uint64_t kKitMaxPixelBytes = uint64_t(1) << 28;
// Largest pixel count of an image at any depth: that of the largest 24-bit
// image (89,478,485). Every image can then be raised to 24 bits, and the
// operations that visit pixels one at a time end in seconds on a small-depth
// image too (a 1-bit image of 2^28 bytes would hold 2^31 pixels).
constexpr uint64_t kKitMaxPixels = kKitMaxPixelBytes / 3;

// Pixels per metre of a resolution in dots per inch.
int32_t Kit_DpiToPixelsPerMetre(int32_t dpi);
// Dots per inch of a resolution in pixels per metre (0 or less: 0).
int32_t Kit_PixelsPerMetreToDpi(int64_t ppm);
// The depth a requested bit count rounds to: 0-1 -> 1, 2-4 -> 4, 5-8 -> 8,
// anything else -> 24.
int32_t Kit_RoundDepth(int32_t bpp);
// Row size in bytes of `width` pixels of `bpp` bits, padded to 4 bytes.
inline uint64_t Kit_RowSize(uint64_t width, int32_t bpp) { return (width * uint64_t(bpp) + 31) / 32 * 4; }
// Palette index x of a row of 1, 4 or 8 bits (packed from the high bit),
// read and written without any check.
inline uint8_t Kit_IndexAt(const uint8_t* row, int64_t x, int32_t bpp) {
    switch (bpp) {
        case 8: return row[x];
        case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
        default: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
}
inline void Kit_PutIndex(uint8_t* row, int64_t x, int32_t bpp, uint8_t index) {
    switch (bpp) {
        case 8: row[x] = index; break;
        case 4: {
            uint8_t& b = row[x >> 1];
            b = (x & 1) ? uint8_t((b & 0xF0) | (index & 0x0F)) : uint8_t((b & 0x0F) | (index << 4));
            break;
        }
        default: {
            const uint8_t mask = uint8_t(0x80 >> (x & 7));
            uint8_t& b = row[x >> 3];
            b = (index & 1) ? uint8_t(b | mask) : uint8_t(b & ~mask);
            break;
        }
    }
}
// Whether an image of these dimensions may be made: both sides from 1 to
// 2^31 - 1, width * height at most kKitMaxPixels and width * height * bpp / 8
// at most kKitMaxPixelBytes, checked without overflow; the padded rows are
// bounded as well.
bool Kit_SizeAllowed(uint64_t width, uint64_t height, int32_t bpp);

class KitImage {
public:
    KitImage() = default;
    ~KitImage();
    KitImage(const KitImage&) = delete;
    KitImage& operator=(const KitImage&) = delete;

    // Makes a blank image (pixels and palette zero, no alpha, no selection)
    // of the rounded depth with `formatId`. On failure the image holds no
    // pixels (width, height and depth read 0). The settings are kept.
    bool Create(uint64_t width, uint64_t height, int32_t bpp, int32_t formatId);
    // Frees pixels, palette, alpha and selection; the settings stay.
    void Destroy();
    // Exchanges everything (pixels, planes and settings) with `other`.
    void Swap(KitImage& other);
    // Takes the pixel block (dimensions, depth, palette, pixels) of `other`,
    // which gets this one's; planes and settings stay where they are (the
    // dimensions must agree when there are planes).
    void SwapPixels(KitImage& other);
    // The same with the alpha plane and the selection mask.
    void SwapPixelsAndPlanes(KitImage& other);
    // Pixels, palette, planes and settings of `src`; without pixels in the
    // source the destination ends without pixels. False when memory ran out.
    bool CopyFrom(const KitImage& src);

    bool IsValid() const { return dib_ != nullptr; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Bpp() const { return bpp_; }
    uint32_t RowSize() const { return rowSize_; }
    uint32_t BitsSize() const { return rowSize_ * uint32_t(height_); }
    uint8_t* Bits() { return bits_; }
    const uint8_t* Bits() const { return bits_; }
    // Row y (0: the bottom row); y must be inside.
    uint8_t* Row(int32_t y) { return bits_ + size_t(y) * rowSize_; }
    const uint8_t* Row(int32_t y) const { return bits_ + size_t(y) * rowSize_; }

    // Palette entries (2, 16, 256 for 1, 4, 8 bits; 0 for 24 bits).
    uint32_t PaletteCount() const { return paletteCount_; }
    KitRgb* Palette() { return palette_; }
    const KitRgb* Palette() const { return palette_; }
    // Entry i is (level, level, level) with level = i * 255 / (count - 1).
    bool IsGreyPalette() const;
    // Fills the palette with that grey ramp.
    void SetGreyPalette();

    // The bitmap block: header, palette, pixels.
    uint8_t* Dib() { return dib_; }
    const uint8_t* Dib() const { return dib_; }
    uint32_t DibSize() const { return dibSize_; }

    // Alpha plane: width * height bytes, 255 opaque.
    bool HasAlpha() const { return alpha_ != nullptr; }
    uint8_t* Alpha() { return alpha_; }
    const uint8_t* Alpha() const { return alpha_; }
    // Makes the plane (filled with `fill`) when missing; false without
    // pixels or memory.
    bool AlphaCreate(uint8_t fill = 255);

    // Selection mask: width * height bytes, 0 not selected.
    bool HasSelection() const { return selection_ != nullptr; }
    uint8_t* Selection() { return selection_; }
    const uint8_t* Selection() const { return selection_; }
    // Makes a zeroed mask when missing and resets the box; false without
    // pixels or memory.
    bool SelectionCreate();
    void SelectionDelete();
    // left = width, right = 0, bottom = height, top = 0.
    void SelectionResetBox();

    KitSettings& Settings() { return settings_; }
    const KitSettings& Settings() const { return settings_; }
    // Resolution in dots per inch (0 or less stores 96); the header keeps it
    // as pixels per metre.
    void SetXDpi(int32_t dpi);
    void SetYDpi(int32_t dpi);
    void SetError(const char* text) { settings_.lastError = text ? text : ""; }

    // Pixel access (outside positions are read as described in
    // kit_pixel.cpp and never written).
    bool IsInside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    // Colour with alpha: the alpha plane's value, else the palette entry's
    // fourth byte, else the transparent colour's fourth byte.
    KitRgb GetPixelColor(int64_t x, int64_t y) const;
    uint8_t GetPixelIndex(int64_t x, int64_t y) const;
    // Stores a colour (palette images: the nearest entry); with `setAlpha`
    // the alpha byte goes to the alpha plane when there is one.
    void SetPixelColor(int64_t x, int64_t y, KitRgb c, bool setAlpha);
    void SetPixelIndex(int64_t x, int64_t y, uint8_t index);
    // Nearest palette entry (smallest squared distance, the first of equal
    // ones); 0 without a palette.
    uint8_t NearestIndex(KitRgb c) const;
    // Inside and, with a mask, selected.
    bool IsSelected(int64_t x, int64_t y) const;

private:
    void WriteHeader();

    uint8_t* dib_ = nullptr;
    uint32_t dibSize_ = 0;
    KitRgb* palette_ = nullptr;
    uint8_t* bits_ = nullptr;
    int32_t width_ = 0, height_ = 0, bpp_ = 0;
    uint32_t rowSize_ = 0;
    uint32_t paletteCount_ = 0;
    uint8_t* alpha_ = nullptr;
    uint8_t* selection_ = nullptr;
    KitSettings settings_;
};
