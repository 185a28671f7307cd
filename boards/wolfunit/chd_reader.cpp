// CHD v5: a 124-byte big-endian header, a hunk map (plain file offsets when codec 0 is none, else
// the Huffman-coded map), metadata of which only the first tag is read, and the hunks. Every size
// read from the file is checked against the file before it is used or allocated.
#include "boards/wolfunit/chd_reader.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Packs four characters with the first in the top byte, the order in which be() reads the header's
// codec fields, so the two compare directly: "zlib" becomes 0x7A6C6962. The array of 5 admits only
// a four-letter literal with its terminator.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}
constexpr uint32_t codec_zlib = fourcc("zlib");
constexpr uint32_t codec_lzma = fourcc("lzma");
constexpr uint32_t codec_huff = fourcc("huff");
constexpr uint32_t codec_flac = fourcc("flac");

// A hunk holds at least one 512-byte sector, so the sectors-per-hunk divisor in read_disk_sectors
// cannot be 0 for an image that opened.
constexpr uint32_t min_hunk_bytes = 512;
constexpr uint32_t max_hunk_bytes = 16u << 20;
// The Wolf unit's IDE drive is a mid-1990s one of a gigabyte or two at most. 4 M hunks is a 16 GiB
// disc at the usual 4 KiB hunk and 2 GiB at the smallest, and its table (12 bytes a hunk) stays at
// 48 MiB, however few bytes of runs in the map claim them.
constexpr uint64_t max_hunks = uint64_t(1) << 22;

// Hunk kinds as the map stores them (after folding the self and parent shorthand forms).
enum : uint8_t {
    hunk_codec0 = 0,  // 0 to 3: compressed with the codec of that slot
    hunk_stored = 4,
    hunk_self = 5,
    hunk_parent = 6,
    hunk_plain = 0xFD,  // plain map: stored, with no CRC
    hunk_zero = 0xFE,   // plain map: nothing stored
};

// The widest values the 3-byte length and 6-byte offset fields can hold. hunk_entry::set drops
// higher bits without a word, so its callers test or clamp against these first.
constexpr uint64_t max_entry_length = (uint64_t(1) << 24) - 1;
constexpr uint64_t max_entry_offset = (uint64_t(1) << 48) - 1;

// One hunk in the map's own 12-byte form (kind, 24-bit length, 48-bit offset, CRC; big-endian),
// over which the coded map's CRC runs, so the table is checked as it stands. The offset is a file
// offset or the hunk (unit) referred to; a stored hunk's length is the hunk size.
struct hunk_entry {
    // Only the first byte is set, the rest are 0. A plain map leaves an entry in this state when
    // its stored index is 0, and the hunk then reads as zeros.
    uint8_t raw[12] = {hunk_zero};
    uint8_t kind() const { return raw[0]; }
    uint32_t length() const { return uint32_t(raw[1]) << 16 | uint32_t(raw[2]) << 8 | raw[3]; }
    uint64_t offset() const {
        uint64_t v = 0;
        for (int i = 4; i < 10; ++i) v = v << 8 | raw[i];
        return v;
    }
    uint16_t crc() const { return uint16_t(raw[10] << 8 | raw[11]); }
    // Kinds 0 to 4 carry a CRC of the hunk's decoded bytes. The two plain-map kinds lie above them
    // and have none to compare.
    bool check_crc() const { return kind() <= hunk_stored; }
    // Writes the fields by shifts, high byte first, whatever the host's byte order. A length of
    // 0x1234 is stored as 00 12 34.
    void set(uint8_t kind, uint64_t length, uint64_t offset, uint16_t crc) {
        raw[0] = kind;
        for (int i = 0; i < 3; ++i) raw[1 + i] = uint8_t(length >> (16 - 8 * i));
        for (int i = 0; i < 6; ++i) raw[4 + i] = uint8_t(offset >> (40 - 8 * i));
        raw[10] = uint8_t(crc >> 8);
        raw[11] = uint8_t(crc);
    }
};
// decode_map runs the CRC over the whole table as one string of bytes, so any padding in an entry
// would change the result.
static_assert(sizeof(hunk_entry) == 12);

// What stays between calls: open_chd replaces it as a whole, and read_disk_sectors uses it and
// keeps its decoded hunk here. `hunks` is indexed by hunk number and `codecs` by the kind of a
// compressed hunk, 0 to 3.
struct current_image {
    bool open = false;
    std::string path;
    chd_image image;
    uint32_t codecs[4] = {};
    std::vector<hunk_entry> hunks;
    // The last hunk decoded, kept for the next read: -1 when none. The buffer is made by the first read.
    int64_t decoded = -1;
    std::vector<uint8_t> decoded_bytes;
    // A game retries a failed read for as long as it runs: the first failure is told, once.
    bool failure_told = false;
};

current_image& chd_current_image() {
    static current_image current;
    return current;
}

