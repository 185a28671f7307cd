/*
 * Builds CHD v5 images in memory for the tests, valid or broken on purpose, and saves them to
 * disk. The plain builder puts raw blocks at multiples of the hunk size, the compressed builder
 * encodes each hunk and then its Huffman-coded map, and the repeated builder makes a huge disc out
 * of one stored hunk. All of them join header, one metadata entry and map in that order, with the
 * data behind them. Layout values go into the header unchecked, so a test can ask for a wrong one.
 * Each builder also returns where the map and hunks lie, so that tests can damage exact bytes.
 */
#include "tests/boards/wolfunit/chd_writer.h"

#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <queue>
#include <stdexcept>

#include "boards/wolfunit/chd_reader.h"

namespace {

// Writes over existing bytes, so out must already reach to at + bytes. Higher bytes of a larger
// value are dropped: 33 in three bytes becomes 00 00 21 in hex.
void put_be(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

// Bits fill each byte from the top, and the unused low bits of the last byte stay zero. A copy
// carries on from the same bit position, which chd_compressed_image uses for its trial pass.
class bit_writer {
public:
    // Writing value 5 in 3 bits to an empty writer gives the byte 0xA0. A width of 0 writes
    // nothing, as happens for reference fields that no hunk needs.
    void write(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used == 0) bytes.push_back(0);
            if (value >> i & 1) bytes.back() |= uint8_t(0x80 >> used);
            used = (used + 1) & 7;
        }
    }
    std::vector<uint8_t> bytes;

private:
    // Number of bits taken in the last byte. 0 means that the next bit opens a new byte.
    int used = 0;
};

