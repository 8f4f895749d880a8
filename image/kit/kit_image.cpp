/*
 * Implements KitImage's single-block layout. Create checks the size with Kit_SizeAllowed and
 * allocates header, palette and rows as one zeroed block, with palette_ and bits_ pointing into
 * it. WriteHeader rewrites the 40-byte header from the fields whenever dimensions, block or
 * resolution change. Swaps only exchange pointers and then refresh both headers. The alpha plane
 * and selection mask are separate width * height allocations. Free helpers convert resolutions and
 * round depths.
 */
#include "image/kit/kit_image.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Little-endian byte by byte, whatever the host order.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The longest padded row we allow and the largest pixel block: padding of
// very narrow, very tall images must not push a block past 32-bit sizes.
constexpr uint64_t kMaxPaddedBytes = uint64_t(1) << 29;

// Gives null for a null source and also when malloc fails; callers check the source first to tell
// the two cases apart.
uint8_t* CopyPlane(const uint8_t* src, size_t n) {
    if (!src) return nullptr;
    uint8_t* p = static_cast<uint8_t*>(std::malloc(n));
    if (p) std::memcpy(p, src, n);
    return p;
}

}  // namespace

int32_t Kit_DpiToPixelsPerMetre(int32_t dpi) {
    // 96 dpi gives 96 * 10000 / 254 = 3779.53, which rounds to 3780.
    const double ppm = std::floor(double(dpi) * 10000.0 / 254.0 + 0.5);
    return ppm > 2147483647.0 ? 2147483647 : ppm < -2147483648.0 ? INT32_MIN : int32_t(ppm);
}

int32_t Kit_PixelsPerMetreToDpi(int64_t ppm) {
    if (ppm <= 0) return 0;
    // 3780 pixels per metre gives 96.01, which rounds to 96, so the common value survives a round
    // trip.
    const double dpi = std::floor(double(ppm) * 254.0 / 10000.0 + 0.5);
    return dpi > 2147483647.0 ? 2147483647 : int32_t(dpi);
}

int32_t Kit_RoundDepth(int32_t bpp) {
    // 3 rounds to 4, 16 to 24, and 32 or a negative count also to 24.
    if (bpp == 0 || bpp == 1) return 1;
    if (bpp >= 2 && bpp <= 4) return 4;
    if (bpp >= 5 && bpp <= 8) return 8;
    return 24;
}

bool Kit_SizeAllowed(uint64_t width, uint64_t height, int32_t bpp) {
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return false;
    // width * height * bpp / 8 <= 2^28 without overflow: both sides < 2^31,
    // so width * height < 2^62 and bpp <= 24 would overflow; divide instead.
    const uint64_t limitBits = kKitMaxPixelBytes * 8;
    // At 24 bits any width above 89,478,485 fails here.
    if (width > limitBits / uint64_t(bpp)) return false;
    const uint64_t rowBits = width * uint64_t(bpp);
    if (height > limitBits / rowBits) return false;
    if ((rowBits * height) / 8 > kKitMaxPixelBytes) return false;
    // A 1-bit image of 65536 x 32768 passes the byte rule at exactly 2^28 bytes, but its 2^31
    // pixels fail this rule.
    if (width * height > kKitMaxPixels) return false;  // at most 2^31 here
    return Kit_RowSize(width, bpp) * height <= kMaxPaddedBytes;
}

KitImage::~KitImage() { Destroy(); }

void KitImage::Destroy() {
    // palette_ and bits_ point into dib_, so only the three allocations are freed.
    std::free(dib_);
    std::free(alpha_);
    std::free(selection_);
    dib_ = nullptr;
    palette_ = nullptr;
    bits_ = nullptr;
    alpha_ = nullptr;
    selection_ = nullptr;
    dibSize_ = 0;
    width_ = height_ = bpp_ = 0;
    rowSize_ = 0;
    paletteCount_ = 0;
}

bool KitImage::Create(uint64_t width, uint64_t height, int32_t bpp, int32_t formatId) {
    // Destroying first means a failed Create leaves the image without pixels.
    Destroy();
    bpp = Kit_RoundDepth(bpp);
    if (!Kit_SizeAllowed(width, height, bpp)) {
        SetError("image dimensions not allowed");
        return false;
    }
    const uint64_t rowSize = Kit_RowSize(width, bpp);
    // 2, 16 or 256 entries for 1, 4 or 8 bits; none for 24.
    const uint32_t colours = bpp <= 8 ? (1u << bpp) : 0;
    // A 3 x 2 image at 24 bits has rows of (72 + 31) / 32 * 4 = 12 bytes, so the total is 40 + 0 +
    // 24 = 64.
    const uint64_t total = kKitHeaderSize + uint64_t(colours) * 4 + rowSize * height;
    // Zeroed pages are only touched as rows are written.
    dib_ = static_cast<uint8_t*>(std::calloc(size_t(total), 1));
    if (!dib_) {
        SetError("out of memory");
        return false;
    }
    dibSize_ = uint32_t(total);
    width_ = int32_t(width);
    height_ = int32_t(height);
    bpp_ = bpp;
    rowSize_ = uint32_t(rowSize);
    paletteCount_ = colours;
    palette_ = colours ? reinterpret_cast<KitRgb*>(dib_ + kKitHeaderSize) : nullptr;
    bits_ = dib_ + kKitHeaderSize + colours * 4;
    settings_.formatId = formatId;
    // Runs last because the header is built from the fields set above.
    WriteHeader();
    return true;
}

