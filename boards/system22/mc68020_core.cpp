/*
 * Runs the 680x0 interpreter with this object as its memory and the bus behind it. The
 * interpreter's state is process-wide, so methods that use it first make this object current.
 * Interrupt levels arrive through the handler set on the bus, and both they and execution are
 * ignored until a program is loaded.
 */
#include "boards/system22/mc68020_core.h"

#include "cpu/m68k_dasm/m68k_dasm.h"

#include <algorithm>

mc68020_core::mc68020_core(system22_bus& bus) : bus_(bus)
{
    m68k_memory::make_current(this);
    m68k_core_init();
    m68k_core_set_cpu_type(M68020);
    // Reported at once; ignored until a program is loaded.
    bus_.set_irq_handler([this](int level) { pass_level(level); });
}

mc68020_core::~mc68020_core()
{
    // The handler captures this object, so it has to go before the object does.
    bus_.set_irq_handler({});
    m68k_memory::make_current(nullptr);
}

void mc68020_core::pass_level(int level)
{
    if (!ready_)
        return;
    m68k_memory::make_current(this);
    // Out-of-range levels are pulled in: 9 becomes 7 and -1 becomes 0.
    m68k_core_set_irq(std::clamp(level, 0, 7));
}

bool mc68020_core::load_program_rom(const uint8_t* data, std::size_t size)
{
    m68k_memory::make_current(this);
    // A refused image leaves the ready state as it was.
    if (!bus_.load_program_rom(data, size))
        return false;
    ready_ = bus_.program_loaded();
    // A 68020 takes its first stack pointer and program counter from memory at reset, so the ROM
    // must be in place.
    if (ready_)
        m68k_core_pulse_reset();
    return ready_;
}

bool mc68020_core::reset()
{
    m68k_memory::make_current(this);
    if (bus_.program_loaded())
        m68k_core_pulse_reset();
    ready_ = bus_.program_loaded();
    return ready_;
}

int mc68020_core::execute(int budget)
{
    if (!ready_ || budget <= 0)
        return 0;
    m68k_memory::make_current(this);
    return m68k_core_execute(budget);
}

void mc68020_core::set_irq_level(int level)
{
    pass_level(level);
}

uint32_t mc68020_core::pc()
{
    m68k_memory::make_current(this);
    return m68k_core_get_reg(nullptr, 16);
}

uint32_t mc68020_core::sp()
{
    m68k_memory::make_current(this);
    return m68k_core_get_reg(nullptr, 18);
}

uint32_t mc68020_core::data_register(unsigned n)
{
    if (n > 7)
        return 0;
    m68k_memory::make_current(this);
    return m68k_core_get_reg(nullptr, static_cast<int>(n));
}

uint32_t mc68020_core::address_register(unsigned n)
{
    if (n > 7)
        return 0;
    m68k_memory::make_current(this);
    // Address registers follow the eight data registers: n = 3 reads number 11.
    return m68k_core_get_reg(nullptr, static_cast<int>(n + 8));
}

std::string mc68020_core::disassemble(uint32_t address, uint32_t* length)
{
    m68k_memory::make_current(this);
    unsigned char bytes[32];
    // Ordinary reads through the memory map; 32 bytes cover the longest 68020 instruction, 22
    // bytes.
    for (uint32_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(read8(address + i));
    char text[128] = {};
    const unsigned size = m68k_dasm_disassemble_raw(text, address, bytes, nullptr, M68020);
    if (length)
        *length = size;
    return text;
}
