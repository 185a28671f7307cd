// A native game plugin for the tests, built in several variants by compile definitions:
// PLUGIN_NAME (a string, or absent for no short name), PLUGIN_ABI, PLUGIN_NULL_ENTRY, PLUGIN_NO_ENTRY,
// PLUGIN_NULL_RESULT, PLUGIN_CREATE_FAILS, PLUGIN_SEATS, PLUGIN_REFRESH and PLUGIN_RECORDER (names events, draws a known
// frame and appends each entry call to the file named by VELK_TEST_PLUGIN_LOG).
#include "session/plugin_abi.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#ifndef PLUGIN_ABI
#define PLUGIN_ABI 2
#endif
#ifndef PLUGIN_SEATS
#define PLUGIN_SEATS 1
#endif
#ifndef PLUGIN_REFRESH
#define PLUGIN_REFRESH 60.0
#endif

namespace {

// Only its address matters: create hands it out as the instance, and destroy compares against it
// to show that the host gave the same pointer back.
int instance_token;

// Opens, appends and closes on each call, so a line is on disk when the host reads the log in the
// same process. Without the variable nothing is written. The attribute lets the compiler check the
// arguments against the format.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...)
{
    const char* path = std::getenv("VELK_TEST_PLUGIN_LOG");
    if (!path)
        return;
    std::FILE* file = std::fopen(path, "a");
    if (!file)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

// Without PLUGIN_NAME or PLUGIN_TITLE the matching fields are not written and keep what the host
// put there.
void describe(game_plugin_description* out)
{
#ifdef PLUGIN_NAME
    out->short_name = PLUGIN_NAME;
#endif
#ifdef PLUGIN_TITLE
    out->title = PLUGIN_TITLE;
    out->publisher = "VELK Tests";
#endif
    out->seats = PLUGIN_SEATS;
    out->flags = 1;
    out->refresh_hz = PLUGIN_REFRESH;
}

void* create(const char* bundle_folder)
{
    // Logged before the failing variant returns, so a refused start still leaves its line.
    record("create %s", bundle_folder);
#ifdef PLUGIN_CREATE_FAILS
    return nullptr;
#else
    return &instance_token;
#endif
}

void destroy(void* instance) { record("destroy %d", instance == &instance_token); }

#ifdef PLUGIN_RECORDER
// A 4 x 2 picture of known colours, shown at 8 x 4.
unsigned char pixels[4 * 2 * 4] = {
    255, 0, 0, 255,  0, 255, 0, 255,  0, 0, 255, 255,  255, 255, 255, 255,
    0, 0, 0, 255,    255, 255, 0, 255, 0, 255, 255, 255, 255, 0, 255, 255,
};
#endif

std::uint32_t step(void*, const plugin_seat_input* seats, std::uint32_t seat_count, plugin_frame* out)
{
    // Seats 0 and 1 are read whatever seat_count says, so the host has to pass an array of at
    // least two.
    record("step %u %.3f %.3f %.3f %.3f 0x%x %d %d", seat_count, seats[0].left_x, seats[0].left_y,
           seats[0].right_x, seats[0].right_y, seats[0].buttons, seats[0].in_use, seats[1].in_use);
#ifdef PLUGIN_RECORDER
    out->pixels = pixels;
    out->width = 4;
    out->height = 2;
    out->display_width = 8;
    out->display_height = 4;
#else
    (void)out;
#endif
    return 7;
}

void spare() {}

void set_paused(void*, bool paused) { record("paused %d", paused ? 1 : 0); }

std::uint32_t drain_events(void*, plugin_game_event* out, std::uint32_t capacity)
{
    record("drain %u", capacity);
#ifdef PLUGIN_RECORDER
    // With no room, nothing may be written to out, so the event is not reported.
    if (capacity == 0)
        return 0;
    // The first figure is an index into event_names, here "enemy_shot", and the second its level.
    // One such event comes out of each drain.
    out[0] = {1, 0.5f, -1.0f};
    return 1;
#else
    (void)out;
    return 0;
#endif
}

std::uint32_t event_names(const char** out, std::uint32_t capacity)
{
#ifdef PLUGIN_RECORDER
    // The null is a deliberate third entry: it is counted in the return value, so the host has to
    // cope with an event that has no name.
    static const char* names[] = {"jump", "enemy_shot", nullptr};
    // A null out only asks for the number. The copy stops at the smaller of capacity and 3, but 3
    // is returned either way, so a caller can tell that its array was too short.
    if (out)
        for (std::uint32_t i = 0; i < capacity && i < 3; ++i)
            out[i] = names[i];
    return 3;
#else
    (void)out;
    (void)capacity;
    return 0;
#endif
}

// The initialisers are positional and have to follow the member order of game_plugin_table.
// PLUGIN_NULL_ENTRY blanks one slot in the middle, leaving the others filled.
const game_plugin_table table = {
    PLUGIN_ABI, describe, create, destroy, step, spare, set_paused,
#ifdef PLUGIN_NULL_ENTRY
    nullptr,
#else
    spare,
#endif
    spare, drain_events, event_names,
};

} // namespace

#ifndef PLUGIN_NO_ENTRY
// C linkage keeps the name unmangled and default visibility keeps it exported, so the host can
// look it up by name in the loaded library.
extern "C" __attribute__((visibility("default"))) const game_plugin_table* velk_game_entry()
{
#ifdef PLUGIN_NULL_RESULT
    return nullptr;
#else
    return &table;
#endif
}
#endif
