#include "archive/comp_buffers.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

namespace {

// Pieces handed to zlib and bzip2 at once (their counts are 32-bit).
constexpr size_t kMaxPiece = size_t(1) << 30;
// The first output block of a decoder: grown by doubling up to the capacity.
constexpr size_t kFirstBlock = size_t(64) << 10;
// Bytes beyond the capacity are produced into this area and only counted.
constexpr size_t kScratch = size_t(64) << 10;

size_t AtMost(size_t n, size_t limit) { return n < limit ? n : limit; }
// n * k, saturated.
size_t Times(size_t n, size_t k) { return n > SIZE_MAX / k ? SIZE_MAX : n * k; }

// The output of one call: a block grown on demand up to the capacity, then
// (when the codec counts what does not fit) a scratch area written over and
// over. Next() hands out the room for the next library call and Took() takes
// back what that call left unused.
class OutputArea {
public:
    OutputArea(CompOutput* out, size_t capacity, size_t firstBlock) : out_(out), capacity_(capacity) {
        out_->kept = 0;
        out_->produced = 0;
        first_ = std::max<size_t>(1, AtMost(firstBlock, capacity));
    }
    ~OutputArea() { std::free(scratch_); }
    OutputArea(const OutputArea&) = delete;
    OutputArea& operator=(const OutputArea&) = delete;

    bool Full() const { return out_->kept >= capacity_; }

    // The room for the next call. With the capacity reached the room is
    // empty, unless `countBeyond` asks for the scratch area. False when
    // memory cannot be had.
    bool Next(bool countBeyond, unsigned char** next, size_t* room) {
        inScratch_ = false;
        if (!Full()) {
            if (out_->kept == out_->allocated && !Grow()) return false;
            *next = out_->data + out_->kept;
            *room = AtMost(out_->allocated - out_->kept, kMaxPiece);
        } else if (countBeyond) {
            if (!scratch_ && !(scratch_ = static_cast<unsigned char*>(std::malloc(kScratch)))) return false;
            inScratch_ = true;
            *next = scratch_;
            *room = kScratch;
        } else {
            *next = &dummy_;  // zlib wants an output pointer even for no room
            *room = 0;
        }
        room_ = *room;
        return true;
    }
    // The last call left `left` bytes of its room unused.
    void Took(size_t left) {
        const size_t wrote = room_ - left;
        if (!inScratch_) out_->kept += wrote;
        out_->produced += wrote;
        room_ = left;
    }

private:
    bool Grow() {
        size_t size = out_->allocated ? out_->allocated * 2 : first_;
        if (size < out_->allocated || size > capacity_) size = capacity_;
        void* grown = std::realloc(out_->data, size);
        if (!grown) return false;
        out_->data = static_cast<unsigned char*>(grown);
        out_->allocated = size;
        return true;
    }

    CompOutput* out_;
    size_t capacity_;
    size_t first_ = 1;
    unsigned char* scratch_ = nullptr;
    bool inScratch_ = false;
    size_t room_ = 0;
    unsigned char dummy_ = 0;
};

// Input handed to a library in pieces of at most kMaxPiece bytes.
struct InputPieces {
    const unsigned char* next;
    size_t left;
    // Refills an emptied piece; the count to give the library.
    template <typename Count> void Refill(const unsigned char** at, Count* avail) {
        if (*avail != 0 || left == 0) return;
        const size_t n = AtMost(left, kMaxPiece);
        *at = next;
        *avail = Count(n);
        next += n;
        left -= n;
    }
    bool Done(size_t availIn) const { return left == 0 && availIn == 0; }
};

int32_t MapZlib(int err) {
    switch (err) {
        case Z_OK: return COMP_OK;
        case Z_BUF_ERROR: return -2;
        case Z_MEM_ERROR: return COMP_ERR_MEMORY;
        case Z_STREAM_ERROR: return -3;
        case Z_DATA_ERROR: return -4;
        default: return COMP_ERR_OTHER;
    }
}

// Runs a zlib stream over the whole input: `step` is deflate or inflate, and
// a deflate stream (`finish`) gets Z_FINISH once its last input piece is in.
// Returns zlib's last result; Z_BUF_ERROR also when the input ran out before
// the end of an inflated stream.
template <typename Step> int RunZlib(z_stream& strm, Step step, InputPieces in, OutputArea& area, bool countBeyond,
                                     bool finish, bool* noMemory) {
    strm.next_in = nullptr;
    strm.avail_in = 0;
    strm.avail_out = 0;
    for (;;) {
        const unsigned char* at = strm.next_in;
        in.Refill(&at, &strm.avail_in);
        strm.next_in = const_cast<Bytef*>(at);
        if (strm.avail_out == 0) {
            unsigned char* next;
            size_t room;
            if (!area.Next(countBeyond, &next, &room)) {
                *noMemory = true;
                return Z_MEM_ERROR;
            }
            strm.next_out = next;
            strm.avail_out = uInt(room);
        }
        const int err = step(&strm, finish && in.left == 0 ? Z_FINISH : Z_NO_FLUSH);
        area.Took(strm.avail_out);
        if (err != Z_OK) return err;
        // All input taken with output to spare: nothing more will come out.
        if (!finish && in.Done(strm.avail_in) && strm.avail_out > 0) return Z_BUF_ERROR;
    }
}

struct DeflateEnd {
    z_stream* strm;
    ~DeflateEnd() { deflateEnd(strm); }
};
struct InflateEnd {
    z_stream* strm;
    ~InflateEnd() { inflateEnd(strm); }
};

}  // namespace

