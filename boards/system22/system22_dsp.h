// The board's geometry unit: master and slave TMS320C25 with their memories, the point memory,
// the ports and the direct-polygon FIFO, and the conversion of each frame's display list into
// polygon records. Plain data plus the two cores; only the emulation thread touches it.
#pragma once

#include "boards/system22/system22_bus.h"
#include "boards/system22/tms320c25_core.h"
#include "video/scene_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Super System 22 depth-cue search over one table of 256 entries (indexed by table position,
// already capped at 0x2000), walked backwards when reversed: the table position for a depth.
uint8_t super_depth_cue_search(const uint16_t* entries, bool reversed, uint32_t depth);
// The same answer for every depth 0-0x1FFF at once, in one pass over the table.
void super_depth_cue_table(const uint16_t* entries, bool reversed, uint8_t* results);

class system22_dsp_system {
public:
    static constexpr std::size_t max_polygons = 10000;
    static constexpr uint32_t point_ram_words = 0x20000;

    explicit system22_dsp_system(system22_bus& bus);
    system22_dsp_system(const system22_dsp_system&) = delete;
    system22_dsp_system& operator=(const system22_dsp_system&) = delete;

    // C71: exactly 8192 bytes for both cores; point ROM: three byte planes (low, middle, high).
    bool load_firmware(const uint8_t* c71, std::size_t c71_size, const uint8_t* point_rom, std::size_t point_size);
    // The 68020's DSP control register: 0 stop, 1 start both, 0xFF start the master alone.
    void set_control(uint8_t value);
    int execute(int budget);
    void begin_frame();
    // Converts a finished display list, then hands over this frame's polygons.
    std::vector<polygon_object> collect_polygons();

    void walk_display_list();
    void emit_direct_polygon();

    // The master's data and port maps as its callbacks reach them.
    uint16_t master_data_read(uint16_t address);
    void master_data_write(uint16_t address, uint16_t value);
    uint16_t master_port_read(uint16_t port);
    void master_port_write(uint16_t port, uint16_t value);

    // Point memory: ROM, then the RAM window (0xF00000 or, on Super, 0xF80000), else -1.
    int32_t point_word(uint32_t address) const
    {
        address &= 0xFFFFFF;
        if (address < point_rom_.size())
            return point_rom_[address];
        const uint32_t offset = address - point_ram_base();
        if (address >= point_ram_base() && offset < point_ram_words)
            return static_cast<int32_t>(point_ram_[offset] << 8) >> 8;
        return -1;
    }

    uint64_t list_kick_count() const { return list_kick_count_; }
    uint64_t direct_polygon_count() const { return direct_polygon_count_; }
    uint64_t quad_count() const { return quad_count_; }
    uint64_t list_error_count() const { return list_error_count_; }
    uint16_t master_pc() const { return master_.pc(); }
    uint16_t slave_pc() const { return slave_.pc(); }
    bool master_running() const { return master_running_; }
    bool slave_running() const { return slave_running_; }
    const tms320c25_core& master() const { return master_; }
    const tms320c25_core& slave() const { return slave_; }
    uint16_t slave_ram_word(std::size_t index) const { return slave_ram_[index & 0x1FFF]; }
    uint32_t point_address() const { return point_address_; }

private:
    struct object_matrix {
        float m[3][3];
        float t[3];
    };

    uint32_t point_ram_base() const { return bus_.super_mode() ? 0xF80000u : 0xF00000u; }
    void write_point(uint32_t address, uint32_t value);
    void load_camera_rows(std::size_t first);
    void apply_mirror();
    void walk_object(uint32_t number, const object_matrix& m);
    bool walk_records(uint32_t start, uint32_t length, const object_matrix& m);
    void light_normals(uint32_t at, const object_matrix& m);
    void emit_quad(uint32_t header, uint32_t mode, uint32_t depth_bias, uint32_t flags, uint32_t data,
                   const object_matrix& m);
    // The walk caches the Super search per table and direction for the frame; direct packets
    // arrive while the 68020 may still change the tables, so they search afresh.
    void depth_cue(polygon_object& p, bool cached);
    // Where the next record is built: the vector's new last entry, or a scratch record once full.
    polygon_object& next_record();

    system22_bus& bus_;
    tms320c25_core master_;
    tms320c25_core slave_;
    std::vector<uint16_t> master_data_ram_;
    std::vector<uint16_t> master_external_ram_;
    std::vector<uint16_t> slave_ram_;
    std::vector<int32_t> point_rom_;
    std::vector<uint32_t> point_ram_;
    uint16_t dsp_ram_mode_ = 0;
    uint16_t dsp_ram_high_ = 0;
    uint32_t point_address_ = 0;
    uint32_t point_latch_ = 0;
    uint16_t master_bio_ = 0;
    uint8_t slave_upload_state_ = 0;
    uint16_t slave_upload_address_ = 0;
    std::array<uint16_t, 28> polygon_fifo_{};
    unsigned fifo_count_ = 0;
    std::vector<polygon_object> polygons_;
    polygon_object overflow_record_;
    std::vector<uint8_t> depth_cue_cache_;  // 8 tables of 8192 results
    std::array<bool, 8> depth_cue_cached_{};
    bool list_ready_ = false;
    uint64_t direct_polygon_count_ = 0, quad_count_ = 0, list_kick_count_ = 0, list_error_count_ = 0;
    bool master_running_ = false, slave_running_ = false, frame_irq_enable_ = false;

    // Render state, kept from frame to frame.
    float camera_[3][3]{};
    float light_[3]{};
    int32_t ambient_ = 0, diffuse_ = 0;
    uint16_t priority_bias_ = 0;
    int32_t view_x_ = 0, view_y_ = 0;
    float focal_scale_ = 1.0f;
    int32_t clip_x_low_ = 0, clip_x_high_ = 0, clip_y_low_ = 0, clip_y_high_ = 0;
    uint32_t mirror_ = 0;
    bool winding_flip_ = false;
    uint32_t czadjust_register_ = 0, depth_override_ = 0, objectflags_register_ = 0;
    std::array<uint8_t, 128> brightness_list_{};
    unsigned brightness_length_ = 0;
    unsigned brightness_counter_ = 0;
};
