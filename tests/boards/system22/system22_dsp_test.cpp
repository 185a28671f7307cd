// The geometry unit on the real bus and cores: firmware from the emitter, point ROMs from planes,
// display lists written into the DSP RAM, records compared field by field.
#include "boards/system22/system22_dsp.h"
#include "tests/boards/system22/geometry_kit.h"
#include "tests/boards/system22/tms320c25_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using board_kit::tms320c25_code;
using namespace system22_kit;

// Four u, v pairs, one per corner. The low 12 bits are the texture coordinate; the top nibbles of
// the first pair come out as colour mode 3 (0x3123) and texture bank 5 (0x5456).
const std::vector<int32_t> must_textures{0x3123, 0x5456, 0x0111, 0x0222, 0x0333, 0x0444, 0x0555, 0x0666};
// Corners as x, y, z in order round the square. The order matters: it is the winding the back-face
// test compares with its reverse.
const std::vector<int32_t> square_at_100{-50, 50, 100, 50, 50, 100, 50, -50, 100, -50, -50, 100};

std::vector<int32_t> square_at(int32_t z) { return {-50, 50, z, 50, 50, z, 50, -50, z, -50, -50, z}; }

// One bus, one geometry unit and the point image it is loaded from. Points must be filled in
// before load(), which packs them into planes; display lists and bus registers can be written
// afterwards, up to the walk. bus is declared before dsp so that it outlives the unit built on it.
struct geometry_rig {
    system22_bus bus;
    std::unique_ptr<system22_dsp_system> dsp;
    point_image points;

    // The mode is fixed here because list_start() and load() both run against it later.
    explicit geometry_rig(bool super = false) { bus.set_super_mode(super); }
    // Object 69 at 0x100 with one record list at 0x200.
    void one_quad_object(const std::vector<int32_t>& record)
    {
        // Three steps of indirection: word 69 gives the object's address, the words there are
        // addresses of record lists up to a -1, and a record list starts with its length.
        points[69] = 0x100;
        points.put(0x100, {0x200, -1});
        // The length does not count its own word: a record of n words fills 0x201 to 0x200 + n.
        points[0x200] = static_cast<int32_t>(record.size());
        points.put(0x201, record);
    }
    // The default firmware just halts, so tests can drive the ports and the walk by hand.
    // point_words must reach past the highest point a test places: 0x400 covers the list at 0x200,
    // while a record at 0x8000 needs more. The method returns void because ASSERT_TRUE needs that.
    void load(const tms320c25_code& firmware = tms320c25_code().halt(), std::size_t point_words = 0x400)
    {
        dsp = std::make_unique<system22_dsp_system>(bus);
        std::vector<uint8_t> c71 = firmware.image();
        std::vector<uint8_t> rom = points.planes(point_words);
        ASSERT_TRUE(dsp->load_firmware(c71.data(), c71.size(), rom.data(), rom.size()));
    }
    // A word index into the DSP RAM, not a byte address; tests add offsets to it to patch single
    // words of a list already written.
    std::size_t list_start() const { return bus.super_mode() ? 0x304 : 0x2FF; }
    // The frame's display list: the camera of the worked example, then object 69.
    void camera_and_object()
    {
        display_list_writer(bus, list_start()).camera(-320, -320, -240, -240).object(69);
    }
    // Walks the list directly, with no firmware involved. The master's own route to the same walk
    // is a read of port 2.
    std::vector<polygon_object> walk()
    {
        dsp->walk_display_list();
        return dsp->collect_polygons();
    }
};

