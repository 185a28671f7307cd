/*
 * Runs three Z80s in lockstep over shared RAM, a set of latches and a simulated coin and control
 * chip. run_frame raises the frame interrupts, steps the CPUs clock by clock and then draws the
 * picture. Each clock turns a CPU's bus pins into a memory read or a latch write, and io_command
 * decides whether the chip's window responds. Controls enter through set_inputs before a frame,
 * while coins and starts take effect only when the program reads the chip. Nothing runs until load
 * has succeeded.
 */
#include "boards/namco/galaga_machine.h"

#include "boards/namco/galaga_video.h"

#include <algorithm>
#include <initializer_list>

namespace namco {

namespace {

// Indexed by the active-low nibble from stick_nibble, so a centred stick (15) gives the last
// entry, 8.
constexpr std::array<uint8_t, 16> stick_remap_table{15, 14, 13, 5, 12, 9, 7, 6, 11, 3, 10, 4, 1, 2, 0, 8};

// Pressed directions are 0 bits. Positions 96 to 144 are the dead zone on both axes; x = 200 with
// y = 128 gives 0xD, right alone.
uint8_t stick_nibble(uint8_t x, uint8_t y)
{
    uint8_t nibble = 0xF;
    if (y < 96)
        nibble &= ~1u;  // up
    if (x > 144)
        nibble &= ~2u;  // right
    if (y > 144)
        nibble &= ~4u;  // down
    if (x < 96)
        nibble &= ~8u;  // left
    return nibble;
}

// The first argument lands in bit 0, and positions not given stay 1 (released). Start 1 alone,
// third in its list, gives 0xB.
uint8_t active_low(std::initializer_list<bool> bits)
{
    uint8_t nibble = 0xF;
    int bit = 0;
    for (bool pressed : bits) {
        if (pressed)
            nibble &= static_cast<uint8_t>(~(1u << bit));
        ++bit;
    }
    return nibble;
}

}  // namespace

void galaga_machine_deleter::operator()(galaga_machine* machine) const
{
    if (!machine)
        return;
    // The hook may refer to its owner, so it is dropped before the machine is torn down.
    machine->sound_hook = nullptr;
    delete machine;
}

galaga_machine_ptr galaga_machine::create()
{
    galaga_machine_ptr machine(new galaga_machine());
    for (galaga_cpu& c : machine->cpu)
        c.pins = z80_core::init(c.core);
    return machine;
}

bool galaga_machine::load(const namco_rom_set& set)
{
    if (!set.galaga_complete)
        return false;
    image = set.galaga_image;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const uint32_t p = image[galaga_layout::palette_prom + i];
        const auto bit = [p](int n) { return (p >> n) & 1u; };
        // Three bits each for red and green, two for blue. The weights 0x21, 0x47 and 0x97 add up
        // to 255, so 0x07 is full red, while blue reaches 222 at most.
        palette[i] = rgba(0x21 * bit(0) + 0x47 * bit(1) + 0x97 * bit(2), 0x21 * bit(3) + 0x47 * bit(4) + 0x97 * bit(5),
                          0x47 * bit(6) + 0x97 * bit(7));
    }
    loaded = true;
    reset();
    return true;
}

// Leaves io_command and the sampled inputs alone. The coinage defaults are 1 because 0 coins per
// credit means free play.
void galaga_machine::reset_custom_io()
{
    coin_count_a = coin_count_b = 0;
    coins_per_credit_a = coins_per_credit_b = 1;
    credits_per_coin_a = credits_per_coin_b = 1;
    io_mode = 0;
    coinage_bytes_due = 0;
    credits_ = 0;
    io_read_index = 0;
    players_started_ = 0;
    previous_buttons = 0;
    previous_fire = 0;
    stick_remap = false;
}

