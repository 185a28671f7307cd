#pragma once
// The two-machine video link: Player 1 streams the pictures its renderer hands over to one display
// over TCP, Player 2 connects to Player 1 (at netplay_peer_ipv4) and offers the newest picture it
// decoded. Frames are "WAV2": a 36-byte header, then the RGBA bytes deflated with zlib, most of
// them XORed against the previous picture. VELK_VIDEO_ROLE and VELK_VIDEO_PORT, read when the
// link is made, switch it on. The render thread makes, feeds, reads and destroys the link; the
// link thread does all networking and compression.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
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

inline constexpr uint32_t video_frame_magic = 0x32564157; // "WAV2"
inline constexpr std::size_t video_frame_header_size = 36;
inline constexpr uint32_t video_flag_flip_y = 1;
inline constexpr uint32_t video_flag_board_color = 2;
inline constexpr uint32_t video_flag_delta = 4;
inline constexpr int32_t video_link_max_side = 4096;
inline constexpr uint64_t video_link_max_raw = 64ull << 20;
inline constexpr uint64_t video_link_max_payload = video_link_max_raw + (64u << 10);

class network_video_link {
public:
    // VELK_VIDEO_ROLE 1 (sender) or 2 (display), VELK_VIDEO_PORT 1025..65535; otherwise idle.
    network_video_link();
    // Stops and joins the link thread; returns within about 250 ms.
    virtual ~network_video_link();
    network_video_link(const network_video_link&) = delete;
    network_video_link& operator=(const network_video_link&) = delete;

    // 1 sender, 2 display, 0 no link.
    virtual int32_t role() const { return link_role; }
    uint16_t port() const { return link_port; }
    // Sender only; replaces a picture not sent yet. The caller's frame is left empty.
    virtual void submit_frame(video_link_frame&& frame);
    // Display only: moves in the newest received frame; the frame the caller held is kept for the
    // next picture's memory, so a caller that keeps its frame between calls recycles it.
    virtual bool take_frame(video_link_frame& frame);

protected:
    int32_t link_role = 0;
    uint16_t link_port = 0;
    std::mutex mutex;
    video_link_frame outgoing;
    bool outgoing_pending = false;
    video_link_frame received;
    bool received_ready = false;
    video_link_frame spare;  // memory for the next received picture

private:
    void run(int32_t role);
    void serve();
    void receive();
    // Sleeps up to `milliseconds`; false once the stop flag is set.
    bool pause(int milliseconds);

    std::atomic<bool> stop{false};
    std::condition_variable wake;
    std::thread link_thread;
};

// One frame as it goes on the wire: header and payload. A delta XORs `frame` against `reference`,
// which must have its size. False when compression fails.
bool encode_video_frame(const video_link_frame& frame, const std::vector<uint8_t>& reference, bool delta,
                        std::vector<uint8_t>& wire);
// The picture of one received frame (36-byte header, payload); `reference` is the previous
// picture of the connection and becomes this one. False for a frame the receiver refuses, which
// leaves `reference` empty: no later delta applies to it.
bool decode_video_frame(const uint8_t* header, const std::vector<uint8_t>& payload, std::vector<uint8_t>& reference,
                        video_link_frame& out);

// The socket library, started once per process; later calls give the first result.
bool winsock_startup();
