/*
 * Runs one emulated board as a session split across threads. The main thread samples the controls
 * into a short queue; the worker thread takes one record per frame, applies pending reset and link
 * requests, runs the machine, presents the picture and gathers statistics. Menu edits reach the
 * worker through atomics, because once initialization is over the worker is the thread that steps
 * and resets the machine. The sound board and the machine hold raw pointers to each other inside
 * callbacks, so set-up and teardown follow a fixed order.
 */
#include "boards/model2/model2_emulator.h"

#include "config/paths.h"
#include "session/dip_menus.h"
#include "video/arcade_video_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

using clock_type = std::chrono::steady_clock;

bool trace_enabled()
{
    const char* value = std::getenv("VELK_TRACE");
    // Only the exact text "0" counts as off besides unset and empty; "00" or "no" turns the trace
    // on.
    return value && *value && std::strcmp(value, "0") != 0;
}

double elapsed_ms(clock_type::time_point since)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - since).count();
}

// MODEL2_COMM_NODE as a node 1..8, else 0.
int comm_node_setting()
{
    const char* value = std::getenv("MODEL2_COMM_NODE");
    if (!value || !*value)
        return 0;
    char* end = nullptr;
    const long node = std::strtol(value, &end, 10);
    // The whole text must be a number: "3" gives 3, while "3x" leaves end on the x and gives 0, as
    // do 0 and 9.
    return *end == '\0' && node >= 1 && node <= 8 ? static_cast<int>(node) : 0;
}

// MODEL2_COMM_COUNT as an integer, 0 when unset.
int comm_count_setting()
{
    const char* value = std::getenv("MODEL2_COMM_COUNT");
    return value ? std::atoi(value) : 0;
}


// The record as the machine should see it: one view button for all four, and the merge of a record
// that replaces a waiting one keeps the presses seen in between.
constexpr std::size_t first_button = 10, view_button = 17, last_view = 20, test_button = 13;

// Works on raw bytes, so the offsets above must match the layout of cabinet_input_state. Any of
// bytes 17 to 20 being set becomes a 1 in byte 17: 0,0,1,0 turns into 1,0,0,0.
void fold_view_buttons(cabinet_input_state& record)
{
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    bool any = false;
    for (std::size_t i = view_button; i <= last_view; ++i)
        any = any || bytes[i] != 0;
    bytes[view_button] = any ? 1 : 0;
    for (std::size_t i = view_button + 1; i <= last_view; ++i)
        bytes[i] = 0;
}

// Everything outside the button bytes comes from the newer record. Buttons 10 to 17 are ORed, so a
// press in the waiting record and a release in the newer one still reach the machine as a press.
// The newer record must already be folded, because its bytes 18 to 20 are cleared here without
// being looked at.
void merge_into(cabinet_input_state& waiting, const cabinet_input_state& newer)
{
    const cabinet_input_state replaced = waiting;
    waiting = newer;
    auto* out = reinterpret_cast<uint8_t*>(&waiting);
    const auto* old = reinterpret_cast<const uint8_t*>(&replaced);
    for (std::size_t i = first_button; i <= view_button; ++i)
        out[i] = static_cast<uint8_t>(out[i] | old[i]);
    for (std::size_t i = view_button + 1; i <= last_view; ++i)
        out[i] = 0;
}

}  // namespace

model2_emulator::model2_emulator(std::shared_ptr<arcade_video_worker> worker,
                                 std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::model2)
{
}

model2_emulator::~model2_emulator()
{
    {
        // The flag changes under the queue mutex. Without it the worker could test the flag, miss
        // this change and the notification, and then sleep for good while join waits.
        std::lock_guard lock(queue_mutex_);
        running_ = false;
    }
    queue_ready_.notify_all();
    if (worker_thread_.joinable())
        worker_thread_.join();
    // The worker has stopped: no frame runs while the saved memory is written, and the end waits for it. A set
    // that never loaded has nothing of its own to write over the player's files. The line is the session's last
    // word on a failure even when the saver told it before; nothing after it repeats it.
    if (machine_ && machine_->board().nvram_loaded && !machine_->save_nvram_and_wait())
        machine_->board().nvram_failure->tell_at_end("Could not save Model 2 NVRAM on exit");
    // The sound boards stop before anything is freed, because their reply callbacks hold a raw
    // pointer to the machine.
    if (multipcm_audio_)
        multipcm_audio_->stop();
    if (scsp_audio_)
        scsp_audio_->stop();
    if (machine_)
        machine_->set_sound_output(nullptr);  // the sound board goes first
    if (worker)
        worker->reset_session();
    if (input_)
        input_->close();
    // Closed only after the join, since the worker writes to this log during its frames.
    if (diag_)
        std::fclose(diag_);
    input_queue_.clear();
    input_.reset();
    // The boards go before the machine they reply to. The machine's own callback into them was
    // cleared above, so neither side is left with a dangling pointer.
    scsp_audio_.reset();
    multipcm_audio_.reset();
    machine_.reset();
}

