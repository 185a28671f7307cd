#pragma once
// A Wolf unit session on a headless video worker, initialized from a set folder written under a
// temporary HOME, with SDL's event queue up so that tests can push host keys.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "boards/wolfunit/wolfunit_session.h"
#include "tests/boards/wolfunit/wolfunit_kit.h"

#include <memory>
#include <string>

struct wolfunit_session_fixture : ::testing::Test {
    rom_fixture::temp_home home;
    test_env::scoped_env env{"VELK_HEADLESS", "KI_BOOT_LOG"};
    std::shared_ptr<arcade_video_worker> worker = std::make_shared<arcade_video_worker>();
    std::unique_ptr<wolfunit_session> session;
    std::string err;

    void SetUp() override
    {
        setenv("VELK_HEADLESS", "1", 1);
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS)) << SDL_GetError();
    }
    void TearDown() override
    {
        session.reset();
        worker->stop();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    std::filesystem::path nvram() const { return home.root() / "home" / ".local/share/VELK/nvram/kinst.nvram"; }

    // A 1 MiB zero disc that is no CHD, so it serves as a raw image of 2,048 sectors.
    std::filesystem::path write_set(const board_kit::rom_set& set, std::size_t disc_bytes = 1048576,
                                    const char* disc = "kinst.chd")
    {
        const auto folder = set.write_folder(home.root() / "set");
        if (disc_bytes)
            rom_fixture::write_file(folder / disc, board_kit::bytes(disc_bytes, 0));
        return folder;
    }
    // Initializes a new session on the folder; its standard error goes to err.
    bool start(const std::filesystem::path& folder)
    {
        session = std::make_unique<wolfunit_session>(worker, std::make_shared<arcade_cabinet_state>());
        ::testing::internal::CaptureStderr();
        const bool ok = session->initialize(folder.string(), "", emulator_settings{});
        err = ::testing::internal::GetCapturedStderr();
        return ok;
    }
    bool start_kinst(const std::vector<uint32_t>& boot = {mips_code::j(0xBFC00000), mips_code::nop()})
    {
        return start(write_set(wolfunit_kit::kinst_set(boot)));
    }

    void* bus() { return session.get(); }
    uint32_t read32(uint32_t a) { return wolfunit_bus_read32(bus(), a); }
    uint16_t read16(uint32_t a) { return wolfunit_bus_read16(bus(), a); }
    uint8_t read8(uint32_t a) { return wolfunit_bus_read8(bus(), a); }
    void write32(uint32_t a, uint32_t v) { wolfunit_bus_write32(bus(), a, v); }
    void write16(uint32_t a, uint16_t v) { wolfunit_bus_write16(bus(), a, v); }
    void write8(uint32_t a, uint8_t v) { wolfunit_bus_write8(bus(), a, v); }
    bool ide_irq() const { return (session->cpu()->cause >> 8) & 0x08; }

    static constexpr uint32_t ide = 0x10000100;
    static constexpr uint32_t status = ide + 7 * 8;
    static constexpr uint32_t alternate = 0x10000170;
    // Task file for an LBA command.
    void command(uint32_t lba, uint8_t count, uint8_t code)
    {
        write8(ide + 2 * 8, count);
        write8(ide + 3 * 8, uint8_t(lba));
        write8(ide + 4 * 8, uint8_t(lba >> 8));
        write8(ide + 5 * 8, uint8_t(lba >> 16));
        write8(ide + 6 * 8, uint8_t(0xE0 | ((lba >> 24) & 0x0F)));
        write8(ide + 7 * 8, code);
    }
};

inline void push_key(uint32_t type, SDL_Keycode key, bool repeat = false)
{
    SDL_Event event{};
    event.type = type;
    event.key.key = key;
    event.key.down = type == SDL_EVENT_KEY_DOWN;
    event.key.repeat = repeat;
    SDL_PushEvent(&event);
}