// 0 needs 0 bits, 255 needs 8 and 256 needs 9.
int bit_width(uint64_t v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Canonical codes: longest first from 0, symbol order within a length.
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
    // Lengths {1, 2, 2} give length 2 the start code 0 and length 1 the start (0 + 2) >> 1 = 1, so
    // the symbols get the codes 1, 00 and 01. Lengths may be at most 32, and count[0] is never
    // used.
    uint32_t count[33] = {}, start[33] = {};
    for (uint8_t l : lengths) ++count[l];
    uint32_t next = 0;
    for (int l = 32; l >= 1; --l) {
        start[l] = next;
        next = (next + count[l]) >> 1;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = start[lengths[s]]++;
    return codes;
}

// codes is computed from the lengths member after the argument was moved into it, so lengths must
// stay declared first.
struct huffman_encoder {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
    explicit huffman_encoder(std::vector<uint8_t> l) : lengths(std::move(l)), codes(canonical_codes(lengths)) {}
    void put(bit_writer& out, size_t symbol) const {
        // Without this check a symbol of length 0 would write no bits at all, and the stream would
        // be wrong without notice.
        if (lengths[symbol] == 0) throw std::logic_error("symbol without a code");
        out.write(codes[symbol], lengths[symbol]);
    }
};

// The map's 16-symbol code lengths in 4-bit fields, with the 1,L,n run form.
void write_type_lengths(bit_writer& out, const std::vector<uint8_t>& lengths) {
    // The value 1 is the escape, so a real length 1 is written as 1, 1 and cannot be part of a
    // run. That is why it is tested before the run. A run has 3 to 18 entries, as its count field
    // holds run - 3 in 4 bits: four zeros become 1, 0, 1.
    for (size_t s = 0; s < lengths.size();) {
        uint8_t l = lengths[s];
        size_t run = 1;
        while (s + run < lengths.size() && lengths[s + run] == l && run < 18) ++run;
        if (l == 1) {
            out.write(1, 4);
            out.write(1, 4);
            ++s;
        } else if (run >= 3) {
            out.write(1, 4);
            out.write(l, 4);
            out.write(uint32_t(run - 3), 4);
            s += run;
        } else {
            out.write(l, 4);
            ++s;
        }
    }
}

struct length_token {
    uint32_t symbol;  // v: length + 1, or 0 for a repeat
    uint32_t extra;   // repeat count field
    int extra_bits;
};

// The 256 code lengths of a huff hunk, run-coded, then coded with a small 24-symbol code.
void write_byte_lengths(bit_writer& out, const std::vector<uint8_t>& lengths) {
    std::vector<length_token> tokens;
    // Starting from 0 lets a row of unused byte values at the beginning be coded as a repeat at
    // once.
    uint8_t last = 0;
    for (size_t s = 0; s < lengths.size();) {
        size_t run = 0;
        while (s + run < lengths.size() && lengths[s + run] == lengths[s]) ++run;
        // A repeat copies the length before it, so it is allowed only when that length is the
        // same. A new length is always written once first.
        if (lengths[s] == last && run >= 2) {
            // 2 to 8 repeats fit in 3 bits as 0 to 6. The value 7 opens 8 more bits for 9 to 264.
            // Five repeats give 3, and 255 give 7 followed by 246.
            run = std::min<size_t>(run, 264);
            if (run <= 8) tokens.push_back({0, uint32_t(run - 2), 3});
            else tokens.push_back({0, 7u << 8 | uint32_t(run - 9), 11});
            s += run;
        } else {
            tokens.push_back({uint32_t(lengths[s]) + 1, 0, 0});
            last = lengths[s++];
        }
    }
    std::vector<uint64_t> freq(24);
    for (const length_token& t : tokens) ++freq[t.symbol];
    // The lengths of this small code are stored in 3-bit fields where 7 marks the end, so 6 is the
    // largest allowed.
    std::vector<uint8_t> small = chd_code_lengths(freq, 6);
    // The order is the length of symbol 0, the number of zero lengths after it (up to 7), the
    // other lengths up to the last used one, and 7 as the end mark if fewer than 24 were covered.
    // With only symbols 0 and 9 in use, 7 zeros are counted, symbol 8 is written as 0, symbol 9 as
    // 1, then the mark.
    out.write(small[0], 3);
    uint32_t zeros = 0;
    while (zeros < 7 && 1 + zeros < 24 && small[1 + zeros] == 0) ++zeros;
    out.write(zeros, 3);
    size_t last_used = 0;
    for (size_t s = 1; s < 24; ++s)
        if (small[s]) last_used = s;
    for (size_t s = zeros + 1; s <= last_used; ++s) out.write(small[s], 3);
    // The skipped zeros may reach beyond the last used symbol when only symbol 0 is in use, so the
    // position is the larger of the two.
    if (std::max<size_t>(last_used + 1, zeros + 1) < 24) out.write(7, 3);
    huffman_encoder code(small);
    for (const length_token& t : tokens) {
        code.put(out, t.symbol);
        if (t.extra_bits) out.write(t.extra, t.extra_bits);
    }
}

// context is the output vector given to init_stream. The frames land behind the byte-order mark
// that chd_flac has already put there.
FLAC__StreamEncoderWriteStatus collect_frames(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                              uint32_t samples, uint32_t, void* context) {
    // Frames carry samples; the stream header and metadata do not, and are left out.
    if (samples > 0) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), buffer, buffer + bytes);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

}  // namespace