// Reads a big-endian number of up to 8 bytes; with more, the leading ones would be shifted out.
uint64_t be(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// Owns the FILE handle and closes it once, which is why copying is deleted. The size is measured
// at opening and is what later ranges are tested against. The users here check is_open() before
// they read, since read() passes the handle on as it is.
class input_file {
public:
    explicit input_file(const std::string& path) : f(std::fopen(path.c_str(), "rb")) {
        if (f && std::fseek(f, 0, SEEK_END) == 0) {
            long long end = ftello(f);
            // ftello gives -1 on failure, so only a positive result is taken and the size
            // otherwise stays 0.
            if (end > 0) file_size = uint64_t(end);
        }
    }
    ~input_file() {
        if (f) std::fclose(f);
    }
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
    bool is_open() const { return f != nullptr; }
    uint64_t size() const { return file_size; }
    // Reads up to `bytes` at `offset`; returns the bytes read.
    size_t read(uint64_t offset, void* out, size_t bytes) {
        if (offset > file_size || fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
        return std::fread(out, 1, bytes, f);
    }
    // Subtracts instead of adding offset and bytes, whose sum could wrap for values taken from a
    // file. With 100 bytes in the file, offset 90 holds 10 bytes but not 11.
    bool holds(uint64_t offset, uint64_t bytes) const { return offset <= file_size && bytes <= file_size - offset; }

private:
    std::FILE* f;
    uint64_t file_size = 0;
};

// Most significant bit first; reads past the end give zeros and mark the reader overrun.
class bit_reader {
public:
    bit_reader(const uint8_t* data, size_t bytes) : data(data), bits(uint64_t(bytes) * 8) {}
    // Looks ahead up to 32 bits without moving or marking an overrun. The Huffman decoder needs
    // this near the end, where it looks at a full table width although the code itself may be
    // shorter.
    uint32_t peek(int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            uint64_t b = position + i;
            // The byte is b / 8 and the bit counts down from the top: bit 10 is in byte 1, shifted
            // right by 5.
            uint32_t bit = b < bits ? (data[b >> 3] >> (7 - (b & 7))) & 1 : 0;
            v = v << 1 | bit;
        }
        return v;
    }
    void skip(int n) {
        position += n;
        // The mark is never cleared, so one test after many reads is enough. Ending exactly on the
        // last bit is not an overrun.
        if (position > bits) overrun = true;
    }
    uint32_t read(int n) {
        uint32_t v = peek(n);
        skip(n);
        return v;
    }
    bool overran() const { return overrun; }
    uint64_t left() const { return position < bits ? bits - position : 0; }

private:
    const uint8_t* data;
    uint64_t bits;
    uint64_t position = 0;
    bool overrun = false;
};

// A canonical Huffman code given its lengths: longest codes first, from 0, in symbol order.
class huffman_decoder {
public:
    huffman_decoder(int symbols, int max_bits) : lengths(symbols, 0), max_bits(max_bits) {}
    std::vector<uint8_t> lengths;

    // Turns the lengths into a lookup table of 2^max_bits entries. The caller fills `lengths`
    // first, and decode() may be used only after this has returned true. Lengths 1, 2, 2 for
    // symbols 0, 1, 2 give the codes 1, 00 and 01.
    bool build() {
        uint32_t count[33] = {};
        for (uint8_t l : lengths) {
            if (l > max_bits) return false;
            ++count[l];
        }
        uint32_t start[33] = {};
        uint32_t next = 0;
        for (int l = max_bits; l >= 1; --l) {
            start[l] = next;
            uint32_t end = next + count[l];
            // Codes of length l pair up under nodes of length l - 1. An odd end would leave half a
            // node, where no shorter code could start.
            if (l > 1 && (end & 1)) return false;
            next = end >> 1;
        }
        // Rejects a code without symbols and one with more than two nodes at length 1, which is
        // overfull. A code that fills only one of the two passes: the other half of its table
        // stays 0 and decode() gives -1 there.
        if (count[0] == lengths.size() || start[1] + count[1] > 2) return false;
        table.assign(size_t(1) << max_bits, 0);
        for (size_t s = 0; s < lengths.size(); ++s) {
            int l = lengths[s];
            if (l == 0) continue;
            uint32_t code = start[l]++;
            // A code owns every table index that begins with it. With max_bits 8, code 01 of
            // length 2 fills entries 64 to 127.
            uint32_t first = code << (max_bits - l), last = (code + 1) << (max_bits - l);
            if (last > table.size()) return false;
            for (uint32_t i = first; i < last; ++i) table[i] = uint32_t(s) << 8 | uint32_t(l);
        }
        return true;
    }
    // The next symbol, or -1 for a code the table does not hold.
    int decode(bit_reader& bits) const {
        uint32_t e = table[bits.peek(max_bits)];
        if ((e & 0xFF) == 0) return -1;
        // Only the code's own length is consumed; the other bits looked at belong to what follows.
        bits.skip(int(e & 0xFF));
        return int(e >> 8);
    }

private:
    int max_bits;
    std::vector<uint32_t> table;  // symbol << 8 | length, 0 where no code lands
};

// The map's hunk types in order, with the runs (codes 7 and 8) unfolded: -1 for a code that is not
// a type or a map that ends too soon.
class type_reader {
public:
    type_reader(bit_reader& bits, const huffman_decoder& code) : bits(bits), code(code) {}
    // A run code returns the last type at once and leaves the rest in `repeat`. Code 7 with 0
    // therefore covers 3 hunks (1 + 2), and code 8 with 15 and 15 covers 274 (1 + 18 + 240 + 15).
    // `last` starts as 0, so a run before any type repeats type 0.
    int next() {
        if (repeat > 0) {
            --repeat;
            return last;
        }
        int v = code.decode(bits);
        if (v == 7) {
            int s = code.decode(bits);
            if (s < 0) return -1;
            repeat = 2 + uint32_t(s);
        } else if (v == 8) {
            // The two symbols are read in separate declarators, which are evaluated in order: the
            // high part of the run length comes first.
            int s1 = code.decode(bits), s2 = code.decode(bits);
            if (s1 < 0 || s2 < 0) return -1;
            repeat = 18 + 16 * uint32_t(s1) + uint32_t(s2);
        } else if (v >= 0 && v <= 13) {
            last = uint8_t(v);
        } else {
            return -1;
        }
        return bits.overran() ? -1 : last;
    }

private:
    bit_reader& bits;
    const huffman_decoder& code;
    uint8_t last = 0;
    uint32_t repeat = 0;
};

// Turns the coded map into one entry per hunk. `header` is the 16-byte map header: data length,
// first file offset, map CRC and the three field widths. The caller has already checked the hunk
// and unit sizes and the hunk count. `hunks` is of use only when this returns true.
bool decode_map(const std::vector<uint8_t>& bits_data, const uint8_t* header, const chd_image& image,
                std::vector<hunk_entry>& hunks) {
    const uint64_t first_offset = be(header + 4, 6);
    const uint16_t map_crc = uint16_t(be(header + 10, 2));
    const int length_bits = header[12], self_bits = header[13], parent_bits = header[14];
    // bit_reader::read returns 32 bits, so a wider field could not be held.
    if (length_bits > 32 || self_bits > 32 || parent_bits > 32) return false;
    bit_reader bits(bits_data.data(), bits_data.size());

    huffman_decoder types(16, 8);
    // Reads the lengths of the 16 type codes, four bits each, with 1 as an escape: 1, 1 is a plain
    // length of 1, and 1, l, n repeats l n + 3 times. So 1, 0, 2 sets five lengths to 0.
    for (size_t s = 0; s < 16;) {
        uint32_t f = bits.read(4);
        if (f != 1) {
            types.lengths[s++] = uint8_t(f);
            continue;
        }
        uint32_t l = bits.read(4);
        if (l == 1) {
            types.lengths[s++] = 1;
            continue;
        }
        uint32_t n = bits.read(4) + 3;
        // A repeat must end within the 16 lengths, since the loop below writes without a test.
        if (s + n > 16) return false;
        while (n--) types.lengths[s++] = uint8_t(l);
    }
    if (bits.overran() || !types.build()) return false;

    // The hunk types come first, then the fields of every hunk: the types are decoded twice, once
    // to size the fields and once beside them, rather than kept.
    const uint32_t count = image.hunk_count;
    // A copy of the reader at the first type code. The sizing pass moves `bits` on to the first
    // field, and the second pass reads the types again from this copy.
    const bit_reader types_start = bits;
    type_reader sizing(bits, types);
    uint64_t needed = 0;
    for (uint32_t h = 0; h < count; ++h) {
        switch (sizing.next()) {
        // Sums the bits the second pass will read: a compressed hunk has a length and a 16-bit
        // CRC, a stored one only the CRC, and 9 to 13 have no field because they derive from the
        // entry or hunk number before them. These cases must match those of the second pass.
        case 0: case 1: case 2: case 3: needed += uint64_t(length_bits) + 16; break;
        case 4: needed += 16; break;
        case 5: needed += uint64_t(self_bits); break;
        case 6: needed += uint64_t(parent_bits); break;
        case 9: case 10: case 11: case 12: case 13: break;
        default: return false;
        }
    }
    // What the second pass reads must be there before a record per hunk is made.
    if (needed > bits.left()) return false;

    hunks.assign(count, hunk_entry{});
    bit_reader types_again = types_start;
    type_reader kinds(types_again, types);
    // The map gives lengths, not offsets: the hunks' data lie one after another from the first
    // offset, in map order. Self and parent hunks take no room and leave the offset as it is.
    uint64_t offset = first_offset;
    uint64_t last_self = 0, last_parent = 0;
    const uint64_t units_per_hunk = image.hunk_bytes / image.unit_bytes;
    for (uint32_t h = 0; h < count; ++h) {
        hunk_entry& e = hunks[h];
        const int kind = kinds.next();
        switch (kind) {
        case 0: case 1: case 2: case 3: case 4: {
            // Lengths and offsets that the 12-byte form cannot hold come from no real image.
            const uint64_t length = kind == 4 ? image.hunk_bytes : bits.read(length_bits);
            if ((kind < 4 && length > max_entry_length) || offset > max_entry_offset) return false;
            // The CRC follows the length in the bit stream, so the length has to be read first, as
            // it is above.
            e.set(uint8_t(kind), length, offset, uint16_t(bits.read(16)));
            offset += length;
            break;
        }
        // Types 9 and 10 are folded into plain self references: 9 repeats the last hunk referred
        // to and 10 takes the next one. A 5 with hunk 100, then 10 and 10, gives 100, 101 and 102.
        case 5: e.set(hunk_self, 0, last_self = bits.read(self_bits), 0); break;
        case 10: ++last_self; [[fallthrough]];
        case 9: e.set(hunk_self, 0, last_self, 0); break;
        case 6: e.set(hunk_parent, 0, last_parent = bits.read(parent_bits), 0); break;
        // The parent unit at this hunk's own position: hunk 3 of 4096 bytes with 512-byte units
        // gives unit 24. Type 13 then moves on by one hunk, here 8 units.
        case 11: e.set(hunk_parent, 0, last_parent = uint64_t(h) * image.hunk_bytes / image.unit_bytes, 0); break;
        case 13: last_parent += units_per_hunk; [[fallthrough]];
        case 12: e.set(hunk_parent, 0, last_parent, 0); break;
        default: return false;
        }
    }
    if (bits.overran()) return false;
    // The CRC covers the folded entries, not the coded bits, so a change in how a type is folded
    // or an entry laid out makes this comparison fail.
    return chd_crc16(reinterpret_cast<const uint8_t*>(hunks.data()), uint64_t(count) * sizeof(hunk_entry)) == map_crc;
}

// Inflates one hunk in a single call. The negative window size tells zlib that the data is raw
// deflate, with no header or checksum.
bool inflate_hunk(const uint8_t* in, size_t in_bytes, uint8_t* out, uint32_t out_bytes) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(in_bytes);
    z.next_out = out;
    z.avail_out = out_bytes;
    int result = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // Z_OK and Z_BUF_ERROR are accepted because the output may fill before the stream's end is
    // seen. What decides is that the hunk is full; read_stored_hunk then checks the content by its
    // CRC.
    return (result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR) && z.avail_out == 0;
}

