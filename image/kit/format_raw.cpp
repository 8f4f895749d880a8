// Camera RAW files (DNG and the vendors' formats LibRaw knows) through
// LibRaw, the maintained descendant of dcraw, read from memory: the rest of
// the file is taken through the KitFile into a buffer that a LibRaw memory
// stream reads (LibRaw never opens a path itself).
//
// Read: the picture dcraw gives with its defaults, as 24 bits: daylight
// white balance from the camera's colour data (not the file's as-shot
// balance), sRGB primaries, 8 bits a sample, the BT.709 curve (power 0.45,
// toe slope 4.5), automatic brightness (1% of the pixels may clip),
// highlights clipped, dcraw's interpolation for the file, the file's
// orientation applied; monochrome sensors give grey in 24 bits. Not written
// (no encoder, as for PSD).
//
// Detection by content takes only files with a header LibRaw recognises:
// LibRaw also knows headerless formats of a few cameras by the file's size
// alone, and any file of such a size would pass for one. Those are read
// when format 19 is asked for.
//
// DNG files are checked before LibRaw reads them (LibRaw 0.20 takes their
// directories on trust): the strips or tiles of every raw directory lie
// inside the file with a byte count each; every strip or tile of lossless
// JPEG data holds a JPEG whose headers LibRaw reads, covering the block
// (LibRaw stops quietly at one it cannot start, and leaves black what no
// JPEG covers); several lossless JPEG strips are read as tiles (LibRaw 0.20
// reads the strips after the first wrongly); uncompressed strips and tiles
// stored in any order are put together in picture order after the file's
// bytes and the directory is pointed at them (LibRaw reads uncompressed data
// as one run from the first strip).
//
// Hostile files: the sizes LibRaw reads at open pass the size rule before it
// unpacks anything (the raw frame and the picture both), its own allocation
// limit is set, and the picture it made passes the rule again before the kit
// takes it. Raw data that ends early or that LibRaw finds damaged is a
// failure, not a picture with holes.
#include <libraw.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"
#include "image/kit/kit_tiff_dir.h"