// Three words make nine bytes: low bytes at 0 to 2, middle bytes at 3 to 5, high bytes at 6 to 8.
// Word 1 is therefore bytes 1, 4 and 7, set by hand here to pin the plane order independently of
// the helper.
TEST(System22Dsp, FirmwareChecksAndPointRomPlanes)
{
    system22_bus bus;
    system22_dsp_system dsp(bus);
    std::vector<uint8_t> c71 = tms320c25_code().halt().image();
    std::vector<uint8_t> rom = point_rom_planes({0, 0x801234, 0});
    rom[1] = 0x34;
    rom[4] = 0x12;
    rom[7] = 0x80;
    // Refused in turn: firmware one byte short of 8,192, a point ROM of 10 bytes that cannot split
    // into three equal planes, and an empty one.
    EXPECT_FALSE(dsp.load_firmware(c71.data(), 8191, rom.data(), rom.size()));
    EXPECT_FALSE(dsp.load_firmware(c71.data(), c71.size(), rom.data(), 10));
    EXPECT_FALSE(dsp.load_firmware(c71.data(), c71.size(), rom.data(), 0));
    EXPECT_TRUE(dsp.load_firmware(c71.data(), c71.size(), rom.data(), rom.size()));
    // Points are 24 bits wide and sign-extended: bit 23 of 0x801234 is set, so the top byte
    // becomes 0xFF. Word 3 is just past the end and reads -1.
    EXPECT_EQ(static_cast<uint32_t>(dsp.point_word(1)), 0xFF801234u);
    EXPECT_EQ(dsp.point_word(3), -1);
}

// Port 3 takes the address in two writes, high half first. Port 1 then holds the high part of a
// point and port 0 the low part; the port 0 write stores the point and steps the address, so port
// 1 has to be written first.
TEST(System22Dsp, PointAddressStreamsIntoTheRamWindow)
{
    for (bool super : {false, true}) {
        geometry_rig rig(super);
        rig.load();
        system22_dsp_system& dsp = *rig.dsp;
        const uint32_t base = super ? 0xF80000 : 0xF00000;
        dsp.master_port_write(3, static_cast<uint16_t>(base >> 16));
        dsp.master_port_write(3, 0x0010);
        EXPECT_EQ(dsp.point_address(), base + 0x10);
        dsp.master_port_write(1, 0x00FF);
        dsp.master_port_write(0, 0xFFFE);
        EXPECT_EQ(dsp.point_address(), base + 0x11);
        // 0x00FF and 0xFFFE join to the 24-bit value 0xFFFFFE, which sign-extends to -2.
        EXPECT_EQ(dsp.point_word(base + 0x10), -2);
        dsp.master_port_write(3, static_cast<uint16_t>(base >> 16));
        dsp.master_port_write(3, 0x0010);
        EXPECT_EQ(dsp.master_port_read(0), 0xFFFE);
        // The high part comes back with its eight bits, 0xFF, in the low byte and 0x80 above them.
        EXPECT_EQ(dsp.master_port_read(1), 0x80FF);
        // This address lies outside the RAM window in both modes, so it reads as -1.
        EXPECT_EQ(dsp.point_word(0xF20000), -1) << super;
        dsp.master_port_write(3, 0x0002);
        dsp.master_port_write(3, 0x0000);
        dsp.master_port_write(0, 0x1234);  // point ROM is never written
        EXPECT_EQ(dsp.point_word(0x20000), -1);
    }
}

// Data address 0x8000 + n reaches 32-bit word n through a 16-bit bus, and port 13 chooses how: 0
// the low half, 1 the high half, 2 the whole word with the high half held between accesses, 3
// nothing.
TEST(System22Dsp, DspRamWindowModes)
{
    geometry_rig rig;
    rig.load();
    system22_dsp_system& dsp = *rig.dsp;
    rig.bus.set_dsp_ram_word(5, 0x12345678);
    rig.bus.set_dsp_ram_word(6, 0x9ABCDEF0);
    EXPECT_EQ(dsp.master_data_read(0x8005), 0x5678);
    dsp.master_port_write(13, 1);
    EXPECT_EQ(dsp.master_data_read(0x8005), 0x1234);
    dsp.master_data_write(0x8006, 0x1111);
    // Mode 1 replaces the high half and leaves the low half, 0xDEF0, as it was.
    EXPECT_EQ(rig.bus.dsp_ram_word(6), 0x1111DEF0u);
    dsp.master_port_write(13, 2);
    EXPECT_EQ(dsp.master_data_read(0x8005), 0x5678);
    dsp.master_data_write(0x8006, 0xABCD);
    // The high half 0x1234 is that of word 5, read just before, and not word 6's own 0x1111: a
    // mode 2 write stores the held half together with the new low half. The order of this read and
    // write is therefore part of the test.
    EXPECT_EQ(rig.bus.dsp_ram_word(6), 0x1234ABCDu);
    dsp.master_port_write(13, 3);
    // Mode 3 reads 0 and drops writes, so word 5 keeps its value.
    EXPECT_EQ(dsp.master_data_read(0x8005), 0);
    dsp.master_data_write(0x8005, 0);
    EXPECT_EQ(rig.bus.dsp_ram_word(5), 0x12345678u);
    dsp.master_port_write(13, 0);
    dsp.master_data_write(0x8005, 0xAAAA);
    EXPECT_EQ(rig.bus.dsp_ram_word(5), 0x1234AAAAu);
    EXPECT_EQ(dsp.master_data_read(0x0800), 0xFFFF);
}