// A hunk carries no LZMA properties, so the filter is set up by hand with the values the data was
// coded with.
bool unlzma_hunk(const uint8_t* in, size_t in_bytes, uint8_t* out, uint32_t out_bytes) {
    lzma_options_lzma options{};
    // Returns true on failure, unlike most calls here.
    if (lzma_lzma_preset(&options, 0)) return false;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    // The dictionary spans the whole hunk, as far back as a match can reach, and is raised to the
    // library's minimum for small hunks.
    options.dict_size = std::max<uint32_t>(out_bytes, LZMA_DICT_SIZE_MIN);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) return false;
    s.next_in = in;
    s.avail_in = in_bytes;
    s.next_out = out;
    s.avail_out = out_bytes;
    // No end mark: the hunk ends when the output is full.
    lzma_ret r = lzma_code(&s, LZMA_RUN);
    // If room is left, a second call with LZMA_FINISH tells the decoder that no more input comes,
    // so it can hand over what it still holds.
    if ((r == LZMA_OK || r == LZMA_STREAM_END) && s.avail_out != 0) r = lzma_code(&s, LZMA_FINISH);
    bool full = (r == LZMA_OK || r == LZMA_STREAM_END) && s.avail_out == 0;
    lzma_end(&s);
    return full;
}

// Decodes in two levels: a small code of 24 symbols describes the lengths of the 256 byte codes,
// and those codes then give one output byte each.
bool unhuff_hunk(const uint8_t* in, size_t in_bytes, uint8_t* out, uint32_t out_bytes) {
    bit_reader bits(in, in_bytes);
    huffman_decoder small(24, 6);
    small.lengths[0] = uint8_t(bits.read(3));
    // Symbols 1 to `zeros` keep length 0: with 3, the next length read is that of symbol 4. A 7
    // ends the list and leaves the remaining lengths at 0.
    uint32_t zeros = bits.read(3);
    for (uint32_t s = zeros + 1; s < 24; ++s) {
        uint32_t l = bits.read(3);
        if (l == 7) break;
        small.lengths[s] = uint8_t(l);
    }
    if (!small.build()) return false;
    huffman_decoder code(256, 16);
    uint8_t last = 0;
    for (size_t s = 0; s < 256;) {
        int v = small.decode(bits);
        if (v < 0 || v > 17) return false;
        if (v > 0) {
            // Symbols 1 to 17 stand for lengths 0 to 16, because symbol 0 is taken by the repeat.
            code.lengths[s++] = last = uint8_t(v - 1);
            continue;
        }
        uint32_t n = bits.read(3);
        // The repeat count is 2 to 8 for the values 0 to 6, and 9 to 264 when 7 brings in eight
        // more bits. The loop below stops at the 256th length if the run goes further.
        n = n == 7 ? 9 + bits.read(8) : 2 + n;
        for (; n > 0 && s < 256; --n) code.lengths[s++] = last;
    }
    if (bits.overran() || !code.build()) return false;
    for (uint32_t i = 0; i < out_bytes; ++i) {
        int v = code.decode(bits);
        if (v < 0) return false;
        out[i] = uint8_t(v);
    }
    return !bits.overran();
}

