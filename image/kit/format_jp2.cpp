// JPEG 2000 files ("jp2") and code streams ("jpc", "j2c") through OpenJPEG.
// OpenJPEG reports through callbacks (no long jumps); ours keep it quiet.
//
// Read: the file or code stream is taken into memory (the stream reader
// works from there); 1 component -> 8-bit grey, 2 -> grey and alpha, 3 ->
// 24 bits, 4 -> 24 bits and alpha. Samples of any precision are scaled to
// 8 bits (signed ones shifted up by half their range); subsampled
// components are read at the nearest position. The header is checked
// before anything is decoded: the picture must pass the size rule,
// OpenJPEG's working samples (4 bytes per sample) stay within 1 GiB and
// the tiles number at most 65536.
// Written: reversible 5/3 wavelet, one quality layer: the JPEG quality q
// gives the rate q / 100 of the uncompressed size (a compression ratio of
// 100 / q; 100 or more, or 0, is lossless); grey palettes as one component,
// else RGB, alpha as an extra component.
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"

namespace {

// Decoding copies the input into memory and gives it to OpenJPEG through the InRead, InSkip and
// InSeek callbacks over a MemoryIn cursor. Encoding writes onto the KitFile through OutWrite,
// OutSkip and OutSeek, with positions counted from where the file stood when encoding began. Owned
// frees the codec, stream and image on every return path. Decode checks its limits after
// opj_read_header and before opj_decode, then converts each component with Sample into bottom-up
// rows. Encode fills an opj_image_t top row first and sets its parameters before the codec is set
// up.
constexpr uint8_t kJp2Signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kCodeStream[4] = {0xFF, 0x4F, 0xFF, 0x51};
// The ceiling on width × height × components × 4 bytes, used by both Decode and Encode.
constexpr uint64_t kMaxWorkingBytes = uint64_t(1) << 30;

// Takes OpenJPEG's messages and drops them, so the codec prints nothing.
void Quiet(const char*, void*) {}

void Silence(opj_codec_t* codec) {
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
}

// ---- reading from memory ----
struct MemoryIn {
    // The whole file or code stream; at is the read position within size.
    const uint8_t* data;
    OPJ_SIZE_T size, at;
};

OPJ_SIZE_T InRead(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* m = static_cast<MemoryIn*>(user);
    // OpenJPEG takes (OPJ_SIZE_T)-1 as the end of the stream, so a read at or past the end returns
    // that and not 0.
    if (m->at >= m->size) return OPJ_SIZE_T(-1);
    const OPJ_SIZE_T take = std::min(n, m->size - m->at);
    std::memcpy(buffer, m->data + m->at, take);
    m->at += take;
    return take;
}
OPJ_OFF_T InSkip(OPJ_OFF_T n, void* user) {
    auto* m = static_cast<MemoryIn*>(user);
    if (n < 0) return -1;
    // A skip past the end stops at the end and reports the shorter distance it moved.
    const OPJ_SIZE_T take = std::min<OPJ_SIZE_T>(OPJ_SIZE_T(n), m->size - m->at);
    m->at += take;
    return OPJ_OFF_T(take);
}
OPJ_BOOL InSeek(OPJ_OFF_T to, void* user) {
    auto* m = static_cast<MemoryIn*>(user);
    // Seeking exactly to size is allowed, so the next read reports the end.
    if (to < 0 || OPJ_SIZE_T(to) > m->size) return OPJ_FALSE;
    m->at = OPJ_SIZE_T(to);
    return OPJ_TRUE;
}

// ---- writing to the file ----
struct FileOut {
    KitFile* file;
    // The file offset where the stream begins; OpenJPEG's seek positions are relative to it.
    int64_t start;
};

OPJ_SIZE_T OutWrite(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* o = static_cast<FileOut*>(user);
    // Writes over 2^31 - 1 bytes are refused, because the file's Write result is compared as an
    // int32_t.
    if (n > 0x7FFFFFFF || o->file->Write(buffer, 1, n) != int32_t(n)) return OPJ_SIZE_T(-1);
    return n;
}
OPJ_BOOL OutSeek(OPJ_OFF_T to, void* user) {
    auto* o = static_cast<FileOut*>(user);
    const int64_t target = o->start + to;
    if (to < 0 || target > 0x7FFFFFFF) return OPJ_FALSE;
    o->file->Seek(int32_t(target), 0);
    // Success means the file actually reached the target, checked through Tell.
    return o->file->Tell() == target;
}
OPJ_OFF_T OutSkip(OPJ_OFF_T n, void* user) {
    auto* o = static_cast<FileOut*>(user);
    // The current stream position (Tell minus start) plus n becomes an absolute seek.
    return OutSeek(o->file->Tell() - o->start + n, user) ? n : -1;
}

struct Owned {
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    // Destroys in reverse order of dependence: image, then stream, then codec.
    ~Owned() {
        if (image) opj_image_destroy(image);
        if (stream) opj_stream_destroy(stream);
        if (codec) opj_destroy_codec(codec);
    }
};

// A component's sample at picture position (x, y) (top row first) as 8 bits.
uint8_t Sample(const opj_image_comp_t& c, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // A subsampled component is read at the proportional position, capped at its last column; for
    // c.w = 50 and w = 100, x = 99 gives 99 × 50 / 100 = 49.
    const uint32_t cx = c.w == w ? x : std::min<uint32_t>(c.w - 1, uint32_t(uint64_t(x) * c.w / w));
    const uint32_t cy = c.h == h ? y : std::min<uint32_t>(c.h - 1, uint32_t(uint64_t(y) * c.h / h));
    int64_t v = c.data[size_t(cy) * c.w + cx];
    const uint32_t prec = c.prec;
    // Signed samples move up by half the range: at 8 bits, -128 becomes 0 and 127 becomes 255. The
    // precision check in Decode keeps this shift within 0..30.
    if (c.sgnd) v += int64_t(1) << (prec - 1);
    const int64_t max = (int64_t(1) << prec) - 1;
    v = std::clamp<int64_t>(v, 0, max);
    // Rounded scaling to 0..255: at 12 bits max is 4095, so 2048 gives (2048 × 255 + 2047) / 4095
    // = 128.
    return prec == 8 ? uint8_t(v) : uint8_t((v * 255 + max / 2) / max);
}

bool Decode(KitFile* file, KitImage* out, bool container) {
    const int64_t start = file->Tell(), size = file->Size();
    // Needs at least 16 bytes; a code stream compares only its first 4 of the 12 read.
    if (size - start < 16) return false;
    uint8_t head[12];
    if (file->Read(head, 1, 12) != 12) return false;
    if (container ? std::memcmp(head, kJp2Signature, 12) != 0 : std::memcmp(head, kCodeStream, 4) != 0) return false;
    // The buffer holds everything from the start position to the end of the file, including the 12
    // bytes already read.
    std::vector<uint8_t> data(static_cast<size_t>(size - start));
    std::memcpy(data.data(), head, 12);
    if (file->Read(data.data() + 12, 1, data.size() - 12) != int32_t(data.size() - 12)) return false;

    Owned o;
    o.codec = opj_create_decompress(container ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!o.codec) return false;
    Silence(o.codec);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(o.codec, &params)) return false;
    // Strict mode makes a truncated stream fail to decode.
    opj_decoder_set_strict_mode(o.codec, OPJ_TRUE);
    MemoryIn in{data.data(), data.size(), 0};
    // OPJ_TRUE makes this an input stream; 65536 is its buffer size.
    o.stream = opj_stream_create(65536, OPJ_TRUE);
    if (!o.stream) return false;
    opj_stream_set_user_data(o.stream, &in, nullptr);
    // Gives OpenJPEG the total length, which it uses to bound its reads and seeks.
    opj_stream_set_user_data_length(o.stream, data.size());
    opj_stream_set_read_function(o.stream, InRead);
    opj_stream_set_skip_function(o.stream, InSkip);
    opj_stream_set_seek_function(o.stream, InSeek);
    // Only the header is read here; the components have their sizes but no sample data yet.
    if (!opj_read_header(o.stream, o.codec, &o.image) || !o.image) return false;
    const opj_image_t& im = *o.image;
    if (im.x1 <= im.x0 || im.y1 <= im.y0 || im.numcomps < 1 || im.numcomps > 4) return false;
    const uint32_t w = im.x1 - im.x0, h = im.y1 - im.y0;
    const uint32_t n = im.numcomps;
    const bool grey = n <= 2, alpha = n == 2 || n == 4;
    if (!Kit_SizeAllowed(w, h, grey ? 8 : 24) || !Kit_DecodeAllowed(w, h)) return false;
    // For example, 16384 × 16384 with 4 components needs 4 GiB and is rejected before decoding.
    if (uint64_t(w) * h * n * 4 > kMaxWorkingBytes) return false;
    // Each tile costs OpenJPEG its own structures: at most 65536 of them.
    opj_codestream_info_v2_t* info = opj_get_cstr_info(o.codec);
    // A missing info block counts as 0 tiles and is rejected.
    const uint64_t tiles = info ? uint64_t(info->tw) * info->th : 0;
    opj_destroy_cstr_info(&info);
    if (tiles == 0 || tiles > 65536) return false;
    // Precision 1..31 keeps the shifts in Sample defined. A zero step would make no sense as
    // subsampling.
    for (uint32_t i = 0; i < n; ++i)
        if (im.comps[i].prec < 1 || im.comps[i].prec > 31 || im.comps[i].dx == 0 || im.comps[i].dy == 0) return false;
    if (!opj_decode(o.codec, o.stream, o.image) || !opj_end_decompress(o.codec, o.stream)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const opj_image_comp_t& c = im.comps[i];
        // Checked again after decoding, because Sample reads c.data and divides by nothing but
        // trusts c.w and c.h.
        if (!c.data || c.w == 0 || c.h == 0 || c.prec < 1 || c.prec > 31) return false;
    }
    if (!out->Create(w, h, grey ? 8 : 24, container ? IMAGE_FORMAT_JP2 : IMAGE_FORMAT_JPC)) return false;
    if (grey) out->SetGreyPalette();
    // The comma operator destroys the half-built image and then returns false.
    if (alpha && !out->AlphaCreate()) return out->Destroy(), false;
    const uint32_t colours = grey ? 1 : 3;
    for (uint32_t y = 0; y < h; ++y) {
        // Output rows are bottom-up: picture row 0 goes to row h - 1.
        const int32_t row = int32_t(h - 1 - y);
        uint8_t* dst = out->Row(row);
        uint8_t* a = alpha ? out->Alpha() + size_t(row) * w : nullptr;
        for (uint32_t x = 0; x < w; ++x) {
            if (grey) {
                dst[x] = Sample(im.comps[0], x, y, w, h);
            } else {
                // Component 0 (red) goes to byte 2, so the row holds blue, green, red.
                for (uint32_t k = 0; k < 3; ++k) dst[3 * x + 2 - k] = Sample(im.comps[k], x, y, w, h);
            }
            // Alpha is component 1 for grey and component 3 for colour.
            if (a) a[x] = Sample(im.comps[colours], x, y, w, h);
        }
    }
    return true;
}