namespace {

// LibRaw's own ceiling on what it allocates for one file: the raw frame of
// the largest picture the size rule admits (about 90 million pixels) needs
// 180 MiB, and its four-channel working copy 720 MiB.
constexpr unsigned kLibRawMemoryMb = 1024;

// LibRaw's build runs its interpolation on OpenMP threads. Decoding stays on
// the calling thread, like every other decoder: on a busy machine the extra
// threads cost more than they gain (they spin between regions), and make a
// small picture take ten times as long. The setting belongs to the calling
// thread.
extern "C" void omp_set_num_threads(int) __attribute__((weak));

void QuietData(void*, const char*, int) {}
void QuietMemory(void*, const char*, const char*) {}

// dcraw's defaults, written out so that none depends on LibRaw's (see
// image/README.md).
void SetDcrawDefaults(libraw_output_params_t& p) {
    p.use_camera_wb = 0;        // daylight balance from the camera's colour data
    p.use_auto_wb = 0;          // no grey-world balance
    p.output_color = 1;         // sRGB
    p.output_bps = 8;           // 8 bits a sample
    p.gamm[0] = 1 / 2.222;      // BT.709 curve: power 0.45 ...
    p.gamm[1] = 4.5;            // ... and toe slope 4.5
    p.no_auto_bright = 0;       // automatic brightness ...
    p.auto_bright_thr = 0.01f;  // ... letting 1% of the pixels clip
    p.bright = 1.0f;
    p.highlight = 0;  // clip highlights
    p.half_size = 0;
    p.four_color_rgb = 0;
    p.user_qual = -1;  // dcraw's choice: AHD (PPG for Fuji's rotated sensors)
    p.user_flip = -1;  // the file's orientation
    p.use_fuji_rotate = 1;
    p.med_passes = 0;
    p.threshold = 0;           // no wavelet denoising
    p.adjust_maximum_thr = 0;  // dcraw keeps the file's white level
    p.user_black = -1, p.user_sat = -1;
    p.max_raw_memory_mb = kLibRawMemoryMb;
}

bool SizeFits(uint64_t w, uint64_t h) { return Kit_SizeAllowed(w, h, 24) && Kit_DecodeAllowed(w, h); }

// One LibRaw object per decoding thread, used again for every file: the
// object is about 750 KB that its constructor clears, and detection by
// content offers this decoder every file that no earlier one took. Each use
// starts from the options the object was made with, and recycle() at its end
// frees what the file left and forgets the stream.
class ThreadRaw {
public:
    ThreadRaw() : raw_(Object()) {
        raw_.imgdata.params = Pristine();
        raw_.set_dataerror_handler(QuietData, nullptr);
        raw_.set_memerror_handler(QuietMemory, nullptr);
    }
    ~ThreadRaw() { raw_.recycle(); }
    ThreadRaw(const ThreadRaw&) = delete;
    ThreadRaw& operator=(const ThreadRaw&) = delete;
    LibRaw* operator->() { return &raw_; }
    LibRaw& operator*() { return raw_; }

private:
    static LibRaw& Object() {
        thread_local std::unique_ptr<LibRaw> raw;
        if (!raw) {
            raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
            Pristine() = raw->imgdata.params;
        }
        return *raw;
    }
    static libraw_output_params_t& Pristine() {
        thread_local libraw_output_params_t params;
        return params;
    }
    LibRaw& raw_;
};

// LibRaw's memory stream, reading whole items only: the library's own
// counts an item cut by the end of the data as read (and leaves its missing
// bytes unwritten); here it is not, so LibRaw sees the data end early.
class WholeItemStream : public LibRaw_buffer_datastream {
public:
    explicit WholeItemStream(std::vector<uint8_t>& data) : LibRaw_buffer_datastream(data.data(), data.size()) {}
    int read(void* ptr, size_t item, size_t count) override {
        const INT64 left = size() - tell();
        if (item > 1 && left >= 0 && count > uint64_t(left) / item) count = size_t(uint64_t(left) / item);
        return LibRaw_buffer_datastream::read(ptr, item, count);
    }
};

// A stream of zero bytes of a given size: what LibRaw makes of a file of
// that size whose content it does not recognise.
class ZeroStream : public LibRaw_abstract_datastream {
public:
    explicit ZeroStream(INT64 size) : size_(size) {}
    int valid() override { return 1; }
    int read(void* ptr, size_t item, size_t count) override {
        if (item == 0 || pos_ >= size_) return 0;
        count = std::min<uint64_t>(count, uint64_t(size_ - pos_) / item);
        std::memset(ptr, 0, item * count);
        pos_ += INT64(item * count);
        return int(count);
    }
    int seek(INT64 o, int whence) override {
        const INT64 base = whence == SEEK_CUR ? pos_ : whence == SEEK_END ? size_ : 0;
        pos_ = std::clamp<INT64>(base + o, 0, size_);
        return 0;
    }
    INT64 tell() override { return pos_; }
    INT64 size() override { return size_; }
    int get_char() override { return pos_ < size_ ? (++pos_, 0) : -1; }
    char* gets(char* s, int n) override {
        if (n <= 0 || pos_ >= size_) return nullptr;
        const INT64 k = std::min<INT64>(n - 1, size_ - pos_);
        std::memset(s, 0, size_t(k) + 1);
        pos_ += k;
        return s;
    }
    int scanf_one(const char*, void*) override { return 0; }
    int eof() override { return pos_ >= size_; }
    void* make_jas_stream() override { return nullptr; }

private:
    INT64 size_, pos_ = 0;
};

// What LibRaw identified a file as.
struct Identity {
    std::string make, model;
    unsigned rawWidth = 0, rawHeight = 0;
    bool operator==(const Identity& o) const {
        return make == o.make && model == o.model && rawWidth == o.rawWidth && rawHeight == o.rawHeight;
    }
};

Identity IdentityOf(LibRaw& raw) {
    return {raw.imgdata.idata.make, raw.imgdata.idata.model, raw.imgdata.sizes.raw_width, raw.imgdata.sizes.raw_height};
}

// DNG compression values the checks treat apart.
constexpr uint64_t kUncompressed = 1, kLosslessJpeg = 7;
constexpr uint64_t kCfa = 32803, kLinearRaw = 34892;

// The uncompressed picture of a raw directory in picture order, rows of
// whole bytes, as LibRaw reads it. Empty when it already lies so in the file
// (one run from the first strip); false when a strip or tile is too short or
// the layout is one LibRaw does not read.
bool Assemble(const KitTiffDir& dir, const std::vector<KitTiffBlock>& blocks, const std::vector<uint8_t>& data,
              std::vector<uint8_t>* run) {
    const uint64_t w = dir.Value(KIT_TIFF_WIDTH, 0), h = dir.Value(KIT_TIFF_HEIGHT, 0);
    const uint64_t spp = dir.Value(KIT_TIFF_SAMPLES, 1), bps = dir.Value(KIT_TIFF_BITS, 1);
    if (spp == 0 || spp > 4 || bps == 0 || bps > 32 || (spp > 1 && dir.Value(KIT_TIFF_PLANAR, 1) != 1)) return false;
    uint32_t across = 0, rows = 0;
    dir.BlockCount(&across, &rows);
    const uint64_t rowBytes = (w * spp * bps + 7) / 8;
    if (!Kit_SizeAllowed(w, h, 24) || rowBytes * h > data.size()) return false;  // more samples than bytes
    run->clear();
    if (!dir.Find(KIT_TIFF_TILE_WIDTH)) {
        bool inOrder = true;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const uint64_t n = std::min<uint64_t>(rows, h - i * rows) * rowBytes;
            if (blocks[i].bytes < n) return false;
            if (i + 1 < blocks.size() && blocks[i + 1].offset != blocks[i].offset + n) inOrder = false;
        }
        if (inOrder) return true;
        run->reserve(size_t(rowBytes * h));
        for (size_t i = 0; i < blocks.size(); ++i) {
            const uint64_t n = std::min<uint64_t>(rows, h - i * rows) * rowBytes;
            run->insert(run->end(), data.begin() + long(blocks[i].offset), data.begin() + long(blocks[i].offset + n));
        }
        return true;
    }
    // Tiles: whole bytes a sample, so that a tile's rows land on byte bounds.
    if (bps % 8 != 0) return false;
    const uint64_t pixelBytes = spp * bps / 8, tileRowBytes = uint64_t(across) * pixelBytes;
    const uint64_t columns = (w + across - 1) / across;
    run->assign(size_t(rowBytes * h), 0);
    for (size_t t = 0; t < blocks.size(); ++t) {
        if (blocks[t].bytes < tileRowBytes * rows) return false;
        const uint64_t x0 = (t % columns) * across, y0 = (t / columns) * uint64_t(rows);
        const uint64_t copy = std::min<uint64_t>(across, w - x0) * pixelBytes;
        for (uint64_t r = 0; r < rows && y0 + r < h; ++r)
            std::memcpy(run->data() + (y0 + r) * rowBytes + x0 * pixelBytes,
                        data.data() + blocks[t].offset + r * tileRowBytes, size_t(copy));
    }
    return true;
}