// libFLAC reads a made-up stream header, then the hunk's headerless frames.
struct flac_source {
    // 42 bytes: the 4-byte stream marker, a 4-byte block header and the 34 bytes of STREAMINFO.
    uint8_t header[42];
    size_t header_pos = 0;
    // Input and output belong to the caller of unflac_hunk; the decoder is deleted before that
    // returns, so the callbacks never outlast them.
    const uint8_t* data;
    size_t bytes, pos = 0;
    uint8_t* out;
    uint32_t out_bytes, out_pos = 0;
    bool big_endian;
    bool failed = false;
};

// Serves the header first, then the hunk's data; one call may cover the end of one and the start
// of the other. Only when both are used up does it report the end of the stream.
FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* c) {
    auto* s = static_cast<flac_source*>(c);
    size_t n = 0;
    while (n < *bytes && s->header_pos < sizeof s->header) buffer[n++] = s->header[s->header_pos++];
    size_t take = std::min(*bytes - n, s->bytes - s->pos);
    std::memcpy(buffer + n, s->data + s->pos, take);
    s->pos += take;
    n += take;
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* c) {
    auto* s = static_cast<flac_source*>(c);
    // A stereo frame takes 4 bytes per sample pair. It must fit in the room left before anything
    // is written, so a frame that is too long fails the hunk and writes nothing.
    if (frame->header.channels != 2 || s->out_bytes - s->out_pos < frame->header.blocksize * 4u) {
        s->failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    for (uint32_t i = 0; i < frame->header.blocksize; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            uint16_t v = uint16_t(buffer[ch][i]);
            uint8_t* p = s->out + s->out_pos;
            // The samples go out interleaved, left then right, in the byte order named by the
            // hunk's first byte: 0x1234 becomes 12 34 for 'B' and 34 12 for 'L'.
            p[0] = uint8_t(s->big_endian ? v >> 8 : v);
            p[1] = uint8_t(s->big_endian ? v : v >> 8);
            s->out_pos += 2;
        }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* c) {
    // Any decoding error fails the whole hunk, even if libFLAC could find a later frame and go on.
    static_cast<flac_source*>(c)->failed = true;
}

// Derives the block size from the hunk size, as the data does not state it beforehand. At 4 bytes
// a sample pair, 4096 bytes give 1024; 16384 give 4096, halved to 2048.
uint32_t flac_block_size(uint32_t hunk_bytes) {
    uint32_t block = hunk_bytes / 4;
    while (block > 2048) block /= 2;
    return block;
}

bool unflac_hunk(const uint8_t* in, size_t in_bytes, uint8_t* out, uint32_t out_bytes) {
    // The first byte is no FLAC data but names the byte order of the samples: 'L' for
    // little-endian, 'B' for big-endian.
    if (in_bytes < 1 || (in[0] != 'L' && in[0] != 'B')) return false;
    flac_source s{};
    s.data = in + 1;
    s.bytes = in_bytes - 1;
    s.out = out;
    s.out_bytes = out_bytes;
    s.big_endian = in[0] == 'B';
    const uint32_t block = flac_block_size(out_bytes);
    uint8_t* h = s.header;
    std::memcpy(h, "fLaC", 4);
    h[4] = 0x80;  // the last metadata block, STREAMINFO
    h[5] = 0;
    h[6] = 0;
    h[7] = 34;
    // The smallest and largest block size, 16 bits each, are given the same value.
    h[8] = uint8_t(block >> 8);
    h[9] = uint8_t(block);
    h[10] = uint8_t(block >> 8);
    h[11] = uint8_t(block);
    std::memset(h + 12, 0, 6);  // frame sizes unknown
    // 44,100 Hz (20 bits), 2 channels - 1 (3 bits), 16 bits - 1 (5 bits), total samples unknown (36 bits).
    uint64_t packed = uint64_t(44100) << 44 | uint64_t(1) << 41 | uint64_t(15) << 36;
    // Stores the packed fields from the top byte down, which makes the first four 0A C4 42 F0.
    for (int i = 0; i < 8; ++i) h[18 + i] = uint8_t(packed >> (56 - 8 * i));
    std::memset(h + 26, 0, 16);  // no MD5
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder) return false;
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    bool ok = FLAC__stream_decoder_init_stream(decoder, flac_read, nullptr, nullptr, nullptr, nullptr, flac_write,
                                               nullptr, flac_error, &s) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    if (ok) {
        // Each call handles one metadata block or one frame, so the first consumes the made-up
        // header and gives no samples. The loop ends as soon as the hunk is full and does not look
        // for another frame in what is left of the input.
        while (s.out_pos < out_bytes && !s.failed) {
            if (!FLAC__stream_decoder_process_single(decoder)) break;
            FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) break;
        }
    }
    FLAC__stream_decoder_delete(decoder);
    return ok && !s.failed && s.out_pos == out_bytes;
}