bool model2_emulator::sega_rally() const
{
    return machine_ && machine_->set_id() == model2_set::srallyc;
}

// Everything the worker uses is built first and its thread starts last, so the set-up here touches
// the machine without a lock. A failing video worker or ROM set ends the session; failing sound or
// input is reported and the session goes on.
bool model2_emulator::initialize(const std::string& rom_path, const std::string&, const emulator_settings& settings)
{
    if (!worker->start(settings))
        return false;
    machine_.reset();
    machine_ = std::make_unique<model2_machine>();
    if (!machine_->initialize(rom_path))
        return false;

    comm_node_ = comm_node_setting();
    // There is no link state before the first frame, so nullopt selects the starting text.
    if (comm_node_ != 0)
        worker->set_cabinet_status(model2_cabinet_status(comm_node_, comm_count_setting(), std::nullopt));

    const model2_set_profile profile = model2_set_profile_of(machine_->set_id());
    if (sega_rally()) {
        // Nodes 1 to 4 are stored as their own number; an unlinked cabinet and nodes 5 to 8 store
        // 0.
        const int type = comm_node_ >= 1 && comm_node_ <= 4 ? comm_node_ : 0;
        if (!machine_->set_link_type(static_cast<unsigned>(type)))
            std::fprintf(stderr, "Could not save Sega Rally LINK TYPE\n");
        link_type_shown_ = type;
    }
    worker->set_lightgun_cursor(profile.light_gun != 0, 0);

    const char* audio = std::getenv("VELK_MODEL2_AUDIO");
    // With sound switched off both board pointers stay null, which is why later code tests each
    // one before use.
    if (audio && std::strcmp(audio, "0") == 0) {
        std::printf("Model 2 audio disabled by VELK_MODEL2_AUDIO=0\n");
    } else if (profile.multipcm_sound == 1) {
        initialize_multipcm_audio(settings);
    } else {
        initialize_scsp_audio(settings);
    }

    if (input_)
        input_->close();
    input_.reset();
    input_ = std::make_unique<input_controller>();
    if (!input_->open(profile.short_name))
        std::fprintf(stderr, "Input initialization failed; controls are neutral\n");
    input_->test_toggle_enabled = false;

    // Must be set before the thread starts: the worker returns from its first wait as soon as it
    // finds the flag false.
    running_ = true;
    worker_thread_ = std::thread([this] { worker_main(); });
    std::printf("Model 2A-CRX bring-up: %s; i960 firmware running\n", model2_set_title(machine_->set_id()));
    std::fflush(stdout);
    return true;
}

// Connects the board in both directions: bytes from the machine go to midi_in, and replies go back
// to receive_uart_byte. If the board cannot start, its pointer is dropped before any callback is
// installed, and the rest of the session sees a machine without sound.
void model2_emulator::initialize_scsp_audio(const emulator_settings& settings)
{
    scsp_audio_ = std::make_unique<model2_audio_system>();
    if (!scsp_audio_->initialize(machine_->images())) {
        std::fprintf(stderr, "Model 2 audio disabled; video will continue\n");
        log_line("scsp audio FAILED to initialize");
        scsp_audio_.reset();
        return;
    }
    scsp_audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
    if (machine_->image_set_id() == model2_set::vcop2)
        scsp_audio_->output_gain = 2.5f;
    model2_audio_system* board = scsp_audio_.get();
    machine_->set_sound_output([board](uint8_t byte) { board->midi_in(byte); });
    model2_machine* machine = machine_.get();
    scsp_audio_->reply = [machine](uint8_t byte) { machine->receive_uart_byte(byte); };
    // Started after both callbacks are in place, so the board's thread finds its reply path from
    // the first byte.
    scsp_audio_->start();
    log_line("scsp audio up");
}

