/*
 * Emulates four related boards with one class, where the kind picks the ROM names, memory map,
 * input bits and tile banking. CPU accesses reach RAM, latches and port bytes through read and
 * write, and sound registers leave through the host's hook. render composes a 256 x 256 frame from
 * that state, stars first and bullets last, and turns it into the picture. attach must come first
 * because it builds the star table, and a ROM load must fill the graphics and palette before a
 * render shows anything of them.
 */
#include "boards/galaxian/galaxian_discrete_board.h"

#include "romset/rom_archive.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// Every program and graphics file must have exactly this size; eight program files fill the 0x4000
// bytes of program space.
constexpr std::size_t rom_size = 0x800;
constexpr std::size_t palette_max_size = 0x10000;

// One board's constants. The count fields tell how many names are used, since shorter lists leave
// null pointers at the end. Program files are listed in address order. Graphics files are listed
// so that the first half makes up bit plane 0 and the second half plane 1.
struct kind_info {
    const char* set;
    const char* title;
    // Only bits 6 and 7 reach the IN1 port; the others come from the controls.
    uint8_t in1_fixed;
    // Returned whole as the IN2 port.
    uint8_t dip_switches;
    std::array<const char*, 8> program;
    std::size_t program_count;
    std::array<const char*, 4> graphics;
    std::size_t graphics_count;
    const char* palette;
};

// Indexed by discrete_board_kind, so the order must agree with the mooncrst and uniwars constants
// below.
constexpr std::array<kind_info, 4> kinds{{
    {"galaxian", "Galaxian", 0x00, 0x04, {"galmidw.u", "galmidw.v", "galmidw.w", "galmidw.y", "7l"}, 5,
     {"1h.bin", "1k.bin"}, 2, "6l.bpr"},
    {"mooncrst", "Moon Cresta", 0x80, 0x00, {"mc1", "mc2", "mc3", "mc4", "mc5.7r", "mc6.8d", "mc7.8e", "mc8"}, 8,
     {"mcs_b", "mcs_d", "mcs_a", "mcs_c"}, 4, "mmi6331.6l"},
    {"uniwars", "UniWar S", 0x00, 0x01,
     {"f07_1a.bin", "h07_2a.bin", "k07_3a.bin", "m07_4a.bin", "d08p_5a.bin", "gg6", "m08p_7a.bin", "n08p_8a.bin"}, 8,
     {"egg10", "h01_2.bin", "egg9", "k01_2.bin"}, 4, "uniwars.clr"},
    {"warofbug", "War of the Bugs", 0x00, 0x0A,
     {"warofbug.u", "warofbug.v", "warofbug.w", "warofbug.y", "warofbug.z"}, 5, {"warofbug.1k", "warofbug.1j"}, 2,
     "warofbug.clr"},
}};

constexpr discrete_board_kind mooncrst = 1;
constexpr discrete_board_kind uniwars = 2;

const kind_info& info_of(discrete_board_kind kind)
{
    // The constructor goes through this check first, which is why later code can index kinds
    // directly.
    if (kind >= kinds.size())
        throw std::invalid_argument("Not a discrete Galaxian board kind");
    return kinds[kind];
}

constexpr uint32_t rgba(uint32_t red, uint32_t green, uint32_t blue)
{
    // Red is in the lowest byte and alpha in the highest, so on a little-endian machine the bytes
    // in memory run red, green, blue, alpha.
    return red | green << 8 | blue << 16 | 0xFF000000u;
}

constexpr uint32_t black = 0xFF000000u;
constexpr uint32_t shell_colour = rgba(255, 255, 255);
constexpr uint32_t bullet7_colour = rgba(0xEF, 0xEF, 0x97);

}  // namespace

galaxian_discrete_board_interface::galaxian_discrete_board_interface(discrete_board_kind kind)
    : kind_(kind), high_scores_(info_of(kind).set)
{
    in1_fixed_ = kinds[kind].in1_fixed;
    dip_switches_ = kinds[kind].dip_switches;
}