int32_t Comp_GzipCompressBuffer(const unsigned char* input, size_t inputLength, size_t capacity, int32_t level,
                                CompOutput* out) {
    z_stream strm{};
    int err = deflateInit(&strm, level);
    if (err != Z_OK) return MapZlib(err);
    DeflateEnd end{&strm};
    // compressBound's room always suffices, so a larger capacity costs nothing.
    OutputArea area(out, AtMost(capacity, deflateBound(&strm, uLong(inputLength))), SIZE_MAX);
    bool noMemory = false;
    err = RunZlib(strm, deflate, InputPieces{input, inputLength}, area, false, true, &noMemory);
    return MapZlib(err == Z_STREAM_END ? Z_OK : err);
}

int32_t Comp_GzipUncompressBuffer(const unsigned char* input, size_t inputLength, size_t capacity, CompOutput* out) {
    z_stream strm{};
    int err = inflateInit(&strm);
    if (err != Z_OK) return MapZlib(err);
    InflateEnd end{&strm};
    OutputArea area(out, capacity, std::max(kFirstBlock, Times(inputLength, 4)));
    bool noMemory = false;
    err = RunZlib(strm, inflate, InputPieces{input, inputLength}, area, false, false, &noMemory);
    if (err == Z_STREAM_END) return COMP_OK;
    // A preset dictionary cannot be given here; input that ran out while the
    // output had room is a cut stream.
    if (err == Z_NEED_DICT || (err == Z_BUF_ERROR && !area.Full())) err = Z_DATA_ERROR;
    return MapZlib(err);
}

int32_t Comp_ZipDeflateBuffer(const unsigned char* input, size_t inputLength, size_t capacity, int32_t level,
                              CompOutput* out) {
    z_stream strm{};
    const int memLevel = level < 1 ? 1 : (level > 9 ? 9 : level);
    if (deflateInit2(&strm, level, Z_DEFLATED, -15, memLevel, Z_DEFAULT_STRATEGY) != Z_OK) return COMP_ERR_INIT;
    DeflateEnd end{&strm};
    OutputArea area(out, capacity, deflateBound(&strm, uLong(inputLength)));
    bool noMemory = false;
    const int err = RunZlib(strm, deflate, InputPieces{input, inputLength}, area, true, true, &noMemory);
    if (noMemory) return COMP_ERR_GROW;
    return err == Z_STREAM_END ? COMP_OK : err;
}

int32_t Comp_ZipInflateBuffer(const unsigned char* input, size_t inputLength, size_t capacity, CompOutput* out) {
    z_stream strm{};
    if (inflateInit2(&strm, -15) != Z_OK) return COMP_ERR_INIT;
    InflateEnd end{&strm};
    OutputArea area(out, capacity, std::max(kFirstBlock, Times(inputLength, 4)));
    bool noMemory = false;
    const int err = RunZlib(strm, inflate, InputPieces{input, inputLength}, area, true, false, &noMemory);
    if (noMemory) return COMP_ERR_GROW;
    if (err == Z_STREAM_END) return COMP_OK;
    // The input ran out: complete when it ended between two blocks (inflate
    // flags that with 128 in data_type), cut when it ended inside a block.
    if (err == Z_BUF_ERROR) return (strm.data_type & 128) ? COMP_OK : Z_BUF_ERROR;
    return err;
}

