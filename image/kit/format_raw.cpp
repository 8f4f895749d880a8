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
// Hostile files: the sizes LibRaw reads at open pass the size rule before it
// unpacks anything (the raw frame and the picture both), its own allocation
// limit is set, and the picture it made passes the rule again before the kit
// takes it. Raw data that ends early or that LibRaw finds damaged is a
// failure, not a picture with holes.
#include <libraw.h>

#include <cstring>
#include <memory>
#include <vector>

#include "image/kit/kit_codec.h"

namespace {

// LibRaw's own ceiling on what it allocates for one file: the raw frame of
// the largest picture the size rule admits (about 90 million pixels) needs
// 180 MiB, and its four-channel working copy 720 MiB.
constexpr unsigned kLibRawMemoryMb = 1024;

// LibRaw's build runs its interpolation on OpenMP threads. Decoding stays on
// the calling thread, like every other decoder: on a busy machine the extra
// threads cost more than they gain (they spin between regions), and a small
// picture took ten times as long. The setting belongs to the calling thread.
extern "C" void omp_set_num_threads(int) __attribute__((weak));

void QuietData(void*, const char*, int) {}
void QuietMemory(void*, const char*, const char*) {}

// dcraw's defaults, written out so that none depends on LibRaw's (see
// image/README.md).
void SetDcrawDefaults(libraw_output_params_t& p) {
    p.use_camera_wb = 0;       // daylight balance from the camera's colour data
    p.use_auto_wb = 0;         // no grey-world balance
    p.output_color = 1;        // sRGB
    p.output_bps = 8;          // 8 bits a sample
    p.gamm[0] = 1 / 2.222;     // BT.709 curve: power 0.45 ...
    p.gamm[1] = 4.5;           // ... and toe slope 4.5
    p.no_auto_bright = 0;      // automatic brightness ...
    p.auto_bright_thr = 0.01f; // ... letting 1% of the pixels clip
    p.bright = 1.0f;
    p.highlight = 0;           // clip highlights
    p.half_size = 0;
    p.four_color_rgb = 0;
    p.user_qual = -1;          // dcraw's choice: AHD (PPG for Fuji's rotated sensors)
    p.user_flip = -1;          // the file's orientation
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

struct ProcessedImage {
    libraw_processed_image_t* p = nullptr;
    ~ProcessedImage() { LibRaw::dcraw_clear_mem(p); }
};

}  // namespace

bool KitRaw_Decode(KitFile* file, KitImage* out) {
    const int64_t start = file->Tell(), size = file->Size();
    if (start < 0 || size - start < 16) return false;
    std::vector<uint8_t> data(size_t(size - start));
    if (file->Read(data.data(), 1, data.size()) != int32_t(data.size())) return false;
    // A Photoshop file goes to its own decoder, which comes after this one.
    if (std::memcmp(data.data(), "8BPS", 4) == 0) return false;

    if (omp_set_num_threads) omp_set_num_threads(1);
    WholeItemStream stream(data);  // made first: LibRaw forgets it (recycle) before it goes
    ThreadRaw raw;
    SetDcrawDefaults(raw->imgdata.params);
    if (!stream.valid() || raw->open_datastream(&stream) != LIBRAW_SUCCESS) return false;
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
