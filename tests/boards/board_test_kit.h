// The board test kit: synthetic ROM sets written with exact names and sizes, a Z80 program put
// together byte by byte with labels, and WAV captures read back and measured. Boards extend it.
#pragma once

#include "tests/catalog/rom_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace board_kit {

using rom_fixture::bytes;

struct rom_file {
    std::string name;
    bytes data;
};

inline bytes filled(std::size_t size, uint8_t value)
{
    return bytes(size, value);
}

// The entry of that name, or null.
inline rom_file* find_file(std::vector<rom_file>& files, const std::string& name)
{
    for (rom_file& file : files)
        if (file.name == name)
            return &file;
    return nullptr;
}

// One file per entry, directly in folder.
inline std::filesystem::path write_rom_folder(const std::filesystem::path& folder, const std::vector<rom_file>& files)
{
    std::filesystem::create_directories(folder);
    for (const rom_file& file : files)
        rom_fixture::write_file(folder / file.name, file.data);
    return folder;
}

inline std::filesystem::path write_rom_zip(const std::filesystem::path& zip, const std::vector<rom_file>& files,
                                           bool store = true)
{
    std::vector<rom_fixture::member> members;
    for (const rom_file& file : files)
        members.push_back({file.name, file.data});
    std::filesystem::create_directories(zip.parent_path());
    rom_fixture::write_zip(zip, members, store);
    return zip;
}

// Solves the four bytes at data[at..at+3] so the CRC-32 of data becomes crc, leaving every other
// byte as it is (CRC-32 is affine in those 32 bits, and four adjacent bytes reach any value).
inline void forge_crc_at(bytes& data, std::size_t at, uint32_t crc)
{
    if (at + 4 > data.size())
        throw std::runtime_error("forged bytes outside the data");
    rom_fixture::forge_crc_at(data, at, crc);
}

// Flips one stored byte of a member so its data no longer matches the CRC the archive records.
// The member must be stored (not deflated) and its data must be unique in the file.
inline void corrupt_stored_member(const std::filesystem::path& zip, const bytes& data)
{
    std::string image = test_env::read_file(zip);
    const std::string needle(data.begin(), data.end());
    const std::size_t at = image.find(needle);
    if (at == std::string::npos)
        throw std::runtime_error("member data not found in the archive");
    image[at] = static_cast<char>(image[at] ^ 0xFF);
    test_env::write_file(zip, image);
}

// A Z80 program written opcode byte by opcode byte, with labels for the jumps.
class z80_program {
public:
    explicit z80_program(uint16_t origin = 0) : origin_(origin) {}

    z80_program& bytes(std::initializer_list<uint8_t> values)
    {
        for (uint8_t value : values)
            code_.push_back(value);
        return *this;
    }
    z80_program& label(const std::string& name)
    {
        labels_[name] = here();
        return *this;
    }
    uint16_t here() const { return static_cast<uint16_t>(origin_ + code_.size()); }
    // Pads with value up to address (an interrupt entry, say); throws when already past it.
    z80_program& fill_to(uint16_t address, uint8_t value = 0x00)
    {
        if (here() > address)
            throw std::runtime_error("program already past the address");
        code_.resize(code_.size() + (address - here()), value);
        return *this;
    }

    // Relative jump (JR 0x18, JR NZ 0x20, JR Z 0x28, JR NC 0x30, JR C 0x38, DJNZ 0x10) to a label.
    z80_program& jr(uint8_t opcode, const std::string& target)
    {
        code_.push_back(opcode);
        fixups_.push_back({code_.size(), target, true});
        code_.push_back(0);
        return *this;
    }
    // Absolute jump or call (JP 0xC3, CALL 0xCD, JP NZ 0xC2 ...) to a label.
    z80_program& jp(uint8_t opcode, const std::string& target)
    {
        code_.push_back(opcode);
        fixups_.push_back({code_.size(), target, false});
        code_.push_back(0);
        code_.push_back(0);
        return *this;
    }

    z80_program& ld_a(uint8_t value) { return bytes({0x3E, value}); }
    z80_program& ld_a_from(uint16_t address) { return bytes({0x3A, lo(address), hi(address)}); }
    z80_program& ld_a_to(uint16_t address) { return bytes({0x32, lo(address), hi(address)}); }
    z80_program& ld_sp(uint16_t value) { return bytes({0x31, lo(value), hi(value)}); }
    z80_program& and_a(uint8_t value) { return bytes({0xE6, value}); }
    z80_program& or_a(uint8_t value) { return bytes({0xF6, value}); }
    z80_program& xor_a(uint8_t value) { return bytes({0xEE, value}); }
    z80_program& out_a(uint8_t port) { return bytes({0xD3, port}); }
    z80_program& in_a(uint8_t port) { return bytes({0xDB, port}); }
    z80_program& ld_i_a() { return bytes({0xED, 0x47}); }
    z80_program& im2() { return bytes({0xED, 0x5E}); }
    z80_program& ei() { return bytes({0xFB}); }
    z80_program& di() { return bytes({0xF3}); }
    z80_program& halt() { return bytes({0x76}); }
    z80_program& reti() { return bytes({0xED, 0x4D}); }