bool Encode(const KitImage& img, KitFile* file, bool container) {
    const uint32_t w = uint32_t(img.Width()), h = uint32_t(img.Height());
    const bool alpha = img.HasAlpha();
    // Only images of 8 bits or less with a grey palette are written as one component.
    const bool grey = img.Bpp() <= 8 && Kit_PaletteIsGrey(img);
    const uint32_t colours = grey ? 1 : 3, n = colours + (alpha ? 1 : 0);
    if (uint64_t(w) * h * n * 4 > kMaxWorkingBytes) return false;
    opj_image_cmptparm_t parts[4];
    std::memset(parts, 0, sizeof parts);
    for (uint32_t i = 0; i < n; ++i) {
        parts[i].dx = parts[i].dy = 1;
        parts[i].w = w, parts[i].h = h;
        parts[i].prec = 8;
    }
    Owned o;
    o.image = opj_image_create(n, parts, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!o.image) return false;
    // The picture area runs from the origin 0, 0 to w, h.
    o.image->x1 = w, o.image->y1 = h;
    // Marks the last component as alpha, so the reader can tell it from a colour.
    if (alpha) o.image->comps[colours].alpha = 1;
    std::vector<uint8_t> rgb(size_t(w) * 3);
    for (uint32_t y = 0; y < h; ++y) {
        const int32_t row = int32_t(h - 1 - y);
        Kit_RowRgb(img, row, rgb.data());
        const size_t at = size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            // Grey takes only the first byte of each triple; colour takes all three, in
            // Kit_RowRgb's order.
            for (uint32_t k = 0; k < colours; ++k) o.image->comps[k].data[at + x] = rgb[3 * size_t(x) + k];
            if (alpha) o.image->comps[colours].data[at + x] = img.Alpha()[size_t(row) * w + x];
        }
    }
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.cp_disto_alloc = 1;
    const int quality = int(img.Settings().jpegQuality + 0.5);
    // For q = 25 the ratio is 100 / 25 = 4. For 0 or 100 and above the rate is 0, which OpenJPEG
    // treats as lossless.
    params.tcp_rates[0] = quality > 0 && quality < 100 ? 100.0f / float(quality) : 0.0f;
    params.irreversible = 0;
    // The component transform is used only with three colour components.
    params.tcp_mct = colours == 3 ? 1 : 0;
    int levels = 1;
    while (levels < 6 && (std::min(w, h) >> levels) > 0) ++levels;
    params.numresolution = levels;
    o.codec = opj_create_compress(container ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!o.codec) return false;
    Silence(o.codec);
    if (!opj_setup_encoder(o.codec, &params, o.image)) return false;
    FileOut fo{file, file->Tell()};
    // OPJ_FALSE makes this an output stream.
    o.stream = opj_stream_create(65536, OPJ_FALSE);
    if (!o.stream) return false;
    opj_stream_set_user_data(o.stream, &fo, nullptr);
    opj_stream_set_write_function(o.stream, OutWrite);
    opj_stream_set_skip_function(o.stream, OutSkip);
    opj_stream_set_seek_function(o.stream, OutSeek);
    // Start, encode and end must run in this order; && stops at the first failure.
    return opj_start_compress(o.codec, o.image, o.stream) && opj_encode(o.codec, o.stream) &&
           opj_end_compress(o.codec, o.stream);
}

}  // namespace

// true selects the JP2 container and its signature check; false selects a bare code stream.
bool KitJp2_Decode(KitFile* file, KitImage* out) { return Decode(file, out, true); }
bool KitJpc_Decode(KitFile* file, KitImage* out) { return Decode(file, out, false); }
bool KitJp2_Encode(const KitImage& image, KitFile* file) { return Encode(image, file, true); }
bool KitJpc_Encode(const KitImage& image, KitFile* file) { return Encode(image, file, false); }
