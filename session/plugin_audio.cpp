/*
 * Turns a plugin's event names into playable OpenAL cues and plays them on a small pool of
 * sources. Each name is looked up as a WAV in the bundle's sfx folder, and a sound synthesised
 * from the name stands in when none can be read. Building must come first: it opens the device,
 * fills one buffer per name in event order and creates the sources, and play_event then uses the
 * event id as an index into those cues. Without a device or sources, playing an event does
 * nothing.
 */
#include "session/plugin_audio.h"

#include "input/rumble.h"
#include "session/sound_level.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <system_error>

namespace {

// Matches case-sensitively anywhere in the text, so "up" is also found inside "erupt".
bool contains_any(const std::string& text, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

std::uint32_t read_u32(const unsigned char* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint16_t read_u16(const unsigned char* at)
{
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// Length is counted at 22050 Hz, so 1543 samples last about 70 ms. The pitch glides from start_hz
// to end_hz; square is the square wave's share against the sine, and noise the white noise's share
// against that tone, both 0 to 1.
struct synth_recipe {
    std::uint32_t samples;
    float start_hz;
    float end_hz;
    float square;
    float noise;
};

// The first match wins, so order matters: "player_death" has to be tested before the plain "death"
// it contains, or it would get the shorter hit sound.
synth_recipe recipe_for(const std::string& name)
{
    if (contains_any(name, {"shot", "fire"}))
        return {1543, 900.0f, 260.0f, 0.5f, 0.0f};
    if (contains_any(name, {"player_death", "bomb", "explo"}))
        return {13230, 320.0f, 40.0f, 0.0f, 0.75f};
    if (contains_any(name, {"death", "hit", "collapse"}))
        return {3969, 620.0f, 90.0f, 0.0f, 0.45f};
    if (contains_any(name, {"spawn"}))
        return {3087, 180.0f, 700.0f, 0.0f, 0.15f};
    if (contains_any(name, {"multiplier", "pickup", "up"}))
        return {3528, 660.0f, 1320.0f, 0.35f, 0.0f};
    return {2646, 440.0f, 220.0f, 0.0f, 0.0f};
}

std::string utf8_text(const std::filesystem::path& path)
{
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

// The order differs from recipe_for: "shot_hit" sounds like a shot but rumbles at 0.72, because
// "hit" is tested before "shot" here. A name with no match gives 0.
float cue_rumble_weight(const std::string& event_name)
{
    if (contains_any(event_name, {"death", "crash", "explo", "bomb", "collapse"}))
        return 1.0f;
    if (contains_any(event_name, {"hit", "land", "magic"}))
        return 0.72f;
    if (contains_any(event_name, {"shot", "fire"}))
        return 0.38f;
    if (contains_any(event_name, {"jump", "kick", "punch"}))
        return 0.45f;
    return 0.0f;
}

std::vector<std::int16_t> synthesise_cue(const std::string& event_name)
{
    // An FNV-1a hash of the name seeds the noise, so a given name sounds the same on each run.
    std::uint32_t seed = 0x811C9DC5u;
    for (unsigned char byte : event_name) {
        seed ^= byte;
        seed *= 16777619u;
    }
    // The xorshift steps below would stay at zero for good if they started there; setting the low
    // bit rules that out.
    seed |= 1u;
    const synth_recipe recipe = recipe_for(event_name);
    std::vector<std::int16_t> samples(recipe.samples);
    float phase = 0.0f;
    for (std::uint32_t i = 0; i < recipe.samples; ++i) {
        const float p = static_cast<float>(i) / static_cast<float>(recipe.samples);
        // Phase counts cycles, so each sample adds frequency / rate: 900 Hz starts at about 0.041.
        // Accumulating it keeps the wave continuous while the pitch glides, and as the steps stay
        // far below 1, one subtraction is enough to wrap.
        phase += (recipe.start_hz + (recipe.end_hz - recipe.start_hz) * p) / 22050.0f;
        if (phase >= 1.0f)
            phase -= 1.0f;
        float tone = std::sin(2.0f * std::numbers::pi_v<float> * phase) * (1.0f - recipe.square) +
                     (phase < 0.5f ? recipe.square : -recipe.square);
        tone *= 1.0f - recipe.noise;
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        // Maps the low 16 bits to -1 up to just under 1.
        const float white = static_cast<float>(seed % 65536u) * (1.0f / 32768.0f) - 1.0f;
        const float value = white * recipe.noise + tone;
        // Decays to about 0.011 by the end, while the first hundredth ramps up from zero so that
        // the cue does not start with a click.
        float envelope = std::exp(-4.5f * p);
        if (p < 0.01f)
            envelope *= p / 0.01f;
        // Noise and tone shares add up to 1, so peaks stay near 11000, about a third of full
        // scale.
        const float sample = std::clamp(value * envelope * 11000.0f, -32768.0f, 32767.0f);
        samples[i] = static_cast<std::int16_t>(sample);
    }
    return samples;
}

// Mixes down to mono, which OpenAL needs in order to pan a source. Failure is reported as a sound
// with no samples.
cue_sound parse_pcm_wav(const unsigned char* bytes, std::size_t length)
{
    cue_sound sound;
    if (!bytes || length < 44 || std::string_view(reinterpret_cast<const char*>(bytes), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<const char*>(bytes + 8), 4) != "WAVE")
        return sound;

    std::uint32_t channels = 0, rate = 0, bits = 0;
    std::uint64_t data_start = 0, data_size = 0;
    bool have_data = false;
    // Chunk ends in 64 bits: a size near 4 GiB ends the walk instead of wrapping.
    for (std::uint64_t at = 12; at + 8 <= length;) {
        const unsigned char* chunk = bytes + at;
        const std::uint64_t size = read_u32(chunk + 4);
        const std::uint64_t start = at + 8;
        // A chunk that runs past the end stops the walk, but a format and data found before it
        // still count.
        if (start + size > length)
            break;
        const std::string_view id(reinterpret_cast<const char*>(chunk), 4);
        if (id == "fmt " && size >= 16) {
            const unsigned char* format = bytes + start;
            const std::uint16_t tag = read_u16(format);
            // 1 is PCM and 0xFFFE the extensible form; another tag gives an empty sound.
            if (tag != 1 && tag != 0xFFFE)
                return sound;
            channels = read_u16(format + 2);
            rate = read_u32(format + 4);
            bits = read_u16(format + 14);
        } else if (id == "data") {
            data_start = start;
            data_size = size;
            have_data = true;
        }
        // RIFF pads odd chunks to an even length: a 5-byte chunk whose data starts at 20 is
        // followed by one at 26.
        at = start + size + (size & 1);
    }
    // OpenAL takes its rate as a signed int: a larger one would be refused and play silence.
    if (!have_data || channels == 0 || rate == 0 || rate > INT32_MAX || (bits != 8 && bits != 16))
        return sound;

    sound.sample_rate = rate;
    const std::uint64_t bytes_per_sample = bits / 8;
    // Division drops an incomplete last frame: 10 bytes of 16-bit stereo make 2 frames.
    const std::uint64_t frames = data_size / (channels * bytes_per_sample);
    sound.samples.resize(frames);
    const unsigned char* data = bytes + data_start;
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        std::int64_t sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c) {
            const unsigned char* at = data + (frame * channels + c) * bytes_per_sample;
            // 8-bit WAV samples are unsigned around 128, so 0 becomes -32768 and 255 becomes
            // 32512.
            sum += bits == 8 ? (static_cast<std::int32_t>(at[0]) - 128) * 256
                             : static_cast<std::int16_t>(read_u16(at));
        }
        // The mean of 16-bit values fits 16 bits again, whatever the channel count.
        sound.samples[frame] = static_cast<std::int16_t>(sum / static_cast<std::int64_t>(channels));
    }
    return sound;
}

cue_sound read_pcm_wav(const std::string& path)
{
    // Going through char8_t makes the path read as UTF-8 instead of the platform's narrow
    // encoding.
    std::ifstream file(std::filesystem::path(reinterpret_cast<const char8_t*>(path.c_str())), std::ios::binary);
    if (!file)
        return {};
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return parse_pcm_wav(bytes.data(), bytes.size());
}

cue_sound load_cue_sound(const std::string& bundle_folder, const std::string& event_name)
{
    namespace fs = std::filesystem;
    const fs::path sfx = fs::path(reinterpret_cast<const char8_t*>(bundle_folder.c_str())) / "sfx";
    for (const char* suffix : {".wav", ".WAV"}) {
        const fs::path file = sfx / fs::path(reinterpret_cast<const char8_t*>((event_name + suffix).c_str()));
        std::error_code error;
        // With the error code overload, a path that cannot be examined counts as absent instead of
        // throwing.
        if (!fs::is_regular_file(file, error))
            continue;
        const std::string path = utf8_text(file);
        cue_sound sound = read_pcm_wav(path);
        // A well-formed file without a single frame also lands in the message below, and the next
        // suffix is tried.
        if (!sound.samples.empty()) {
            sound.source = path;
            sound.from_bundle = true;
            return sound;
        }
        std::fprintf(stderr, "plugin audio: %s is not readable PCM WAV\n", path.c_str());
    }
    cue_sound sound;
    sound.samples = synthesise_cue(event_name);
    sound.sample_rate = 22050;
    sound.source = "synthesised";
    return sound;
}

// Returns false only when the device or context cannot be opened. With no event names it succeeds
// without opening the device.
bool build_plugin_audio_cues(plugin_audio& audio, const std::vector<std::string>& event_names,
                             const std::string& bundle_folder, int master_volume, int effects_volume)
{
    if (event_names.empty())
        return true;
    const openal_open opened = audio.output.open();
    if (opened != openal_open::opened) {
        std::fprintf(stderr, opened == openal_open::no_device ? "plugin audio: no output device; running silent\n"
                                                              : "plugin audio: no context; running silent\n");
        return false;
    }
    audio.set_volume(master_volume, effects_volume);

    audio.cues.reserve(event_names.size());
    for (const std::string& name : event_names) {
        cue_sound sound = load_cue_sound(bundle_folder, name);
        plugin_cue cue;
        cue.event_name = name;
        cue.source = sound.source;
        cue.rumble_weight = cue_rumble_weight(name);
        if (sound.from_bundle)
            ++audio.bundle_cues;
        alGenBuffers(1, &cue.buffer);
        if (cue.buffer != 0)
            alBufferData(cue.buffer, AL_FORMAT_MONO16, sound.samples.data(),
                         static_cast<ALsizei>(sound.samples.size() * sizeof(std::int16_t)),
                         static_cast<ALsizei>(sound.sample_rate));
        // The cue is added even if its buffer could not be made, since skipping it would shift the
        // ids of the cues after it.
        audio.cues.push_back(std::move(cue));
    }

    audio.sources.assign(plugin_audio::source_count, 0);
    alGenSources(static_cast<ALsizei>(audio.sources.size()), audio.sources.data());
    // An empty pool is what play_event checks for, so failed sources are not used.
    if (alGetError() != AL_NO_ERROR && audio.sources[0] == 0)
        audio.sources.clear();
    for (ALuint source : audio.sources) {
        // Position only pans.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        // Without rolloff, distance does not change the gain play_event sets.
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    }
    std::printf("plugin audio: %zu cue(s), %zu from bundle samples\n", audio.cues.size(),
                static_cast<std::size_t>(audio.bundle_cues));
    return true;
}

plugin_audio::~plugin_audio()
{
    // Sources go first because OpenAL refuses to delete a buffer still attached to one. If the
    // device was not opened, close() skips this step.
    output.close([this] {
        for (ALuint source : sources) {
            alSourceStop(source);
            alDeleteSources(1, &source);
        }
        for (const plugin_cue& cue : cues)
            if (cue.buffer != 0)
                alDeleteBuffers(1, &cue.buffer);
    });
}

void plugin_audio::play_event(std::uint32_t id, float level, float pan)
{
    if (!output.is_open() || paused || sources.empty() || id >= cues.size() || is_globally_muted())
        return;
    const std::size_t count = sources.size();
    std::size_t chosen = count;
    for (std::size_t step = 0; step < count; ++step) {
        // The search starts after the source used last and wraps round: in a pool of four with
        // next_source 3, it tries 3, 0, 1, 2.
        const std::size_t index = (next_source + step) % count;
        ALint state = AL_STOPPED;
        alGetSourcei(sources[index], AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) {
            chosen = index;
            break;
        }
    }
    if (chosen == count)
        return;  // every source is busy: the event is dropped
    level = std::clamp(level, 0.0f, 1.0f);
    pan = std::clamp(pan, -1.0f, 1.0f);
    const plugin_cue& cue = cues[id];
    // Reached only once a source is found, so dropped, muted or paused events do not rumble.
    rumble_feed_audio_peak(level * cue.rumble_weight);
    next_source = (chosen + 1) % count;

    const ALuint source = sources[chosen];
    // OpenAL does not allow the buffer of a playing or paused source to be changed.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(cue.buffer));
    alSourcef(source, AL_GAIN, volume * level);
    // Places the cue on a unit half circle in front of the listener: pan 0.6 gives z -0.8, and -1
    // is fully left.
    alSource3f(source, AL_POSITION, pan, 0.0f, -std::sqrt(std::max(0.0f, 1.0f - pan * pan)));
    alSourcePlay(source);
}

// Pausing cuts sounding cues off for good; resuming just lets new events play.
void plugin_audio::stop_all(bool pause)
{
    paused = pause;
    if (!pause || !output.is_open())
        return;
    for (ALuint source : sources)
        alSourceStop(source);
}

float plugin_audio::set_volume(int master, int effects)
{
    // Both are percentages: 150 and 50 give 0.75. A sounding cue keeps its gain, as the result is
    // read when the next event starts.
    volume = static_cast<float>(std::clamp(master, 0, 200)) / 100.0f *
             static_cast<float>(std::clamp(effects, 0, 200)) / 100.0f;
    return volume;
}

std::string plugin_audio::cue_source(std::size_t index) const
{
    return index < cues.size() ? cues[index].source : std::string();
}