TEST(System22Dsp, ControlRegisterStartsAndStopsThePair)
{
    tms320c25_code firmware;
    firmware.lack(1).halt();
    geometry_rig rig;
    rig.load(firmware);
    system22_dsp_system& dsp = *rig.dsp;
    // execute() returns the cycles run: 0 while the master is stopped, the full 100 once it is
    // started, even though the firmware soon halts.
    EXPECT_EQ(dsp.execute(100), 0);  // stopped
    dsp.set_control(1);
    EXPECT_EQ(dsp.execute(100), 100);
    const uint16_t pc = dsp.master_pc();
    EXPECT_NE(pc, 0);
    dsp.set_control(1);  // both running: neither is reset
    EXPECT_EQ(dsp.master_pc(), pc);
    dsp.set_control(0xFF);
    EXPECT_TRUE(dsp.slave_running());
    // With control at 0xFF a new frame raises no interrupt in the master. The same call after
    // control 1, at the end of the test, sets bit 0 of its interrupt flags.
    dsp.begin_frame();
    EXPECT_EQ(dsp.master().registers().ifr, 0);
    dsp.set_control(0);
    EXPECT_FALSE(dsp.master_running());
    EXPECT_FALSE(dsp.slave_running());
    EXPECT_EQ(dsp.master_pc(), pc);  // stopping does not reset
    // Going from stopped to running is what resets the master, so the program counter returns to
    // 0.
    dsp.set_control(1);
    EXPECT_EQ(dsp.master_pc(), 0);
    dsp.begin_frame();
    EXPECT_EQ(dsp.master().registers().ifr, 1);
}

// The words sent to port 7 form a small protocol: 1 opens an upload, the next word is the
// destination in slave RAM, and those after it are stored at rising addresses. Here 0xAAAA lands
// at 0x100 and 0xBBBB at 0x101.
TEST(System22Dsp, MasterUploadsTheSlaveThroughPortSeven)
{
    tms320c25_code firmware;
    // Direct addresses cover one page of 128 words, so the page number is the address shifted
    // right by 7: 0x1000 is page 0x20. OUT sends a word from data memory, hence the store before
    // it.
    firmware.ldpk(0x1000 >> 7);  // master data RAM
    for (uint16_t v : {uint16_t{1}, uint16_t{0x0100}, uint16_t{0xAAAA}, uint16_t{0xBBBB}}) {
        firmware.lalk(v).data(tms320c25_code::sacl_, tms320c25_code::dir(0));
        firmware.data(tms320c25_code::out_ + 7, tms320c25_code::dir(0));
    }
    // Reading port 3 closes the upload. Without it the next word sent to port 7 would be stored as
    // data and not taken as a command.
    firmware.data(tms320c25_code::in_ + 3, tms320c25_code::dir(1)).halt();
    geometry_rig rig;
    rig.load(firmware);
    system22_dsp_system& dsp = *rig.dsp;
    dsp.set_control(0xFF);
    dsp.execute(1000);
    EXPECT_EQ(dsp.slave_ram_word(0x100), 0xAAAA);
    EXPECT_EQ(dsp.slave_ram_word(0x101), 0xBBBB);
    // The upload leaves the slave stopped although control 0xFF was written; it needs its own
    // start command.
    EXPECT_FALSE(dsp.slave_running());
    dsp.master_port_write(7, 3);  // the port 3 read ended the upload: 3 starts the slave
    EXPECT_TRUE(dsp.slave_running());
    dsp.master_port_write(7, 0);
    EXPECT_FALSE(dsp.slave_running());
    for (uint16_t v : {uint16_t{1}, uint16_t{0x1FFF}, uint16_t{0xCCCC}, uint16_t{0xDDDD}})
        dsp.master_port_write(7, v);
    EXPECT_EQ(dsp.slave_ram_word(0x1FFF), 0xCCCC);
    EXPECT_EQ(dsp.slave_ram_word(0x0000), 0xDDDD);  // wraps within 8,192 words
}