// ---- bzip2 ----

namespace {

int32_t MapBz2(int err, bool decompress) {
    switch (err) {
        case BZ_OK: return COMP_OK;
        case BZ_OUTBUFF_FULL: return -3;
        case BZ_MEM_ERROR: return COMP_ERR_MEMORY;
        case BZ_PARAM_ERROR: return -2;
        case BZ_DATA_ERROR:
        case BZ_DATA_ERROR_MAGIC: return decompress ? -4 : COMP_ERR_OTHER;
        default: return COMP_ERR_OTHER;
    }
}

// Whether the bytes start a bzip2 stream ("BZh" and a block size digit).
bool IsBz2Start(const unsigned char* p, size_t n) {
    return n >= 4 && p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9';
}

struct Bz2DecompressEnd {
    bz_stream* strm;
    ~Bz2DecompressEnd() { BZ2_bzDecompressEnd(strm); }
};

}  // namespace

// What bzip2 calls on an internal error when it is built without its own
// standard-I/O reporting; nothing to do here.
extern "C" void bz_internal_error(int) {}

int32_t Comp_Bz2CompressBuffer(const unsigned char* input, size_t inputLength, size_t capacity, int32_t level,
                               CompOutput* out) {
    out->kept = 0;
    out->produced = 0;
    if (inputLength > UINT_MAX) return MapBz2(BZ_PARAM_ERROR, false);
    if (level < 1 || level > 9) return MapBz2(BZ_PARAM_ERROR, false);
    // bzip2's documented bound: 1% more than the data and 600 bytes.
    const size_t bound = inputLength + inputLength / 100 + 601;
    const size_t room = AtMost(AtMost(capacity, bound), UINT_MAX);
    if (room == 0) return MapBz2(BZ_OUTBUFF_FULL, false);
    unsigned char* data = static_cast<unsigned char*>(std::realloc(out->data, room));
    if (!data) return COMP_ERR_MEMORY;
    out->data = data;
    out->allocated = room;
    unsigned int length = unsigned(room);
    const int err = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(data), &length,
                                             const_cast<char*>(reinterpret_cast<const char*>(input)),
                                             unsigned(inputLength), level, 0, 30);
    if (err == BZ_OK) out->kept = out->produced = length;
    return MapBz2(err, false);
}

int32_t Comp_Bz2UncompressBuffer(const unsigned char* input, size_t inputLength, size_t capacity, CompOutput* out) {
    OutputArea area(out, capacity, std::max(kFirstBlock, Times(inputLength, 8)));
    InputPieces in{input, inputLength};
    for (;;) {  // one round per stream
        bz_stream strm{};
        int err = BZ2_bzDecompressInit(&strm, 0, 0);
        if (err != BZ_OK) return MapBz2(err, true);
        Bz2DecompressEnd end{&strm};
        for (;;) {
            const unsigned char* at = reinterpret_cast<const unsigned char*>(strm.next_in);
            in.Refill(&at, &strm.avail_in);
            strm.next_in = const_cast<char*>(reinterpret_cast<const char*>(at));
            if (strm.avail_out == 0) {
                unsigned char* next;
                size_t room;
                if (!area.Next(false, &next, &room)) return COMP_ERR_MEMORY;
                strm.next_out = reinterpret_cast<char*>(next);
                strm.avail_out = unsigned(room);
            }
            const unsigned availIn = strm.avail_in, availOut = strm.avail_out;
            err = BZ2_bzDecompress(&strm);
            area.Took(strm.avail_out);
            if (err == BZ_STREAM_END) break;
            if (err != BZ_OK) return MapBz2(err, true);
            if (strm.avail_out == 0) {
                if (area.Full()) return MapBz2(BZ_OUTBUFF_FULL, true);
            } else if (in.Done(strm.avail_in) || (strm.avail_in == availIn && strm.avail_out == availOut)) {
                // Input used up (or taken no further) inside the stream.
                return MapBz2(BZ_UNEXPECTED_EOF, true);
            }
        }
        // Another stream straight behind this one is part of the data.
        const unsigned char* rest = reinterpret_cast<const unsigned char*>(strm.next_in);
        const size_t restLength = strm.avail_in + in.left;
        if (!IsBz2Start(rest, restLength)) return COMP_OK;
        in.next = rest;
        in.left = restLength;
    }
}