void KitImage::WriteHeader() {
    if (!dib_) return;
    uint8_t* h = dib_;
    // Fields in order: header size, width, height, planes, bit count, compression, pixel bytes, x
    // and y pixels per metre, palette entries and important colours.
    Put32(h + 0, kKitHeaderSize);
    Put32(h + 4, uint32_t(width_));
    Put32(h + 8, uint32_t(height_));
    Put16(h + 12, 1);
    Put16(h + 14, uint32_t(bpp_));
    Put32(h + 16, 0);  // uncompressed
    Put32(h + 20, BitsSize());
    Put32(h + 24, uint32_t(Kit_DpiToPixelsPerMetre(settings_.xdpi)));
    Put32(h + 28, uint32_t(Kit_DpiToPixelsPerMetre(settings_.ydpi)));
    Put32(h + 32, paletteCount_);
    Put32(h + 36, 0);
}

void KitImage::Swap(KitImage& o) {
    std::swap(settings_, o.settings_);
    SwapPixelsAndPlanes(o);
}

void KitImage::SwapPixels(KitImage& o) {
    std::swap(dib_, o.dib_);
    std::swap(dibSize_, o.dibSize_);
    std::swap(palette_, o.palette_);
    std::swap(bits_, o.bits_);
    std::swap(width_, o.width_);
    std::swap(height_, o.height_);
    std::swap(bpp_, o.bpp_);
    std::swap(rowSize_, o.rowSize_);
    std::swap(paletteCount_, o.paletteCount_);
    // Each header's resolution comes from its own settings, which stay put, so both blocks need a
    // new header.
    WriteHeader();
    o.WriteHeader();
}

void KitImage::SwapPixelsAndPlanes(KitImage& o) {
    SwapPixels(o);
    std::swap(alpha_, o.alpha_);
    std::swap(selection_, o.selection_);
}

bool KitImage::CopyFrom(const KitImage& src) {
    // Without this check, Destroy would free the source's pixels before they were copied.
    if (&src == this) return true;
    // Settings are copied before Create because Create keeps them.
    settings_ = src.settings_;
    Destroy();
    if (!src.IsValid()) return true;
    if (!Create(uint64_t(src.width_), uint64_t(src.height_), src.bpp_, src.settings_.formatId)) return false;
    // The copy includes the header, which already matches the copied settings.
    std::memcpy(dib_, src.dib_, dibSize_);
    const size_t plane = size_t(width_) * size_t(height_);
    // On false the pixels are already copied and only the plane is absent.
    if (src.alpha_ && !(alpha_ = CopyPlane(src.alpha_, plane))) return false;
    if (src.selection_ && !(selection_ = CopyPlane(src.selection_, plane))) return false;
    return true;
}

bool KitImage::IsGreyPalette() const {
    if (!palette_ || paletteCount_ < 2) return false;
    for (uint32_t i = 0; i < paletteCount_; ++i) {
        // With 16 entries, entry 5 must be 5 * 255 / 15 = 85; fewer than 2 entries would divide by
        // zero.
        const uint8_t level = uint8_t(i * 255 / (paletteCount_ - 1));
        const KitRgb& c = palette_[i];
        if (c.red != level || c.green != level || c.blue != level) return false;
    }
    return true;
}

void KitImage::SetGreyPalette() {
    for (uint32_t i = 0; i < paletteCount_; ++i) {
        const uint8_t level = uint8_t(i * 255 / (paletteCount_ - 1));
        palette_[i] = KitRgb{level, level, level, 0};
    }
}

bool KitImage::AlphaCreate(uint8_t fill) {
    if (!dib_) return false;
    // An existing plane is left as it is; `fill` is not applied.
    if (alpha_) return true;
    const size_t n = size_t(width_) * size_t(height_);
    alpha_ = static_cast<uint8_t*>(std::malloc(n));
    if (!alpha_) return false;
    std::memset(alpha_, fill, n);
    return true;
}

bool KitImage::SelectionCreate() {
    if (!dib_) return false;
    if (!selection_) {
        selection_ = static_cast<uint8_t*>(std::calloc(size_t(width_) * size_t(height_), 1));
        if (!selection_) return false;
    }
    // The box is reset even when an existing mask keeps its bytes.
    SelectionResetBox();
    return true;
}

void KitImage::SelectionDelete() {
    std::free(selection_);
    selection_ = nullptr;
    SelectionResetBox();
}

// The box is inverted (left past right, bottom past top), so it covers no pixel.
void KitImage::SelectionResetBox() { settings_.selectionBox = KitBox{width_, height_, 0, 0}; }

void KitImage::SetXDpi(int32_t dpi) {
    // The header is rewritten because it holds the resolution as pixels per metre.
    settings_.xdpi = dpi > 0 ? dpi : 96;
    WriteHeader();
}

void KitImage::SetYDpi(int32_t dpi) {
    settings_.ydpi = dpi > 0 ? dpi : 96;
    WriteHeader();
}