std::unique_ptr<galaxian_board_interface> make_galaxian_discrete_board(discrete_board_kind kind)
{
    return std::make_unique<galaxian_discrete_board_interface>(kind);
}

void galaxian_discrete_board_interface::attach(galaxian_host& host)
{
    host_ = &host;
    host.set_geometry(frame_width, frame_height, frame_rate, clocks_per_frame);
    // Space that no file has filled reads as 0xFF.
    program_rom_.assign(0x4000, 0xFF);
    star_table_.resize(star_count);
    // A 17-bit shift register, stepped once per table entry. The new top bit is the inverted XOR
    // of bits 0 and 12, so it can start at 0: the first step gives 0x10000.
    uint32_t s = 0;
    for (int32_t i = 0; i < star_count; ++i) {
        // A star needs bits 9 to 16 all set and bit 0 clear. Bit 7 of the entry marks it, and the
        // low six bits hold its colour, taken from inverted register bits 3 to 8. For s = 0 the
        // entry is 0x3F: a colour but no star.
        const uint8_t star = (s & 0x1FE01) == 0x1FE00 ? 0x80 : 0x00;
        star_table_[i] = static_cast<uint8_t>(star | (~s >> 3 & 0x3F));
        const uint32_t feedback = ~(s ^ s >> 12) & 1;
        s = s >> 1 | feedback << 16;
    }
    // Two bits per channel, in steps of 85. Index 0x27 gives red 3, green 1 and blue 2, which is
    // 255, 85 and 170.
    for (uint32_t i = 0; i < 64; ++i)
        star_palette_[i] = rgba((i & 3) * 85, (i >> 2 & 3) * 85, (i >> 4) * 85);
}

uint8_t galaxian_discrete_board_interface::read(uint16_t address, int32_t)
{
    if (address < 0x4000)
        return program_rom_.empty() ? 0xFF : program_rom_[address];
    // Both maps are one map at a different base: Moon Cresta's sits 0x4000 higher.
    uint16_t at = address;
    if (kind_ == mooncrst) {
        if (address < 0x8000)
            return 0xFF;
        at = static_cast<uint16_t>(address - 0x4000);
    }
    // Selects by 2 KB block, and the masks repeat smaller memories within it. Moon Cresta's 0x8412
    // becomes 0x4412, block 8, and reads work RAM byte 0x012. Addresses in no listed block read
    // 0xFF.
    switch (at >> 11) {
    case 0x4000 >> 11: return work_ram_[at & 0x3FF];
    case 0x5000 >> 11: return video_ram_[at & 0x3FF];
    case 0x5800 >> 11: return object_ram_[at & 0xFF];
    case 0x6000 >> 11: return in0_;
    case 0x6800 >> 11: return in1_;
    case 0x7000 >> 11: return in2_;
    default: return 0xFF;
    }
}

void galaxian_discrete_board_interface::write(uint16_t address, uint8_t value)
{
    // The write maps are separate, unlike read, because the latches sit at different offsets as
    // well as at a different base.
    if (kind_ == mooncrst)
        write_mooncrst_map(address, value);
    else
        write_galaxian_map(address, value);
}

void galaxian_discrete_board_interface::send_sound(uint32_t reg, uint8_t value) const
{
    // Nothing is sent while no hook is set, so those writes are lost rather than kept.
    if (host_ && host_->sound_hook())
        host_->sound_hook()(reg, value);
}

void galaxian_discrete_board_interface::write_mooncrst_map(uint16_t address, uint8_t value)
{
    const uint32_t low = address & 7;
    const uint8_t bit = value & 1;
    switch (address >> 11) {
    case 0x8000 >> 11: work_ram_[address & 0x3FF] = value; break;
    case 0x9000 >> 11: video_ram_[address & 0x3FF] = value; break;
    case 0x9800 >> 11: object_ram_[address & 0xFF] = value; break;
    case 0xA000 >> 11:
        // Offsets 0 and 1 choose the graphics bank and offset 2 turns banking on. Offsets 4 to 7
        // become sound registers 0xA0 to 0xA3, so 0xA005 sends 0xA1; offset 3 does nothing.
        if (low <= 2)
            bank_latch_[low] = bit;
        else if (low >= 4)
            send_sound(0xA0 + (low - 4), value);
        break;
    case 0xA800 >> 11: send_sound(0x80 + low, value); break;
    case 0xB000 >> 11:
        // Takes effect at the next begin_frame; an NMI already pending is not withdrawn.
        if (low == 0)
            nmi_enable_ = bit;
        else if (low == 4)
            stars_on_ = bit;
        else if (low == 6)
            flip_x_ = bit;
        else if (low == 7)
            flip_y_ = bit;
        break;
    case 0xB800 >> 11: send_sound(0x90, value); break;
    default: break;
    }
}