TEST(System22Dsp, FifoPacketsBecomeDirectPolygons)
{
    geometry_rig rig;
    rig.load();
    system22_dsp_system& dsp = *rig.dsp;
    // A packet is 28 words: four of header and six for each of the four vertices.
    std::vector<uint16_t> w(28, 0);
    // The sort key is built from two words of 12 bits, this one the lower: 0x012 and 0x345 give
    // 0x012345.
    w[0] = 0x345;
    w[1] = 0x012;
    w[2] = 0x8000 | 0x0700;  // no depth cueing, palette 0x87
    w[3] = (100 << 2) | 2;
    w[4] = 0x3ABC;  // vertex 0 u
    w[5] = 0x5DEF;  // vertex 0 v; System 22 bank from the top nibble
    w[6] = static_cast<uint16_t>(-20);
    w[7] = 30;
    // Screen x is signed and kept as it is, while y changes sign: 30 below comes out as -30.
    w[8] = 0x4000 | 45;  // brightness 0x40, exponent 45
    w[9] = 3;
    for (uint16_t v : w)
        dsp.master_port_write(12, v);
    dsp.master_port_write(12, 0x1111);  // 29th word: ignored
    EXPECT_EQ(dsp.direct_polygon_count(), 1u);
    std::vector<polygon_object> out = dsp.collect_polygons();
    ASSERT_EQ(out.size(), 1u);
    const polygon_object& p = out[0];
    EXPECT_EQ(p.sort_key, 0x012345u);
    EXPECT_EQ(p.palette, 0x87);
    EXPECT_EQ(p.color_mode, 3);
    EXPECT_EQ(p.texture_bank, 5);
    EXPECT_EQ(p.fog_depth, 100u);
    EXPECT_EQ(p.fog_select, 2u);
    EXPECT_EQ(p.direct, 1);
    EXPECT_EQ(p.vertices[0].u, 0xABC);
    EXPECT_EQ(p.vertices[0].v, 0xDEF);
    EXPECT_EQ(p.vertices[0].x, -20.0f);
    EXPECT_EQ(p.vertices[0].y, -30.0f);
    // Mantissa 3 with exponent 45 gives 3 x 2^(45 - 46) = 1.5. Vertex 1, whose words are all zero,
    // gets 65536 instead of 0.
    EXPECT_EQ(p.vertices[0].z, 1.5f);
    EXPECT_EQ(p.vertices[0].brightness, 0x40);
    EXPECT_EQ(p.vertices[1].z, 65536.0f);
    EXPECT_EQ(p.clip_rect, (std::array<float, 4>{0, 639, 0, 479}));
    // Writing port 8 opens the next packet; until then words past the 28th are dropped. The count
    // runs on across collect_polygons(), so the second packet makes it 2.
    dsp.master_port_write(8, 0);
    for (uint16_t v : w)
        dsp.master_port_write(12, v);
    EXPECT_EQ(dsp.direct_polygon_count(), 2u);
}

TEST(System22Dsp, WorkedExampleQuad)
{
    geometry_rig rig;
    rig.one_quad_object(quad_record(0, 0, 0x401200, must_textures, square_at_100));
    rig.load();
    rig.camera_and_object();
    // This read is what starts the walk, and it is counted as a list kick.
    rig.dsp->master_port_read(2);  // the master's end of list
    std::vector<polygon_object> out = rig.dsp->collect_polygons();
    ASSERT_EQ(out.size(), 1u);
    const polygon_object& p = out[0];
    EXPECT_EQ(p.sort_key, 100u);
    // The colour word 0x401200 supplies both the palette, 0x12, and the brightness of the four
    // corners, 0x40 or 64. The sort key of 100 is the quad's depth.
    EXPECT_EQ(p.palette, 0x12);
    EXPECT_EQ(p.color_mode, 3);
    EXPECT_EQ(p.texture_bank, 5);
    EXPECT_EQ(p.direct, 0);
    EXPECT_EQ(p.clip_rect, (std::array<float, 4>{0, 639, 0, 479}));
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(p.vertices[k].x, static_cast<float>(square_at_100[3 * k]), 0.01f) << k;
        EXPECT_NEAR(p.vertices[k].y, static_cast<float>(square_at_100[3 * k + 1]), 0.01f) << k;
        EXPECT_NEAR(p.vertices[k].z, 100.0f, 0.01f);
        EXPECT_EQ(p.vertices[k].u, must_textures[2 * k] & 0xFFF);
        EXPECT_EQ(p.vertices[k].v, must_textures[2 * k + 1] & 0xFFF);
        EXPECT_EQ(p.vertices[k].brightness, 64);
    }
    EXPECT_EQ(rig.dsp->quad_count(), 1u);
    EXPECT_EQ(rig.dsp->list_error_count(), 0u);
    EXPECT_EQ(rig.dsp->list_kick_count(), 1u);
}

