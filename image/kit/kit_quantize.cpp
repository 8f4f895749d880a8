// Colour reduction (see kit_quantize.h).
#include "image/kit/kit_quantize.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

// Reads a little-endian 32-bit value.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// The tree builds with at least 16 leaves, and SetColorTable merges them down to fewer requested
// colours later. Depth is capped at 8 bits per channel.
OctreeQuantizer::OctreeQuantizer(uint32_t colours, uint32_t bits)
    : maxColours_(std::max<uint32_t>(colours, 16)), requestedColours_(colours),
      colourBits_(std::min<uint32_t>(bits, 8)) {}

OctreeQuantizer::~OctreeQuantizer() { DeleteTree(&root_); }

// Frees the subtree depth-first and nulls the slot, so the parent keeps no pointer to freed nodes.
void OctreeQuantizer::DeleteTree(OctreeNode** slot) {
    OctreeNode* node = *slot;
    if (!node) return;
    for (OctreeNode*& child : node->children) DeleteTree(&child);
    delete node;
    *slot = nullptr;
}

OctreeNode* OctreeQuantizer::CreateNode(uint32_t level) {
    // The nothrow form returns null on failure instead of throwing.
    OctreeNode* node = new (std::nothrow) OctreeNode;
    if (!node) return nullptr;
    // A node at depth colourBits_ is a leaf and is counted. Any other node is pushed onto the
    // front of its level's list, so ReduceTree takes the most recently created node first.
    if (level == colourBits_) {
        node->leaf = true;
        ++leafCount_;
    } else {
        node->next = reducible_[level];
        reducible_[level] = node;
    }
    return node;
}

OctreeNode* OctreeQuantizer::AddColor(OctreeNode** slot, uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint32_t level) {
    for (;;) {
        // Missing nodes are created on the way down. A failed allocation drops the colour and
        // returns null.
        if (!*slot && !(*slot = CreateNode(level))) return nullptr;
        OctreeNode* node = *slot;
        if (node->leaf) {
            ++node->pixelCount;
            node->red += r, node->green += g, node->blue += b, node->alpha += a;
            return node;
        }
        const uint32_t s = 7 - level;
        // Level 0 uses bit 7 of each channel, giving child index red*4 + green*2 + blue. For
        // example, r = 0x80, g = 0x00, b = 0xFF at level 0 gives 4|0|1 = 5.
        const uint32_t i = ((r >> s) & 1) << 2 | ((g >> s) & 1) << 1 | ((b >> s) & 1);
        slot = &node->children[i];
        ++level;
    }
}

void OctreeQuantizer::ReduceTree() {
    if (colourBits_ == 0) return;
    // Starts at the deepest inner level and moves up until a level has a reducible node.
    uint32_t level = colourBits_ - 1;
    while (level > 0 && !reducible_[level]) --level;
    OctreeNode* node = reducible_[level];
    if (!node) return;
    reducible_[level] = node->next;
    uint64_t r = 0, g = 0, b = 0, a = 0;
    uint32_t children = 0;
    // The children's sums and pixel counts are folded into the node, which then becomes a leaf.
    for (OctreeNode*& child : node->children) {
        if (!child) continue;
        r += child->red, g += child->green, b += child->blue, a += child->alpha;
        node->pixelCount += child->pixelCount;
        DeleteTree(&child);
        ++children;
    }
    node->leaf = true;
    node->red = r, node->green = g, node->blue = b, node->alpha = a;
    // A merge of c leaves gives one, so the count falls by c - 1. For example, 17 leaves with 3
    // merged become 15.
    leafCount_ = leafCount_ - children + 1;
}

void OctreeQuantizer::AddColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    // Adding one colour creates at most one leaf, and the loop reduces until the count is back
    // within maxColours_.
    AddColor(&root_, red, green, blue, alpha, 0);
    while (leafCount_ > maxColours_) ReduceTree();
}