void galaxian_discrete_board_interface::write_galaxian_map(uint16_t address, uint8_t value)
{
    const uint32_t low = address & 7;
    const uint8_t bit = value & 1;
    switch (address >> 11) {
    case 0x4000 >> 11: work_ram_[address & 0x3FF] = value; break;
    case 0x5000 >> 11: video_ram_[address & 0x3FF] = value; break;
    case 0x5800 >> 11: object_ram_[address & 0xFF] = value; break;
    case 0x6000 >> 11:
        // Only UniWar S has a bank latch in this map. For the other two boards every latch stays
        // 0, so their tile and sprite codes are used as they are.
        if (low == 2 && kind_ == uniwars)
            bank_latch_[0] = bit;
        else if (low >= 4)
            send_sound(0xA0 + (low - 4), value);
        break;
    case 0x6800 >> 11: send_sound(0x80 + low, value); break;
    case 0x7000 >> 11:
        // The NMI enable is at offset 1 here but at offset 0 in the Moon Cresta map.
        if (low == 1)
            nmi_enable_ = bit;
        else if (low == 4)
            stars_on_ = bit;
        else if (low == 6)
            flip_x_ = bit;
        else if (low == 7)
            flip_y_ = bit;
        break;
    case 0x7800 >> 11: send_sound(0x90, value); break;
    default: break;
    }
}

void galaxian_discrete_board_interface::begin_frame()
{
    // Copies the enable, so at most one NMI is raised per frame.
    nmi_pending_ = nmi_enable_;
}

bool galaxian_discrete_board_interface::nmi_line()
{
    const bool pending = nmi_pending_ != 0;
    // Asking clears the request. The host therefore raises NMI for the first clock of a frame and
    // drops it at the second, which gives the Z80 the edge it responds to.
    nmi_pending_ = 0;
    return pending;
}

void galaxian_discrete_board_interface::service_high_scores()
{
    if (kind_ != mooncrst)
        return;
    // Scores are read and written at CPU addresses through the normal memory map, so a write
    // behaves just like one by the program.
    high_scores_.service([this](uint32_t address) { return read(static_cast<uint16_t>(address), 0); },
                         [this](uint32_t address, uint8_t value) {
                             write_mooncrst_map(static_cast<uint16_t>(address), value);
                         });
}

void galaxian_discrete_board_interface::flush_high_scores()
{
    if (kind_ != mooncrst)
        return;
    // Takes only a reader: a flush does not change the board's memory.
    high_scores_.flush([this](uint32_t address) { return read(static_cast<uint16_t>(address), 0); });
}

void galaxian_discrete_board_interface::reset()
{
    // ROMs, palette and star table survive a reset; only what the program can change is cleared.
    work_ram_.fill(0);
    video_ram_.fill(0);
    object_ram_.fill(0);
    stars_on_ = flip_x_ = flip_y_ = 0;
    bank_latch_.fill(0);
    nmi_enable_ = nmi_pending_ = 0;
    star_position_ = 0;
    // The controls count as released until the next set_inputs, leaving just the fixed bits.
    in0_ = in0_fixed_ & 0x20;
    in1_ = in1_fixed_ & 0xC0;
    in2_ = dip_switches_;
    high_scores_.reset();
}