// Byte-order helpers for the data of a classic TIFF.
uint32_t Get16(const std::vector<uint8_t>& d, uint64_t at, bool le) { return le ? Kit_Le16(&d[at]) : Kit_Be16(&d[at]); }
void Put16(uint8_t* p, uint32_t v, bool le) { le ? Kit_PutLe16(p, v) : Kit_PutBe16(p, v); }
void Put32(uint8_t* p, uint32_t v, bool le) { le ? Kit_PutLe32(p, v) : Kit_PutBe32(p, v); }

// Writes a classic TIFF entry holding one LONG value.
void PutLongEntry(uint8_t* p, bool le, uint16_t tag, uint32_t value) {
    Put16(p, tag, le), Put16(p + 2, 4, le), Put32(p + 4, 1, le), Put32(p + 8, value, le);
}

// Appends 4-byte values to the data (at an even offset) and gives where.
uint32_t AppendLongs(std::vector<uint8_t>& data, const std::vector<uint32_t>& values, bool le) {
    if (data.size() % 2) data.push_back(0);
    const uint32_t at = uint32_t(data.size());
    data.resize(data.size() + 4 * values.size());
    for (size_t i = 0; i < values.size(); ++i) Put32(&data[at + 4 * i], values[i], le);
    return at;
}

// A directory of lossless JPEG strips rewritten as one of tiles, a strip
// each (LibRaw 0.20 reads the strips after the first as if they followed
// it, but reads tiles one by one): a copy of the directory with tile tags
// in place of the strip tags and tables of its own is appended to the data,
// and the link at `linkAt` that named the old directory names the copy.
bool StripsAsTiles(const KitTiffDir& dir, uint64_t at, uint64_t linkAt, const std::vector<KitTiffBlock>& blocks,
                   std::vector<uint8_t>& data, bool le) {
    uint32_t across = 0, rows = 0;
    dir.BlockCount(&across, &rows);
    std::vector<uint32_t> offsets, counts;
    for (const KitTiffBlock& b : blocks) offsets.push_back(uint32_t(b.offset)), counts.push_back(uint32_t(b.bytes));
    const uint32_t offsetTable = AppendLongs(data, offsets, le), countTable = AppendLongs(data, counts, le);
    std::vector<std::array<uint8_t, 12>> entries;
    const uint32_t n = Get16(data, at, le);
    for (uint32_t i = 0; i < n; ++i) {
        std::array<uint8_t, 12> e;
        std::memcpy(e.data(), &data[at + 2 + 12 * i], 12);
        const uint32_t tag = le ? Kit_Le16(e.data()) : Kit_Be16(e.data());
        if (tag != KIT_TIFF_STRIP_OFFSETS && tag != KIT_TIFF_STRIP_BYTES && tag != KIT_TIFF_ROWS_PER_STRIP &&
            (tag < KIT_TIFF_TILE_WIDTH || tag > KIT_TIFF_TILE_BYTES))
            entries.push_back(e);
    }
    const std::pair<uint16_t, uint32_t> tiles[] = {{KIT_TIFF_TILE_WIDTH, across},
                                                   {KIT_TIFF_TILE_LENGTH, rows},
                                                   {KIT_TIFF_TILE_OFFSETS, offsetTable},
                                                   {KIT_TIFF_TILE_BYTES, countTable}};
    for (const auto& [tag, value] : tiles) {
        std::array<uint8_t, 12> e;
        PutLongEntry(e.data(), le, tag, value);
        if (tag == KIT_TIFF_TILE_OFFSETS || tag == KIT_TIFF_TILE_BYTES)
            Put32(e.data() + 4, uint32_t(blocks.size()), le);
        entries.push_back(e);
    }
    const auto tagOf = [le](const std::array<uint8_t, 12>& e) { return le ? Kit_Le16(e.data()) : Kit_Be16(e.data()); };
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) { return tagOf(a) < tagOf(b); });
    if (data.size() % 2) data.push_back(0);
    const uint32_t copy = uint32_t(data.size());
    data.resize(data.size() + 2 + 12 * entries.size() + 4);
    Put16(&data[copy], uint32_t(entries.size()), le);
    for (size_t i = 0; i < entries.size(); ++i) std::memcpy(&data[copy + 2 + 12 * i], entries[i].data(), 12);
    Put32(&data[copy + 2 + 12 * entries.size()], uint32_t(dir.Next()), le);
    Put32(&data[linkAt], copy, le);
    return true;
}