// Returns 0 for symbols that do not occur. The fallback at the end fits only if the limit is at
// least its own k; the calls in this file use 24 symbols with 6, 16 with 8 and 256 with 16, which
// need at most 5, 4 and 8.
std::vector<uint8_t> chd_code_lengths(const std::vector<uint64_t>& frequencies, int limit) {
    const size_t n = frequencies.size();
    std::vector<uint8_t> lengths(n, 0);
    std::vector<size_t> used;
    for (size_t s = 0; s < n; ++s)
        if (frequencies[s]) used.push_back(s);
    if (used.empty()) return lengths;
    // A lone symbol would be the root of the tree with depth 0, which means unused, so it gets one
    // bit.
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        return lengths;
    }
    // Huffman's construction over node indices; parents record the tree.
    struct node {
        uint64_t weight;
        size_t index;
        // With std::greater the queue hands out the lightest node first. Equal weights go by
        // index, so the same frequencies always give the same lengths.
        bool operator>(const node& o) const { return weight != o.weight ? weight > o.weight : index > o.index; }
    };
    // Symbols are nodes 0 to n - 1 and joined nodes count up from n; n leaves make at most 2n - 1
    // nodes. SIZE_MAX marks the root, where the depth count below stops.
    std::vector<size_t> parent(2 * n, SIZE_MAX);
    std::priority_queue<node, std::vector<node>, std::greater<node>> queue;
    for (size_t s : used) queue.push({frequencies[s], s});
    size_t next = n;
    while (queue.size() > 1) {
        node a = queue.top();
        queue.pop();
        node b = queue.top();
        queue.pop();
        parent[a.index] = parent[b.index] = next;
        queue.push({a.weight + b.weight, next++});
    }
    int longest = 0;
    for (size_t s : used) {
        int depth = 0;
        for (size_t i = s; parent[i] != SIZE_MAX; i = parent[i]) ++depth;
        lengths[s] = uint8_t(depth);
        longest = std::max(longest, depth);
    }
    if (longest <= limit) return lengths;
    // Too deep: a flat complete code instead.
    int k = bit_width(used.size() - 1);
    // Five used symbols give k = 3 and 8 - 5 = 3 shorter codes: three of 2 bits and two of 3 bits,
    // 3/4 + 2/8 = 1, which fills the code exactly.
    size_t shorter = (size_t(1) << k) - used.size();
    for (size_t i = 0; i < used.size(); ++i) lengths[used[i]] = uint8_t(i < shorter ? k - 1 : k);
    return lengths;
}

std::vector<uint8_t> chd_deflate(const std::vector<uint8_t>& bytes) {
    z_stream z{};
    // Negative window bits make a raw deflate stream, without zlib header or checksum.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings, so it is asked for after the init. With that much room a
    // single call with Z_FINISH completes the stream.
    std::vector<uint8_t> out(deflateBound(&z, uLong(bytes.size())));
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = uInt(bytes.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The raw encoder stores no properties in its output, so whoever decodes it must use the same lc,
// lp, pb and dictionary size.
std::vector<uint8_t> chd_lzma(const std::vector<uint8_t>& bytes, uint32_t hunk_bytes) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 6);
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    // A dictionary as large as the hunk reaches back over all of it; liblzma refuses sizes below
    // its minimum.
    options.dict_size = std::max<uint32_t>(hunk_bytes, LZMA_DICT_SIZE_MIN);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
    // Random data can come out longer than it went in, so the buffer is larger than the input.
    std::vector<uint8_t> out(bytes.size() * 2 + 1024);
    s.next_in = bytes.data();
    s.avail_in = bytes.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    // LZMA_OK means there is more to do. The end of the stream has a code of its own and leaves
    // the loop.
    while (lzma_code(&s, LZMA_FINISH) == LZMA_OK) {
    }
    out.resize(s.total_out);
    lzma_end(&s);
    return out;
}

std::vector<uint8_t> chd_flac(const std::vector<uint8_t>& bytes, char order) {
    // Counts stereo samples of four bytes. A hunk of 16384 bytes gives 4096, halved once to 2048.
    uint32_t block = uint32_t(bytes.size() / 4);
    while (block > 2048) block /= 2;
    std::vector<uint8_t> out{uint8_t(order)};
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, 44100);
    FLAC__stream_encoder_set_compression_level(encoder, 8);
    FLAC__stream_encoder_set_blocksize(encoder, block);
    // The settings have to be made before this call; libFLAC refuses them once the encoder is
    // initialised.
    FLAC__stream_encoder_init_stream(encoder, collect_frames, nullptr, nullptr, nullptr, &out);
    std::vector<FLAC__int32> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        // The cast to int16_t restores the sign before the sample is widened for the encoder. The
        // wrong order would still encode without loss, but give noise that hardly predicts.
        samples[i] = int16_t(order == 'B' ? (a << 8 | b) : (b << 8 | a));
    }
    // The count is per channel, half the number of interleaved values.
    FLAC__stream_encoder_process_interleaved(encoder, samples.data(), uint32_t(samples.size() / 2));
    // The last block is written out only here, so out is complete only after this call.
    FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);
    return out;
}