// One rig walks four lists in turn, each written over the last. Errors add up across walks, so the
// expected counts 1, 1, 1, 2 mean that just the first and last lists are malformed.
TEST(System22Dsp, MalformedListsAndSkippedObjects)
{
    geometry_rig rig;
    rig.one_quad_object(quad_record(0, 0, 0x401200, must_textures, square_at_100));
    rig.load();
    display_list_writer(rig.bus, rig.list_start()).node(0, std::vector<uint32_t>(11, 0), true);
    EXPECT_TRUE(rig.walk().empty());
    EXPECT_EQ(rig.dsp->list_error_count(), 1u);
    // Object 12 was given no entry in the point table: it is skipped and is not an error.
    display_list_writer(rig.bus, rig.list_start()).object(12);
    EXPECT_TRUE(rig.walk().empty());
    EXPECT_EQ(rig.dsp->list_error_count(), 1u);
    display_list_writer(rig.bus, rig.list_start()).camera(-320, -320, -240, -240, 0x7FFF, true);
    EXPECT_TRUE(rig.walk().empty());
    EXPECT_EQ(rig.dsp->list_error_count(), 1u);  // a first link of a + n + 2 ends cleanly
    display_list_writer(rig.bus, rig.list_start()).camera(-320, -320, -240, -240).object(69, false);
    rig.bus.set_dsp_ram_word(rig.list_start() + 25 + 13 + 3, 0x7FFF);  // the object's link goes nowhere
    // The object ahead of the bad link still yields its polygon; the error costs nothing already
    // walked.
    EXPECT_EQ(rig.walk().size(), 1u);
    EXPECT_EQ(rig.dsp->list_error_count(), 2u);
}

TEST(System22Dsp, MalformedObjectsEndOnlyThemselves)
{
    const std::vector<int32_t> quad = quad_record(0, 0, 0x401200, must_textures, square_at_100);
    std::vector<int32_t> flagged_then_more = quad_record(0x800000, 0, 0x401200, must_textures, square_at_100);
    flagged_then_more.insert(flagged_then_more.end(), quad.begin(), quad.end());
    std::vector<int32_t> unknown = quad;
    unknown[0] = 14;
    struct row {
        const char* name;
        std::vector<int32_t> list;
        int32_t length;  // 0: the list's own size
        int32_t entry;   // the object's first entry
        // Polygons that survive the fault.
        std::size_t kept;
    };
    // Each row breaks one thing and must count exactly one error. In the flagged case the first
    // quad is kept and what follows it is dropped. An entry of -2 is an error, whereas -1 ends the
    // entries normally.
    const row rows[] = {
        {"list longer than 256 words", quad, 257, 0x200, 0},
        {"negative list length", quad, -5, 0x200, 0},
        {"record type 14", unknown, 0, 0x200, 0},
        {"record overruns its list", quad, 20, 0x200, 0},
        {"last-record flag on the first of two", flagged_then_more, 0, 0x200, 1},
        {"negative entry outside object 5", quad, 0, -2, 0},
    };
    for (const row& test : rows) {
        geometry_rig rig;
        rig.one_quad_object(test.list);
        if (test.length)
            rig.points[0x200] = test.length;
        // These overrides must come after one_quad_object(), which writes the sound values, and
        // before load(), which packs the points.
        rig.points[0x100] = test.entry;
        rig.load();
        rig.camera_and_object();
        EXPECT_EQ(rig.walk().size(), test.kept) << test.name;
        EXPECT_EQ(rig.dsp->list_error_count(), 1u) << test.name;
    }
}