// The pixels a lossless JPEG holds for LibRaw, from its headers as LibRaw
// reads them (start marker, markers up to the start of scan, a frame header
// and a Huffman table): 0 when LibRaw would stop at it.
uint64_t LosslessJpegPixels(const uint8_t* p, uint64_t n) {
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return 0;
    uint64_t pos = 2, high = 0, wide = 0, colours = 0, bits = 0;
    bool tables = false;
    for (;;) {
        if (n - pos < 4) return 0;
        const uint32_t tag = uint32_t(p[pos]) << 8 | p[pos + 1], len = uint32_t(p[pos + 2]) << 8 | p[pos + 3];
        if (tag <= 0xFF00 || len < 2 || n - pos - 2 < len) return 0;
        const uint8_t* d = p + pos + 4;
        if (tag == 0xFFC0 || tag == 0xFFC1 || tag == 0xFFC3) {
            if (len < 2 + 8) return 0;
            bits = d[0], high = uint32_t(d[1]) << 8 | d[2], wide = uint32_t(d[3]) << 8 | d[4];
            colours = d[5] + (tag == 0xFFC3 ? (((d[7] >> 4) * (d[7] & 15) - 1) & 3) : 0);
        }
        tables |= tag == 0xFFC4;
        pos += 2 + len;
        if (tag == 0xFFDA) break;
    }
    if (!tables || bits == 0 || bits > 16 || colours == 0 || colours > 6) return 0;
    return high * wide * colours;
}

