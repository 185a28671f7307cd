/*
 * Drives the board from ROM load to picture: a set is loaded and checked, the board is built on
 * its images, and a reset starts the i960 and draws a first picture. After that each frame's
 * cycles are cut into slices, with the board's frame tick and a geometry pass between the active
 * and blank parts. Within a slice the i960, the I/O side and the TGP advance in turn, and two FIFO
 * levels decide whether the processors may run. An exception in a slice or at i960 start becomes
 * the fault text, which stops further slices until the next reset, while rendering goes on.
 */
#include "boards/model2/model2_machine.h"

#include "boards/model2/model2_machine_parts.h"
#include "boards/model2/model2_renderer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>

namespace {

using clock_type = std::chrono::steady_clock;

double milliseconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

}  // namespace

model2_machine::model2_machine() : board_(std::make_unique<model2_board>()) {}

model2_machine::~model2_machine()
{
    // The board goes first: its last save reads its own memory, and it points into the image set.
    board_.reset();
}

bool model2_machine::initialize(const std::string& rom_path)
{
    const model2_environment& environment = board_->environment;
    if (environment("MODEL2_RIVAL_WRITE_TRACE") != nullptr)
        board_->rival_trace_from = environment_number(environment, "MODEL2_RIVAL_WRITE_TRACE");
    if (environment("MODEL2_HOST_FIFO_TRACE") != nullptr)
        board_->host_fifo_trace_from = environment_number(environment, "MODEL2_HOST_FIFO_TRACE");
    try {
        model2_rom_load_result loaded = load_model2_roms(rom_path);
        // The region sizes are checked only here, since install takes its images as given. A set
        // can load without loader errors and still fail this check, so it then gets a message of
        // its own.
        if (!loaded.errors.empty() || !check_model2_region_sizes(loaded.set_id, loaded.images)) {
            if (loaded.errors.empty())
                loaded.errors = rom_path + ": not a complete Model 2 set\n";
            std::fputs(loaded.errors.c_str(), stderr);
            return false;
        }
        install(std::move(loaded));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: not enough memory to load the Model 2 set\n", rom_path.c_str());
        return false;
    }
    return true;
}

void model2_machine::install(model2_rom_load_result loaded)
{
    set_id_ = loaded.set_id;
    // The images must reach their final place in this object before install_regions, because the
    // board keeps pointers into them.
    images_ = std::move(loaded.images);
    image_set_id_ = images_.set_id;
    board_->install_regions(images_, model2_set_profile_of(image_set_id_));
    model2_board& board = *board_;
    // The hook may hold the board by reference because it lives in that board's own memory.
    board.memory.unmapped_hook = [&board](bool write, uint32_t address) {
        const uint32_t pc = board.i960.pip;
        const std::string text = board.i960.disassemble(pc, nullptr);
        std::printf("Model 2 unmapped %s %08x at i960 %08x: %s\n", write ? "write" : "read", address, pc,
                    text.c_str());
    };
    board.install_memory_hooks();
    board.install_tgp_callbacks(board.tgp);
    reset();
}

void model2_machine::reset()
{
    frame_number_ = 0;
    total_cycles_ = 0;
    cycle_carry_ = 0.0;
    board_->cycle_debt = 0;
    // Cleared before the i960 starts, so a failure during the start below is the one that is kept.
    fault_text_.clear();
    texture_generation_sent_ = 0;
    palette_generation_sent_ = 0;

    model2_board& board = *board_;
    board.reset_state();
    model2_video::reset_geometry(board.geometry);
    board.tgp_running = 0;
    try {
        board.i960.start();
        const std::string text = board.i960.disassemble(board.i960.ip, nullptr);
        std::printf("Model 2 i960 reset: IP=%08x %s\n", board.i960.ip, text.c_str());
    } catch (const std::exception& e) {
        fault_text_ = e.what();
    }
    run_geometry();
    render_frame();
}

bool model2_machine::save_nvram() { return board_->save_nvram_files(); }

bool model2_machine::save_nvram_and_wait() { return board_->save_nvram_files_and_wait(); }

void model2_machine::save_nvram_and_reset()
{
    // The reset waits for the memory it would lose, and says so when it is not on the disk.
    if (!save_nvram_and_wait())
        std::fputs("Could not save Model 2 NVRAM before reset\n", stderr);
    reset();
}

int model2_machine::slices_per_line() const
{
    // Text that is not a number reads as 0 and becomes 1 slice; 100 becomes 64.
    const char* text = board_->environment("MODEL2_SLICES_PER_LINE");
    if (text == nullptr)
        return default_slices_per_line;
    // Unbounded, the slice count overflows and a frame never ends.
    return std::clamp(std::atoi(text), 1, max_slices_per_line);
}

// Each slice is the difference of two rounded-down end points, so the slices add up to exactly
// total with no remainder lost: 10 cycles in 4 slices run as 2, 3, 2, 3. The product needs 64
// bits, as 24,576 active slices times 393,600 cycles is about 9.7 billion. The loop ends early
// once a slice faults.
void model2_machine::run_part(int64_t total, int64_t n)
{
    for (int64_t k = 1; k <= n && fault_text_.empty(); ++k)
        run_slice(static_cast<int32_t>(k * total / n - (k - 1) * total / n));
}

void model2_machine::run_geometry()
{
    model2_board& board = *board_;
    model2_video::process_geometry(board.geometry, board.geometry_ram, board.memory.geometry_read_pointer,
                                   images_.polygon_rom, images_.texture_coordinate_rom, board.reject_threshold());
}