// The sub and sound CPUs stay stopped until the main program writes 1 to 0x6823. The DIP banks are
// not touched, so link mode survives a reset.
void galaga_machine::reset()
{
    ram.fill(0);
    for (galaga_cpu& c : cpu) {
        c.pins = z80_core::reset(c.core);
        c.int_level = c.nmi_request = false;
    }
    reset_custom_io();
    io_command = 0;
    main_irq_enable = sub_irq_enable = sound_nmi_enable = subs_running = false;
    flip_screen = false;
    frame_count = 0;
    star_control.fill(false);
    star_lfsr = 0x7FFF;
}

// The main CPU runs on undisturbed, but the chip is reset too, so credits and coinage are lost.
void galaga_machine::restart_subs()
{
    for (int which : {sub_cpu, sound_cpu}) {
        cpu[which].pins = z80_core::reset(cpu[which].core);
        cpu[which].int_level = cpu[which].nmi_request = false;
    }
    reset_custom_io();
}

void galaga_machine::set_link_mode(bool on)
{
    link_mode = on;
    // Only bit 7 changes; the program sees it as data bit 0 at 0x6807.
    dip_bank0 = on ? static_cast<uint8_t>(dip_bank0 & 0x7F) : static_cast<uint8_t>(dip_bank0 | 0x80);
}

void galaga_machine::set_inputs(const cabinet_input_state& state)
{
    io_inputs[0] = active_low({state.p1_buttons[0], state.p2_buttons[0], state.start1, state.start2});
    io_inputs[1] = active_low({state.coin1, state.coin2, state.service});
    io_inputs[2] = stick_nibble(state.p1_x, state.p1_y);
    io_inputs[3] = stick_nibble(state.p2_x, state.p2_y);
    test_switch = state.test;
}

int galaga_machine::player_turn() const
{
    // CPU address 0x9840 in the shared RAM.
    const uint8_t turn = ram[0x1840];
    return turn == 0 ? 1 : turn == 1 ? 2 : -1;
}

uint8_t galaga_machine::read_custom_io()
{
    // Bit 4 of the command selects reading and the low nibble must be 1; other commands neither
    // advance the read index nor count coins.
    if (!(io_command & 0x10))
        return 0x00;
    if ((io_command & 0x0F) != 1)
        return 0xFF;
    // Replies repeat in threes: switches or credits, then one byte for each player in credit mode.
    const int k = io_read_index % 3;
    ++io_read_index;
    if (io_mode == 0) {
        if (k == 0)
            return static_cast<uint8_t>(io_inputs[1] << 4 | io_inputs[0]);
        if (k == 1)
            return static_cast<uint8_t>(io_inputs[3] << 4 | io_inputs[2]);
        return 0x00;
    }
    if (k == 0) {
        const uint8_t buttons = static_cast<uint8_t>(~(io_inputs[1] << 4 | io_inputs[0]));
        // Only buttons that went down since the last such read remain, so a coin switch held over
        // several reads counts once.
        const uint8_t pressed = buttons & (buttons ^ previous_buttons);
        previous_buttons = buttons;
        if (coins_per_credit_a == 0) {
            // Free play tops the credits up on each of these reads, whatever a start spent.
            credits_ = 100;
        } else if (credits_ <= 98) {
            const auto count_coin = [this](int& count, int coins, int per_coin) {
                if (++count >= coins) {
                    // At 2 coins per credit the first coin leaves count at 1; the second brings it
                    // to 2, adds the credit and returns count to 0.
                    count -= coins;
                    credits_ = std::min(99, credits_ + per_coin);
                }
            };
            if (pressed & 0x10)
                count_coin(coin_count_a, coins_per_credit_a, credits_per_coin_a);
            if ((pressed & 0x20) && coins_per_credit_b != 0)
                count_coin(coin_count_b, coins_per_credit_b, credits_per_coin_b);
            if (pressed & 0x40)
                ++credits_;  // service credits pass the cap
        }
        // Coins are counted first, so a coin and a start in the same read can work together. A new
        // start 1 press hides start 2, and mode 2 takes no more starts but still counts coins.
        if (io_mode == 1) {
            if (pressed & 0x04) {
                if (credits_ >= 1) {
                    players_started_ = 1;
                    credits_ -= 1;
                    io_mode = 2;
                }
            } else if ((pressed & 0x08) && credits_ >= 2) {
                players_started_ = 2;
                credits_ -= 2;
                io_mode = 2;
            }
        }
        if (test_switch)
            return 0xBB;
        // Packed as two decimal digits: 12 credits read as 0x12.
        return static_cast<uint8_t>(((credits_ / 10) << 4) + credits_ % 10);
    }
    const uint8_t stick = io_inputs[static_cast<std::size_t>(k + 1)];
    const uint8_t fire = static_cast<uint8_t>(1u << (k - 1));
    const uint8_t current = static_cast<uint8_t>(~io_inputs[0] & 0x0F);
    const bool newly = ((current ^ previous_fire) & fire) != 0;
    const bool held = (current & fire) != 0;
    // Only this player's bit is updated, so the other player's new press is still seen in their
    // own byte.
    previous_fire = static_cast<uint8_t>((previous_fire & ~fire) | (current & fire));
    uint8_t value = stick_remap ? stick_remap_table[stick & 0xF] : stick;
    // With a centred, unmapped stick, a new press reads 0x3F, a held one 0x2F and a released one
    // 0x0F.
    if (held)
        value |= newly ? 0x30 : 0x20;
    return value;
}

