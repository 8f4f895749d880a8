// GIF (87a and 89a) with our own LZW coder.
//
// Read: the first image of the file on a canvas of the logical screen's
// size (at least the image's extent), at its offset; the rest of the canvas
// takes the background index, or is transparent when the image has a
// transparent index. Palettes of up to 2, 16 or 256 entries give 1, 4 or 8
// bits; a transparent index gives an alpha plane. Interlaced rows are put in
// their place. Every LZW code is checked against the codes defined so far;
// a bad code or the end of the data ends the picture (the pixels not yet
// drawn keep index 0), but data that yields no pixel fails. The number of
// images is counted.
// Written: GIF89a, one image, a global palette; 24-bit images with more than
// 256 colours are reduced by median cut; an alpha plane (alpha below 128)
// takes a palette slot of its own as the transparent index.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"

namespace {

constexpr int kMaxCodes = 4096;

// The bytes of a chain of data sub-blocks (length byte, data, ..., 0).
class SubBlocks {
public:
    explicit SubBlocks(KitReader& r) : r_(r) {}
    // The next data byte, or -1 at the block terminator or the end of file.
    int Byte() {
        while (left_ == 0) {
            if (done_) return -1;
            const int n = r_.Byte();
            if (n <= 0) {
                done_ = true;
                return -1;
            }
            left_ = n;
        }
        --left_;
        const int c = r_.Byte();
        if (c < 0) done_ = true;
        return c;
    }
    // Skips to the end of the chain; false when the file ends first.
    bool Finish() {
        while (!done_) {
            if (left_ > 0) {
                if (!r_.Skip(uint64_t(left_))) return false;
                left_ = 0;
            }
            const int n = r_.Byte();
            if (n < 0) return false;
            if (n == 0) done_ = true;
            left_ = n;
        }
        return true;
    }

private:
    KitReader& r_;
    int left_ = 0;
    bool done_ = false;
};

// LZW decoding of one image's data into `out` (count indices); the number of
// indices decoded (at most count).
size_t LzwDecode(SubBlocks& in, int minCodeSize, uint8_t* out, size_t count) {
    const int clear = 1 << minCodeSize, end = clear + 1;
    uint16_t prefix[kMaxCodes], length[kMaxCodes];
    uint8_t suffix[kMaxCodes], first[kMaxCodes];
    for (int i = 0; i < clear; ++i) prefix[i] = 0xFFFF, suffix[i] = first[i] = uint8_t(i), length[i] = 1;
    int codeSize = minCodeSize + 1, next = end + 1, previous = -1;
    uint32_t bits = 0;
    int held = 0;
    size_t done = 0;
    while (done < count) {
        while (held < codeSize) {
            const int c = in.Byte();
            if (c < 0) return done;
            bits |= uint32_t(c) << held;
            held += 8;
        }
        const int code = int(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        held -= codeSize;
        if (code == clear) {
            codeSize = minCodeSize + 1;
            next = end + 1;
            previous = -1;
            continue;
        }
        if (code == end) return done;
        if (code > next || (code == next && previous < 0)) return done;  // not yet defined
        // KwKwK: the code being defined is the previous string and its first byte.
        const bool pending = code == next;
        const int string = pending ? previous : code;
        const uint8_t head = first[string];
        // The string is written from its end backwards, cut at the picture's end.
        const size_t n = size_t(length[string]) + (pending ? 1 : 0);
        size_t at = done + n;
        if (pending && --at < count) out[at] = head;
        for (int c = string; c != 0xFFFF; c = prefix[c])
            if (--at < count) out[at] = suffix[c];
        done += n;
        if (previous >= 0 && next < kMaxCodes) {
            prefix[next] = uint16_t(previous);
            suffix[next] = head;
            first[next] = first[previous];
            length[next] = uint16_t(length[previous] + 1);
            ++next;
            if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
        }
        previous = code;
    }
    return count;
}

// LZW coding of `count` indices into sub-blocks.
void LzwEncode(KitWriter& out, int minCodeSize, const uint8_t* data, size_t count) {
    const int clear = 1 << minCodeSize, end = clear + 1;
    uint8_t block[256];
    int blockLen = 0;
    uint32_t bits = 0;
    int held = 0;
    int codeSize = minCodeSize + 1;
    auto byte = [&](uint8_t b) {
        block[1 + blockLen++] = b;
        if (blockLen == 255) {
            block[0] = 255;
            out.Put(block, 256);
            blockLen = 0;
        }
    };
    auto emit = [&](int code) {
        bits |= uint32_t(code) << held;
        held += codeSize;
        for (; held >= 8; held -= 8, bits >>= 8) byte(uint8_t(bits));
    };
    // Code of (prefix code, next byte) for defined strings: open addressing
    // over a table twice the size of the code space; key 0 is free.
    constexpr uint32_t kSlots = 8192;
    std::vector<uint32_t> keys(kSlots, 0);
    std::vector<uint16_t> codes(kSlots, 0);
    auto slot = [&](uint32_t key) {
        uint32_t i = (key * 2654435761u) >> 19;
        while (keys[i] != 0 && keys[i] != key) i = (i + 1) & (kSlots - 1);
        return i;
    };
    int next = end + 1;
    emit(clear);
    if (count > 0) {
        int current = data[0];
        for (size_t i = 1; i < count; ++i) {
            const uint32_t key = (uint32_t(current) << 8 | data[i]) + 1;
            const uint32_t at = slot(key);
            if (keys[at] == key) {
                current = codes[at];
                continue;
            }
            emit(current);
            if (next < kMaxCodes) {
                keys[at] = key;
                codes[at] = uint16_t(next);
                // The decoder widens its codes once it has defined the code
                // that fills the current width.
                if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
                ++next;
            } else {
                emit(clear);
                std::fill(keys.begin(), keys.end(), 0);
                next = end + 1;
                codeSize = minCodeSize + 1;
            }
            current = data[i];
        }
        emit(current);
    }
    emit(end);
    if (held > 0) byte(uint8_t(bits));
    if (blockLen > 0) {
        block[0] = uint8_t(blockLen);
        out.Put(block, size_t(blockLen) + 1);
    }
    out.Byte(0);
}

// A colour table of n entries (red, green, blue each).
bool ReadTable(KitReader& r, int n, KitRgb* table) {
    uint8_t raw[768];
    if (r.Read(raw, size_t(n) * 3) != size_t(n) * 3) return false;
    for (int i = 0; i < n; ++i) table[i] = KitRgb{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i], 0};
    return true;
}

// Median cut of a 24-bit image's colours (5 bits a channel) into at most
// `colours` entries; `map` receives, for every 15-bit colour, its entry.
void MedianCut(const KitImage& img, int colours, std::vector<KitRgb>* palette, std::vector<uint8_t>* map) {
    std::vector<uint32_t> histogram(32768, 0);
    for (int32_t y = 0; y < img.Height(); ++y) {
        const uint8_t* p = img.Row(y);
        for (int32_t x = 0; x < img.Width(); ++x, p += 3) ++histogram[(p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3];
    }
    struct Box {
        std::vector<uint16_t> cells;
        uint64_t weight = 0;
    };
    std::vector<Box> boxes(1);
    for (uint32_t i = 0; i < 32768; ++i)
        if (histogram[i]) boxes[0].cells.push_back(uint16_t(i)), boxes[0].weight += histogram[i];
    auto channel = [](uint16_t cell, int c) { return (cell >> (10 - 5 * c)) & 31; };
    while (int(boxes.size()) < colours) {
        // Split the heaviest box that has more than one cell, at the weighted
        // median of its widest channel.
        int pick = -1;
        for (int i = 0; i < int(boxes.size()); ++i)
            if (boxes[i].cells.size() > 1 && (pick < 0 || boxes[i].weight > boxes[pick].weight)) pick = i;
        if (pick < 0) break;
        Box& b = boxes[pick];
        int widest = 0, range = -1;
        for (int c = 0; c < 3; ++c) {
            int lo = 31, hi = 0;
            for (uint16_t cell : b.cells) lo = std::min(lo, channel(cell, c)), hi = std::max(hi, channel(cell, c));
            if (hi - lo > range) range = hi - lo, widest = c;
        }
        std::sort(b.cells.begin(), b.cells.end(),
                  [&](uint16_t a, uint16_t d) { return channel(a, widest) < channel(d, widest); });
        // The lower box ends at `cut`, never at the last cell: a heavy cell
        // sorted last would otherwise leave the upper box empty and this box
        // the heaviest again.
        uint64_t half = 0;
        size_t cut = 0;
        while (cut + 2 < b.cells.size() && (half += histogram[b.cells[cut]]) * 2 < b.weight) ++cut;
        Box upper;
        upper.cells.assign(b.cells.begin() + long(cut) + 1, b.cells.end());
        b.cells.resize(cut + 1);
        b.weight = 0;
        for (uint16_t cell : b.cells) b.weight += histogram[cell];
        for (uint16_t cell : upper.cells) upper.weight += histogram[cell];
        boxes.push_back(std::move(upper));
    }
    palette->clear();
    map->assign(32768, 0);
    for (size_t i = 0; i < boxes.size(); ++i) {
        uint64_t sum[3] = {};
        for (uint16_t cell : boxes[i].cells) {
            for (int c = 0; c < 3; ++c) sum[c] += uint64_t(channel(cell, c) * 8 + 4) * histogram[cell];
            (*map)[cell] = uint8_t(i);
        }
        const uint64_t wt = std::max<uint64_t>(boxes[i].weight, 1);
        palette->push_back(KitRgb{uint8_t(sum[2] / wt), uint8_t(sum[1] / wt), uint8_t(sum[0] / wt), 0});
    }
}

}  // namespace

bool KitGif_Decode(KitFile* file, KitImage* out) {
    KitReader r(file);
    uint8_t h[13];
    if (r.Read(h, 13) != 13 || std::memcmp(h, "GIF8", 4) != 0 || (h[4] != '7' && h[4] != '9') || h[5] != 'a')
        return false;
    uint32_t screenW = Kit_Le16(h + 6), screenH = Kit_Le16(h + 8);
    KitRgb global[256] = {};
    int globalSize = 0;
    if (h[10] & 0x80) {
        globalSize = 2 << (h[10] & 7);
        if (!ReadTable(r, globalSize, global)) return false;
    }
    const uint8_t background = h[11];
    int transparent = -1;
    int frames = 0;
    for (;;) {
        const int block = r.Byte();
        if (block < 0 || block == 0x3B) break;
        if (block == 0x21) {
            const int label = r.Byte();
            SubBlocks sub(r);
            if (label == 0xF9 && frames == 0) {
                uint8_t gce[4];
                for (uint8_t& b : gce) b = uint8_t(std::max(sub.Byte(), 0));
                transparent = (gce[0] & 1) ? gce[3] : -1;
            }
            if (label < 0 || !sub.Finish()) break;
            continue;
        }
        if (block != 0x2C) break;
        uint8_t d[9];
        if (r.Read(d, 9) != 9) break;
        KitRgb local[256] = {};
        int localSize = 0;
        if (d[8] & 0x80) {
            localSize = 2 << (d[8] & 7);
            if (!ReadTable(r, localSize, local)) break;
        }
        const int minCodeSize = r.Byte();
        if (minCodeSize < 1 || minCodeSize > 11) break;
        SubBlocks data(r);
        if (frames++ > 0) {
            if (!data.Finish()) break;
            continue;
        }
        // The first image.
        const uint32_t left = Kit_Le16(d), top = Kit_Le16(d + 2), w = Kit_Le16(d + 4), ht = Kit_Le16(d + 6);
        if (w == 0 || ht == 0) return false;
        screenW = std::max(screenW, left + w);
        screenH = std::max(screenH, top + ht);
        const KitRgb* table = localSize ? local : global;
        const int tableSize = localSize ? localSize : globalSize;
        const int32_t depth = Kit_DepthForColours(uint32_t(std::max(tableSize, 2)));
        if (!Kit_SizeAllowed(screenW, screenH, depth) || !Kit_DecodeAllowed(screenW, screenH)) return false;
        std::vector<uint8_t> indices(size_t(w) * ht, 0);
        // Data that yields no pixel at all (empty, or bad from its first
        // code) is no picture.
        if (LzwDecode(data, minCodeSize, indices.data(), indices.size()) == 0) return false;
        if (!out->Create(screenW, screenH, depth, IMAGE_FORMAT_GIF)) return false;
        if (tableSize) {
            std::memcpy(out->Palette(), table,
                        size_t(std::min<uint32_t>(uint32_t(tableSize), out->PaletteCount())) * 4);
        } else {
            out->Palette()[1] = KitRgb{255, 255, 255, 0};
        }
        const bool alpha = transparent >= 0;
        if (alpha && !out->AlphaCreate(0)) return false;
        const uint8_t fill = alpha ? uint8_t(transparent) : background;
        const int32_t W = out->Width(), H = out->Height();
        const uint8_t mask = uint8_t(out->PaletteCount() - 1);
        if (fill & mask) {
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) out->SetPixelIndex(x, y, fill & mask);
        }
        // Row order of an interlaced image: passes starting at 0, 4, 2, 1.
        std::vector<uint32_t> order;
        if (d[8] & 0x40) {
            static const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (uint32_t y = start[pass]; y < ht; y += step[pass]) order.push_back(y);
        }
        for (uint32_t i = 0; i < ht; ++i) {
            const uint32_t row = order.empty() ? i : order[i];
            const int32_t y = H - 1 - int32_t(top + row);
            const uint8_t* src = &indices[size_t(i) * w];
            if (depth == 8 && !alpha) {
                std::memcpy(out->Row(y) + left, src, w);
                continue;
            }
            uint8_t* a = alpha ? out->Alpha() + size_t(y) * size_t(W) : nullptr;
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t v = src[x];
                if (depth == 8) {
                    out->Row(y)[left + x] = v;
                } else {
                    out->SetPixelIndex(int64_t(left + x), y, v & mask);
                }
                if (a) a[left + x] = int(v) == transparent ? 0 : 255;
            }
        }
        if (!data.Finish()) break;
    }
    if (frames == 0 || !out->IsValid()) return out->Destroy(), false;
    out->Settings().frameCount = frames;
    return true;
}

