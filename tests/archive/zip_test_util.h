// Hand-made zip archives for the tests and the fuzz seeds: the forms the zip
// tools do not write on request (each data-descriptor form, streamed sizes,
// chosen methods and fields), built from the shared format records.
#pragma once

#include <bzlib.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/zip_format.h"

// Raw deflate (window bits -15) of the bytes.
inline std::string RawDeflate(const std::string& data, int level = 6) {
    // The stream is zero-initialised so zlib's allocator fields are null and its defaults are
    // used; negative window bits give a raw stream with no zlib header or trailer, as zip entries
    // need.
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The output is sized to deflateBound plus slack, so the single Z_FINISH call below can finish
    // the stream in one pass.
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // total_out is the length actually produced; the rest of the buffer is trimmed.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string Bzip2(const std::string& data) {
    // The buffer allows one percent plus 600 bytes over the input, the worst-case bound bzip2 sets
    // for one-shot compression; for 100000 bytes that is 101600.
    unsigned int size = unsigned(data.size() + data.size() / 100 + 600);
    std::string out(size, '\0');
    // Block size 9, silent, work factor 30; on return `size` holds the compressed length, which
    // the resize then keeps.
    BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()), unsigned(data.size()), 9, 0, 30);
    out.resize(size);
    return out;
}

// Signed forms start with the descriptor signature and Bare forms leave it out; 32 and 64 give the
// width of the two size fields that follow the CRC.
enum class ZipDescriptor { None, Signed32, Signed64, Bare32, Bare64 };

struct ZipMember {
    std::string name;
    std::string data;
    uint16_t method = ZIP_METHOD_DEFLATE;
    std::string password;  // non-empty: traditional encryption
    ZipDescriptor descriptor = ZipDescriptor::None;
    bool streamed = false;   // sizes and CRC 0 in the local header (needs a descriptor)
    bool zip64 = false;      // sizes in zip64 blocks, 0xFFFFFFFF in the headers
    uint16_t time = 0x6000;  // 12:00:00
    uint16_t date = 0x5021;  // 2020-01-01
    std::string comment;
    std::string payload;  // set: stored as the data instead of the coded form
    // With a payload: the size and CRC the headers declare, when not -1.
    int64_t declaredSize = -1;
    int64_t declaredCrc = -1;
};

inline ZipMember Member(const std::string& name, const std::string& data, uint16_t method = ZIP_METHOD_DEFLATE) {
    ZipMember m;
    m.name = name;
    m.data = data;
    m.method = method;
    return m;
}

// Raw deflate of `size` zero bytes, made in pieces (no buffer of that size),
// and their CRC.
inline std::string RawDeflateZeros(uint64_t size, uint32_t* crc) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[65536];
    *crc = 0;
    // The loop has no condition, so a size of 0 still makes one pass with Z_FINISH and yields a
    // valid empty stream with CRC 0.
    for (uint64_t left = size;;) {
        const size_t piece = size_t(std::min<uint64_t>(left, zeros.size()));
        *crc = Zip_Crc32(*crc, zeros.data(), piece);
        left -= piece;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = uInt(piece);
        // Only the last piece finishes the stream; for 3 MiB, pieces one and two use Z_NO_FLUSH
        // and piece three uses Z_FINISH.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int code;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof(buffer);
            code = deflate(&z, flush);
            out.append(buffer, sizeof(buffer) - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&z);
    return out;
}