uint8_t OctreeQuantizer::GetPixelIndex(int64_t x, int64_t y, int32_t depth, size_t rowSize, const uint8_t* bits) {
    const uint8_t* row = bits + size_t(y) * rowSize;
    // At 4 bits the high nibble holds the even pixel. At 1 bit the most significant bit comes
    // first.
    if (depth == 4) return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    if (depth == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
    return 0;
}

bool OctreeQuantizer::ProcessImage(const uint8_t* dib, size_t size) {
    if (!dib || size < 40) return false;
    // The header fields used are width at offset 4, height at 8, bits per pixel at 14 and colours
    // used at 32, all little-endian.
    const uint64_t width = Le32(dib + 4), height = Le32(dib + 8);
    const int32_t depth = int32_t(dib[14] | dib[15] << 8);
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return false;
    uint64_t colours = Le32(dib + 32);
    // A colour count of 0 at 8 bits or less means a full palette of 2^depth entries. 24-bit blocks
    // have no palette.
    if (depth <= 8 && colours == 0) colours = uint64_t(1) << depth;
    if (depth == 24) colours = 0;
    const uint64_t rowSize = Kit_RowSize(width, depth);
    // Rejects blocks whose palette plus height rows of rowSize bytes would reach past size, so no
    // read leaves the block.
    if (colours > 256 || width > INT32_MAX || height > INT32_MAX || 40 + colours * 4 + rowSize * height > size)
        return false;
    const uint8_t* palette = dib + 40;
    const uint8_t* bits = palette + colours * 4;
    for (uint64_t y = 0; y < height; ++y) {
        const uint8_t* row = bits + y * rowSize;
        for (uint64_t x = 0; x < width; ++x) {
            if (depth == 24) {
                // The block stores blue, green, red, so the bytes are passed reversed to
                // AddColour, which takes red first.
                AddColour(row[3 * x + 2], row[3 * x + 1], row[3 * x], 0);
                continue;
            }
            const uint8_t index =
                depth == 8 ? row[x] : GetPixelIndex(int64_t(x), int64_t(y), depth, size_t(rowSize), bits);
            // An index beyond the palette adds black with alpha 0.
            if (index >= colours) {
                AddColour(0, 0, 0, 0);
                continue;
            }
            const uint8_t* e = palette + 4 * size_t(index);
            AddColour(e[2], e[1], e[0], e[3]);
        }
    }
    return true;
}

void OctreeQuantizer::GetPaletteColors(const OctreeNode* node, KitRgb* palette, uint32_t* index, uint32_t* counts) {
    if (!node) return;
    if (node->leaf) {
        // A leaf with no pixels is divided by 1, so its average is 0 and no division by zero
        // occurs.
        const uint64_t n = std::max<uint64_t>(node->pixelCount, 1);
        palette[*index] =
            KitRgb{uint8_t(node->blue / n), uint8_t(node->green / n), uint8_t(node->red / n), uint8_t(node->alpha / n)};
        if (counts) counts[*index] = node->pixelCount;
        ++*index;
        return;
    }
    // Children are visited in index order 0..7, which fixes the palette order.
    for (const OctreeNode* child : node->children) GetPaletteColors(child, palette, index, counts);
}

void OctreeQuantizer::SetColorTable(KitRgb* palette) const {
    uint32_t index = 0;
    if (requestedColours_ >= 16) {
        GetPaletteColors(root_, palette, &index, nullptr);
        return;
    }
    // Fewer than 16 asked: the tree may hold up to 16 leaves.
    KitRgb leaves[16];
    uint32_t counts[16] = {};
    GetPaletteColors(root_, leaves, &index, counts);
    // The L leaves are split into N consecutive runs [(k-1)L/N, kL/N). For example, L = 10 and N =
    // 3 give [0,3), [3,6) and [6,10).
    const uint32_t L = index, N = requestedColours_;
    if (N >= L) {
        std::copy(leaves, leaves + L, palette);
        return;
    }
    for (uint32_t k = 1; k <= N; ++k) {
        uint64_t sum[4] = {}, total = 0;
        for (uint32_t i = (k - 1) * L / N; i < k * L / N; ++i) {
            sum[0] += uint64_t(counts[i]) * leaves[i].blue;
            sum[1] += uint64_t(counts[i]) * leaves[i].green;
            sum[2] += uint64_t(counts[i]) * leaves[i].red;
            sum[3] += uint64_t(counts[i]) * leaves[i].alpha;
            total += counts[i];
        }
        // A run whose leaves hold no pixels gives 0 instead of dividing by zero.
        if (!total) total = 1;
        palette[k - 1] =
            KitRgb{uint8_t(sum[0] / total), uint8_t(sum[1] / total), uint8_t(sum[2] / total), uint8_t(sum[3] / total)};
    }
}

// A cache of 4096 slots, where UINT32_MAX marks an empty slot because a 24-bit key never reaches
// it. Sorting by green, then by index, keeps equal greens in palette order.
KitNearestPalette::KitNearestPalette(const KitRgb* palette, uint32_t count) : keys_(4096, UINT32_MAX), values_(4096) {
    for (uint32_t i = 0; i < count && i < 256; ++i)
        sorted_.push_back(Entry{palette[i].green, palette[i].blue, palette[i].red, uint8_t(i)});
    std::sort(sorted_.begin(), sorted_.end(), [](const Entry& a, const Entry& b) {
        return a.green != b.green ? a.green < b.green : a.index < b.index;
    });
}

uint8_t KitNearestPalette::Index(KitRgb c) {
    if (sorted_.empty()) return 0;
    const uint32_t key = uint32_t(c.blue) | uint32_t(c.green) << 8 | uint32_t(c.red) << 16;
    // Multiplicative hashing keeps the top 12 bits, giving slots 0..4095. A colliding colour
    // overwrites the slot.
    const uint32_t slot = (key * 2654435761u) >> 20;
    if (keys_[slot] == key) return values_[slot];
    // Walk out from the colour's green in both directions; a side ends once
    // its green difference alone exceeds the best distance.
    int32_t best = INT32_MAX;
    uint8_t bestIndex = 0;
    auto consider = [&](const Entry& e) {
        const int32_t dg = int32_t(e.green) - c.green, db = int32_t(e.blue) - c.blue, dr = int32_t(e.red) - c.red;
        const int32_t d = dg * dg + db * db + dr * dr;
        // On equal distance the lower index wins, which matches NearestIndex's choice of the first
        // entry.
        if (d < best || (d == best && e.index < bestIndex)) best = d, bestIndex = e.index;
    };
    // The first entry whose green is at least the colour's green. The upward walk starts there,
    // and the downward walk starts at the entry before it.
    const auto start = std::lower_bound(sorted_.begin(), sorted_.end(), c.green,
                                        [](const Entry& e, uint8_t g) { return e.green < g; });
    auto up = start, down = start;
    bool upOpen = up != sorted_.end(), downOpen = down != sorted_.begin();
    while (upOpen || downOpen) {
        if (upOpen) {
            const int32_t dg = int32_t(up->green) - c.green;
            // Entries are ordered by green, so once the green difference alone exceeds the best
            // distance, nothing further that way can be closer.
            if (dg * dg > best) {
                upOpen = false;
            } else {
                consider(*up);
                upOpen = ++up != sorted_.end();
            }
        }
        if (downOpen) {
            const int32_t dg = int32_t(c.green) - (down - 1)->green;
            if (dg * dg > best) {
                downOpen = false;
            } else {
                consider(*--down);
                downOpen = down != sorted_.begin();
            }
        }
    }
    // The result is cached for repeats of the same colour.
    keys_[slot] = key;
    values_[slot] = bestIndex;
    return bestIndex;
}

bool Kit_DecreaseBpp(KitImage* img, int32_t bpp, const KitRgb* palette, uint32_t count) {
    if (!img->IsValid() || (bpp != 1 && bpp != 4 && bpp != 8)) return false;
    if (bpp > img->Bpp()) {
        // A target depth above the current one is recorded as an error on the image, not silently
        // ignored.
        img->SetError("the target depth is above the image's depth");
        return false;
    }
    if (bpp == img->Bpp()) return true;
    KitImage out;
    out.Settings() = img->Settings();
    if (!out.Create(uint64_t(img->Width()), uint64_t(img->Height()), bpp, img->Settings().formatId)) return false;
    if (palette) {
        // At most the output palette's count is copied, so a longer palette is cut to the first
        // 2^bpp entries.
        std::copy(palette, palette + std::min(count, out.PaletteCount()), out.Palette());
    } else if (bpp == 1) {
        // For 1 bit with no palette, entry 1 becomes white and entry 0 is left as Create made it.
        out.Palette()[1] = KitRgb{255, 255, 255, 0};
    }
    // The search structure is built once, and its cache is shared across every pixel.
    KitNearestPalette nearest(out.Palette(), out.PaletteCount());
    const int32_t w = img->Width(), h = img->Height();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = img->Row(y);
        for (int32_t x = 0; x < w; ++x) {
            // 24-bit source bytes are blue, green, red. The alpha is 0 and plays no part in the
            // search.
            const KitRgb c = img->Bpp() == 24 ? KitRgb{s[3 * x], s[3 * x + 1], s[3 * x + 2], 0}
                                              : img->Palette()[img->GetPixelIndex(x, y)];
            out.SetPixelIndex(x, y, nearest.Index(c));
        }
    }
    img->SwapPixels(out);
    return true;
}
