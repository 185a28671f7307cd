/*
 * Follows a plugin's cue from its name to a playing source: WAV bytes are decoded to mono 16-bit
 * samples, a name is resolved to a bundle file or a synthesised sound, the results fill OpenAL
 * buffers, and events play them on a pool of sources. The decoding, loading and synthesis tests
 * work on plain sample vectors; the last two build a whole plugin_audio and read its buffers and
 * sources back through OpenAL queries. Global mute and the rumble peak are shared by the whole
 * process, so the fixture resets them around the tests.
 */
#include "session/plugin_audio.h"

#include "input/rumble.h"
#include "session/sound_level.h"
#include "tests/app/test_env.h"
#include "tests/session/wav_fixture.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace wav_fixture;

namespace {

cue_sound parse(const std::string& image)
{
    return parse_pcm_wav(reinterpret_cast<const unsigned char*>(image.data()), image.size());
}

struct plugin_cues : ::testing::Test {
    test_env::temp_dir bundle;
    test_env::scoped_env output{"ALSOFT_DRIVERS"};
    void SetUp() override
    {
        set_global_mute(false);
        // OpenAL Soft's null output unless the run chose one (OpenAL reads it once per process).
        setenv("ALSOFT_DRIVERS", "null", 0);
        // Called for its side effect, the result being dropped: a peak left by an earlier test
        // would upset the checks for exactly zero below.
        rumble_take_audio_peak();
    }
    // Unmutes however the test ended, so a test that mutes cannot silence the ones after it.
    void TearDown() override { set_global_mute(false); }
    void write_sfx(const std::string& name, const std::string& image)
    {
        test_env::write_file(bundle.path() / "sfx" / name, image);
    }
    std::string folder() const { return bundle.path().string(); }
};

ALint buffer_value(ALuint buffer, ALenum what)
{
    // OpenAL leaves the output alone when a query fails, so an invalid buffer reads as -1, which
    // none of the equality checks expects.
    ALint value = -1;
    alGetBufferi(buffer, what, &value);
    return value;
}

ALint source_value(ALuint source, ALenum what)
{
    ALint value = -1;
    alGetSourcei(source, what, &value);
    return value;
}

} // namespace

TEST_F(plugin_cues, pcm_wav_decodes_8_and_16_bit_to_mono_and_refuses_the_rest)
{
    // 8-bit WAV samples are unsigned around 128 and are scaled by 256: 0x80 gives 0, 0xff gives
    // 127 * 256 = 32512, 0x00 gives -128 * 256 = -32768. The explicit length 3 keeps the zero
    // byte, which would otherwise end the string.
    const cue_sound eight = parse(riff(format(1, 1, 8000, 8) + chunk("data", std::string("\x80\xff\x00", 3))));
    EXPECT_EQ(eight.samples, (std::vector<std::int16_t>{0, 32512, -32768}));
    EXPECT_EQ(eight.sample_rate, 8000u);

    // Stereo frames are averaged, truncating toward zero.
    const cue_sound stereo = parse(pcm16(2, 11025, {100, -300, 3, 4, -3, -4}));
    // (100 - 300) / 2 = -100 and (3 + 4) / 2 = 3; (-3 - 4) / 2 gives -3, where rounding down would
    // give -4.
    EXPECT_EQ(stereo.samples, (std::vector<std::int16_t>{-100, 3, -3}));
    EXPECT_EQ(stereo.sample_rate, 11025u);

    // Extensible headers and odd-sized chunks before the format are walked over.
    const cue_sound extensible =
        parse(riff(chunk("LIST", "odd") + format(0xFFFE, 1, 22050, 16) + chunk("data", samples16({7, -7}))));
    // The "LIST" body has three bytes, and RIFF pads odd bodies to an even length. A walk that
    // forgot the pad byte would read the next chunk header one byte off and miss the format.
    EXPECT_EQ(extensible.samples, (std::vector<std::int16_t>{7, -7}));

    const std::string refused[] = {
        riff(format(1, 1, 44100, 24) + chunk("data", std::string(6, '\1'))),  // 24-bit
        riff(format(3, 1, 44100, 32) + chunk("data", std::string(8, '\1'))),  // float
        riff(format(1, 0, 44100, 16) + chunk("data", samples16({1, 2}))),     // no channels
        riff(format(1, 1, 0xFFFFFFFFu, 16) + chunk("data", samples16({1, 2}))), // a rate OpenAL refuses
        riff(format(1, 1, 44100, 16)) + std::string(8, '\0'),                 // no data chunk
        pcm16(1, 44100, {1, 2}).replace(0, 4, "RIFX"),
        std::string("RIFF\0\0\0\0WAVE", 12),  // shorter than 44 bytes
    };
    for (const std::string& image : refused) {
        const cue_sound sound = parse(image);
        EXPECT_TRUE(sound.samples.empty());
        // A refused image reports the default rate, not its own; the row with rate 0xFFFFFFFF is
        // the one that tells the two apart.
        EXPECT_EQ(sound.sample_rate, 44100u);
    }
}