class ZipBuilder {
public:
    // Appends the member's local header, data and descriptor.
    void Add(const ZipMember& m) {
        // An empty payload counts as none, so the data is coded by the method; a method other than
        // deflate or bzip2 stores the data as it is.
        std::string coded = m.payload;
        if (coded.empty()) {
            coded = m.method == ZIP_METHOD_DEFLATE ? RawDeflate(m.data)
                    : m.method == ZIP_METHOD_BZIP2 ? Bzip2(m.data)
                                                   : m.data;
        }
        // The CRC is taken over the plain data, never over the payload or the coded bytes.
        const uint32_t crc = m.declaredCrc >= 0 ? uint32_t(m.declaredCrc) : Zip_Crc32(0, m.data.data(), m.data.size());
        const uint64_t dataSize = m.declaredSize >= 0 ? uint64_t(m.declaredSize) : m.data.size();
        uint16_t flags = m.descriptor != ZipDescriptor::None ? ZIP_FLAG_DESCRIPTOR : 0;
        if (!m.password.empty()) {
            flags |= ZIP_FLAG_ENCRYPTED;
            ZipCryptoKeys keys;
            ZipCrypto_InitKeys(&keys, m.password.data(), m.password.size());
            // The 12-byte encryption header is fixed text except its last byte, the check byte a
            // reader compares after decrypting.
            std::string header = "0123456789ab";
            header[11] = char(ZipCrypto_CheckByte(flags, crc, m.time));
            // Header and data are encrypted as one run, so the key state carries from the header
            // into the data, and the coded size grows by 12.
            std::string all = header + coded;
            ZipCrypto_Encrypt(&keys, reinterpret_cast<uint8_t*>(all.data()), all.size());
            coded = all;
        }
        Entry e;
        e.name = m.name;
        // The offset is the local header's place in bytes_, which counts any AddRaw bytes before
        // it.
        e.offset = bytes_.size();
        e.central.versionMadeBy = 20;
        e.central.versionNeeded = m.zip64 ? 45 : 20;
        e.central.flags = flags;
        e.central.method = m.method;
        e.central.time = m.time;
        e.central.date = m.date;
        e.central.crc = crc;
        // With zip64, both header size fields hold the 0xFFFFFFFF marker and the real sizes go in
        // the extra block; without it, sizes are cut to 32 bits.
        e.central.compressedSize = m.zip64 ? ZIP_MAX32 : uint32_t(coded.size());
        e.central.uncompressedSize = m.zip64 ? ZIP_MAX32 : uint32_t(dataSize);
        e.central.nameLength = uint16_t(m.name.size());
        e.central.commentLength = uint16_t(m.comment.size());
        e.comment = m.comment;
        // The central block holds the uncompressed size first and then the compressed size; Finish
        // reads them back at offsets 4 and 12.
        if (m.zip64) e.extra = Zip64Block({dataSize, coded.size()});

        ZipLocalHeader local;
        local.versionNeeded = e.central.versionNeeded;
        local.flags = flags;
        local.method = m.method;
        local.time = m.time;
        local.date = m.date;
        // A streamed member leaves CRC and sizes at 0 in the local header, so only a descriptor
        // tells a reader where the data ends.
        local.crc = m.streamed ? 0 : crc;
        local.compressedSize = m.streamed ? 0 : e.central.compressedSize;
        local.uncompressedSize = m.streamed ? 0 : e.central.uncompressedSize;
        local.nameLength = uint16_t(m.name.size());
        // A streamed zip64 member still gets its 20-byte local block, with both sizes set to 0.
        std::string localExtra = m.zip64 ? Zip64Block({m.streamed ? 0 : dataSize, m.streamed ? 0 : coded.size()}) : "";
        local.extraLength = uint16_t(localExtra.size());
        Put32(ZIP_SIG_LOCAL);
        uint8_t body[ZIP_LOCAL_SIZE];
        ZipLocalHeader_Format(local, body);
        bytes_.append(reinterpret_cast<char*>(body), sizeof(body));
        bytes_ += m.name + localExtra + coded;
        const bool wide = m.descriptor == ZipDescriptor::Signed64 || m.descriptor == ZipDescriptor::Bare64;
        if (m.descriptor == ZipDescriptor::Signed32 || m.descriptor == ZipDescriptor::Signed64)
            Put32(ZIP_SIG_DESCRIPTOR);
        if (m.descriptor != ZipDescriptor::None) {
            Put32(crc);
            if (wide) {
                Put64(coded.size());
                Put64(dataSize);
            } else {
                Put32(uint32_t(coded.size()));
                Put32(uint32_t(dataSize));
            }
        }
        e.central.extraLength = uint16_t(e.extra.size());
        entries_.push_back(e);
    }

    // Raw bytes between members (garbage, a stray signature).
    void AddRaw(const std::string& bytes) { bytes_ += bytes; }