// Empty chosen_lengths means a code made from the bytes themselves. Given lengths are used as they
// are and must cover each byte value in the hunk, or put throws.
std::vector<uint8_t> chd_huff(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& chosen_lengths) {
    std::vector<uint8_t> lengths = chosen_lengths;
    if (lengths.empty()) {
        std::vector<uint64_t> freq(256);
        for (uint8_t b : bytes) ++freq[b];
        lengths = chd_code_lengths(freq, 16);
    }
    bit_writer out;
    // The code description and the coded bytes share one bit stream, with no padding between them.
    write_byte_lengths(out, lengths);
    huffman_encoder code(lengths);
    for (uint8_t b : bytes) code.put(out, b);
    return out.bytes;
}

std::vector<uint8_t> chd_header(const chd_layout& layout, uint64_t map_offset, uint64_t metadata_offset) {
    // The buffer is 124 bytes long whatever header_length says, so a test can store a wrong length
    // without moving anything else. Bytes not set below stay zero.
    std::vector<uint8_t> h(124);
    std::memcpy(h.data(), "MComprHD", 8);
    put_be(h, 8, layout.header_length, 4);
    put_be(h, 12, layout.version, 4);
    for (int i = 0; i < 4; ++i) put_be(h, 16 + 4 * i, layout.codecs[i], 4);
    put_be(h, 32, layout.logical_bytes, 8);
    put_be(h, 40, map_offset, 8);
    put_be(h, 48, metadata_offset, 8);
    put_be(h, 56, layout.hunk_bytes, 4);
    put_be(h, 60, layout.unit_bytes, 4);
    std::copy(layout.raw_sha1.begin(), layout.raw_sha1.end(), h.begin() + 64);
    return h;
}

namespace {

// A metadata entry as images carry it: tag, flags, 24-bit length, next offset, then the text.
std::vector<uint8_t> metadata_entry(const std::string& tag) {
    const std::string text = "CYLS:100,HEADS:4,SECS:32,BPS:512";
    // 16 bytes of entry header, 32 of text and a closing zero make 49, which puts the map at 124 +
    // 49 = 173. The next offset stays zero, since there is one entry only.
    std::vector<uint8_t> m(16 + text.size() + 1, 0);
    for (size_t i = 0; i < 4 && i < tag.size(); ++i) m[i] = uint8_t(tag[i]);
    m[4] = 1;
    put_be(m, 5, text.size() + 1, 3);
    std::memcpy(m.data() + 16, text.data(), text.size());
    return m;
}

}  // namespace

// Blocks are placed by index times hunk size, apart from the map, so a map may name a block that
// was not given. Indices must lie beyond header and map, because a block overwrites whatever is at
// its place.
chd_written chd_plain_image(const chd_layout& layout, const std::vector<uint32_t>& map,
                            const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& blocks) {
    chd_written w;
    std::vector<uint8_t> meta = metadata_entry(layout.metadata_tag);
    w.map_offset = 124 + meta.size();
    w.file = chd_header(layout, w.map_offset, 124);
    w.file.insert(w.file.end(), meta.begin(), meta.end());
    w.file.resize(w.map_offset + map.size() * 4);
    for (size_t i = 0; i < map.size(); ++i) put_be(w.file, w.map_offset + 4 * i, map[i], 4);
    w.hunk_offset.assign(map.size(), 0);
    w.hunk_length.assign(map.size(), 0);
    for (const auto& [index, bytes] : blocks) {
        uint64_t at = uint64_t(index) * layout.hunk_bytes;
        // The file only grows here, filled with zeros, so blocks can come in any order.
        if (w.file.size() < at + bytes.size()) w.file.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), w.file.begin() + at);
    }
    for (size_t i = 0; i < map.size(); ++i) {
        w.hunk_offset[i] = uint64_t(map[i]) * layout.hunk_bytes;
        // Map entry 0 has no data in the file and is recorded with offset and length 0.
        w.hunk_length[i] = map[i] ? layout.hunk_bytes : 0;
    }
    return w;
}