void galaga_machine::write_custom_io(uint8_t value)
{
    // After command 1 the next four bytes are data, even if they look like commands: coins then
    // credits for slot A, then the same for slot B.
    if (coinage_bytes_due > 0) {
        const int nibble = value & 0x0F;
        switch (coinage_bytes_due) {
        case 4:
            coins_per_credit_a = nibble;
            break;
        case 3:
            credits_per_coin_a = nibble;
            break;
        case 2:
            coins_per_credit_b = nibble;
            break;
        default:
            credits_per_coin_b = nibble;
            break;
        }
        --coinage_bytes_due;
        return;
    }
    switch (value & 7) {
    case 1:
        coinage_bytes_due = 4;
        credits_ = 0;
        break;
    case 2:
        io_mode = 1;
        // Both mode commands restart the three-byte cycle, so the program's next read is byte 0.
        io_read_index = 0;
        players_started_ = 0;
        break;
    case 3:
        stick_remap = false;
        break;
    case 4:
        stick_remap = true;
        break;
    case 5:
        io_mode = 0;
        io_read_index = 0;
        break;
    default:
        break;
    }
}

// Reads from 0x7000 to 0x70FF have side effects: they advance the chip's reply and may count coins
// or start a game.
uint8_t galaga_machine::read(int which, uint16_t address)
{
    if (address < 0x4000) {
        if (which == main_cpu)
            return image[address];
        if (address < 0x1000)
            return image[(which == sub_cpu ? galaga_layout::sub_program : galaga_layout::sound_program) + address];
        return 0xFF;
    }
    if (address >= 0x8000 && address < 0xA000)
        return ram[address - 0x8000];
    if (address >= 0x6800 && address <= 0x6807) {
        const int bit = address & 7;
        // Each address carries one switch from each bank: bank 0 in data bit 0, bank 1 in data bit
        // 1.
        return static_cast<uint8_t>(((dip_bank0 >> bit) & 1) | ((dip_bank1 >> bit) & 1) << 1);
    }
    if (address >= 0x7000 && address <= 0x70FF)
        return read_custom_io();
    if (address == 0x7100)
        return io_command;
    return 0xFF;
}