    // The program padded to size bytes with fill; a label that is missing or out of reach throws.
    rom_fixture::bytes build(std::size_t size, uint8_t fill = 0xFF) const
    {
        rom_fixture::bytes out = code_;
        for (const fixup& f : fixups_) {
            const auto found = labels_.find(f.target);
            if (found == labels_.end())
                throw std::runtime_error("no label " + f.target);
            if (f.relative) {
                const int offset = int(found->second) - int(origin_ + f.at + 1);
                if (offset < -128 || offset > 127)
                    throw std::runtime_error("relative jump out of reach: " + f.target);
                out[f.at] = static_cast<uint8_t>(offset);
            } else {
                out[f.at] = lo(found->second);
                out[f.at + 1] = hi(found->second);
            }
        }
        if (out.size() > size)
            throw std::runtime_error("program larger than its ROM");
        out.resize(size, fill);
        return out;
    }

private:
    struct fixup {
        std::size_t at;
        std::string target;
        bool relative;
    };
    static uint8_t lo(uint16_t value) { return static_cast<uint8_t>(value); }
    static uint8_t hi(uint16_t value) { return static_cast<uint8_t>(value >> 8); }

    uint16_t origin_;
    rom_fixture::bytes code_;
    std::map<std::string, uint16_t> labels_;
    std::vector<fixup> fixups_;
};
using z80_code = z80_program;

// 16-bit PCM samples of a WAV file, the first channel only. A data chunk whose recorded length
// runs past the file (a writer that never finished its header) is read to the end of the file.
struct wav_capture {
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    std::vector<int16_t> samples;
};

inline wav_capture read_wav(const std::filesystem::path& path)
{
    const std::string image = test_env::read_file(path);
    wav_capture wav;
    if (image.size() < 12 || image.compare(0, 4, "RIFF") != 0 || image.compare(8, 4, "WAVE") != 0)
        return wav;
    for (std::size_t at = 12; at + 8 <= image.size();) {
        uint32_t length = 0;
        std::memcpy(&length, image.data() + at + 4, 4);
        const std::size_t start = at + 8;
        if (image.compare(at, 4, "fmt ") == 0 && start + 16 <= image.size()) {
            std::memcpy(&wav.channels, image.data() + start + 2, 2);
            std::memcpy(&wav.rate, image.data() + start + 4, 4);
            std::memcpy(&wav.bits, image.data() + start + 14, 2);
        } else if (image.compare(at, 4, "data") == 0) {
            const std::size_t size =
                (length == 0 || start + length > image.size()) ? image.size() - start : std::size_t(length);
            if (wav.bits != 16 || wav.channels == 0)
                return wav;
            const std::size_t frame = 2u * wav.channels;
            for (std::size_t i = 0; i + frame <= size; i += frame) {
                int16_t value;
                std::memcpy(&value, image.data() + start + i, 2);
                wav.samples.push_back(value);
            }
            return wav;
        }
        at = start + length + (length & 1);
    }
    return wav;
}

// OpenAL Soft's configuration for a 48 kHz mono 16-bit wave writer into wav, written to conf.
inline void write_wave_writer_config(const std::filesystem::path& conf, const std::filesystem::path& wav)
{
    test_env::write_file(conf, "drivers = wave\nfrequency = 48000\nchannels = mono\nsample-type = int16\n"
                               "[wave]\nfile = " + wav.string() + "\n");
}

// The width and height a BMP's header gives.
inline std::pair<int32_t, int32_t> bmp_size(const std::string& bmp)
{
    int32_t width = 0, height = 0;
    std::memcpy(&width, bmp.data() + 18, 4);
    std::memcpy(&height, bmp.data() + 22, 4);
    return {width, height};
}

// RRGGBB at column x, row y (top row 0) of a 24-bit bottom-up BMP.
inline uint32_t bmp_pixel(const std::string& bmp, int x, int y)
{
    int32_t width = 0, height = 0;
    std::memcpy(&width, bmp.data() + 18, 4);
    std::memcpy(&height, bmp.data() + 22, 4);
    const std::size_t row_size = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    const std::size_t at = 54 + static_cast<std::size_t>(height - 1 - y) * row_size + static_cast<std::size_t>(x) * 3;
    const auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bmp[i])); };
    return byte(at + 2) << 16 | byte(at + 1) << 8 | byte(at);
}

// The first pixel of the 8 x 8 cell at (x0, y0) of a BMP that is not rrggbb, as "x,y"; empty when
// every one is.
inline std::string cell_mismatch(const std::string& bmp, int x0, int y0, uint32_t rrggbb)
{
    for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x)
            if (bmp_pixel(bmp, x, y) != rrggbb)
                return std::to_string(x) + "," + std::to_string(y);
    return {};
}

