// The Galaga picture: the starfield generator, the 64 sprites and the 36 x 28 character layer,
// drawn into the machine's 288 x 224 canvas and turned a quarter clockwise into its 224 x 288
// frame. Session thread, inside the machine's frame.
#pragma once

#include <cstdint>

namespace namco {

struct galaga_machine;

namespace galaga_video {

// One step of the 16-bit star register (taps 0, 3, 5 and 10 feed bit 15).
constexpr uint16_t next_star_state(uint16_t a)
{
    const unsigned feedback = (a ^ (a >> 3) ^ (a >> 5) ^ (a >> 10)) & 1u;
    return static_cast<uint16_t>((a >> 1) | feedback << 15);
}

// Stars into the canvas (never flipped), stepping the register 65,536 plus the scroll amount.
void draw_starfield(galaga_machine& machine);
void draw_sprites(galaga_machine& machine);
void draw_characters(galaga_machine& machine);
// Black, stars, sprites, characters, then the turn into the frame.
void render_frame(galaga_machine& machine);

}  // namespace galaga_video
}  // namespace namco