void galaxian_discrete_board_interface::set_inputs(const cabinet_input_state& state, uint8_t* ports,
                                                   std::size_t count)
{
    // A stick at 0x60 to 0x90 is neither left nor right, so a centred 0x80 sets no bit. A set bit
    // means pressed.
    const auto left = [](uint8_t axis) { return axis <= 0x5F ? 1 : 0; };
    const auto right = [](uint8_t axis) { return axis > 0x90 ? 1 : 0; };
    const bool mooncrst_inputs = kind_ == mooncrst;
    uint32_t in0 = (state.coin1 ? 0x01 : 0) | (state.coin2 && kind_ != uniwars ? 0x02 : 0) | left(state.p1_x) << 2 |
                   right(state.p1_x) << 3 | (state.p1_buttons[0] ? 0x10 : 0) | (in0_fixed_ & 0x20);
    // Moon Cresta gets no test or service bit, just as UniWar S gets no second coin above.
    if (!mooncrst_inputs)
        in0 |= (state.test ? 0x40 : 0) | (state.service ? 0x80 : 0);
    const uint32_t in1 = (state.start1 ? 0x01 : 0) | (state.start2 ? 0x02 : 0) | left(state.p2_x) << 2 |
                         right(state.p2_x) << 3 | (state.p2_buttons[0] ? 0x10 : 0) | (in1_fixed_ & 0xC0);
    in0_ = static_cast<uint8_t>(in0);
    in1_ = static_cast<uint8_t>(in1);
    in2_ = dip_switches_;
    // Copies no more than the caller has room for. IN2 is not copied out; the program reads it
    // through read.
    if (count >= 1)
        ports[0] = in0_;
    if (count >= 2)
        ports[1] = in1_;
}

// Writes one pixel with the flips applied. Line and pixel must be below 256, as nothing is clipped
// here; the callers do that.
void galaxian_discrete_board_interface::plot(uint32_t line, uint32_t pixel, uint32_t colour)
{
    if (flip_x_)
        pixel = 255 - pixel;
    if (flip_y_)
        line = 255 - line;
    frame_[line * 256 + pixel] = colour;
}

void galaxian_discrete_board_interface::draw_stars()
{
    // Steps back one entry on each frame that shows stars, which moves the pattern one pixel
    // towards higher x. At 0 it wraps to the last entry.
    star_position_ = star_position_ == 0 ? star_count - 1 : star_position_ - 1;
    const uint8_t* table = star_table_.data();
    for (uint32_t y = 0; y < 256; ++y) {
        // Each line starts 512 table entries after the line before it, although it uses only 256
        // of them.
        int32_t index = static_cast<int32_t>((static_cast<int64_t>(star_position_) + 512 * y) % star_count);
        uint32_t* line = frame_.data() + y * 256;
        for (uint32_t x = 0; x < 256; ++x) {
            const uint8_t entry = table[index];
            if ((entry & 0x80) && (((x >> 3) ^ y) & 1))
                line[x] = star_palette_[entry & 0x3F];
            if (++index == star_count)
                index = 0;
        }
    }
}

void galaxian_discrete_board_interface::draw_tiles()
{
    for (uint32_t c = 0; c < 32; ++c) {
        // The first 64 bytes of object RAM hold a pair for each column: its scroll, then its
        // colour.
        const uint32_t colour = object_ram_[2 * c + 1] & 7;
        const uint32_t scroll = object_ram_[2 * c];
        for (uint32_t r = 0; r < 32; ++r) {
            uint32_t code = video_ram_[32 * r + c];
            // UniWar S adds 256 to every code when its latch is set. Moon Cresta swaps only codes
            // 0x80 to 0xBF: code 0x85 with latch 0 set and latch 1 clear becomes 0x100 + 0x40 + 5
            // = 0x145.
            if (kind_ == uniwars)
                code += 256 * bank_latch_[0];
            else if (bank_latch_[2] && code >= 0x80 && code <= 0xBF)
                code = 0x100 + 0x40 * bank_latch_[0] + 0x80 * bank_latch_[1] + (code & 0x3F);
            const uint32_t first = (8 * r - scroll) & 0xFF;
            for (uint32_t l = 0; l < 8 && first + l < 256; ++l) {
                const uint8_t plane0 = graphics_byte(8 * code + l);
                const uint8_t plane1 = graphics_byte(plane_offset_ + 8 * code + l);
                if ((plane0 | plane1) == 0)
                    continue;
                for (int b = 7; b >= 0; --b) {
                    // Bit 7 is the lowest pixel. Value 0 is transparent and leaves the stars
                    // visible.
                    const uint32_t value = (plane1 >> b & 1) << 1 | (plane0 >> b & 1);
                    if (value)
                        plot(first + l, 8 * c + (7 - b), palette_[4 * colour + value]);
                }
            }
        }
    }
}

