#pragma once
// Sound cues of a native game plugin: one short mono sound per event name, from the game's bundle
// (sfx/<name>.wav) or synthesised from the name, played on a pool of 24 OpenAL sources. Used only
// from the session's thread; OpenAL mixes on its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/openal_device.h"

struct plugin_cue {
    std::string event_name;
    std::string source;  // the WAV file used, or "synthesised"
    unsigned int buffer = 0;
    float rumble_weight = 0.0f;
};

struct cue_sound {
    std::vector<std::int16_t> samples;  // mono
    std::uint32_t sample_rate = 44100;
    std::string source;
    bool from_bundle = false;
};

class plugin_audio {
public:
    static constexpr std::size_t source_count = 24;

    plugin_audio() = default;
    plugin_audio(const plugin_audio&) = delete;
    plugin_audio& operator=(const plugin_audio&) = delete;
    ~plugin_audio();

    void play_event(std::uint32_t id, float level, float pan);
    // Records the pause state; pausing stops every cue.
    void stop_all(bool paused);
    float set_volume(int master, int effects);
    std::string cue_source(std::size_t index) const;

    std::vector<plugin_cue> cues;  // index = event id
    std::vector<unsigned int> sources;
    std::uint64_t next_source = 0;
    std::uint64_t bundle_cues = 0;
    openal_device output;  // not open: silent, every play is ignored
    float volume = 1.0f;
    bool paused = false;
};

// Opens the output and builds one cue per name; false (after a message) when it runs silent.
bool build_plugin_audio_cues(plugin_audio& audio, const std::vector<std::string>& event_names,
                             const std::string& bundle_folder, int master_volume, int effects_volume);
cue_sound load_cue_sound(const std::string& bundle_folder, const std::string& event_name);
cue_sound read_pcm_wav(const std::string& path);
// 8- and 16-bit PCM, any channel count, averaged to mono; anything else gives no samples.
cue_sound parse_pcm_wav(const unsigned char* bytes, std::size_t length);
// The fallback sound at 22050 Hz, chosen and seeded by the name.
std::vector<std::int16_t> synthesise_cue(const std::string& event_name);
float cue_rumble_weight(const std::string& event_name);