chd_written chd_compressed_image(const chd_layout& layout, const std::vector<chd_hunk>& hunks) {
    const size_t count = hunks.size();
    // Hunk payloads.
    std::vector<std::vector<uint8_t>> payload(count);
    for (size_t h = 0; h < count; ++h) {
        const chd_hunk& k = hunks[h];
        // References keep an empty payload, so they add nothing to the file.
        if (k.kind == chd_hunk::stored) payload[h] = k.bytes;
        if (k.kind != chd_hunk::codec) continue;
        switch (layout.codecs[k.slot]) {
        case chd_fourcc("zlib"): payload[h] = chd_deflate(k.bytes); break;
        case chd_fourcc("lzma"): payload[h] = chd_lzma(k.bytes, layout.hunk_bytes); break;
        case chd_fourcc("flac"): payload[h] = chd_flac(k.bytes, k.flac_order); break;
        case chd_fourcc("huff"): payload[h] = chd_huff(k.bytes, layout.huff_lengths); break;
        default: throw std::logic_error("no codec in that slot");
        }
    }
    // Type symbols, with the self and parent shorthands.
    std::vector<uint32_t> type(count);
    uint64_t last_self = 0, last_parent = 0, max_length = 0, max_self = 0, max_parent = 0;
    // Parent references count in units, so the next hunk's reference lies this many further on.
    // unit_bytes must not be zero.
    const uint64_t units = layout.hunk_bytes / layout.unit_bytes;
    for (size_t h = 0; h < count; ++h) {
        const chd_hunk& k = hunks[h];
        switch (k.kind) {
        case chd_hunk::codec:
            type[h] = uint32_t(k.slot);
            max_length = std::max<uint64_t>(max_length, payload[h].size());
            break;
        case chd_hunk::stored: type[h] = 4; break;
        case chd_hunk::self:
            // The references 0, 1, 4 give symbols 9, 10 and 5, as last_self starts at 0 and
            // follows each reference. Only the explicit form counts towards max_self, since the
            // short forms write no number.
            type[h] = k.reference == last_self ? 9 : k.reference == last_self + 1 ? 10 : 5;
            if (type[h] == 5) max_self = std::max<uint64_t>(max_self, k.reference);
            last_self = k.reference;
            break;
        case chd_hunk::parent:
            // The first form is the hunk's own position in the parent, counted in units; the next
            // two compare with the parent reference before it.
            type[h] = k.reference == h * layout.hunk_bytes / layout.unit_bytes ? 11
                      : k.reference == last_parent                            ? 12
                      : k.reference == last_parent + units                    ? 13
                                                                              : 6;
            if (type[h] == 6) max_parent = std::max<uint64_t>(max_parent, k.reference);
            last_parent = k.reference;
            break;
        }
    }
    // Symbol stream with runs.
    std::vector<uint32_t> symbols;
    uint32_t last = 0;
    bool have_last = false;
    for (size_t h = 0; h < count;) {
        size_t run = 1;
        while (h + run < count && type[h + run] == type[h]) ++run;
        // A run repeats the symbol written before it, so the first hunk of a new type always gets
        // its own symbol. Fewer than three repeats are written singly.
        if (layout.runs && have_last && type[h] == last && run >= 3) {
            if (run <= 18) {
                symbols.insert(symbols.end(), {7, uint32_t(run - 3)});
            } else {
                // One long run covers 19 to 274 hunks: two count symbols of 0 to 15 hold run - 19,
                // at most 255. A longer row goes round the loop again. The counts use the same
                // 16-symbol code as the types.
                run = std::min<size_t>(run, 274);
                uint32_t more = uint32_t(run - 1 - 18);
                symbols.insert(symbols.end(), {8, more / 16, more % 16});
            }
            h += run;
        } else {
            symbols.push_back(type[h]);
            last = type[h];
            have_last = true;
            ++h;
        }
    }
    std::vector<uint8_t> lengths = layout.type_lengths;
    if (lengths.empty()) {
        std::vector<uint64_t> freq(16);
        for (uint32_t s : symbols) ++freq[s];
        lengths = chd_code_lengths(freq, 8);
    }
    // The length field is at least one bit wide, while the reference fields shrink to nothing when
    // no hunk writes a number.
    const int length_bits = std::max(1, bit_width(max_length));
    const int self_bits = bit_width(max_self), parent_bits = bit_width(max_parent);

    bit_writer bits;
    write_type_lengths(bits, lengths);
    huffman_encoder code(lengths);
    for (uint32_t s : symbols) code.put(bits, s);

    std::vector<uint8_t> meta = metadata_entry(layout.metadata_tag);
    const uint64_t map_offset = 124 + meta.size();
    // Entries; the data offsets need the map's size, so the entry bits are written in a second pass.
    auto entry_bits = [&](uint64_t first_offset, bit_writer& out, std::vector<uint8_t>& raw,
                          std::vector<uint64_t>& offsets) {
        // Each pass writes the bit fields to out and a full 12-byte record per hunk to raw. The
        // records hold what the map means once decoded, and the map's CRC is taken over them.
        uint64_t offset = first_offset;
        for (size_t h = 0; h < count; ++h) {
            const chd_hunk& k = hunks[h];
            // The short forms fold into their plain types in the record: 9 and 10 become 5, 11 to
            // 13 become 6.
            uint8_t t = uint8_t(type[h] == 9 || type[h] == 10 ? 5 : type[h] >= 11 ? 6 : type[h]);
            uint64_t length = 0, where = 0;
            uint16_t crc = 0;
            if (t <= 4) {
                // The CRC covers the decoded bytes and not the payload, so it also checks the
                // decoder's result.
                crc = chd_crc16(k.bytes.data(), k.bytes.size());
                length = payload[h].size();
                where = offset;
                offsets[h] = offset;
                offset += length;
                // A stored hunk writes no length because it is a whole hunk, but its record still
                // carries one.
                if (t < 4) out.write(uint32_t(length), length_bits);
                out.write(crc, 16);
            } else {
                where = k.reference;
                if (type[h] == 5) out.write(k.reference, self_bits);
                if (type[h] == 6) out.write(k.reference, parent_bits);
            }
            // The record is the type, a 24-bit length, a 48-bit offset or reference, and the CRC,
            // high bytes first.
            uint8_t e[12] = {t};
            for (int i = 0; i < 3; ++i) e[1 + i] = uint8_t(length >> (16 - 8 * i));
            for (int i = 0; i < 6; ++i) e[4 + i] = uint8_t(where >> (40 - 8 * i));
            e[10] = uint8_t(crc >> 8);
            e[11] = uint8_t(crc);
            raw.insert(raw.end(), e, e + 12);
        }
    };
    chd_written w;
    w.hunk_offset.assign(count, 0);
    w.hunk_length.assign(count, 0);
    // Offsets do not change the bit count, so one trial pass sizes the map.
    bit_writer trial = bits;
    std::vector<uint8_t> raw;
    // Works on the copy, so bits stays at the end of the symbols for the real pass.
    entry_bits(0, trial, raw, w.hunk_offset);
    const uint64_t first_offset = map_offset + 16 + trial.bytes.size();
    // The records of the trial hold offsets counted from 0. Left in place, they would go into the
    // map's CRC.
    raw.clear();
    entry_bits(first_offset, bits, raw, w.hunk_offset);
    const uint16_t map_crc = chd_crc16(raw.data(), raw.size());

    w.map_offset = map_offset;
    w.file = chd_header(layout, map_offset, 124);
    w.file.insert(w.file.end(), meta.begin(), meta.end());
    std::vector<uint8_t> map_header(16);
    put_be(map_header, 0, bits.bytes.size(), 4);
    put_be(map_header, 4, first_offset, 6);
    put_be(map_header, 10, map_crc, 2);
    map_header[12] = uint8_t(length_bits);
    map_header[13] = uint8_t(self_bits);
    map_header[14] = uint8_t(parent_bits);
    w.file.insert(w.file.end(), map_header.begin(), map_header.end());
    w.file.insert(w.file.end(), bits.bytes.begin(), bits.bytes.end());
    // The payloads follow in the order in which entry_bits gave out their offsets, with no gaps.
    // Changing one order without the other would break every offset.
    for (size_t h = 0; h < count; ++h) {
        w.hunk_length[h] = uint32_t(payload[h].size());
        w.file.insert(w.file.end(), payload[h].begin(), payload[h].end());
    }
    return w;
}