// `codec` is the four-character code found in the hunk's slot, not the slot number. Each decoder
// returns true only when it has filled `out` completely.
bool decompress(uint32_t codec, const uint8_t* in, size_t in_bytes, uint8_t* out, uint32_t out_bytes) {
    switch (codec) {
    case codec_zlib: return inflate_hunk(in, in_bytes, out, out_bytes);
    case codec_lzma: return unlzma_hunk(in, in_bytes, out, out_bytes);
    case codec_huff: return unhuff_hunk(in, in_bytes, out, out_bytes);
    case codec_flac: return unflac_hunk(in, in_bytes, out, out_bytes);
    default: return false;
    }
}

// Decodes a hunk that is stored in the file (not a reference) into `out` (hunk_bytes).
bool read_stored_hunk(input_file& file, const current_image& current, const hunk_entry& e, uint8_t* out,
                      std::vector<uint8_t>& stored) {
    const uint32_t hunk_bytes = current.image.hunk_bytes;
    if (e.kind() == hunk_zero) {
        std::memset(out, 0, hunk_bytes);
        return true;
    }
    const bool whole = e.kind() == hunk_stored || e.kind() == hunk_plain;
    const uint64_t offset = e.offset();
    // A plain entry stores length 0, so the size of an uncompressed hunk comes from the image.
    const uint32_t length = whole ? hunk_bytes : e.length();
    // Tested before `stored` is resized, so a length in the map cannot ask for more memory than
    // the file has bytes.
    if (!file.holds(offset, length)) return false;
    if (whole) {
        if (file.read(offset, out, hunk_bytes) != hunk_bytes) return false;
    } else {
        // Only kinds 0 to 3 may index the codec slots. This also turns away self and parent
        // entries, which the caller has to resolve first.
        if (e.kind() > 3 || current.codecs[e.kind()] == 0) return false;
        stored.resize(length);
        if (file.read(offset, stored.data(), length) != length) return false;
        if (!decompress(current.codecs[e.kind()], stored.data(), length, out, hunk_bytes)) return false;
    }
    // The CRC is that of the decoded bytes, so it checks the decompression as well as the read.
    return !e.check_crc() || chd_crc16(out, hunk_bytes) == e.crc();
}