struct depth_case {
    const char* name;
    std::vector<int32_t> vertices;
    // Separate from the value because the record is built with or without a bias word, which a
    // bias of 0 could not express.
    bool with_bias;
    // The low 18 bits are a signed offset to the depth, so 0x3FFFB is -5. Bits 18 to 20 are a
    // priority, and bit 21 makes the value replace the depth.
    int32_t bias;
    int kept;              // records out
    // The priority sits above a depth of 21 bits: depth 10, offset 5 and priority 7 give 7 << 21 |
    // 15.
    uint32_t sort_key;     // when kept
    uint64_t counted;      // quad_count afterwards
};

TEST(System22Dsp, DepthCullingAndSortKeys)
{
    // The largest z of the four corners decides: at -1 the quad is dropped uncounted, at exactly 0
    // it stays with key 0. The sum of depth and offset is clamped at both ends: 0 - 5 becomes 0,
    // and 0x200000 + 0x1000 becomes 0x1FFFFF.
    const depth_case cases[] = {
        {"all behind the camera", square_at(-1), false, 0, 0, 0, 0},
        {"zmax exactly 0", {-50, 50, -10, 50, 50, 0, 50, -50, -10, -50, -50, -10}, false, 0, 1, 0, 1},
        {"bias with bit 21 replaces the depth", square_at_100, true, 0x200123, 1, 0x123, 1},
        {"negative depth clamps to 0", square_at(0), true, 0x3FFFB, 1, 0, 1},
        {"large depth clamps", square_at(0x200000), true, 0x1000, 1, 0x1FFFFF, 1},
        {"bias adds priority", square_at(10), true, 0x1C0000 | 5, 1, 7u << 21 | 15, 1},
    };
    for (const depth_case& test : cases) {
        geometry_rig rig;
        const int32_t* bias = test.with_bias ? &test.bias : nullptr;
        rig.one_quad_object(quad_record(0, 0, 0x401200, must_textures, test.vertices, bias));
        rig.load();
        rig.camera_and_object();
        std::vector<polygon_object> out = rig.walk();
        ASSERT_EQ(out.size(), static_cast<std::size_t>(test.kept)) << test.name;
        if (test.kept) {
            EXPECT_EQ(out[0].sort_key, test.sort_key) << test.name;
        }
        EXPECT_EQ(rig.dsp->quad_count(), test.counted) << test.name;
        // Culling is normal work and must not show up as a list error.
        EXPECT_EQ(rig.dsp->list_error_count(), 0u) << test.name;
    }
}

TEST(System22Dsp, BackFacesDropUnlessOneMirrorBitFlipsTheWinding)
{
    // Corners clockwise as seen from the camera for one, anticlockwise for the other.
    const std::vector<int32_t> reversed{-50, -50, 100, 50, -50, 100, 50, 50, 100, -50, 50, 100};
    for (bool mirrored : {false, true}) {
        // Summed over both windings, so a result of 1 means one is drawn and the other dropped. A
        // unit that ignored winding would give 2.
        std::size_t kept = 0;
        for (const std::vector<int32_t>* quad : {&square_at_100, &reversed}) {
            geometry_rig rig;
            rig.one_quad_object(quad_record(0, 0x20, 0x401200, must_textures, *quad));
            rig.load();
            rig.camera_and_object();
            // Patches a word of the camera node, so it has to follow camera_and_object(), which
            // writes that node.
            if (mirrored)
                rig.bus.set_dsp_ram_word(rig.list_start() + 2 + 2, 0x00100000);
            std::vector<polygon_object> out = rig.walk();
            kept += out.size();
            if (mirrored && !out.empty()) {
                // The product of the corner's x before and after is negative only if its sign
                // flipped.
                EXPECT_LT(out[0].vertices[0].x * (*quad)[0], 0.0f);  // x mirrored
            }
        }
        EXPECT_EQ(kept, 1u) << mirrored;
    }
}