// Feeds Model 2 ROM images to the Model 1 sound board. The program goes in region 1 and the two
// sample banks in regions 2 and 3. The callbacks and the handling of a failure mirror the SCSP
// path.
void model2_emulator::initialize_multipcm_audio(const emulator_settings& settings)
{
    const model2_rom_images& images = machine_->images();
    model1_rom_images sound;
    sound.regions[1] = images.sound_program_rom;
    sound.regions[2] = images.multipcm_bank_a;
    sound.regions[3] = images.multipcm_bank_b;
    multipcm_audio_ = std::make_unique<model1_audio_system>();
    if (!multipcm_audio_->initialize(sound)) {
        std::fprintf(stderr, "Model 2 audio disabled; video will continue\n");
        multipcm_audio_.reset();
        return;
    }
    multipcm_audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
    model1_audio_system* board = multipcm_audio_.get();
    machine_->set_sound_output([board](uint8_t byte) { board->write_uart(byte, 0); });
    model2_machine* machine = machine_.get();
    multipcm_audio_->uart_transmit = [machine](uint8_t byte) { machine->receive_uart_byte(byte); };
    multipcm_audio_->start();
}

void model2_emulator::run_frame()
{
    if (!input_ || !running_)
        return;
    input_->input_suppressed = worker->overlay_is_open();
    int32_t x = 0, y = 0, w = 0, h = 0, window_w = 0, window_h = 0;
    // When no geometry is available the previous rectangle stays in force.
    if (worker->picture_geometry(x, y, w, h, window_w, window_h))
        input_->picture_rect = {x, y, w, h, window_w, window_h};
    input_->update();
    // The record is passed by value, so folding the view buttons does not alter the controller's
    // own state.
    queue_record(input_->state);
}

// Keeps input delay to two frames. With A and B waiting, a new C is merged into B, and A stays as
// it was because it runs next.
void model2_emulator::queue_record(cabinet_input_state record)
{
    fold_view_buttons(record);
    {
        std::lock_guard lock(queue_mutex_);
        if (input_queue_.size() < 2)
            input_queue_.push_back(record);
        else
            merge_into(input_queue_.back(), record);
    }
    // Notified after the lock is released, so the woken worker does not block at once on the
    // mutex.
    queue_ready_.notify_one();
}

std::size_t model2_emulator::records_waiting()
{
    std::lock_guard lock(queue_mutex_);
    return input_queue_.size();
}

void model2_emulator::open_boot_diag()
{
    const std::string path = log_directory() + "/model2_diag.log";
    // O_EXCL makes the open fail on an existing entry instead of reusing it. A log from an earlier
    // session is therefore deleted and created anew, with one retry. A failure leaves diag_ null
    // and the worker runs without the log.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST && ::unlink(path.c_str()) == 0)
        fd = ::open(path.c_str(), flags, 0600);  // a link in the way is removed, never followed
    if (fd < 0)
        return;
    diag_ = ::fdopen(fd, "w");
    // When fdopen fails the descriptor still belongs to this function and has to be closed by
    // hand.
    if (!diag_) {
        ::close(fd);
        return;
    }
    std::fprintf(diag_, "== Model 2 boot diag: %s ==\n", model2_set_profile_of(machine_->set_id()).short_name);
    std::fflush(diag_);
}

void model2_emulator::show_link_state(bool linked)
{
    worker->set_cabinet_status(model2_cabinet_status(comm_node_, comm_count_setting(), linked));
}

// Node 1 with count 0 and no state gives "CABINET 1  |  WAITING FOR CABINET 2...", while a count
// of 4 names the ring instead. Once linked, an unset count is shown as 2, the smallest possible
// link.
std::string model2_cabinet_status(int node, int count, std::optional<bool> linked)
{
    std::string text = "CABINET " + std::to_string(node);
    if (!linked)
        text += count > 2 ? std::string("  |  WAITING FOR THE RING...")
                          : std::string("  |  WAITING FOR CABINET ") + (node == 1 ? '2' : '1') + "...";
    else if (*linked)
        text += "  |  LINKED: " + std::to_string(std::max(count, 2)) + " CABINETS";
    else
        text += "  |  WAITING FOR PEER...";
    return text;
}