void model2_machine::run_frame(bool render)
{
    model2_board& board = *board_;
    ++frame_number_;
    board.trace_frame = frame_number_;
    board.i960_ms = 0.0;
    board.tgp_ms = 0.0;
    board.refresh_direct_writes();

    int64_t frame_cycles = 0, active = 0;
    // Stays 0 when the frame begins with a fault, which also skips the blank part below.
    int64_t slices = 0;
    if (fault_text_.empty()) {
        const double budget = cycles_per_frame + cycle_carry_;
        frame_cycles = static_cast<int64_t>(budget);
        cycle_carry_ = budget - static_cast<double>(frame_cycles);
        slices = slices_per_line();
        // 434,600 cycles over 384 of 424 lines give 393,600 active cycles and leave 41,000 for the
        // blank part; at 4 slices a line both come to 256 or 257 cycles a slice.
        active = frame_cycles * active_lines / (active_lines + blank_lines);
        run_part(active, active_lines * slices);
        board.frame_tick();
        update_interrupts();
    }

    const auto geometry_start = clock_type::now();
    // With bit 0 of this register set, geometry is processed only on even board frames; otherwise
    // on every frame.
    if (!(board.memory.geometry_control[0xC] & 1) || (board.frame_number & 1) == 0)
        run_geometry();
    const double geometry_ms = milliseconds_since(geometry_start);

    if (fault_text_.empty() && slices > 0)
        run_part(frame_cycles - active, blank_lines * slices);
    if (render)
        render_frame();
    if (frame_number_ % 60 == 0)
        print_frame_lines(geometry_ms);
}

void model2_machine::run_slice(int32_t cycles)
{
    if (cycles < 1 || !fault_text_.empty())
        return;
    model2_board& board = *board_;
    try {
        model2_slice_starts(cycles);
        const auto start = clock_type::now();
        // Cycles the i960 ran beyond its grant, paid back from later slices. If a grant of 256
        // uses 270, the debt is 14 and the next slice of 256 grants 242.
        int32_t& debt = board.cycle_debt;
        if (board.input_fifo.size() > model2_board::fifo_threshold) {
            debt = std::max(0, debt - cycles);  // the i960 waits for the TGP
        } else if (cycles <= debt) {
            debt -= cycles;
        } else {
            const int32_t given = cycles - debt;
            debt = 0;
            const int32_t used = board.i960.run(given);
            // A negative result must not reach the unsigned total, where it would become a huge
            // count.
            total_cycles_ += static_cast<uint64_t>(std::max(0, used));
            if (used > given)
                debt = used - given;
        }
        board.i960_ms += milliseconds_since(start);

        // The I/O side gets the whole slice even when the i960 waited or was paying off debt, so
        // its time keeps pace with the frame.
        board.tick_io(static_cast<uint32_t>(cycles));
        // Taken before the TGP's turn, so a start requested in this slice resets the TGP and can
        // run it at once.
        if (board.take_tgp_start()) {
            board.tgp.reset();
            board.tgp_running = 1;
        }
        // A TGP whose output FIFO is above the threshold sits the slice out until the FIFO drains;
        // otherwise it gets two cycles for each i960 cycle.
        if (board.tgp_running && board.output_fifo.size() <= model2_board::fifo_threshold) {
            const auto tgp_start = clock_type::now();
            board.tgp.run(2 * cycles);
            board.tgp_ms += milliseconds_since(tgp_start);
        }
        update_interrupts();
    } catch (const std::exception& e) {
        // Exceptions from the I/O side or the TGP land here too, though the message names the i960
        // and its address.
        fault_text_ = e.what();
        std::fprintf(stderr, "Model 2 i960 fault at %08x: %s\n", board.i960.pip, e.what());
    }
}

void model2_machine::render_frame()
{
    // No framebuffer is mapped for the i960, so the polygon picture is the only one.
    const model2_board& board = *board_;
    const model2_memory_regions& m = board.memory;
    const model2_video::frame_memory memory{m.tile_ram,         m.tile_data,        m.palette_ram,
                                            m.colour_table,     {},                 {},
                                            m.texture_sheet[0], m.texture_sheet[1], m.luma_table};
    model2_video::render_frame(board_->video, memory, board.geometry.polygons, 0, 0,
                               static_cast<int16_t>(m.crtc_x_offset), static_cast<int16_t>(m.crtc_y_offset));
    // Records which layer generation this picture holds.
    board_->layers_rendered_generation = m.layer_generation;
}

void model2_machine::print_frame_lines(double geometry_ms) const
{
    const model2_board& board = *board_;
    std::printf("Model 2 core frame=%llu cpu=%.2fms tgp=%.2fms geometry=%.2fms render=%08x video=%08x pc=%08x "
                "tgp_pc=%04x\n",
                static_cast<unsigned long long>(frame_number_), board.i960_ms, board.tgp_ms, geometry_ms,
                board.memory.render_word, board.memory.geometry_control[0xC] & 3u, board.i960.ip, board.tgp.pc);
    const auto& polygons = board.geometry.polygons;
    if (polygons.empty())
        return;
    std::array<unsigned, 16> windows{};
    // Polygons with a window number of 16 or more are left out of the counts.
    for (const model2_polygon& p : polygons)
        if (p.window_number < windows.size())
            ++windows[p.window_number];
    std::printf("Model 2 windows");
    for (std::size_t w = 0; w < windows.size(); ++w)
        if (windows[w] != 0)
            std::printf(" %zu=%u", w, windows[w]);
    std::printf("\n");
}
