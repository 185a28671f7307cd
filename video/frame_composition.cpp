// Frame composition: every picture the renderer shows goes through present_frame.
#include <GL/glew.h>
#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "input/input_controller.h"
#include "video/frame_layout.h"
#include "video/gl_pixel_store.h"
#include "video/polygon_renderer_gpu.h"
#include "video/title_capture.h"
#include "video/window_placement.h"

namespace {

// Every pixel outside the bezel's screen window is opaque.
bool frame_opaque(const bezel_image& bezel)
{
    // The window is clipped to the image, in 64 bits so that x plus width cannot overflow. With a
    // 1920 wide bezel and a window at x 240, 1440 wide, x0 is 240 and x1 is 1680. A negative width
    // gives x1 equal to x0, an empty window, and every pixel is then checked.
    const int64_t x0 = std::clamp<int64_t>(bezel.screen.x, 0, bezel.width);
    const int64_t y0 = std::clamp<int64_t>(bezel.screen.y, 0, bezel.height);
    const int64_t x1 = std::clamp<int64_t>(int64_t{bezel.screen.x} + bezel.screen.width, x0, bezel.width);
    const int64_t y1 = std::clamp<int64_t>(int64_t{bezel.screen.y} + bezel.screen.height, y0, bezel.height);
    for (int64_t y = 0; y < bezel.height; ++y) {
        // The added 3 makes row point at the alpha byte of the row's first pixel, so row[x * 4] is
        // the alpha of pixel x.
        const uint8_t* row = bezel.pixels + static_cast<std::size_t>(y * bezel.width) * 4 + 3;
        const bool beside_window = y >= y0 && y < y1;
        for (int64_t x = 0; x < bezel.width; ++x) {
            // On rows that cross the window the scan jumps from its left edge to its right edge. A
            // window reaching the right border sets x to the image width, so the next line tests x
            // again before it reads.
            if (beside_window && x == x0) x = x1;
            if (x < bezel.width && row[x * 4] != 255) return false;
        }
    }
    return true;
}

// Uploads RGBA pixels, reallocating only when the size changed.
void upload_rgba(unsigned& texture, int32_t (&size)[2], const unsigned char* pixels, int width, int height,
                 GLint filter)
{
    // A new texture gets its filter once, and its stored size goes back to 0 x 0 so that the
    // comparison below is sure to allocate storage. The caller keeps texture and size together; a
    // size kept from another texture would lead to an update of storage that does not exist.
    if (!texture) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        size[0] = size[1] = 0;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    unpack_from_memory(1);
    if (size[0] != width || size[1] != height) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        size[0] = width;
        size[1] = height;
    } else {
        // Same size as last time: the pixels are replaced in the existing storage, which spares
        // the driver a new allocation for each frame of a running game.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
}

// Fills a rectangle, given with y from the bottom, through the scissor, because glClear ignores
// the viewport. The scissor test is left off afterwards; left on, it would cut the drawing that
// follows.
void clear_rect(const screen_rect& rect, float r, float g, float b)
{
    // glScissor rejects a negative size and would keep the former rectangle, so the clear would
    // land in the wrong place.
    if (rect.width <= 0 || rect.height <= 0)
        return;
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect.x, rect.y, rect.width, rect.height);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// These two counters limit the entry log lines of present_rgba_frame and present_native_scene to
// their first three calls in the process. They are shared by all renderer objects, and relaxed
// order is enough because nothing else depends on them.
std::atomic<int> rgba_calls{0};
std::atomic<int> native_scene_calls{0};

} // namespace

// Draws the texture over the given rectangle of whichever framebuffer is bound, so the window, the
// presenter's target and the readback target all get the same look. The rectangle counts y from
// the bottom. The caller must have blending off; the texture's own size is not used.
void polygon_renderer_gpu::draw_picture(unsigned texture, int, int, bool apply_board_color, bool flip,
                                        const screen_rect& picture)
{
    glViewport(picture.x, picture.y, picture.width, picture.height);
    // Bit 0 picks the linear variant and bit 1 the one with board colour: linear filtering with
    // board colour is entry 3, neither is entry 0.
    const post_process_variant& program =
        post_process[(settings.linear_filtering ? 1 : 0) | (apply_board_color ? 2 : 0)];
    glUseProgram(program.program);
    // The gamma table goes on unit 1 first; unit 0 is made active last so that the picture's bind
    // and filter calls below act on the picture.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D_ARRAY, gamma_data);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The filter is set at each draw because it belongs to the texture, which may come from the
    // game, the video link or an RGBA upload, and the setting can change between frames.
    const GLint filter = settings.linear_filtering ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glUniform3ui(program.uniforms[u_screen_fade], screen_fade[0], screen_fade[1], screen_fade[2]);
    glUniform1i(program.uniforms[u_super], super_system22 ? 1 : 0);
    glUniform1i(program.uniforms[u_apply], apply_board_color ? 1 : 0);
    glUniform1i(program.uniforms[u_flip], flip ? 1 : 0);
    glUniform1i(program.uniforms[u_linear], settings.linear_filtering ? 1 : 0);
    glUniform2i(program.uniforms[u_size], picture.width, picture.height);
    glUniform2i(program.uniforms[u_origin], picture.x, picture.y);
    glBindVertexArray(post_process_vertex_array);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
}