// Power of one frequency over the samples (Goertzel).
inline double tone_power(const int16_t* samples, std::size_t count, double rate, double frequency)
{
    const double w = 2.0 * 3.14159265358979323846 * frequency / rate;
    const double k = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The strongest frequency from low to high in steps of step Hz. Eight frequencies are measured in one pass over
// the samples, as tone_power measures each: their recurrences are independent, so they run side by side.
inline double peak_frequency(const std::vector<int16_t>& samples, double rate, double low, double high, double step)
{
    std::vector<double> frequencies;
    for (double f = low; f <= high; f += step)
        frequencies.push_back(f);
    constexpr std::size_t lanes = 8;
    double best = 0.0, best_power = -1.0;
    for (std::size_t first = 0; first < frequencies.size(); first += lanes) {
        const std::size_t count = std::min(lanes, frequencies.size() - first);
        double k[lanes] = {}, s1[lanes] = {}, s2[lanes] = {};
        for (std::size_t lane = 0; lane < count; ++lane)
            k[lane] = 2.0 * std::cos(2.0 * 3.14159265358979323846 * frequencies[first + lane] / rate);
        for (const int16_t sample : samples)
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                const double s0 = sample + k[lane] * s1[lane] - s2[lane];
                s2[lane] = s1[lane];
                s1[lane] = s0;
            }
        for (std::size_t lane = 0; lane < count; ++lane) {
            const double power = s1[lane] * s1[lane] + s2[lane] * s2[lane] - k[lane] * s1[lane] * s2[lane];
            if (power > best_power) {
                best_power = power;
                best = frequencies[first + lane];
            }
        }
    }
    return best;
}

// The environment of an end-to-end run, restored afterwards: OpenAL's wave writer recording
// 48 kHz mono 16-bit samples into sound.wav under root, VELK_TRACE=1 and a real window.
class end_to_end_env {
public:
    explicit end_to_end_env(const std::filesystem::path& root) : wav_(root / "sound.wav")
    {
        const std::filesystem::path conf = root / "alsoft.conf";
        test_env::write_file(conf, "drivers = wave\nfrequency = 48000\nchannels = mono\nsample-type = int16\n"
                                   "[wave]\nfile = " + wav_.string() + "\n");
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        unsetenv("ALSOFT_DRIVERS");
        unsetenv("VELK_HEADLESS");
        setenv("VELK_TRACE", "1", 1);
    }
    const std::filesystem::path& wav() const { return wav_; }

private:
    test_env::scoped_env saved_{"ALSOFT_CONF", "ALSOFT_DRIVERS", "VELK_TRACE", "VELK_HEADLESS"};
    std::filesystem::path wav_;
};

// The rest of the line of text that starts with prefix, or "" (with found false) without one.
inline std::string line_after(const std::string& text, const std::string& prefix, bool* found = nullptr)
{
    const std::size_t at = text.find(prefix);
    if (found)
        *found = at != std::string::npos;
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + prefix.size();
    return text.substr(start, text.find('\n', start) - start);
}

// One second of samples where the program played: the middle second of the longest run of the capture that
// sound holds without a break, or all of a shorter run. A break is a millisecond or more below an eighth of the
// loudest sample: the silence the output wrote while the program stalled (or before it started and after it
// stopped), never a wave's own crossing of zero. Runs are never joined: a tone read across a join is read
// wrong (the jump at the join makes a harmonic the peak). None for silence, and none when the longest run is
// shorter than needed_seconds, the least the check on it needs.
inline std::vector<int16_t> played_second(const wav_capture& wav, double needed_seconds = 0.25)
{
    int loudest = 0;
    for (const int16_t sample : wav.samples)
        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    // An eighth of the loudest sample, so dither and a fading tail are no sound.
    const int threshold = std::max(loudest / 8, 16);
    const std::size_t break_length = std::max<std::size_t>(wav.rate / 1000, 1);
    std::size_t best_from = 0, best_length = 0, from = 0, last_loud = 0;
    bool in_run = false;
    const auto close_run = [&] {
        if (in_run && last_loud + 1 - from > best_length) {
            best_from = from;
            best_length = last_loud + 1 - from;
        }
    };
    for (std::size_t at = 0; at < wav.samples.size(); ++at) {
        if (std::abs(static_cast<int>(wav.samples[at])) < threshold)
            continue;
        if (!in_run || at - last_loud > break_length) {
            close_run();
            from = at;
            in_run = true;
        }
        last_loud = at;
    }
    close_run();
    if (best_length == 0 || static_cast<double>(best_length) < needed_seconds * wav.rate)
        return {};
    const std::size_t taken = std::min<std::size_t>(best_length, wav.rate);
    const auto first = wav.samples.begin() + static_cast<std::ptrdiff_t>(best_from + (best_length - taken) / 2);
    return std::vector<int16_t>(first, first + static_cast<std::ptrdiff_t>(taken));
}

}  // namespace board_kit