TEST(System22Dsp, TenThousandQuadsAreStoredAndTheRestCounted)
{
    geometry_rig rig;
    const std::vector<int32_t> record = quad_record(0, 0, 0x401200, must_textures, square_at_100);
    rig.points[69] = 0x100;
    // All 10,001 entries name the same record at 0x8000, which keeps the image small. They end at
    // 0x2810, with the -1 at 0x2811, well clear of the record.
    for (uint32_t i = 0; i < 10001; ++i)
        rig.points[0x100 + i] = 0x8000;
    rig.points[0x100 + 10001] = -1;
    rig.points[0x8000] = static_cast<int32_t>(record.size());
    rig.points.put(0x8001, record);
    rig.load(tms320c25_code().halt(), 0x8100);
    rig.camera_and_object();
    std::vector<polygon_object> out = rig.walk();
    EXPECT_EQ(out.size(), 10000u);
    // Storage stops at 10,000 polygons, but the counter goes on and shows the one left out.
    EXPECT_EQ(rig.dsp->quad_count(), 10001u);
}

TEST(System22Dsp, LightingListFeedsVertexBrightness)
{
    geometry_rig rig;
    // Lighting record 16: four normals facing the light (0, 0, 1): diffuse 100 + ambient 20.
    std::vector<int32_t> lighting{16, 0, 0, 0, 0};
    // Components are signed fractions, with 0x7FFF standing for just under 1. The light's z below
    // is the same, so the dot product is about 1 and the diffuse part about 100.
    for (int k = 0; k < 4; ++k)
        lighting.insert(lighting.end(), {0, 0, 0x7FFF});
    // The lighting record goes ahead of the quad it lights, and the list length covers both
    // records.
    std::vector<int32_t> list = lighting;
    const std::vector<int32_t> quad = quad_record(0, 0, 0x401200, must_textures, square_at_100);
    list.insert(list.end(), quad.begin(), quad.end());
    rig.one_quad_object(list);
    rig.load();
    rig.camera_and_object();
    // Ambient is in the high half of the word and diffuse in the low half: 100 + 20 gives 120, in
    // place of the 64 in the quad's colour word.
    rig.bus.set_dsp_ram_word(rig.list_start() + 2 + 1, 20u << 16 | 100);
    rig.bus.set_dsp_ram_word(rig.list_start() + 2 + 4, 0x7FFF);
    std::vector<polygon_object> out = rig.walk();
    ASSERT_EQ(out.size(), 1u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(out[0].vertices[k].brightness, 120) << k;
}

TEST(System22Dsp, System22DepthCueReadsTheMixerAndTable)
{
    geometry_rig rig;
    // Bits from 10 up select the depth cue type, here 1. Depth 0x1000 becomes table index 0x10
    // after the shift by 8.
    rig.one_quad_object(quad_record(0, 1 << 10, 0x401200, must_textures, square_at(0x1000)));
    rig.load();
    rig.camera_and_object();
    // Colour and factor are already looked up in the collected polygon, so these registers must be
    // set before walk().
    rig.bus.write8_system22(0x90020000 + 0x85, 1);            // type 1 selects colour set 1
    rig.bus.write8_system22(0x90020000 + 0x101, 0x11);
    rig.bus.write8_system22(0x90020000 + 0x181, 0x22);
    rig.bus.write8_system22(0x90020000 + 0x201, 0x33);
    rig.bus.write8_system22(0x90010000 + 0x2000 + 0x10, 0x77);  // cz value 0x1000 >> 8
    std::vector<polygon_object> out = rig.walk();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].fog_select, 1u);
    EXPECT_EQ(out[0].fog_depth, 0x10u);
    EXPECT_EQ(out[0].fog_color, (std::array<uint8_t, 3>{0x11, 0x22, 0x33}));
    EXPECT_EQ(out[0].fog_factor, 0x77);
}

// The table built in one pass must match the plain search at all 0x2000 depths, in both directions
// and for five shapes of input. Table 0 stays all zeros as the flat case.
TEST(System22Dsp, SuperDepthCueTableAgreesWithTheSearch)
{
    uint32_t seed = 12345;
    // A fixed seed makes the sequence the same on each run, so a failure can be repeated. Values
    // reach 0x3FFF and are capped at 0x2000, so about half of them land on the cap, giving many
    // duplicates.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0x3FFF; };
    std::vector<std::vector<uint16_t>> tables(5, std::vector<uint16_t>(256, 0));
    for (unsigned i = 0; i < 256; ++i) {
        tables[1][i] = static_cast<uint16_t>(i * 32);                        // rising
        tables[2][i] = static_cast<uint16_t>(0x2000 - i * 32);               // falling
        tables[3][i] = static_cast<uint16_t>((i & 1) ? 0x1800 : i * 8);      // zig-zag
        tables[4][i] = static_cast<uint16_t>(std::min<uint32_t>(next(), 0x2000));
    }
    for (const std::vector<uint16_t>& t : tables) {
        for (bool reversed : {false, true}) {
            std::vector<uint8_t> all(0x2000);
            super_depth_cue_table(t.data(), reversed, all.data());
            for (uint32_t z = 0; z < 0x2000; ++z)
                ASSERT_EQ(all[z], super_depth_cue_search(t.data(), reversed, z)) << z << " " << reversed;
        }
    }
    // The result is the first entry above the depth: entry 4 holds 4 x 32 = 128.
    EXPECT_EQ(super_depth_cue_search(tables[1].data(), false, 100), 4);  // 96 <= 100 < 128
    EXPECT_EQ(super_depth_cue_search(tables[0].data(), false, 5), 255);  // flat: the first largest
}