// Draws the picture once for each area of the layout: first the place is worked out, then the
// border is cleared, the picture drawn and the bezel laid over it. Areas count y from the bottom,
// while bezel rectangles and the recorded placement count it from the top.
void polygon_renderer_gpu::draw_areas(const frame_layout& layout, unsigned texture, int width, int height,
                                      bool apply_board_color, bool flip, int display_width, int display_height,
                                      int32_t output_width, int32_t output_height, bool record_geometry,
                                      bool with_bezel)
{
    glDisable(GL_BLEND);
    const bool bezel_shown = with_bezel && bezel_drawable();
    // Bezel rectangles count y from the top, as the presenters' do.
    const auto bottom_up = [&](const screen_rect& r) {
        // In an output 1080 high, a rectangle at y 100 and 800 high gets y 1080 - 900 = 180. The
        // same sum turns a bottom-based rectangle into a top-based one.
        return screen_rect{r.x, output_height - (r.y + r.height), r.width, r.height};
    };
    bool first = true;
    for (const screen_rect& area : layout.areas) {
        bezel_layout framed_by;
        if (bezel_shown) {
            // fit_bezel is given the area's x but not its y, so its results count from the area's
            // top edge and are moved down by top. In an output 1080 high, the lower half (y 0,
            // height 540) has top 540 and the upper half (y 540) has top 0.
            const int32_t top = output_height - (area.y + area.height);
            framed_by = fit_bezel(area.x, area.width, area.height, held_bezel.width, held_bezel.height,
                                  held_bezel.screen, display_width, display_height);
            framed_by.bezel.y += top;
            framed_by.picture.y += top;
        }
        const screen_rect picture = bezel_shown ? bottom_up(framed_by.picture)
                                                : picture_rect(area, layout.framed, layout.integer_scaling, width,
                                                               height, display_width, display_height);
        // Only the first area is recorded, so with two areas the placement describes the first
        // one. The second window and a presenter's target pass record_geometry as false, since
        // neither is the main window's geometry.
        if (first && record_geometry) {
            placement = {picture.x, output_height - (picture.y + picture.height), picture.width, picture.height,
                         output_width, output_height};
        }
        first = false;
        // Two nested clears make the border: the wide dark one reaches 10 pixels out, the bright
        // one 3, so 7 dark pixels stay visible around 3 bright ones. Both also fill the picture's
        // own rectangle, so they must come before it is drawn.
        if (layout.framed && !bezel_shown) {
            clear_rect(grow_clipped(picture, 10, output_width, output_height), 0.05f, 0.11f, 0.15f);
            clear_rect(grow_clipped(picture, 3, output_width, output_height), 0.22f, 0.78f, 1.0f);
        }
        draw_picture(texture, width, height, apply_board_color, flip, picture);
        if (bezel_shown)
            draw_bezel(framed_by.bezel, output_height);
    }
}

