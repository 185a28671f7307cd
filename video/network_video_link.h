#pragma once
// The two-machine video link as the renderer sees it: player 1 sends its pictures, player 2 shows
// them. This stand-in reads the role and port but carries nothing between machines; the
// networking layer replaces it behind the same operations.
#include <cstdint>
#include <mutex>
#include <vector>

struct video_link_frame {
    std::vector<uint8_t> rgba; // width * height * 4, in the sender texture's row order
    int32_t width = 0;
    int32_t height = 0;
    int32_t display_width = 0;
    int32_t display_height = 0;
    bool flip_y = false;
    bool apply_board_color = false;
    uint32_t sequence = 0;
};

class network_video_link {
public:
    // VELK_VIDEO_ROLE 1 (sender) or 2 (display), VELK_VIDEO_PORT 1025..65535; otherwise idle.
    network_video_link();
    virtual ~network_video_link() = default;
    network_video_link(const network_video_link&) = delete;
    network_video_link& operator=(const network_video_link&) = delete;

    // 1 sender, 2 display, 0 no link.
    virtual int32_t role() const { return link_role; }
    // Sender only; the caller's frame is left empty.
    virtual void submit_frame(video_link_frame&& frame);
    // Display only: moves in the newest received frame.
    virtual bool take_frame(video_link_frame& frame);

protected:
    int32_t link_role = 0;
    uint16_t link_port = 0;
    std::mutex mutex;
    video_link_frame outgoing;
    bool outgoing_pending = false;
    video_link_frame received;
    bool received_ready = false;
};