void galaxian_discrete_board_interface::draw_sprites()
{
    // Drawn from 7 down to 0, so a lower-numbered sprite covers a higher one.
    for (int s = 7; s >= 0; --s) {
        const uint8_t* sprite = object_ram_.data() + 0x40 + 4 * s;
        if (sprite[0] == 0 && sprite[3] == 0)
            continue;
        const uint32_t first_line = (240u - sprite[0] + (s < 3 ? 1u : 0u)) & 0xFF;
        const uint32_t first_pixel = sprite[3];
        uint32_t code = sprite[1] & 0x3F;
        // The same latches as for tiles, here replacing codes 0x20 to 0x2F: code 0x25 with only
        // latches 0 and 2 set becomes 0x40 + 16 + 5 = 0x55.
        if (kind_ == uniwars)
            code += 64 * bank_latch_[0];
        else if (bank_latch_[2] && (sprite[1] & 0x30) == 0x20)
            code = 0x40 + 16 * bank_latch_[0] + 32 * bank_latch_[1] + (sprite[1] & 0x0F);
        const bool flip_lines = sprite[1] & 0x80;
        const bool flip_pixels = sprite[1] & 0x40;
        const uint32_t colour = 4 * (sprite[2] & 7u);
        for (uint32_t i = 0; i < 16 && first_line + i < 256; ++i) {
            const uint32_t g = flip_lines ? 15 - i : i;
            for (uint32_t k = 0; k < 16 && first_pixel + k < 256; ++k) {
                const uint32_t h = flip_pixels ? 15 - k : k;
                // A sprite is four 8 x 8 cells of 8 bytes per plane, with the right-hand cell 8
                // bytes on and the lower pair 16 bytes on. Code 2, row 9, column 10 reads byte 64
                // + 16 + 8 + 1 = 89, bit 5.
                const std::size_t at = 32 * code + (g >= 8 ? 16 : 0) + (h >= 8 ? 8 : 0) + (g & 7);
                const uint32_t bit = 7 - (h & 7);
                const uint32_t value = (graphics_byte(plane_offset_ + at) >> bit & 1) << 1 |
                                       (graphics_byte(at) >> bit & 1);
                if (value)
                    plot(first_line + i, first_pixel + k, palette_[colour + value]);
            }
        }
    }
}

void galaxian_discrete_board_interface::draw_bullets()
{
    const uint8_t* bullets = object_ram_.data() + 0x60;
    const auto on_line = [bullets](int b, uint32_t line) {
        const uint32_t y = bullets[4 * b + 1] + line - (b < 3 ? 1 : 0);
        return (y & 0xFF) == 0xFF;
    };
    const auto draw = [this, bullets](int b, uint32_t line, uint32_t colour) {
        // Draws four pixels ending just before p. Byte 100 gives p = 155 and pixels 151 to 154;
        // near the edge the run is cut at 0, and byte 255 draws nothing.
        const int p = 255 - bullets[4 * b + 3];
        for (int x = std::max(p - 4, 0); x < p; ++x)
            plot(line, static_cast<uint32_t>(x), colour);
    };
    for (uint32_t line = 16; line < 240; ++line) {
        // The first match ends the search, so a line shows at most one of bullets 0 to 6, the
        // highest-numbered. Bullet 7 is tested apart and drawn over it.
        for (int b = 6; b >= 0; --b) {
            if (on_line(b, line)) {
                draw(b, line, shell_colour);
                break;
            }
        }
        if (on_line(7, line))
            draw(7, line, bullet7_colour);
    }
}