    // The central directory and the end record (with the zip64 records when
    // asked); `entriesOverride`/`offsetOverride` replace the end record's
    // fields when not -1.
    std::string Finish(bool zip64End = false, int64_t entriesOverride = -1, int64_t offsetOverride = -1) const {
        // Finish works on a copy, so it stays const and can be called more than once on the same
        // builder.
        std::string out = bytes_;
        const size_t start = out.size();
        for (const Entry& e : entries_) {
            ZipCentralHeader ch = e.central;
            std::string extra = e.extra;
            // With zip64End every entry gets a zip64 offset, even small ones, whereas otherwise
            // only offsets of 4 GiB or more do.
            if (e.offset >= ZIP_MAX32 || zip64End) {
                // A zip64 local offset follows the sizes (when those are there too).
                ch.localOffset = ZIP_MAX32;
                std::vector<uint64_t> values;
                // Sizes already in the block are carried over ahead of the offset, in the order
                // readers expect: three values give a 28-byte block, and an offset alone gives 12.
                if (ch.uncompressedSize == ZIP_MAX32 || ch.compressedSize == ZIP_MAX32) {
                    values.push_back(Zip_Load64(reinterpret_cast<const uint8_t*>(e.extra.data()) + 4));
                    values.push_back(Zip_Load64(reinterpret_cast<const uint8_t*>(e.extra.data()) + 12));
                }
                values.push_back(e.offset);
                extra = Zip64Block(values);
            } else {
                ch.localOffset = uint32_t(e.offset);
            }
            ch.extraLength = uint16_t(extra.size());
            out += Le32(ZIP_SIG_CENTRAL);
            uint8_t body[ZIP_CENTRAL_SIZE];
            ZipCentralHeader_Format(ch, body);
            out.append(reinterpret_cast<char*>(body), sizeof(body));
            out += e.name + extra + e.comment;
        }
        const size_t size = out.size() - start;
        ZipEndRecord end;
        // Counts are cut to 16 bits, so more than 65535 entries need zip64End or an override.
        end.diskEntries = end.totalEntries = uint16_t(entries_.size());
        end.directorySize = uint32_t(size);
        end.directoryOffset = uint32_t(start);
        if (zip64End) {
            ZipEnd64Record e64;
            e64.diskEntries = e64.totalEntries = entries_.size();
            e64.directorySize = size;
            e64.directoryOffset = start;
            ZipEnd64Locator locator;
            // The zip64 record starts right after the central directory, and the locator records
            // that position.
            locator.end64Offset = out.size();
            uint8_t body[ZIP_END64_SIZE];
            ZipEnd64Record_Format(e64, body);
            out += Le32(ZIP_SIG_END64) + std::string(reinterpret_cast<char*>(body), sizeof(body));
            uint8_t lb[ZIP_END64_LOCATOR_SIZE];
            ZipEnd64Locator_Format(locator, lb);
            out += Le32(ZIP_SIG_END64_LOCATOR) + std::string(reinterpret_cast<char*>(lb), sizeof(lb));
            // The classic record then carries only the markers that send readers to the zip64
            // record.
            end.diskEntries = end.totalEntries = ZIP_MAX16;
            end.directorySize = end.directoryOffset = ZIP_MAX32;
        }
        // Overrides are applied last, so they win even over the zip64 markers.
        if (entriesOverride >= 0) end.diskEntries = end.totalEntries = uint16_t(entriesOverride);
        if (offsetOverride >= 0) end.directoryOffset = uint32_t(offsetOverride);
        uint8_t body[ZIP_END_SIZE];
        ZipEndRecord_Format(end, body);
        out += Le32(ZIP_SIG_END) + std::string(reinterpret_cast<char*>(body), sizeof(body));
        return out;
    }

    // The local part only (no central directory, no end record).
    const std::string& LocalPart() const { return bytes_; }

    static std::string Le32(uint32_t v) {
        uint8_t b[4];
        Zip_Store32(b, v);
        return std::string(reinterpret_cast<char*>(b), 4);
    }
    static std::string Le64(uint64_t v) {
        uint8_t b[8];
        Zip_Store64(b, v);
        return std::string(reinterpret_cast<char*>(b), 8);
    }
    // The extra field has header ID 1 and a 16-bit data length of eight bytes per value; since the
    // length's high byte is written as 0, it is right for up to 31 values.
    static std::string Zip64Block(const std::vector<uint64_t>& values) {
        std::string b = std::string("\x01\x00", 2);
        b += char(values.size() * 8);
        b += '\0';
        for (uint64_t v : values) b += Le64(v);
        return b;
    }

private:
    // The central header stays as Add built it; its offset and extra block are settled in Finish.
    struct Entry {
        std::string name, extra, comment;
        size_t offset = 0;
        ZipCentralHeader central;
    };
    void Put32(uint32_t v) { bytes_ += Le32(v); }
    void Put64(uint64_t v) { bytes_ += Le64(v); }

    std::string bytes_;
    std::vector<Entry> entries_;
};

// An archive of one member.
inline std::string ZipOf(const ZipMember& m, bool zip64End = false) {
    ZipBuilder b;
    b.Add(m);
    return b.Finish(zip64End);
}
