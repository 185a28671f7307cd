#pragma once
// Ends launcher screens that hang: once the limit has passed, a quit event is queued every 200 ms,
// so every screen still waiting returns, however deep the screens are nested.
#include <SDL3/SDL.h>

#include <atomic>

class screen_time_limit {
public:
    explicit screen_time_limit(Uint32 milliseconds) : timer(SDL_AddTimer(milliseconds, quit, this)) {}
    ~screen_time_limit() { SDL_RemoveTimer(timer); }
    screen_time_limit(const screen_time_limit&) = delete;
    screen_time_limit& operator=(const screen_time_limit&) = delete;

    bool expired() const { return passed; }

private:
    static Uint32 SDLCALL quit(void* self, SDL_TimerID, Uint32)
    {
        static_cast<screen_time_limit*>(self)->passed = true;
        SDL_Event event{};
        event.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&event);
        return 200;
    }

    std::atomic<bool> passed{false};
    SDL_TimerID timer;
};
