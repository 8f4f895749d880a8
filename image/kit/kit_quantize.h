// Colour reduction: the octree colour quantizer, the nearest-palette-entry
// search and the kit's depth reduction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/kit/kit_image.h"

struct OctreeNode {
    bool leaf = false;
    uint32_t pixelCount = 0;
    // Sums of the colours added (64 bits: a leaf may gather 2^31 pixels).
    uint64_t red = 0, green = 0, blue = 0, alpha = 0;
    OctreeNode* children[8] = {};
    OctreeNode* next = nullptr;  // the next node of the same level's reducible list
};

// An octree of at most max(colours, 16) leaves at depth min(bits, 8): each
// level takes one bit of red, green and blue (most significant first); when
// an added colour makes one leaf too many, the most recently created inner
// node of the deepest level with inner nodes is merged into one leaf.
class OctreeQuantizer {
public:
    OctreeQuantizer(uint32_t colours, uint32_t bits);
    virtual ~OctreeQuantizer();
    OctreeQuantizer(const OctreeQuantizer&) = delete;
    OctreeQuantizer& operator=(const OctreeQuantizer&) = delete;

    // Adds every pixel of a bitmap block (40-byte header, palette, rows
    // bottom-up) of `size` bytes: depths 1, 4, 8 (the palette entry, its
    // fourth byte as alpha) and 24 (alpha 0). False for other depths or a
    // block shorter than its header says (nothing added then).
    bool ProcessImage(const uint8_t* dib, size_t size);
    // Adds one colour (and reduces the tree while it holds too many leaves).
    void AddColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    // Writes the palette: the leaves' average colours in tree order (16 or
    // more colours asked), else the leaves merged into the colours asked by
    // consecutive runs weighted by their pixel counts.
    void SetColorTable(KitRgb* palette) const;
    uint32_t GetColorCount() const { return leafCount_; }

    // The palette index of pixel (x, y) of 1- or 4-bit rows (0 otherwise).
    static uint8_t GetPixelIndex(int64_t x, int64_t y, int32_t depth, size_t rowSize, const uint8_t* bits);

private:
    OctreeNode* AddColor(OctreeNode** slot, uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint32_t level);
    OctreeNode* CreateNode(uint32_t level);
    void ReduceTree();
    static void GetPaletteColors(const OctreeNode* node, KitRgb* palette, uint32_t* index, uint32_t* counts);
    static void DeleteTree(OctreeNode** slot);

    OctreeNode* root_ = nullptr;
    uint32_t leafCount_ = 0;
    OctreeNode* reducible_[9] = {};
    uint32_t maxColours_;  // the building maximum
    uint32_t requestedColours_;
    uint32_t colourBits_;
};

// The nearest palette entry of a colour (smallest sum of squared differences
// of red, green and blue, the first entry of equal ones), as
// KitImage::NearestIndex gives it, searched from the entries sorted by green
// and remembered for recent colours.
class KitNearestPalette {
public:
    KitNearestPalette(const KitRgb* palette, uint32_t count);
    uint8_t Index(KitRgb c);

private:
    struct Entry {
        uint8_t green, blue, red, index;
    };
    std::vector<Entry> sorted_;
    std::vector<uint32_t> keys_;
    std::vector<uint8_t> values_;
};

// The kit's depth reduction without error diffusion: a target above the
// current depth fails, the same depth changes nothing (true); otherwise
// every pixel takes the nearest entry of the palette (its first 2^bpp
// entries; entries beyond `count` black; for 1 bit without a palette black
// and white). Size, settings, selection mask and alpha plane are kept.
bool Kit_DecreaseBpp(KitImage* img, int32_t bpp, const KitRgb* palette, uint32_t count);
