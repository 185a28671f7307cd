// For tests only: the one OpenAL source of a test program played on a test clock. Linked with
// -Wl,--wrap= round the source calls (velk_stepped_openal_source), so a stream's source plays one block
// each time the test steps it, never by the wall clock, and every play is counted.
// The uploads are held to the blocks the test allows, one a step in steady play: the worker makes each
// block at the rate it plays, as a session's frames come, and waits for the next where the test sees it.
#pragma once

#include <cstdint>
#include <functional>

namespace stepped_source {

struct tally {
    uint64_t plays = 0;          // alSourcePlay calls: the start and every restart
    uint64_t dry = 0;            // steps that found the playing source's queue played out
    uint64_t silent_steps = 0;   // steps after the first play with the source not playing
    uint64_t longest_silence = 0;  // in steps
    uint64_t uploads = 0;        // alBufferData calls
};

// Made on the test thread before the stream's worker starts, after the board it drives (so it ends first):
// from then on the model stands in for OpenAL's source and each upload waits until the test allows it.
// Until then every call goes to OpenAL, so a program can hold tests of both kinds. Its end lets every
// upload go, so a worker waiting for one sees its board stop.
class stepped_play {
public:
    stepped_play();
    ~stepped_play();
    stepped_play(const stepped_play&) = delete;
    stepped_play& operator=(const stepped_play&) = delete;
};

// Test thread: uploads allowed in all, counted from the first.
void allow_uploads(uint64_t total);

// One block period: a playing source plays its oldest unplayed block, and stops once it has none left.
void step();

// Waits until `blocks` uploads have been made and the worker waits for the next one or has found nothing
// processed since it last changed the source: it has done all it can until the next step. False after a
// minute.
bool wait_settled(uint64_t blocks);

tally read();

// `count` blocks at the rate they play: the test allows one upload, calls hand_over() (a session's frame, or
// nothing), waits until the worker is settled, then steps. `handed` counts the uploads allowed so far.
// False when the worker never gets there.
bool hand_over_steadily(uint64_t& handed, int count, const std::function<void()>& hand_over);

}  // namespace stepped_source