void galaxian_discrete_board_interface::render(uint32_t* pixels)
{
    // Later layers overwrite earlier ones, so the order of these calls sets the priority.
    frame_.fill(black);
    if (stars_on_)
        draw_stars();
    draw_tiles();
    draw_sprites();
    draw_bullets();
    // Picture pixel (x, y) is frame line 239 - x, pixel y.
    for (uint32_t y = 0; y < frame_height; ++y) {
        uint32_t* out = pixels + y * frame_width;
        for (uint32_t x = 0; x < frame_width; ++x)
            out[x] = frame_[(239 - x) * 256 + y];
    }
}

bool galaxian_discrete_board_interface::load_discrete_roms(const galaxian::rom_source& source,
                                                           const std::string& source_text, std::string& error)
{
    const kind_info& info = kinds[kind_];
    program_rom_.assign(0x4000, 0xFF);
    graphics_rom_.clear();
    std::vector<uint8_t> bytes;
    // Every file is tried, so that the error names each one the set lacks, one line each.
    error.clear();
    const auto fail = [&](const char* name, const char* what) {
        // A text from unreadable takes the place of the missing-file message for that name.
        const std::string refused = source.unreadable(name);
        rom_archive::add_line(error, refused.empty() ? std::string(info.title) + what + name : refused);
    };
    for (std::size_t i = 0; i < info.program_count; ++i) {
        if (!source.read_exact(info.program[i], bytes, rom_size)) {
            fail(info.program[i], " ROM missing: ");
            continue;
        }
        // The slot depends on the file's place in the list, so a missing file leaves its 2 KB at
        // 0xFF and does not shift the others.
        std::copy(bytes.begin(), bytes.end(), program_rom_.begin() + static_cast<std::ptrdiff_t>(i * rom_size));
    }
    // Works on the whole program image, so it must come after all the files are in place.
    if (kind_ == mooncrst)
        galaxian::decrypt_mooncrst(program_rom_);
    for (std::size_t i = 0; i < info.graphics_count; ++i) {
        if (!source.read_exact(info.graphics[i], bytes, rom_size)) {
            fail(info.graphics[i], " graphics ROM missing: ");
            continue;
        }
        graphics_rom_.insert(graphics_rom_.end(), bytes.begin(), bytes.end());
    }
    // Has to be the last read: bytes still holds this PROM when the palette is built below.
    if (!source.read(info.palette, bytes, palette_max_size, nullptr) || bytes.size() < 32)
        fail(info.palette, " palette PROM missing: ");
    if (!error.empty())
        return false;
    // The two planes are equal halves. Two files give an offset of 0x800 and 256 tiles per plane;
    // four files give 0x1000 and 512.
    plane_offset_ = graphics_rom_.size() / 2;
    for (std::size_t p = 0; p < palette_.size(); ++p) {
        const uint32_t v = bytes[p];
        const auto bit = [v](int n) { return v >> n & 1; };
        // Three bits each for red and green and two for blue, weighted so that all bits set give
        // 255. A byte of 0xC1 gives red 33, green 0 and blue 81 + 174 = 255.
        palette_[p] = rgba(33 * bit(0) + 71 * bit(1) + 151 * bit(2), 33 * bit(3) + 71 * bit(4) + 151 * bit(5),
                           81 * bit(6) + 174 * bit(7));
    }
    std::printf("%s: loaded %zu program, %zu graphics and 1 palette ROM from %s\n", info.title, info.program_count,
                info.graphics_count, source_text.c_str());
    return true;
}

bool galaxian_discrete_board_interface::load_roms_from_zip(void* archive, std::string& error)
{
    // The archive stays the caller's to close.
    return load_discrete_roms(galaxian::rom_source{archive, {}, archive_path}, "zip", error);
}

bool galaxian_discrete_board_interface::load_roms_from_directory(const std::string& folder, std::string& error)
{
    // A null archive with a folder name is the folder form of the source; the loading itself is
    // the same for both.
    return load_discrete_roms(galaxian::rom_source{nullptr, folder, {}}, "directory " + folder, error);
}