// Each pass handles one record in a fixed order: requests first, so that a reset takes effect
// before the frame, then inputs, machine, picture, pending save and counters.
void model2_emulator::worker_main()
{
    trace_time_ = clock_type::now();
    if (std::getenv("MODEL2_BOOT_DIAG"))
        open_boot_diag();
    for (;;) {
        cabinet_input_state record = neutral_cabinet_input_state;
        {
            std::unique_lock lock(queue_mutex_);
            queue_ready_.wait(lock, [this] { return !running_ || !input_queue_.empty(); });
            // Stopping wins over waiting records; those still in the queue are dropped.
            if (!running_)
                return;
            record = input_queue_.front();
            input_queue_.pop_front();
        }
        // exchange reads and clears in one step, so a request posted during the reset stays set
        // for the next pass.
        if (reset_requested_.exchange(false))
            machine_->save_nvram_and_reset();
        const int link_type = link_type_request_.exchange(-1);
        // -1 means no request. Several choices made between two frames collapse into the last one.
        if (link_type >= 0) {
            if (!machine_->set_link_type(static_cast<unsigned>(link_type)))
                std::fprintf(stderr, "Could not save Sega Rally LINK TYPE\n");
            machine_->save_nvram_and_reset();
        }
        // Presses the test button for the service menu. Only the worker's copy of the record
        // changes, and the count goes down once per frame, so 120 lasts about two seconds at 60
        // frames per second.
        if (test_hold_frames_ > 0) {
            record.test = true;
            --test_hold_frames_;
        }

        machine_->set_inputs(record);
        auto start = clock_type::now();
        machine_->run_frame(false);
        const double run_ms = elapsed_ms(start);

        if (diag_) {
            if (diag_frames_ % 30 == 0) {
                std::fprintf(diag_, "frame=%llu i960_pc=%08x tgp_pc=%04x\n",
                             static_cast<unsigned long long>(diag_frames_ + 1), machine_->i960_pc(),
                             static_cast<unsigned>(machine_->tgp_pc()));
                std::fflush(diag_);
            }
            ++diag_frames_;
        }
        if (comm_node_ != 0) {
            const uint8_t linked = machine_->link_active() ? 1 : 0;
            // Text is sent only on a change. The stored state begins at 0, so the starting text
            // stays up until the link first comes up.
            if (linked != last_link_state_) {
                last_link_state_ = linked;
                show_link_state(linked != 0);
            }
        }

        start = clock_type::now();
        machine_->update_layers();
        const double layers_ms = elapsed_ms(start);
        start = clock_type::now();
        worker->present_model2_frame(machine_->gpu_frame());
        const double frame_ms = elapsed_ms(start);
        if (multipcm_audio_)
            multipcm_audio_->end_frame(false);

        // The save waits until the held test press has run out and the current geometry has more
        // than 100 records. It runs once per request; the next service menu edit arms it again.
        if (service_save_pending_ && test_hold_frames_ == 0 && frame_count_ > 240 &&
            machine_->geometry_state().record_count > 100) {
            if (!machine_->save_nvram())
                std::fprintf(stderr, "Could not save Model 2 service settings\n");
            input_->test_toggle_enabled = false;
            service_save_pending_ = false;
        }

        const uint64_t frames = ++frame_count_;
        if (frames % 600 == 0)
            write_audio_line();
        run_ms_sum_ += run_ms;
        layers_ms_sum_ += layers_ms;
        frame_ms_sum_ += frame_ms;
        if (frames % 60 == 0)
            print_trace(run_ms_sum_, layers_ms_sum_, frame_ms_sum_);
        // Stored last. A reader that sees this count may look at the machine while no record
        // waits, so publishing it earlier would let that reader overlap the saving and printing
        // above.
        frames_done_ = frames;
    }
}

void model2_emulator::write_audio_line()
{
    if (const model2_audio_system* a = scsp_audio_.get())
        log_line("audio: 68k=%06x midi=%llu scsp=%llu voices=%d peak=%d", a->program_counter(),
                 static_cast<unsigned long long>(a->commands_queued()),
                 static_cast<unsigned long long>(a->register_writes()), a->voices(), a->peak());
    else if (multipcm_audio_)
        log_line("audio: multipcm board active");
    else
        log_line("audio: NO BOARD RUNNING");
}