void galaga_machine::write_latch(galaga_machine& m, uint16_t address, uint8_t value)
{
    if (address >= 0x8000 && address < 0xA000) {
        m.ram[address - 0x8000] = value;
        return;
    }
    if (address >= 0x6800 && address <= 0x681F) {
        if (m.sound_hook)
            m.sound_hook(address - 0x6800u, static_cast<unsigned char>(value & 0x0F));
        return;
    }
    const bool bit0 = (value & 1) != 0;
    switch (address) {
    case 0x6820:
        // The enable is sampled as run_frame begins, so a change counts from the next frame.
        m.main_irq_enable = bit0;
        return;
    case 0x6821:
        m.sub_irq_enable = bit0;
        return;
    case 0x6822:
        // Inverted: writing 0 enables the sound NMI.
        m.sound_nmi_enable = !bit0;
        return;
    case 0x6823:
        // Only the change from 0 to 1 resets the two CPUs; writing 1 again lets them run on.
        if (bit0 && !m.subs_running)
            m.restart_subs();
        m.subs_running = bit0;
        return;
    case 0x7100:
        m.io_command = value;
        return;
    case 0xA007:
        m.flip_screen = bit0;
        return;
    default:
        break;
    }
    if (address >= 0x7000 && address <= 0x70FF) {
        if ((m.io_command & 0x1F) == 0x01)
            m.write_custom_io(value);
    } else if (address >= 0xA000 && address <= 0xA005) {
        m.star_control[address - 0xA000u] = bit0;
    }
}

// Picks the compile-time CPU at run time and clocks it once, without checking subs_running or
// advancing the NMI timer.
void galaga_machine::tick(int which)
{
    switch (which) {
    case main_cpu:
        clock<main_cpu>();
        break;
    case sub_cpu:
        clock<sub_cpu>();
        break;
    default:
        clock<sound_cpu>();
        break;
    }
}

template <int which>
inline void galaga_machine::clock()
{
    galaga_cpu& c = cpu[which];
    // INT is a level, held on the pins until the CPU acknowledges it; NMI is raised for a single
    // clock so that each request makes a new edge.
    uint64_t pins = c.int_level ? c.pins | z80_int : c.pins & ~z80_int;
    if (c.nmi_request) {
        pins |= z80_nmi;
        c.nmi_request = false;
    } else {
        pins &= ~z80_nmi;
    }
    pins = z80_core::tick(c.core, pins);
    if ((pins & (z80_m1 | z80_iorq)) == (z80_m1 | z80_iorq)) {
        // The acknowledge puts nothing on the bus; the games run in interrupt mode 1.
        c.int_level = false;
        pins &= ~z80_int;
    } else if (pins & z80_mreq) {
        const uint16_t address = z80_get_address(pins);
        if (pins & z80_rd) {
            // Program fetches first: they are most of the traffic.
            constexpr std::size_t base = which == main_cpu  ? galaga_layout::main_program
                                         : which == sub_cpu ? galaga_layout::sub_program
                                                            : galaga_layout::sound_program;
            constexpr uint16_t rom_end = which == main_cpu ? 0x4000 : 0x1000;
            // The CPU's own ROM is read directly; the rest of the address space goes through read.
            pins = z80_set_data(pins, address < rom_end ? image[base + address] : read(which, address));
        } else if (pins & z80_wr) {
            write_latch(*this, address, z80_get_data(pins));
        }
    }
    c.pins = pins;
}

void galaga_machine::run_frame()
{
    if (!loaded)
        return;
    cpu[main_cpu].int_level = main_irq_enable;
    if (subs_running)
        cpu[sub_cpu].int_level = sub_irq_enable;
    for (int slice = 0; slice < slices; ++slice) {
        int until_nmi = nmi_interval - 1;  // c mod 614 = 613
        for (int c = 0; c < slice_clocks; ++c) {
            // Main goes first in each step, so the other two see its RAM writes within the same
            // clock.
            clock<main_cpu>();
            if (subs_running) {
                clock<sub_cpu>();
                clock<sound_cpu>();
            }
            if (until_nmi-- == 0) {
                until_nmi = nmi_interval - 1;
                // The timer runs on regardless, but the main CPU gets the NMI only while a chip is
                // selected in the low nibble.
                if ((io_command & 0x0F) != 0)
                    cpu[main_cpu].nmi_request = true;
            }
        }
        // The sound NMI comes twice a frame, four slices apart, and is taken up at that CPU's next
        // clock.
        if ((slice == 2 || slice == 6) && subs_running && sound_nmi_enable)
            cpu[sound_cpu].nmi_request = true;
    }
    ++frame_count;
    galaga_video::render_frame(*this);
}

}  // namespace namco