const char* compressed_message =
    "Compressed CHD images are not supported. Extract a raw disk image beside it: chdman extracthd -i "
    "<game>.chd -o <game>.raw";

// 0 is an empty slot. It passes here, and read_stored_hunk rejects a hunk that uses one.
bool known_codec(uint32_t id) {
    return id == 0 || id == codec_zlib || id == codec_lzma || id == codec_huff || id == codec_flac;
}

}  // namespace

// Folds eight bytes a round by table, then the rest one at a time: 20 bytes take two rounds and
// four single steps. With no bytes the result is the start value, 0xFFFF.
uint16_t chd_crc16(const uint8_t* data, uint64_t bytes) {
    // table[k][x]: byte x followed by k zero bytes, so eight bytes fold in at once.
    static const auto table = [] {
        std::vector<std::array<uint16_t, 256>> t(8);
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i << 8);
            for (int b = 0; b < 8; ++b) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[0][i] = c;
        }
        for (int k = 1; k < 8; ++k) {
            // Each table comes from the one before it by feeding one more zero byte through the
            // single-byte step.
            for (uint32_t i = 0; i < 256; ++i) t[k][i] = uint16_t(t[k - 1][i] << 8 ^ t[0][t[k - 1][i] >> 8]);
        }
        return t;
    }();
    uint16_t crc = 0xFFFF;
    uint64_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        const uint8_t* p = data + i;
        // The 16-bit CRC so far overlaps only the first two bytes; the other six are looked up
        // alone. p[0] has seven bytes after it and so uses table[7], down to p[7] with table[0].
        crc = uint16_t(table[7][(crc >> 8 ^ p[0]) & 0xFF] ^ table[6][(crc ^ p[1]) & 0xFF] ^ table[5][p[2]] ^
                       table[4][p[3]] ^ table[3][p[4]] ^ table[2][p[5]] ^ table[1][p[6]] ^ table[0][p[7]]);
    }
    for (; i < bytes; ++i) crc = uint16_t(crc << 8 ^ table[0][(crc >> 8 ^ data[i]) & 0xFF]);
    return crc;
}