// Receives sums and prints averages: 300 ms of machine time over 60 frames shows as 5.00.
void model2_emulator::print_trace(double run_ms, double layers_ms, double frame_ms)
{
    const uint64_t frames = frame_count_;
    const auto now = clock_type::now();
    if (trace_enabled()) {
        const uint64_t counted = frames - trace_frame_;
        const double seconds = std::chrono::duration<double>(now - trace_time_).count();
        const double fps = seconds > 0 ? static_cast<double>(counted) / seconds : 0.0;
        const double n = counted ? static_cast<double>(counted) : 1.0;
        const model2_audio_system* a = scsp_audio_.get();
        const model2_video::model2_geometry_state& g = machine_->geometry_state();
        std::printf("Model 2 frame=%llu cpu=%.2f work=%.2f/%.2f/%.2fms IP=%08x cycles=%llu sound=%08x/%llu "
                    "midi=%llu scsp=%llu voices=%d peak=%d polys=%u direct=%u zero=%u culled=%u%s "
                    "unmapped=%llu/%llu%s\n",
                    static_cast<unsigned long long>(frames), fps, run_ms / n, layers_ms / n, frame_ms / n,
                    machine_->i960_pc(), static_cast<unsigned long long>(machine_->total_cycles()),
                    a ? a->program_counter() : 0u, static_cast<unsigned long long>(a ? a->cpu_cycles() : 0),
                    static_cast<unsigned long long>(a ? a->commands_queued() : 0),
                    static_cast<unsigned long long>(a ? a->register_writes() : 0), a ? a->voices() : 0,
                    a ? a->peak() : 0, g.record_count, g.direct_polygons, g.empty_objects, g.culled_polygons,
                    g.overflow ? " TRUNCATED" : "",
                    static_cast<unsigned long long>(machine_->unmapped_read_count()),
                    static_cast<unsigned long long>(machine_->unmapped_write_count()),
                    machine_->fault_text().empty() ? "" : " CPU FAULT");
        std::fflush(stdout);
    }
    // Cleared even when the trace is off, so each printed average covers just the latest interval.
    run_ms_sum_ = layers_ms_sum_ = frame_ms_sum_ = 0;
    trace_frame_ = frames;
    trace_time_ = now;
}

void model2_emulator::reload_input_bindings()
{
    if (input_)
        input_->reload_mappings();
}

double model2_emulator::frame_period() const
{
    return 1.0 / 60.0;
}

void model2_emulator::apply_settings(const emulator_settings& settings)
{
    if (scsp_audio_)
        scsp_audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
    if (multipcm_audio_)
        multipcm_audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
}

void model2_emulator::set_audio_paused(bool paused)
{
    if (scsp_audio_)
        scsp_audio_->paused = paused;
    if (multipcm_audio_)
        multipcm_audio_->paused = paused;
}

// The item ids are a contract with apply_operator_change. For Sega Rally 0 is the link type and 1
// the service menu, for other sets 0 is the service menu. The note's id 2 has no action.
operator_menu_definition model2_emulator::build_operator_menu()
{
    if (!sega_rally())
        return make_model2_operator_menu("SEGA MODEL 2 OPERATOR SETTINGS",
                                         "The original cabinet service menu will restart the board.",
                                         "Open original service menu");
    operator_menu_definition menu;
    menu.title = "SEGA RALLY CABINET SETTINGS";
    menu.note = "Saved directly to Sega Rally EEPROM. Launch mode sets this automatically.";
    operator_menu_item link;
    link.id = 0;
    link.label = "Cabinet / link type";
    link.options = {"Single player cabinet  [NOTLINK]", "Linked cabinet 1  [CAR1]", "Linked cabinet 2  [CAR2]"};
    link.current = std::min(link_type_shown_.load(), 2);  // nodes 3 and 4 keep their type in the EEPROM
    link.selectable = true;
    menu.items.push_back(std::move(link));
    operator_menu_item service;
    service.id = 1;
    service.label = "Open original Sega service menu";
    service.action = true;
    service.selectable = true;
    menu.items.push_back(std::move(service));
    operator_menu_item note;
    note.id = 2;
    note.label = "CAR1 = network node 1; CAR2 = network node 2";
    menu.items.push_back(std::move(note));
    return menu;
}

// Runs on the main thread and only posts requests; the worker carries them out before its next
// frame.
void model2_emulator::apply_operator_change(const operator_menu_edit& edit)
{
    const bool rally = sega_rally();
    if (rally && edit.id == 0) {
        // Keeps the value within the three menu options, so 5 becomes 2.
        const int type = std::clamp(edit.value, 0, 2);
        link_type_shown_ = type;
        link_type_request_ = type;
        return;
    }
    if ((rally && edit.id == 1) || (!rally && edit.id == 0)) {
        test_hold_frames_ = 120;
        service_save_pending_ = true;
        if (input_)
            input_->test_toggle_enabled = true;
        reset_requested_ = true;  // last: the worker sees the hold and the pending save with it
    }
}