TEST(System22Dsp, SuperDepthCueNeedsTheTablesEnableBit)
{
    // Both passes write the same tables and colour and differ just in bit 2 of the control byte,
    // so any change in the result comes from that bit.
    for (uint8_t control : {uint8_t{0x00}, uint8_t{0x04}}) {
        geometry_rig rig(true);
        rig.one_quad_object(quad_record(0, 0, 0x401200, must_textures, square_at(0x1000)));
        rig.load();
        rig.camera_and_object();
        rig.bus.write8_super(0x810000 + 9, control);
        rig.bus.write8_super(0x810000 + 1, 3);  // delta of table 0
        rig.bus.write8_super(0x824000 + 5, 0x44);
        // Entries are 16-bit and big-endian. Writing the odd byte sets the low half, which makes
        // entry i equal to i.
        for (unsigned i = 0; i < 256; ++i)
            rig.bus.write8_super(0x810200 + 2 * i + 1, static_cast<uint8_t>(i));
        std::vector<polygon_object> out = rig.walk();
        ASSERT_EQ(out.size(), 1u);
        if (control == 0) {
            EXPECT_EQ(out[0].fog_factor, 0);
            EXPECT_EQ(out[0].fog_color[0], 0);
        } else {
            // Index 0x11 plus the delta of 3 gives a factor of 0x14.
            EXPECT_EQ(out[0].fog_factor, 0x10 + 1 + 3);  // entry 0x11 is the first above depth 0x10
            EXPECT_EQ(out[0].fog_color[0], 0x44);
        }
    }
}

TEST(System22Dsp, FrameInterruptRunsTheMastersHandler)
{
    tms320c25_code firmware;
    // The branch takes words 0 and 1, which puts the next word at 2, where the frame interrupt
    // enters. The main program therefore has to live elsewhere, at 0x20.
    firmware.branch(tms320c25_code::b_, 0x20);
    std::vector<uint16_t> words = firmware.words();
    words.push_back(0x8000 | 2 << 8 | 0x00);  // at 2: IN port 2 (end of list), then wait
    // A branch to its own address, 3: the handler stays there once it has read port 2.
    words.push_back(0xFF80);
    words.push_back(0x0003);
    // Padding up to 0x20, so that the main program starts exactly where the branch at word 0
    // lands.
    words.resize(0x20, tms320c25_code::nop);
    // Stores 1 in the interrupt mask register at data address 4, which lets the frame interrupt
    // through, then idles until it arrives.
    words.insert(words.end(), {0xCA01, 0x6004, tms320c25_code::idle, 0xFF80, 0x0023});
    tms320c25_code laid;
    for (uint16_t w : words)
        laid.w(w);
    geometry_rig rig;
    rig.one_quad_object(quad_record(0, 0, 0x401200, must_textures, square_at_100));
    rig.load(laid);
    rig.camera_and_object();
    rig.dsp->set_control(1);
    rig.dsp->execute(1000);
    // The main program never reads port 2, so no kick can happen before the interrupt.
    EXPECT_EQ(rig.dsp->list_kick_count(), 0u);
    // Control was set to 1, the state in which a new frame interrupts the master. The handler's
    // port read then walks the list and yields the quad.
    rig.dsp->begin_frame();
    rig.dsp->execute(1000);
    EXPECT_EQ(rig.dsp->list_kick_count(), 1u);
    EXPECT_EQ(rig.dsp->collect_polygons().size(), 1u);
}

}  // namespace