// Checks one raw directory of a DNG (at `at`, named by the link at
// `linkAt`) and makes its data one LibRaw reads correctly: uncompressed
// strips or tiles not stored as one run are put in picture order after the
// file's bytes (the directory pointed at them as one strip), lossless JPEG
// strips become tiles.
bool PrepareRawDirectory(const KitTiffDir& dir, uint64_t at, uint64_t linkAt, std::vector<uint8_t>& data, bool le) {
    std::vector<KitTiffBlock> blocks;
    if (!dir.Blocks(&blocks)) return false;
    const uint64_t compression = dir.Value(KIT_TIFF_COMPRESSION, kUncompressed);
    const bool tiled = dir.Find(KIT_TIFF_TILE_WIDTH) != nullptr;
    if (compression == kLosslessJpeg) {
        // LibRaw stops quietly at a strip or tile it cannot start, and
        // leaves pixels no JPEG covers black: each must cover its block (of
        // a CFA picture, one sample a pixel).
        uint32_t across = 0, rows = 0;
        dir.BlockCount(&across, &rows);
        const uint64_t w = dir.Value(KIT_TIFF_WIDTH, 0), h = dir.Value(KIT_TIFF_HEIGHT, 0);
        const uint64_t columns = (w + across - 1) / across;
        const bool cfa = dir.Value(KIT_TIFF_PHOTOMETRIC, 0) == kCfa && dir.Value(KIT_TIFF_SAMPLES, 1) == 1;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const uint64_t x0 = (i % columns) * across, y0 = (i / columns) * uint64_t(rows);
            const uint64_t pixels = LosslessJpegPixels(&data[blocks[i].offset], blocks[i].bytes);
            if (pixels == 0) return false;
            if (cfa && y0 < h && pixels < std::min<uint64_t>(across, w - x0) * std::min<uint64_t>(rows, h - y0))
                return false;
        }
        if (tiled || blocks.size() == 1) return true;
        return !dir.Big() && linkAt != 0 && data.size() < 0x7FFFFFFF / 2 &&
               StripsAsTiles(dir, at, linkAt, blocks, data, le);
    }
    if (compression != kUncompressed) return true;
    std::vector<uint8_t> run;
    if (!Assemble(dir, blocks, data, &run)) return false;
    if (run.empty()) return true;
    if (dir.Big() || data.size() + run.size() > 0x7FFFFFFF) return false;
    const uint32_t start = uint32_t(data.size()), height = uint32_t(dir.Value(KIT_TIFF_HEIGHT, 0));
    data.insert(data.end(), run.begin(), run.end());
    // One strip of the whole picture: the tile tags become strip tags (the
    // tile sizes both the rows a strip, the picture's height).
    const auto entry = [&](uint16_t tag) { return &data[dir.Find(tag)->entryAt]; };
    PutLongEntry(entry(tiled ? KIT_TIFF_TILE_OFFSETS : KIT_TIFF_STRIP_OFFSETS), le, KIT_TIFF_STRIP_OFFSETS, start);
    PutLongEntry(entry(tiled ? KIT_TIFF_TILE_BYTES : KIT_TIFF_STRIP_BYTES), le, KIT_TIFF_STRIP_BYTES,
                 uint32_t(run.size()));
    for (uint16_t tag : {KIT_TIFF_ROWS_PER_STRIP, KIT_TIFF_TILE_WIDTH, KIT_TIFF_TILE_LENGTH})
        if (dir.Find(tag)) PutLongEntry(entry(tag), le, KIT_TIFF_ROWS_PER_STRIP, height);
    return true;
}