TEST_F(plugin_cues, an_oversized_chunk_ends_the_walk_instead_of_wrapping)
{
    // A size of 0xFFFFFFF8 would wrap a 32-bit end back to the data chunk in front of it.
    std::string huge = "JUNK";
    put32(huge, 0xFFFFFFF8u);
    const std::string image = riff(format(1, 1, 22050, 16) + huge + chunk("data", samples16({1, 2, 3, 4})));
    // The data chunk behind the oversized one is intact but is never reached, so nothing is
    // decoded.
    EXPECT_TRUE(parse(image).samples.empty());

    // The same with the data first: the walk keeps what it found before the oversized chunk.
    const std::string early = riff(format(1, 1, 22050, 16) + chunk("data", samples16({5, 6})) + huge);
    EXPECT_EQ(parse(early).samples, (std::vector<std::int16_t>{5, 6}));
}

TEST_F(plugin_cues, cues_come_from_the_bundle_in_either_letter_case_or_are_synthesised)
{
    write_sfx("jump.WAV", pcm16(2, 11025, {1000, 3000, -50, -51}));
    const cue_sound jump = load_cue_sound(folder(), "jump");
    EXPECT_TRUE(jump.from_bundle);
    // The source is the path with the extension spelt as it is on disk, not as the loader first
    // looks for it.
    EXPECT_EQ(jump.source, (bundle.path() / "sfx" / "jump.WAV").string());
    // The stereo pairs average to (1000 + 3000) / 2 = 2000 and (-50 - 51) / 2 = -50, truncated.
    EXPECT_EQ(jump.samples, (std::vector<std::int16_t>{2000, -50}));
    EXPECT_EQ(jump.sample_rate, 11025u);

    write_sfx("boom.wav", riff(format(1, 1, 44100, 24) + chunk("data", std::string(6, '\1'))));
    ::testing::internal::CaptureStderr();
    const cue_sound boom = load_cue_sound(folder(), "boom");
    // The whole of stderr is compared, so the unreadable file must be reported once and with
    // nothing else around it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "plugin audio: " + (bundle.path() / "sfx" / "boom.wav").string() + " is not readable PCM WAV\n");
    // A file that exists but cannot be decoded ends in the same state as a missing one:
    // synthesised samples at 22050 Hz, with no trace of the file's own rate.
    EXPECT_FALSE(boom.from_bundle);
    EXPECT_EQ(boom.source, "synthesised");
    EXPECT_EQ(boom.sample_rate, 22050u);
    EXPECT_EQ(boom.samples, synthesise_cue("boom"));

    // A rate OpenAL cannot take would load and then play silence: it gets the synthesised cue.
    write_sfx("zap.wav", riff(format(1, 1, 0xFFFFFFFFu, 16) + chunk("data", samples16({1, 2}))));
    ::testing::internal::CaptureStderr();
    const cue_sound zap = load_cue_sound(folder(), "zap");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "plugin audio: " + (bundle.path() / "sfx" / "zap.wav").string() + " is not readable PCM WAV\n");
    EXPECT_EQ(zap.samples, synthesise_cue("zap"));
}