// Writes the map straight from the hunk count, without a chd_hunk for each, so millions of hunks
// cost little.
chd_written chd_repeated_image(const chd_layout& layout, const std::vector<uint8_t>& first) {
    const uint64_t count = (layout.logical_bytes + layout.hunk_bytes - 1) / layout.hunk_bytes;
    if (count < 2 || first.size() != layout.hunk_bytes) throw std::logic_error("a repeated image needs two hunks");
    // Hunk 0 stored (type 4), hunk 1 "self, last" (9), then runs of 9: code 8 covers 19 to 274
    // hunks, code 7 3 to 18.
    std::vector<uint32_t> symbols = {4, 9};
    // For 2^22 hunks 4,194,302 are left here: 15,307 full runs of 274 and one of 184, whose 184 -
    // 19 = 165 is split into 10 and 5.
    for (uint64_t left = count - 2; left > 0;) {
        if (left >= 19) {
            const uint64_t run = std::min<uint64_t>(left, 274);
            symbols.insert(symbols.end(), {8, uint32_t(run - 19) / 16, uint32_t(run - 19) % 16});
            left -= run;
        } else if (left >= 3) {
            symbols.insert(symbols.end(), {7, uint32_t(left - 3)});
            left = 0;
        } else {
            symbols.push_back(9);
            --left;
        }
    }
    std::vector<uint64_t> freq(16);
    for (uint32_t s : symbols) ++freq[s];
    const std::vector<uint8_t> lengths = chd_code_lengths(freq, 8);
    bit_writer bits;
    write_type_lengths(bits, lengths);
    huffman_encoder code(lengths);
    for (uint32_t s : symbols) code.put(bits, s);
    const uint16_t first_crc = chd_crc16(first.data(), first.size());
    // The only entry field in this map: a stored hunk writes no length, and a repeated self
    // reference writes nothing. The size of the map is final after it.
    bits.write(first_crc, 16);

    std::vector<uint8_t> meta = metadata_entry(layout.metadata_tag);
    chd_written w;
    w.map_offset = 124 + meta.size();
    const uint64_t first_offset = w.map_offset + 16 + bits.bytes.size();
    // The map's CRC over its 12-byte records, carried on from record to record (the reader's CRC
    // takes one block only). Every reference to hunk 0 has the same record, so its step is a table.
    auto carry = [](uint16_t crc, const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            crc ^= uint16_t(p[i] << 8);
            for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        return crc;
    };
    uint8_t record[12] = {4};
    for (int i = 0; i < 3; ++i) record[1 + i] = uint8_t(layout.hunk_bytes >> (16 - 8 * i));
    for (int i = 0; i < 6; ++i) record[4 + i] = uint8_t(first_offset >> (40 - 8 * i));
    record[10] = uint8_t(first_crc >> 8);
    record[11] = uint8_t(first_crc);
    const uint8_t reference[12] = {5};
    // step[c] is the CRC after one more reference record when it was c before. Each of the
    // millions of records then costs one lookup instead of 96 bit steps.
    std::vector<uint16_t> step(65536);
    for (uint32_t c = 0; c < 65536; ++c) step[c] = carry(uint16_t(c), reference, 12);
    uint16_t crc = carry(0xFFFF, record, 12);
    for (uint64_t h = 1; h < count; ++h) crc = step[crc];

    w.file = chd_header(layout, w.map_offset, 124);
    w.file.insert(w.file.end(), meta.begin(), meta.end());
    std::vector<uint8_t> map_header(16);
    put_be(map_header, 0, bits.bytes.size(), 4);
    put_be(map_header, 4, first_offset, 6);
    put_be(map_header, 10, crc, 2);
    map_header[12] = 1;  // length, self and parent fields: none is read
    w.file.insert(w.file.end(), map_header.begin(), map_header.end());
    w.file.insert(w.file.end(), bits.bytes.begin(), bits.bytes.end());
    w.file.insert(w.file.end(), first.begin(), first.end());
    // Only hunk 0 is recorded here, unlike the other builders, which give one entry per hunk.
    w.hunk_offset = {first_offset};
    w.hunk_length = {layout.hunk_bytes};
    return w;
}

// An existing file is replaced. The stream closes on return, so the bytes are out before a test
// opens the path.
void chd_write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