// A DNG's directories (the chain from the header and the sub-directories of
// each, as far as LibRaw looks): every raw one must pass
// PrepareRawDirectory. Files that are not DNGs are left to LibRaw.
bool PrepareDng(std::vector<uint8_t>& data) {
    const auto readAt = [&data](uint64_t offset, void* buffer, size_t n) {
        if (offset > data.size() || n > data.size() - offset) return false;
        std::memcpy(buffer, data.data() + offset, n);
        return true;
    };
    // Directories and blocks lie in the file's own bytes, never in what
    // PrepareRawDirectory appends.
    const size_t fileSize = data.size();
    KitTiffDir dir(readAt, fileSize);
    if (!dir.Open() || !dir.Read(dir.First()) || !dir.Find(KIT_TIFF_DNG_VERSION)) return true;
    const bool le = data[0] == 'I';
    // Each directory with the place of the link that names it.
    std::vector<std::pair<uint64_t, uint64_t>> pending;
    uint64_t linkAt = dir.Big() ? 8 : 4;
    for (uint64_t at = dir.First(); at != 0 && pending.size() < LIBRAW_IFD_MAXCOUNT; at = dir.Next()) {
        if (!dir.Read(at) || !dir.Sound()) return false;
        pending.emplace_back(at, linkAt);
        linkAt = dir.NextAt();
        const KitTiffEntry* subs = dir.Find(KIT_TIFF_SUB_IFDS);
        if (!subs) continue;
        std::vector<uint64_t> offsets(size_t(std::min<uint64_t>(subs->count, LIBRAW_IFD_MAXCOUNT)));
        if (!dir.Values(*subs, 0, offsets.size(), offsets.data())) return false;
        const uint32_t unit = KitTiffDir::TypeSize(subs->type);
        // (A link of another width than 4 bytes cannot be redirected: 0.)
        for (size_t i = 0; i < offsets.size(); ++i)
            pending.emplace_back(offsets[i], unit == 4 ? subs->dataAt + i * unit : 0);
    }
    std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A directory named twice keeps no link (a copy would replace it for
    // one of them only).
    for (size_t i = 1; i < pending.size(); ++i)
        if (pending[i].first == pending[i - 1].first) pending[i - 1].second = pending[i].second = 0;
    pending.erase(
        std::unique(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        pending.end());
    for (const auto& [at, link] : pending) {
        KitTiffDir raw(readAt, fileSize);
        if (!raw.Open() || !raw.Read(at) || !raw.Sound()) return false;
        const uint64_t photometric = raw.Value(KIT_TIFF_PHOTOMETRIC, 0);
        if ((photometric == kCfa || photometric == kLinearRaw) && !PrepareRawDirectory(raw, at, link, data, le))
            return false;
    }
    return true;
}

struct ProcessedImage {
    libraw_processed_image_t* p = nullptr;
    ~ProcessedImage() { LibRaw::dcraw_clear_mem(p); }
};

}  // namespace

namespace {

bool DecodeRaw(KitFile* file, KitImage* out, bool byContent) {
    const int64_t start = file->Tell(), size = file->Size();
    if (start < 0 || size - start < 16) return false;
    std::vector<uint8_t> data(size_t(size - start));
    if (file->Read(data.data(), 1, data.size()) != int32_t(data.size())) return false;
    // A Photoshop file goes to its own decoder, which comes after this one.
    if (std::memcmp(data.data(), "8BPS", 4) == 0) return false;
    const INT64 fileSize = INT64(data.size());
    if (!PrepareDng(data)) return false;

    if (omp_set_num_threads) omp_set_num_threads(1);
    // The streams are made first: LibRaw forgets them (recycle) before they go.
    WholeItemStream stream(data);
    ZeroStream blank(fileSize);
    ThreadRaw raw;
    // A file of a size LibRaw knows whatever it holds is read only when
    // asked for: by content, it must be identified as something else.
    bool sizeKnown = false;
    Identity bySize;
    if (byContent) {
        SetDcrawDefaults(raw->imgdata.params);
        sizeKnown = raw->open_datastream(&blank) == LIBRAW_SUCCESS;
        if (sizeKnown) bySize = IdentityOf(*raw);
        raw->recycle();
    }
    SetDcrawDefaults(raw->imgdata.params);
    if (!stream.valid() || raw->open_datastream(&stream) != LIBRAW_SUCCESS) return false;
    if (sizeKnown && IdentityOf(*raw) == bySize) return false;
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    if (s.width == 0 || s.height == 0 || !SizeFits(s.raw_width, s.raw_height) || !SizeFits(s.width, s.height))
        return false;
    if (raw->unpack() != LIBRAW_SUCCESS || raw->error_count() != 0) return false;
    if (raw->dcraw_process() != LIBRAW_SUCCESS || raw->error_count() != 0) return false;
    int w = 0, h = 0, colours = 0, bps = 0;
    raw->get_mem_image_format(&w, &h, &colours, &bps);
    if (w <= 0 || h <= 0 || (colours != 1 && colours != 3) || bps != 8 || !SizeFits(uint64_t(w), uint64_t(h)))
        return false;
    ProcessedImage picture;
    int code = LIBRAW_SUCCESS;
    picture.p = raw->dcraw_make_mem_image(&code);
    if (!picture.p || code != LIBRAW_SUCCESS || picture.p->type != LIBRAW_IMAGE_BITMAP || picture.p->width != w ||
        picture.p->height != h || picture.p->colors != colours || picture.p->bits != 8 ||
        picture.p->data_size != unsigned(w) * unsigned(h) * unsigned(colours))
        return false;
    raw->recycle();  // LibRaw's working buffers go before the kit's picture is made
    if (!out->Create(w, h, 24, IMAGE_FORMAT_RAW)) return false;
    // LibRaw gives rows top first, red, green, blue (or one grey sample).
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = picture.p->data + size_t(y) * size_t(w) * size_t(colours);
        uint8_t* dst = out->Row(h - 1 - y);
        if (colours == 1) {
            for (int x = 0; x < w; ++x, dst += 3) dst[0] = dst[1] = dst[2] = src[x];
        } else {
            for (int x = 0; x < w; ++x, src += 3, dst += 3) dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
        }
    }
    return true;
}

}  // namespace

bool KitRaw_Decode(KitFile* file, KitImage* out) { return DecodeRaw(file, out, false); }

bool KitRaw_Detect(KitFile* file, KitImage* out) { return DecodeRaw(file, out, true); }
