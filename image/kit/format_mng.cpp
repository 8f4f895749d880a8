// MNG and JNG: chunk streams like PNG's (length, type, data, CRC).
//
// Read: an MNG file's first embedded picture, a PNG datastream (IHDR to
// IEND, an empty PLTE taking the global one) through the PNG decoder or a
// JNG datastream (JHDR to IEND); frame composition (offsets, loops, deltas)
// is not applied; the number of embedded pictures becomes the frame count.
// A JNG file: its JPEG data (JDAT chunks, 8-bit samples) through the JPEG
// decoder, its alpha from PNG-compressed IDAT data or a JPEG JDAA stream.
// Every chunk length is checked against the file before it is read.
// Written: an MNG file holding one PNG datastream (the PNG encoder's).
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"

namespace {

constexpr uint8_t kMng[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kJng[8] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct Chunk {
    char type[5] = {};
    std::vector<uint8_t> data;
};

// The next chunk; false at the end or when its length passes the file.
bool NextChunk(KitReader& r, uint64_t left, Chunk* c) {
    uint8_t head[8];
    if (left < 12 || r.Read(head, 8) != 8) return false;
    const uint32_t length = Kit_Be32(head);
    if (length > 0x7FFFFFFF || uint64_t(length) + 12 > left) return false;
    std::memcpy(c->type, head + 4, 4);
    c->data.resize(length);
    uint8_t crc[4];
    return r.Read(c->data.data(), length) == length && r.Read(crc, 4) == 4;
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t n) {
    uint8_t head[8];
    Kit_PutBe32(head, uint32_t(n));
    std::memcpy(head + 4, type, 4);
    out.insert(out.end(), head, head + 8);
    if (n) out.insert(out.end(), data, data + n);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    if (n) crc = crc32(crc, data, uInt(n));
    uint8_t tail[4];
    Kit_PutBe32(tail, uint32_t(crc));
    out.insert(out.end(), tail, tail + 4);
}

bool Is(const Chunk& c, const char* type) { return std::memcmp(c.type, type, 4) == 0; }

// A JNG datastream's chunks (JHDR first, IEND last) into an image.
bool DecodeJng(const std::vector<Chunk>& chunks, KitImage* out) {
    const Chunk& jhdr = chunks.front();
    if (jhdr.data.size() != 16) return false;
    const uint8_t* d = jhdr.data.data();
    const uint32_t width = Kit_Be32(d), height = Kit_Be32(d + 4);
    const uint32_t colourType = d[8], depth = d[9], alphaDepth = d[12], alphaCompression = d[13];
    if ((colourType != 8 && colourType != 10 && colourType != 12 && colourType != 14) || (depth != 8 && depth != 20))
        return false;
    if (!Kit_SizeAllowed(width, height, 24) || !Kit_DecodeAllowed(width, height)) return false;
    const bool alpha = colourType >= 12;
    std::vector<uint8_t> jpeg, alphaData;
    bool separated = false;
    for (const Chunk& c : chunks) {
        if (Is(c, "JSEP")) separated = true;
        if (Is(c, "JDAT") && !separated) jpeg.insert(jpeg.end(), c.data.begin(), c.data.end());
        if (alpha && (Is(c, "IDAT") || Is(c, "JDAA"))) alphaData.insert(alphaData.end(), c.data.begin(), c.data.end());
    }
    KitMemoryFile colour(jpeg.data(), jpeg.size());
    if (!KitJpeg_Decode(&colour, out) || uint32_t(out->Width()) != width || uint32_t(out->Height()) != height)
        return out->Destroy(), false;
    out->Settings().formatId = IMAGE_FORMAT_MNG;
    if (!alpha || alphaData.empty()) return true;
    KitImage plane;
    if (alphaCompression == 8) {
        KitMemoryFile f(alphaData.data(), alphaData.size());
        if (!KitJpeg_Decode(&f, &plane)) return true;
    } else {
        if (alphaDepth != 1 && alphaDepth != 2 && alphaDepth != 4 && alphaDepth != 8 && alphaDepth != 16) return true;
        // The alpha samples as a grey PNG.
        std::vector<uint8_t> png(kPng, kPng + 8);
        uint8_t ihdr[13] = {};
        Kit_PutBe32(ihdr, width);
        Kit_PutBe32(ihdr + 4, height);
        ihdr[8] = uint8_t(alphaDepth);
        PutChunk(png, "IHDR", ihdr, 13);
        PutChunk(png, "IDAT", alphaData.data(), alphaData.size());
        PutChunk(png, "IEND", nullptr, 0);
        KitMemoryFile f(png.data(), png.size());
        if (!KitPng_Decode(&f, &plane)) return true;
    }
    if (plane.Width() != out->Width() || plane.Height() != out->Height() || !out->AlphaCreate()) return true;
    for (int32_t y = 0; y < out->Height(); ++y)
        for (int32_t x = 0; x < out->Width(); ++x)
            out->Alpha()[size_t(y) * size_t(out->Width()) + size_t(x)] = plane.GetPixelColor(x, y).red;
    return true;
}

}  // namespace

bool KitMng_Decode(KitFile* file, KitImage* out) {
    const int64_t start = file->Tell(), size = file->Size();
    KitReader r(file);
    uint8_t sig[8];
    if (r.Read(sig, 8) != 8) return false;
    const bool jng = std::memcmp(sig, kJng, 8) == 0;
    if (!jng && std::memcmp(sig, kMng, 8) != 0) return false;
    const uint64_t total = size > start ? uint64_t(size - start) : 0;
    Chunk c;
    std::vector<Chunk> picture;  // the first embedded datastream
    std::vector<uint8_t> globalPlte;
    bool collecting = false, haveFirst = false, first = true;
    int32_t frames = 0;
    while (NextChunk(r, total - r.Offset(), &c)) {
        if (first) {
            first = false;
            if (!Is(c, jng ? "JHDR" : "MHDR")) return false;
        }
        if (Is(c, "MEND")) break;
        if (Is(c, "IHDR") || Is(c, "JHDR")) {
            ++frames;
            collecting = !haveFirst;
        }
        if (!haveFirst && !collecting && Is(c, "PLTE")) globalPlte = c.data;
        if (collecting) {
            picture.push_back(c);
            if (Is(c, "IEND")) collecting = false, haveFirst = true;
        }
        if (jng && haveFirst) break;
    }
    if (!haveFirst || picture.empty()) return false;
    bool ok;
    if (Is(picture.front(), "JHDR")) {
        ok = DecodeJng(picture, out);
    } else {
        std::vector<uint8_t> png(kPng, kPng + 8);
        for (const Chunk& p : picture) {
            const bool inherit = Is(p, "PLTE") && p.data.empty();
            const std::vector<uint8_t>& data = inherit ? globalPlte : p.data;
            PutChunk(png, p.type, data.data(), data.size());
        }
        KitMemoryFile f(png.data(), png.size());
        ok = KitPng_Decode(&f, out);
    }
    if (!ok) return out->Destroy(), false;
    out->Settings().formatId = IMAGE_FORMAT_MNG;
    out->Settings().frameCount = frames;
    return true;
}

bool KitMng_Encode(const KitImage& img, KitFile* file) {
    KitMemoryFile png;
    if (!KitPng_Encode(img, &png) || png.Written().size() < 8) return false;
    std::vector<uint8_t> out(kMng, kMng + 8);
    uint8_t mhdr[28] = {};
    Kit_PutBe32(mhdr, uint32_t(img.Width()));
    Kit_PutBe32(mhdr + 4, uint32_t(img.Height()));
    Kit_PutBe32(mhdr + 8, 1);   // ticks per second
    Kit_PutBe32(mhdr + 12, 1);  // layers
    Kit_PutBe32(mhdr + 16, 1);  // frames
    Kit_PutBe32(mhdr + 20, 1);  // play time
    PutChunk(out, "MHDR", mhdr, sizeof mhdr);
    out.insert(out.end(), png.Written().begin() + 8, png.Written().end());
    PutChunk(out, "MEND", nullptr, 0);
    KitWriter w(file);
    w.Put(out.data(), out.size());
    return w.Finish();
}