bool KitGif_Encode(const KitImage& img, KitFile* file) {
    const int32_t w = img.Width(), h = img.Height();
    if (w > 65535 || h > 65535) return false;
    const size_t n = size_t(w) * size_t(h);
    std::vector<uint8_t> index(n);
    std::vector<KitRgb> palette;
    // Indices, top row first.
    if (img.Bpp() <= 8) {
        palette.assign(img.Palette(), img.Palette() + img.PaletteCount());
        for (int32_t y = 0; y < h; ++y) Kit_RowIndices(img, h - 1 - y, &index[size_t(y) * size_t(w)]);
    } else {
        // Exact colours when there are few enough, else median cut.
        const int room = img.HasAlpha() ? 255 : 256;
        std::unordered_map<uint32_t, uint8_t> exact;
        bool fits = true;
        for (int32_t y = 0; y < h && fits; ++y) {
            const uint8_t* p = img.Row(h - 1 - y);
            for (int32_t x = 0; x < w; ++x, p += 3) {
                const uint32_t c = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                auto it = exact.find(c);
                if (it == exact.end()) {
                    if (int(exact.size()) == room) {
                        fits = false;
                        break;
                    }
                    it = exact.emplace(c, uint8_t(exact.size())).first;
                    palette.push_back(KitRgb_FromWord(c));
                }
                index[size_t(y) * size_t(w) + size_t(x)] = it->second;
            }
        }
        if (!fits) {
            std::vector<uint8_t> map;
            MedianCut(img, room, &palette, &map);
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* p = img.Row(h - 1 - y);
                for (int32_t x = 0; x < w; ++x, p += 3)
                    index[size_t(y) * size_t(w) + size_t(x)] = map[(p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3];
            }
        }
    }
    // Transparency: a slot no visible pixel uses.
    int transparent = -1;
    if (img.HasAlpha()) {
        std::vector<bool> used(256, false);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* a = img.Alpha() + size_t(h - 1 - y) * size_t(w);
            for (int32_t x = 0; x < w; ++x)
                if (a[x] >= 128) used[index[size_t(y) * size_t(w) + size_t(x)]] = true;
        }
        for (int i = 0; i < 256 && transparent < 0; ++i)
            if (!used[size_t(i)]) transparent = i;
        if (transparent >= 0) {
            if (size_t(transparent) >= palette.size()) palette.resize(size_t(transparent) + 1);
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* a = img.Alpha() + size_t(h - 1 - y) * size_t(w);
                for (int32_t x = 0; x < w; ++x)
                    if (a[x] < 128) index[size_t(y) * size_t(w) + size_t(x)] = uint8_t(transparent);
            }
        }
    }
    int bits = 1;
    while ((1u << bits) < palette.size()) ++bits;
    KitWriter out(file);
    uint8_t head[13] = {'G', 'I', 'F', '8', '9', 'a'};
    Kit_PutLe16(head + 6, uint32_t(w));
    Kit_PutLe16(head + 8, uint32_t(h));
    head[10] = uint8_t(0x80 | (bits - 1) << 4 | (bits - 1));
    out.Put(head, 13);
    for (uint32_t i = 0; i < (1u << bits); ++i) {
        const KitRgb c = i < palette.size() ? palette[i] : KitRgb{};
        out.Byte(c.red), out.Byte(c.green), out.Byte(c.blue);
    }
    if (transparent >= 0) {
        const uint8_t gce[8] = {0x21, 0xF9, 4, 1, 0, 0, uint8_t(transparent), 0};
        out.Put(gce, 8);
    }
    uint8_t desc[10] = {0x2C};
    Kit_PutLe16(desc + 5, uint32_t(w));
    Kit_PutLe16(desc + 7, uint32_t(h));
    out.Put(desc, 10);
    const int minCodeSize = std::max(bits, 2);
    out.Byte(uint8_t(minCodeSize));
    LzwEncode(out, minCodeSize, index.data(), n);
    out.Byte(0x3B);
    return out.Finish();
}
