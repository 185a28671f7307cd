// The board's 68020: the process-wide 680x0 interpreter run against the System 22 bus.
#pragma once

#include "boards/system22/system22_bus.h"
#include "cpu/m68k/m68k_core.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Serves as the interpreter's memory and as the owner's handle on the processor: load a program,
// then call execute. Reads and writes made by the running program come back through the overrides,
// which pass them to the bus. Copying is barred because the bus handler and the interpreter hold
// this object's address.
class mc68020_core : public m68k_memory {
public:
    explicit mc68020_core(system22_bus& bus);
    ~mc68020_core() override;
    mc68020_core(const mc68020_core&) = delete;
    mc68020_core& operator=(const mc68020_core&) = delete;

    bool load_program_rom(const uint8_t* data, std::size_t size);
    bool reset();
    int execute(int budget);
    void set_irq_level(int level);
    bool ready() const { return ready_; }

    uint32_t pc();
    uint32_t sp();
    uint32_t data_register(unsigned n);
    uint32_t address_register(unsigned n);
    std::string disassemble(uint32_t address, uint32_t* length = nullptr);

    uint32_t read8(uint32_t address) override
    {
        if (bus_.super_mode())
            return bus_.read8_super(address);
        // Outside super mode, byte reads below 0x200000 come straight from program ROM: 0x1FFFFF
        // does, 0x200000 goes to the bus.
        return address < 0x200000 ? bus_.program_rom_byte(address) : bus_.read8_system22(address);
    }
    uint32_t read16(uint32_t address) override { return bus_.read16(address); }
    uint32_t read32(uint32_t address) override { return bus_.read32(address); }
    void write8(uint32_t address, uint32_t value) override { bus_.write8(address, static_cast<uint8_t>(value)); }
    void write16(uint32_t address, uint32_t value) override { bus_.write16(address, static_cast<uint16_t>(value)); }
    void write32(uint32_t address, uint32_t value) override { bus_.write32(address, value); }

private:
    void pass_level(int level);

    // Must outlive this object, whose destructor still calls it.
    system22_bus& bus_;
    bool ready_ = false;
};
