// Program entry: SDL's application entry hands us argc/argv on every platform.
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>

#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::printf("VELK %s\n", "0.1");
    return 0;
}
