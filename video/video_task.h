#pragma once
// A unit of render-thread work: a move-only callable that takes the renderer and owns its captures.
#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

template <class Renderer>
class video_task {
public:
    video_task() = default;

    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, video_task> && std::invocable<F&, Renderer&>)
    video_task(F function) // NOLINT: converting on purpose, like std::function
        : body(std::make_unique<holder<F>>(std::move(function)))
    {
    }

    video_task(video_task&&) noexcept = default;
    video_task& operator=(video_task&&) noexcept = default;

    explicit operator bool() const { return body != nullptr; }
    void operator()(Renderer& renderer) { body->run(renderer); }

private:
    struct base {
        virtual ~base() = default;
        virtual void run(Renderer& renderer) = 0;
    };
    template <class F>
    struct holder final : base {
        explicit holder(F&& f) : function(std::move(f)) {}
        void run(Renderer& renderer) override { function(renderer); }
        F function;
    };
    std::unique_ptr<base> body;
};

// One RGBA picture waiting in the worker's mailbox: R, G, B, A bytes, rows top first.
struct rgba_frame {
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t display_width = 0;
    int32_t display_height = 0;
};

// Where the renderer last drew the game picture inside its output, in window pixels.
struct picture_placement {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t output_width = 0;
    int32_t output_height = 0;
};