// Checks in file order and returns at the first failure with `error` set. The shared state is
// touched only after the last check, so a failed open does not disturb the current image.
chd_image open_chd(const std::string& path) {
    chd_image image;
    if (path.empty()) {
        image.error = "Empty CHD path.";
        return image;
    }
    input_file file(path);
    if (!file.is_open()) {
        image.error = "Could not open CHD file: " + path;
        return image;
    }
    uint8_t header[124] = {};
    if (file.read(0, header, sizeof header) < sizeof header) {
        image.error = "CHD file is truncated (header too small).";
        return image;
    }
    if (std::memcmp(header, "MComprHD", 8) != 0) {
        image.error = "Not a CHD file (bad magic).";
        return image;
    }
    if (be(header + 8, 4) != 124 || be(header + 12, 4) != 5) {
        image.error = "Only CHD v5 images are supported.";
        return image;
    }
    uint32_t codecs[4];
    // All four slots must be known, whether or not a hunk uses them.
    for (int i = 0; i < 4; ++i) {
        codecs[i] = uint32_t(be(header + 16 + 4 * i, 4));
        if (!known_codec(codecs[i])) {
            image.error = compressed_message;
            return image;
        }
    }
    image.logical_bytes = be(header + 32, 8);
    const uint64_t map_offset = be(header + 40, 8);
    const uint64_t metadata_offset = be(header + 48, 8);
    image.hunk_bytes = uint32_t(be(header + 56, 4));
    image.unit_bytes = uint32_t(be(header + 60, 4));
    static const char hex[] = "0123456789abcdef";
    for (int i = 64; i < 84; ++i) {
        image.sha1_text += hex[header[i] >> 4];
        image.sha1_text += hex[header[i] & 15];
    }
    // Rounds up without adding to logical_bytes, which could wrap: 10000 bytes in hunks of 4096
    // give 2 + 1 = 3. A hunk size of 0 skips the division and is rejected just below.
    const uint64_t hunks = image.hunk_bytes ? (image.logical_bytes / image.hunk_bytes) +
                                                  (image.logical_bytes % image.hunk_bytes != 0)
                                            : 0;
    if (image.hunk_bytes < min_hunk_bytes || image.hunk_bytes > max_hunk_bytes || image.unit_bytes == 0 ||
        hunks > max_hunks) {
        image.error = "CHD has invalid hunk/unit geometry.";
        return image;
    }
    // The limit tested above makes this narrowing exact.
    image.hunk_count = uint32_t(hunks);
    if (metadata_offset == 0) {
        image.error = "CHD has no media metadata.";
        return image;
    }
    char tag[4];
    if (file.read(metadata_offset, tag, 4) < 4) {
        image.error = "CHD metadata is truncated.";
        return image;
    }
    image.metadata_tag.assign(tag, 4);
    if (image.metadata_tag == "GDDD") {
        image.media_kind = 1;
    } else if (image.metadata_tag == "CHT2" || image.metadata_tag == "CHCD") {
        image.media_kind = 2;
    } else {
        image.error = "Unsupported CHD metadata type: " + image.metadata_tag;
        return image;
    }

    std::vector<hunk_entry> entries;
    const char* truncated = "CHD hunk map is truncated.";
    if (codecs[0] == 0) {
        const uint64_t map_bytes = uint64_t(image.hunk_count) * 4;
        if (!file.holds(map_offset, map_bytes)) {
            image.error = truncated;
            return image;
        }
        // Read in pieces, so the table is all that grows with the hunk count.
        entries.resize(image.hunk_count);
        // 64 KiB holds 16384 map entries, so larger maps take several passes of the loop below.
        std::vector<uint8_t> map(std::min<uint64_t>(map_bytes, 64 << 10));
        for (uint32_t h = 0; h < image.hunk_count;) {
            const uint32_t n = uint32_t(std::min<uint64_t>(map.size() / 4, image.hunk_count - h));
            if (file.read(map_offset + uint64_t(h) * 4, map.data(), size_t(n) * 4) != size_t(n) * 4) {
                image.error = truncated;
                return image;
            }
            for (uint32_t i = 0; i < n; ++i, ++h) {
                const uint64_t index = be(&map[size_t(i) * 4], 4);
                // An offset past what the entry holds lies past any file, and its read fails.
                if (index != 0) entries[h].set(hunk_plain, 0, std::min(index * image.hunk_bytes, max_entry_offset), 0);
            }
        }
    } else {
        uint8_t map_header[16];
        if (!file.holds(map_offset, 16) || file.read(map_offset, map_header, 16) != 16) {
            image.error = truncated;
            return image;
        }
        const uint64_t map_bytes = be(map_header, 4);
        std::vector<uint8_t> bits;
        // Every code takes a bit at least, and the longest run (three codes) covers 274 hunks: a
        // map shorter than that cannot describe the hunks the header claims.
        const uint64_t most_hunks = map_bytes * 8 / 3 * 274 + 273;
        if (image.hunk_count > most_hunks) {
            image.error = truncated;
            return image;
        }
        if (file.holds(map_offset + 16, map_bytes)) {
            bits.resize(map_bytes);
            // A short read empties the vector, so the size test below catches it together with a
            // map that does not fit in the file.
            if (file.read(map_offset + 16, bits.data(), map_bytes) != map_bytes) bits.clear();
        }
        if (bits.size() != map_bytes) {
            image.error = truncated;
            return image;
        }
        if (!decode_map(bits, map_header, image, entries)) {
            image.error = "CHD hunk map is corrupt.";
            return image;
        }
    }

    current_image& current = chd_current_image();
    current.open = true;
    current.path = path;
    current.image = image;
    std::copy(codecs, codecs + 4, current.codecs);
    current.hunks = std::move(entries);
    // The hunk held in the buffer came from the image before, so it must be forgotten along with
    // the old table, or its bytes would be served as the new image's.
    current.decoded = -1;
    current.decoded_bytes.clear();
    current.failure_told = false;
    return image;
}