TEST_F(plugin_cues, synthesised_sounds_and_rumble_weights_follow_the_name)
{
    struct row {
        const char* name;
        std::size_t samples;
        float weight;
    };
    // At 22050 Hz the lengths are durations cut to whole samples: 0.07 s is 1543.5, so 1543; 0.6 s
    // is 13230; 0.12 s is 2646. "player_death" and "death" share a weight but not a length, so the
    // longer name must not be taken for the shorter.
    const row rows[] = {
        {"enemy_shot", 1543, 0.38f}, {"player_death", 13230, 1.0f}, {"death", 3969, 1.0f},
        {"powerup", 3528, 0.0f},     {"spawn", 3087, 0.0f},         {"land", 2646, 0.72f},
        {"punch", 2646, 0.45f},      {"", 2646, 0.0f},
    };
    for (const row& r : rows) {
        const std::vector<std::int16_t> sound = synthesise_cue(r.name);
        EXPECT_EQ(sound.size(), r.samples) << r.name;
        EXPECT_EQ(cue_rumble_weight(r.name), r.weight) << r.name;
        EXPECT_EQ(sound, synthesise_cue(r.name));  // the name seeds the noise
        EXPECT_EQ(sound[0], 0) << "the attack starts from silence";
    }
    // The explosion is noise: neighbouring samples differ far more than in the tone.
    auto roughness = [](const std::vector<std::int16_t>& s) {
        // Sums the steps between neighbours over the first 1000 samples, so both sounds must be at
        // least that long; the shortest in the table has 1543. The count is the same for both, so
        // the sums compare without averaging.
        double sum = 0;
        for (std::size_t i = 1; i < 1000; ++i)
            sum += std::abs(s[i] - s[i - 1]);
        return sum;
    };
    EXPECT_GT(roughness(synthesise_cue("bomb")), 4 * roughness(synthesise_cue("menu")));
}

TEST_F(plugin_cues, building_fills_one_buffer_per_cue_and_a_pool_of_panning_sources)
{
    write_sfx("jump.wav", pcm16(2, 11025, std::vector<std::int16_t>(200, 1000)));
    plugin_audio audio;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(build_plugin_audio_cues(audio, {"jump", "enemy_shot"}, folder(), 150, 50));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "plugin audio: 2 cue(s), 1 from bundle samples\n");
    // The two percentages multiply: 1.5 * 0.5 = 0.75.
    EXPECT_FLOAT_EQ(audio.volume, 0.75f);
    ASSERT_EQ(audio.cues.size(), 2u);
    EXPECT_EQ(audio.cue_source(0), (bundle.path() / "sfx" / "jump.wav").string());
    EXPECT_EQ(audio.cue_source(1), "synthesised");
    EXPECT_EQ(audio.cue_source(2), "");

    const ALuint jump = audio.cues[0].buffer, shot = audio.cues[1].buffer;
    EXPECT_EQ(buffer_value(jump, AL_FREQUENCY), 11025);
    EXPECT_EQ(buffer_value(jump, AL_CHANNELS), 1);
    EXPECT_EQ(buffer_value(jump, AL_BITS), 16);
    // The 200 interleaved stereo values are 100 frames, hence 100 mono samples of two bytes each.
    EXPECT_EQ(buffer_value(jump, AL_SIZE), 100 * 2);
    EXPECT_EQ(buffer_value(shot, AL_FREQUENCY), 22050);
    EXPECT_EQ(buffer_value(shot, AL_SIZE), 1543 * 2);

    ASSERT_EQ(audio.sources.size(), 24u);
    for (ALuint source : audio.sources) {
        // With positions relative to the listener and no rolloff, a source's position only pans
        // it; its loudness comes from the gain alone.
        EXPECT_EQ(source_value(source, AL_SOURCE_RELATIVE), AL_TRUE);
        ALfloat rolloff = -1;
        alGetSourcef(source, AL_ROLLOFF_FACTOR, &rolloff);
        EXPECT_EQ(rolloff, 0.0f);
    }

    // Multiplied as given, 300 % and -5 % would make a negative gain; the volume stops at 0.
    EXPECT_EQ(audio.set_volume(300, -5), 0.0f);
    EXPECT_EQ(audio.set_volume(100, 100), 1.0f);

    plugin_audio none;
    // Having no cues counts as success, yet no output device is opened, so playing must cope with
    // a closed output.
    EXPECT_TRUE(build_plugin_audio_cues(none, {}, folder(), 100, 100));
    EXPECT_FALSE(none.output.is_open());
    none.play_event(0, 1.0f, 0.0f);  // silent, no crash
}

