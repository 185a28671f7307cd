/*
 * Runs the header's layer walk with a std::function sink; an empty one draws nothing, because
 * calling it would throw std::bad_function_call.
 */
#include "boards/model1/video/tilemap_layer.h"

void render_tilemap_layer(uint32_t* destination, int width, int height, const std::vector<uint8_t>& tile_ram,
                          const std::vector<uint8_t>& character_ram, int layer, int priority, bool opaque,
                          const tile_pixel_sink& sink)
{
    if (sink)
        render_tilemap_layer_with(destination, width, height, tile_ram, character_ram, layer, priority, opaque, sink);
}