// Tells whether there is a bezel to draw and, when its texture is missing or stale, uploads it on
// the way. It needs the OpenGL context current, and draw_bezel relies on it having run first for
// the texture and for bezel_frame_opaque.
bool polygon_renderer_gpu::bezel_drawable()
{
    if (!held_bezel.usable())
        return false;
    if (!bezel_texture || bezel_texture_stale) {
        // Decoded and scaled off this thread; here it is only handed to the driver, once a bezel.
        if (!bezel_texture)
            glGenTextures(1, &bezel_texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, bezel_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        unpack_from_memory(1);
        // The storage is always specified anew here, since a replaced bezel may have another size
        // than the one before.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, held_bezel.width, held_bezel.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     held_bezel.pixels);
        // Looking at every alpha byte is slow, so the answer is kept until the next upload.
        // Without a clear window, draw_bezel draws the whole image across the picture, and
        // blending has to stay on whatever the frame's alpha is.
        bezel_frame_opaque = held_bezel.window_clear && frame_opaque(held_bezel);
        bezel_texture_stale = false;
    }
    return bezel_texture != 0;
}

// Lays the bezel over a picture already drawn. The rectangle counts y from the top and is turned
// over for OpenGL. bezel_drawable must have returned true in this context.
void polygon_renderer_gpu::draw_bezel(const screen_rect& rect, int32_t output_height)
{
    if (rect.width <= 0 || rect.height <= 0)
        return;
    const auto bottom_up = [&](const screen_rect& r) {
        return screen_rect{r.x, output_height - (r.y + r.height), r.width, r.height};
    };
    const screen_rect drawn = bottom_up(rect);
    glViewport(drawn.x, drawn.y, drawn.width, drawn.height);
    // A software rasteriser draws an opaque frame, sampled pixel for pixel, several times faster unblended and
    // unfiltered; the pixels are the same.
    if (!bezel_frame_opaque) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glUseProgram(overlay_program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, bezel_texture);
    // At its own size each bezel pixel falls on exactly one output pixel, so nearest sampling
    // loses nothing; at any other size it is smoothed.
    const GLint filter = rect.width == held_bezel.width && rect.height == held_bezel.height ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glBindVertexArray(overlay_vertex_array);
    if (held_bezel.window_clear) {
        // Its clear window, most of it, is left out: a software rasteriser blends every pixel it is given.
        glEnable(GL_SCISSOR_TEST);
        // The viewport stays on the whole bezel and only the scissor moves from band to band, so
        // each draw maps the image the same way and the bands join without a shift. A window that
        // touches an edge can leave a band empty, which is skipped.
        for (const bezel_band& band : bezel_bands(held_bezel, rect)) {
            if (band.target.width <= 0 || band.target.height <= 0)
                continue;
            const screen_rect cut = bottom_up(band.target);
            glScissor(cut.x, cut.y, cut.width, cut.height);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glDisable(GL_SCISSOR_TEST);
    } else {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glBindVertexArray(0);
    // Blending goes off even when it was not turned on here. draw_areas turns it off only once,
    // before its loop, so the picture of a second area depends on this.
    glDisable(GL_BLEND);
}

// In role 1 a copy of the local picture is sent and the arguments stay as they are. In role 2 the
// arguments are replaced by the last good picture from the peer, and only then is true returned.
// With the menu open neither happens, so the menu lies over the local picture.
bool polygon_renderer_gpu::exchange_video_link(unsigned& texture, int& width, int& height, int& display_width,
                                               int& display_height, bool& flip, bool& apply_board_color)
{
    if (!video_link || overlay_open)
        return false;
    const int32_t role = video_link->role();
    if (role == 1) {
        // Every second call is sent, which halves the cost of reading the texture back and the
        // data handed to the link.
        if ((++send_toggle & 1) != 0)
            return false;
        video_link_frame frame;
        frame.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
        glBindTexture(GL_TEXTURE_2D, texture);
        pack_to_memory(1);
        // This reads the whole texture at its own size, not at width x height, so the texture must
        // be no larger than the sizes passed in, from which the buffer was made.
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
        frame.width = width;
        frame.height = height;
        frame.display_width = display_width;
        frame.display_height = display_height;
        frame.flip_y = flip;
        frame.apply_board_color = apply_board_color;
        frame.sequence = ++send_sequence;
        video_link->submit_frame(std::move(frame));
        return false;
    }
    if (role != 2)
        return false;
    video_link_frame& frame = remote_link_frame;
    if (video_link->take_frame(frame)) {
        GLint max_size = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
        // The byte count must match exactly, because the upload reads that many bytes whatever the
        // vector holds: 496 x 384 needs 761856. The sides are checked first, so the 64-bit product
        // cannot come from a negative number.
        const bool size_ok = frame.width >= 1 && frame.height >= 1 && frame.width <= max_size &&
                             frame.height <= max_size &&
                             frame.rgba.size() == static_cast<uint64_t>(frame.width) *
                                                      static_cast<uint64_t>(frame.height) * 4u;
        // A malformed frame from the peer is dropped; the last good one stays on screen.
        if (size_ok) {
            upload_rgba(remote_texture, remote_texture_size, frame.rgba.data(), frame.width, frame.height,
                        GL_NEAREST);
            // The texture name is shared with remote_texture, which stays its holder; later frames
            // are uploaded into the same texture.
            remote_frame = {remote_texture,       frame.width, frame.height, frame.display_width,
                            frame.display_height, frame.apply_board_color, frame.flip_y};
            remote_frame_held = true;
        }
    }
    // Until a first good frame has arrived the local picture is shown. After that the held one is
    // repeated on calls that bring nothing new.
    if (!remote_frame_held)
        return false;
    texture = remote_frame.texture;
    width = remote_frame.width;
    height = remote_frame.height;
    // A display size below 1 from the peer means none was given, and the picture's own size stands
    // in for it, as present_frame does for local pictures.
    display_width = remote_frame.display_width < 1 ? width : remote_frame.display_width;
    display_height = remote_frame.display_height < 1 ? height : remote_frame.display_height;
    flip = remote_frame.flip;
    apply_board_color = remote_frame.apply_board_color;
    return true;
}

// Composes one frame in a fixed order: picture and bezel, player labels, status line, menu. With a
// presenter this goes into an offscreen target that is read back and handed over; without one it
// is drawn in the main window and swapped, and a second window may follow.
void polygon_renderer_gpu::present_frame(unsigned texture, int width, int height, bool apply_board_color,
                                         bool flip, int display_width, int display_height)
{
    if (headless_mode || !window || !window->window || texture == 0 || width <= 0 || height <= 0)
        return;
    make_current();
    handle_vulkan_device_lost();
    if (display_width < 1)
        display_width = width;
    if (display_height < 1)
        display_height = height;
    // This comes before the record below because it may replace the texture, the sizes and the
    // flip. Title captures and readbacks use that record, so they see the picture that was really
    // shown.
    exchange_video_link(texture, width, height, display_width, display_height, flip, apply_board_color);
    last_presentation = {texture, width, height, display_width, display_height, apply_board_color, flip};
    // The blank picture under a menu shown alone is no game's.
    if (texture != blank_texture)
        note_picture_shape(width, height, display_width, display_height);

    int output_width = 0;
    int output_height = 0;
    if (presenter) {
        // The picture is composed 1:1 and the presenter fits it; with the menu open the menu needs
        // the presenter's whole window.
        output_width = width;
        output_height = height;
        if (overlay_open)
            presenter->output_size(output_width, output_height);
        // If the target cannot be made complete the frame is dropped here, before anything is
        // drawn, and the presenter keeps what it had.
        if (!bind_presentation_target(output_width, output_height))
            return;
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        SDL_GetWindowSizeInPixels(window->window, &output_width, &output_height);
    }
    // A minimised window can report 0 x 0. At least 1 x 1 is kept, so the layout and the later
    // sums never work with an empty output. The stored sizes also serve read_framebuffer when it
    // restores the viewport.
    window->pixel_width = std::max(output_width, 1);
    window->pixel_height = std::max(output_height, 1);
    output_width = window->pixel_width;
    output_height = window->pixel_height;
    refresh_bezel();
    glViewport(0, 0, output_width, output_height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    frame_layout_request request;
    request.output_width = output_width;
    request.output_height = output_height;
    request.integer_scaling = settings.integer_scaling;
    request.fullscreen = settings.fullscreen;
    request.dual_output = settings.output == 1;
    // The menu and a presenter each have a single surface to draw on, so either one asks for a
    // single screen, even when the dual output is set.
    request.single_screen = single_screen_only || presenter != nullptr || overlay_open;
    const frame_layout layout = layout_frame(request);
    // Composed at its own size, the picture is fitted and framed by the presenter; composed as the whole output
    // (the menu open over a presenter, or the OpenGL window), here, as the presenters lay it out.
    const bool own_size = presenter && !overlay_open;
    // At its own size, a 496 x 384 picture meant for 4:3 passes 496 x 384 as its shape too, so it
    // fills the target without scaling and the presenter shapes it later. Passing 4:3 here would
    // fit it twice.
    draw_areas(layout, texture, width, height, apply_board_color, flip, own_size ? output_width : display_width,
               own_size ? output_height : display_height, output_width, output_height, !presenter, !own_size);

    if (layout.labels) {
        if (!labels_built && overlay_font)
            build_player_labels();
        draw_player_labels(layout, false);
    }
    // A tick already taken for this frame is used as it is, and tick_fps runs only when none is
    // waiting. The flag is cleared so that the next frame ticks for itself.
    const bool status_shown = status_tick_pending ? status_ticked : tick_fps();
    status_tick_pending = false;
    // Without the menu a presenter gets the status line as a separate image from
    // hand_frame_to_presenter; drawing it here as well would show it twice.
    if (status_shown && !(presenter && !overlay_open))
        draw_status_line();
    if (overlay_open)
        composite_overlay();
    if (presenter) {
        hand_frame_to_presenter(output_width, output_height, status_shown, display_width, display_height);
        return;
    }

    // This has to run before the swap: afterwards the contents of the back buffer are undefined.
    before_main_window_swap(back_buffer_copy, back_buffer_size, output_width, output_height);
    SDL_GL_SwapWindow(window->window);
    place_gl_window();
    // The second window follows the layout: it is created and drawn while the layout asks for it,
    // and closed on the first frame that does not.
    if (layout.second_window)
        present_player2_window(texture, width, height, apply_board_color, flip, display_width, display_height,
                               layout);
    else if (window->player2_window)
        remove_player2_window();
}

// Makes the offscreen target of the given size and leaves it bound for present_frame to draw in.
// On failure the window's framebuffer is bound again and false returned.
bool polygon_renderer_gpu::bind_presentation_target(int32_t width, int32_t height)
{
    if (!presentation_framebuffer) {
        glGenFramebuffers(1, &presentation_framebuffer);
        glGenTextures(1, &presentation_texture);
        presentation_size[0] = presentation_size[1] = 0;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, presentation_framebuffer);
    // Storage is made only when the size changes, such as when the menu opens and the target grows
    // from the picture's size to the presenter's window. Its contents are undefined until
    // present_frame clears it.
    if (presentation_size[0] != width || presentation_size[1] != height) {
        glBindTexture(GL_TEXTURE_2D, presentation_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, presentation_texture, 0);
        presentation_size[0] = width;
        presentation_size[1] = height;
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "Presentation framebuffer is incomplete\n");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return false;
    }
    return true;
}

// Reads the composed target back and passes it on. The target must still be bound on entry, and
// the pixels come out bottom row first, as glReadPixels delivers them.
void polygon_renderer_gpu::hand_frame_to_presenter(int32_t width, int32_t height, bool status_shown,
                                                   int display_width, int display_height)
{
    presenter_pixels.resize(static_cast<std::size_t>(width) * height * 4);
    pack_to_memory(1);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, presenter_pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // With the menu open the status line is already part of the composed pixels, so no separate
    // image is passed.
    const bool status_overlay = status_shown && !overlay_open && !status_pixels.empty();
    // With the menu open the target has the size of the presenter's whole window, so its own size
    // is passed as the shape and it is not fitted again. Otherwise the game's display shape goes
    // along for the presenter to apply.
    presenter->present_composited(presenter_pixels.data(), width, height,
                                  status_overlay ? status_pixels.data() : nullptr,
                                  status_overlay ? status_size[0] : 0, status_overlay ? status_size[1] : 0,
                                  overlay_open, overlay_open ? width : display_width,
                                  overlay_open ? height : display_height);
    // Not the 1:1 picture composed here.
    record_presenter_placement();
}

// Takes over the rectangle in which the presenter really shows the picture. If it cannot tell, the
// former placement stays.
void polygon_renderer_gpu::record_presenter_placement()
{
    screen_rect fitted;
    int32_t fitted_width = 0;
    int32_t fitted_height = 0;
    if (presenter && presenter->fitted_picture(fitted, fitted_width, fitted_height))
        placement = {fitted.x, fitted.y, fitted.width, fitted.height, fitted_width, fitted_height};
}

// Shows the same picture in a window of its own, drawn with the main window's context, so
// textures, programs and vertex arrays need no second copy. The main window must already be
// swapped, and its context is current on it again at the end.
void polygon_renderer_gpu::present_player2_window(unsigned texture, int width, int height, bool apply_board_color,
                                                  bool flip, int display_width, int display_height,
                                                  const frame_layout& main_layout)
{
    SDL_Window* main = window->window;
    if (!window->player2_window) {
        window->player2_window = SDL_CreateWindow("VELK - Player 2", window->pixel_width, window->pixel_height,
                                                  SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
        // The pointer stays null after a failed creation, so the next frame that wants the window
        // tries again.
        if (!window->player2_window)
            return;
        player2_placements = 0;
        if (settings.dual_output_displays) {
            // If the second display cannot be used, the window opens 48 pixels right of and below
            // the main one, so that it does not cover it exactly.
            if (!place_window_on_display(window->player2_window, 1, true)) {
                int x = 0;
                int y = 0;
                SDL_GetWindowPosition(main, &x, &y);
                SDL_SetWindowPosition(window->player2_window, x + 48, y + 48);
            }
            SDL_SetWindowTitle(main, "VELK - Player 1");
        } else {
            place_player_window_pair(main, window->player2_window, settings.window_width);
        }
    }
    SDL_Window* second = window->player2_window;
    // The window system may still be settling the new windows: place the pair again for a while.
    if (!settings.dual_output_displays && player2_placements < 6) {
        ++player2_placements;
        {
            std::lock_guard lock(input_device_mutex());
            SDL_PumpEvents();
        }
        place_player_window_pair(main, second, settings.window_width);
    }
    SDL_GL_MakeCurrent(second, window->context);
    // The main window's swap has already waited for the display. A second wait in the same frame
    // could halve the rate, from 60 to 30 frames a second, so this swap does not wait; the
    // interval is set back to 1 below.
    if (settings.vsync)
        SDL_GL_SetSwapInterval(0);
    int output_width = 0;
    int output_height = 0;
    SDL_GetWindowSizeInPixels(second, &output_width, &output_height);
    output_width = std::max(output_width, 1);
    output_height = std::max(output_height, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_BLEND);
    glViewport(0, 0, output_width, output_height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    frame_layout layout = main_layout;
    // The copied layout keeps its border and scaling choices, but its areas are replaced by one
    // that covers this window.
    layout.areas = {{0, 0, output_width, output_height}};
    draw_areas(layout, texture, width, height, apply_board_color, flip, display_width, display_height, output_width,
               output_height, false, false);
    if (!labels_built && overlay_font)
        build_player_labels();
    draw_player_labels(layout, true);
    SDL_GL_SwapWindow(second);
    // Framebuffer 0 means the window the context is current on, so without this step later drawing
    // would go to the second window.
    SDL_GL_MakeCurrent(main, window->context);
    if (settings.vsync)
        SDL_GL_SetSwapInterval(1);
}

// Must be called only while the second window exists. The placement count starts again, so a
// window opened later is settled anew.
void polygon_renderer_gpu::remove_player2_window()
{
    SDL_DestroyWindow(window->player2_window);
    window->player2_window = nullptr;
    player2_placements = 0;
    SDL_SetWindowTitle(window->window, "VELK");
}

// True when the next call of count_title_capture_frame will take the picture, which lets a caller
// prepare for it without changing the countdown.
bool polygon_renderer_gpu::title_capture_due() const
{
    return !title_capture_name.empty() && title_capture_countdown == 1;
}

// Called once a frame while a capture waits. A countdown of 3 logs 2, then 1, and the third call
// takes the picture. An empty name or a countdown of 0 or less means nothing is waiting.
void polygon_renderer_gpu::count_title_capture_frame()
{
    if (title_capture_name.empty() || title_capture_countdown <= 0)
        return;
    if (--title_capture_countdown > 0) {
        log_title_capture_countdown(title_capture_name, title_capture_countdown);
        return;
    }
    // The picture only is read here (no draw: a software driver would build a pass for it on this thread, a
    // tenth of a second or more beside busy programs); the saver's thread gives it its colour and writes it.
    std::vector<uint8_t> picture;
    int32_t width = 0;
    int32_t height = 0;
    bool top_row_first = false;
    title_colour colour;
    if (read_shown_picture(picture, width, height, top_row_first, colour.apply)) {
        // Fade, gamma and board type are copied now, with the picture, because the game may change
        // them before the saver's thread gets to work.
        colour.fade = {screen_fade[0], screen_fade[1], screen_fade[2]};
        colour.super_system22 = super_system22;
        colour.gamma = gamma_table;
        save_title_capture(title_capture_name, std::move(picture), width, height, top_row_first, colour);
    } else {
        log_line("title capture for %s: no picture was shown", title_capture_name.c_str());
    }
    // The request ends here whether or not a picture could be read, so a failed capture is logged
    // once and not tried again on each frame.
    title_capture_name.clear();
    title_capture_countdown = -1;
}

// Gets the picture last shown without board colour, from the presenter if it drew the frame
// itself, else from the OpenGL texture. Menu, bezel and labels are not in the texture. The row
// order and the colour flag are returned so that the caller can finish the picture.
bool polygon_renderer_gpu::read_shown_picture(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height,
                                              bool& top_row_first, bool& apply_board_color)
{
    if (headless_mode || !window || !window->window)
        return false;
    // What a presenter drew itself comes back top row first.
    if (presenter_holds_frame && presenter) {
        if (!presenter->read_back_frame(pixels, width, height) || width < 1 || height < 1)
            return false;
        top_row_first = true;
        apply_board_color = held_presentation.apply_board_color;
        return true;
    }
    // No texture is recorded before the first frame, or after take_held_picture could not read one
    // back, and then there is nothing to read.
    const last_presentation_record shown = last_presentation;
    if (!shown.texture || shown.width < 1 || shown.height < 1)
        return false;
    make_current();
    // The texture's rows as they are: the screen shows row 0 at the top of a flipped picture, at the bottom of
    // any other.
    GLuint framebuffer = 0;
    // A framebuffer is made just for this read, because the shown texture can be a different one
    // each time. It is deleted on both outcomes, and the outputs are written only when it is
    // complete.
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, shown.texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        pixels.resize(static_cast<std::size_t>(shown.width) * shown.height * 4);
        pack_to_memory(1);
        glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        width = shown.width;
        height = shown.height;
        top_row_first = shown.flip;
        apply_board_color = shown.apply_board_color;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return complete;
}

// Shows a finished picture given as pixels, top row first. A presenter is offered it directly; if
// there is none or it declines, the pixels become a texture and take the usual way through
// present_frame.
void polygon_renderer_gpu::present_rgba_frame(const unsigned char* pixels, int width, int height, int display_width,
                                              int display_height)
{
    if (rgba_calls.fetch_add(1, std::memory_order_relaxed) < 3)
        log_line("present_rgba_frame: pixels=%d %dx%d headless=%d ctx=%d alternate=%d", pixels ? 1 : 0, width,
                 height, headless_mode ? 1 : 0, window ? 1 : 0, presenter ? 1 : 0);
    if (!pixels || width <= 0 || height <= 0 || headless_mode || !window || !window->window)
        return;
    make_current();
    handle_vulkan_device_lost();
    note_picture_shape(width, height, display_width, display_height);
    // An output presenter takes the frame first once it exists.
    if (presenter) {
        overlay_images images;
        collect_overlay_images(images);
        presenter_holds_frame = presenter->present_rgba(pixels, width, height, true, images, overlay_open,
                                                        display_width, display_height);
        if (presenter_holds_frame) {
            // The record has texture 0 because the pixels exist only in the presenter.
            // take_held_picture turns it into a usable one when OpenGL needs the picture.
            held_presentation = {0, width, height, display_width, display_height, false, true};
            status_tick_pending = false;
            record_presenter_placement();
            return;
        }
    }
    upload_rgba(rgba_texture, rgba_texture_size, pixels, width, height,
                settings.linear_filtering ? GL_LINEAR : GL_NEAREST);
    // The upload puts the top row at texture row 0, so the picture must be drawn flipped. Board
    // colour is off: these pixels are shown as they were given.
    present_frame(rgba_texture, width, height, false, true, display_width, display_height);
}

// Returns the presenter only when the native path is enabled, else null. The renderer keeps
// ownership, so the pointer must not outlive its presenter.
output_presenter* polygon_renderer_gpu::native_system22_presenter() const
{
    return presenter && vulkan_system22_enabled() ? presenter.get() : nullptr;
}

output_presenter* polygon_renderer_gpu::native_model2_presenter() const
{
    return presenter && vulkan_model2_enabled() ? presenter.get() : nullptr;
}

// Shows a scene that the presenter has already rasterised itself. False tells the caller to draw
// the frame with OpenGL instead, either because the scene was not accepted or because the
// presenter could not show it.
bool polygon_renderer_gpu::present_native_scene(bool accepted, const char* name, int width, int height,
                                                bool apply_board_color, int display_width, int display_height)
{
    if (native_scene_calls.fetch_add(1, std::memory_order_relaxed) < 3)
        log_line("present_native_scene(%s): rasterised=%d alternate=%d", name, accepted ? 1 : 0, presenter ? 1 : 0);
    bool presented = false;
    if (accepted && presenter) {
        note_picture_shape(width, height, display_width, display_height);
        overlay_images images;
        collect_overlay_images(images);
        // The scene's shape on screen is the game's, as OpenGL would show it (Model 2's 496 x 384 is 4:3).
        const bool shaped = display_width >= 1 && display_height >= 1;
        // Null pixels with size 0 x 0 tell the presenter that no picture comes along and its own
        // scene is to be shown.
        presented = presenter->present_rgba(nullptr, 0, 0, true, images, overlay_open,
                                            shaped ? display_width : width, shaped ? display_height : height);
    }
    // The reason is printed for the first declined frame only, since a path that stays closed
    // would otherwise fill the log at frame rate.
    if (!presented && !native_decline_reported) {
        // The software output has no native path by design: that is a choice of output, not a failure.
        if (presenter && presenter->output_backend() == 2)
            std::fprintf(stderr, "%s frames are drawn with OpenGL: the software output window has no native path\n",
                         name);
        else
            std::fprintf(stderr, "%s native path declined: scene=%s present=%s - falling back to OpenGL\n", name,
                         accepted ? "ok" : "FAILED", "FAILED");
        native_decline_reported = true;
    }
    // Set on a decline too: the frame is then drawn elsewhere, and a flag left true would make
    // read_shown_picture fetch an older frame from the presenter.
    presenter_holds_frame = presented;
    if (presented) {
        // The scene target is read back top row first.
        held_presentation = {0, width, height, display_width, display_height, apply_board_color, true};
        status_tick_pending = false;
        record_presenter_placement();
    }
    return presented;
}

// Moves the picture a presenter drew itself into an OpenGL texture and makes it the last
// presentation, so that code drawing from that record, such as read_framebuffer, has it. It does
// nothing when the presenter holds no frame.
void polygon_renderer_gpu::take_held_picture()
{
    if (!presenter_holds_frame || !presenter)
        return;
    // What OpenGL drew last is older than what the presenter showed: no picture rather than a wrong one.
    if (!read_held_picture())
        last_presentation = {};
    presenter_holds_frame = false;
}

// Does the reading for take_held_picture, which has checked that a presenter exists. On failure
// last_presentation is untouched, and the caller clears it.
bool polygon_renderer_gpu::read_held_picture()
{
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    if (!presenter->read_back_frame(pixels, width, height) || width < 1 || height < 1)
        return false;
    make_current();
    upload_rgba(rgba_texture, rgba_texture_size, pixels.data(), width, height,
                settings.linear_filtering ? GL_LINEAR : GL_NEAREST);
    // The held record supplies the display shape and the board colour. Texture and size are then
    // overwritten, since the record has texture 0 and the frame read back may differ in size from
    // the scene.
    last_presentation = held_presentation;
    last_presentation.texture = rgba_texture;
    last_presentation.width = width;
    last_presentation.height = height;
    last_presentation.flip = true;
    return true;
}

// Shows the menu with no game running by sending a black picture through present_frame, then puts
// back the records which that call overwrites.
void polygon_renderer_gpu::present_menu_alone()
{
    if (headless_mode || !window || !window->window)
        return;
    make_current();
    if (!blank_texture) {
        const uint8_t black[4] = {0, 0, 0, 255};
        // A local size is enough because this texture is filled once and never updated.
        int32_t size[2] = {0, 0};
        upload_rgba(blank_texture, size, black, 1, 1, GL_NEAREST);
    }
    // Drawn as a picture, so every output composes the menu and the status line as it would over one; it
    // stays no picture for the next refresh and the light gun.
    const last_presentation_record none = last_presentation;
    const picture_placement placed = placement;
    // The texture is a single pixel; 4 x 3 only gives the picture its shape, and a presenter
    // without the menu open would compose at just that size.
    present_frame(blank_texture, 4, 3, false, false, 4, 3);
    last_presentation = none;
    placement = placed;
}

// Fills a buffer that must hold 640 x 480 = 307200 pixels with the last picture, stretched to that
// size, without bezel, labels or menu. Rows come bottom first.
void polygon_renderer_gpu::read_framebuffer(uint32_t* pixels)
{
    if (!pixels)
        return;
    constexpr int width = 640;
    constexpr int height = 480;
    // The buffer is cleared before the checks, so a caller gets zeros, not old data, when there is
    // no picture or the target fails.
    std::fill_n(pixels, width * height, 0u);
    if (headless_mode || !window || !window->window || !last_presentation.texture)
        return;
    make_current();
    // The front buffer is not readable after a swap on every driver, and the window need not be
    // 640 x 480: draw the last picture again into a target of exactly that size.
    if (!readback_framebuffer) {
        glGenTextures(1, &readback_texture);
        glBindTexture(GL_TEXTURE_2D, readback_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &readback_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, readback_framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, readback_texture, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, readback_framebuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        glDisable(GL_BLEND);
        const last_presentation_record& last = last_presentation;
        // Drawn with the fade and filtering in force now, not those of the moment the picture was
        // shown.
        draw_picture(last.texture, last.width, last.height, last.apply_board_color, last.flip,
                     {0, 0, width, height});
        pack_to_memory(4);
        // In BGRA byte order each value reads as 0xAARRGGBB on a little-endian machine; opaque
        // pure red is 0xFFFF0000.
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
    // The window's framebuffer and viewport are put back, because draw_picture has set the
    // viewport to 640 x 480.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, window->pixel_width, window->pixel_height);
}