// Finds the hunk of each sector, follows a self reference, decodes the hunk unless it is the one
// already held, and copies 512 bytes out. The decoded hunk outlives the call, so sequential reads
// decode each hunk once.
uint64_t read_disk_sectors(const std::string& path, const chd_image& image, uint64_t lba, uint8_t* destination,
                           uint64_t count) {
    current_image& current = chd_current_image();
    if (!current.open || current.path != path) {
        if (!open_chd(path).error.empty()) return 0;
    }
    const uint64_t sectors = image.logical_bytes / 512;
    // Compares by subtraction so that lba + count cannot wrap. With 100 sectors, a read of 8 may
    // start at 92 at the latest.
    if (count == 0 || count > sectors || lba > sectors - count) return 0;
    if (image.hunk_bytes < 512) return 0;
    input_file file(current.path);
    if (!file.is_open()) return 0;
    const uint32_t hunk_bytes = current.image.hunk_bytes;
    // With 4096-byte hunks there are 8 sectors in each: sector 21 is in hunk 2 at position 5.
    const uint64_t per_hunk = image.hunk_bytes / 512;
    std::vector<uint8_t>& hunk = current.decoded_bytes;
    // Allocates only on the first read after an open, which cleared the buffer; otherwise the
    // bytes must stay, as `decoded` still names them.
    if (hunk.size() != hunk_bytes) hunk.assign(hunk_bytes, 0);
    std::vector<uint8_t> stored;
    int64_t& decoded = current.decoded;  // the hunk now in `hunk`
    uint64_t delivered = 0;
    const auto fails = [&](uint32_t h) {
        if (!current.failure_told) {
            current.failure_told = true;
            std::fprintf(stderr, "[KI IDE] CHD hunk %u of %s does not decode: its sectors fail to read\n", h,
                         current.path.c_str());
        }
    };
    for (uint64_t s = lba; s < lba + count; ++s, destination += 512) {
        const uint32_t h = uint32_t(s / per_hunk);
        const uint64_t r = s % per_hunk;
        if (h >= image.hunk_count || h >= current.hunks.size()) continue;
        // The positions come from the caller's `image` and the buffer from the current one, so the
        // sector must also lie inside the buffer.
        if ((r + 1) * 512 > hunk_bytes) break;
        uint32_t source = h;
        const hunk_entry* e = &current.hunks[h];
        // A reference is followed once and only to an earlier hunk, which also keeps the index
        // inside the table.
        if (e->kind() == hunk_self && e->offset() < h) {
            source = uint32_t(e->offset());
            e = &current.hunks[source];
        }
        // Still a reference here means a self reference to a later hunk or to another reference,
        // or a hunk of a parent image, none of which is resolved.
        if (e->kind() == hunk_self || e->kind() == hunk_parent) {
            fails(h);
            break;
        }
        // Compares the hunk the data comes from, not the one asked for, so hunks that refer to the
        // same source share one decode.
        if (decoded != int64_t(source)) {
            // Cleared before decoding, because a failure may leave the buffer half overwritten; it
            // names a hunk again only after success.
            decoded = -1;
            if (!read_stored_hunk(file, current, *e, hunk.data(), stored)) {
                fails(h);
                break;
            }
            decoded = source;
        }
        std::memcpy(destination, hunk.data() + r * 512, 512);
        ++delivered;
    }
    return delivered;
}