TEST_F(plugin_cues, the_25th_simultaneous_cue_is_dropped_and_pause_stops_every_cue)
{
    // The cue must outlast the test: if one of the 24 finished early, its source would be free and
    // the 25th cue would play.
    write_sfx("music.wav", pcm16(1, 8000, std::vector<std::int16_t>(8000 * 5, 4000)));  // five seconds
    plugin_audio audio;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(build_plugin_audio_cues(audio, {"music", "bomb"}, folder(), 100, 100));
    ::testing::internal::GetCapturedStdout();
    const ALuint music = audio.cues[0].buffer, bomb = audio.cues[1].buffer;

    for (int i = 0; i < 24; ++i)
        audio.play_event(0, 1.0f, 0.0f);
    for (ALuint source : audio.sources)
        ASSERT_EQ(source_value(source, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(rumble_take_audio_peak(), 0.0f);  // music has no rumble weight

    audio.play_event(1, 1.0f, 0.0f);
    // Each source still holds the music buffer, so no playing cue was cut off to make room for the
    // new one.
    for (ALuint source : audio.sources)
        EXPECT_EQ(source_value(source, AL_BUFFER), static_cast<ALint>(music));
    EXPECT_EQ(rumble_take_audio_peak(), 0.0f) << "a dropped cue does not rumble";

    audio.stop_all(true);
    for (ALuint source : audio.sources)
        EXPECT_NE(source_value(source, AL_SOURCE_STATE), AL_PLAYING);
    // stop_all(true) also holds back later events until stop_all(false) is called.
    audio.play_event(1, 1.0f, 0.0f);
    EXPECT_NE(source_value(audio.sources[0], AL_SOURCE_STATE), AL_PLAYING);

    set_global_mute(true);
    // The pause is lifted while the mute is on, so only the mute can be what silences the next
    // event.
    audio.stop_all(false);
    audio.play_event(1, 1.0f, 0.0f);
    EXPECT_NE(source_value(audio.sources[0], AL_SOURCE_STATE), AL_PLAYING);
    set_global_mute(false);

    audio.play_event(7, 1.0f, 0.0f);  // no such cue
    EXPECT_NE(source_value(audio.sources[0], AL_SOURCE_STATE), AL_PLAYING);

    audio.play_event(1, 2.0f, -3.0f);  // clamped to level 1, pan -1
    const ALuint first = audio.sources[0];
    EXPECT_EQ(source_value(first, AL_BUFFER), static_cast<ALint>(bomb));
    // The events refused above used up no source: this one landed on sources[0], and the next will
    // try sources[1].
    EXPECT_EQ(audio.next_source, 1u);
    ALfloat gain = 0, x = 0, y = 0, z = 0;
    alGetSourcef(first, AL_GAIN, &gain);
    alGetSource3f(first, AL_POSITION, &x, &y, &z);
    EXPECT_FLOAT_EQ(gain, 1.0f);
    EXPECT_FLOAT_EQ(x, -1.0f);
    EXPECT_FLOAT_EQ(z, 0.0f);
    EXPECT_FLOAT_EQ(rumble_take_audio_peak(), 1.0f);

    audio.play_event(1, 0.5f, 0.6f);
    alGetSource3f(audio.sources[1], AL_POSITION, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 0.6f);
    // Pan moves the source along a unit circle in front of the listener: x is the pan and z is
    // -sqrt(1 - x * x), so 0.6 gives -0.8 and the hard left above gives 0. The distance stays 1
    // throughout.
    EXPECT_FLOAT_EQ(z, -0.8f);
    alGetSourcef(audio.sources[1], AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.5f);
}
