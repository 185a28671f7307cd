// The native path's SPIR-V as built: version, entry point, capabilities and the interfaces the
// pipelines are laid out for, read back with spirv-cross's reflection.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks compiled shaders on two levels: the raw SPIR-V words are scanned for header values and
// instruction operands, and spirv-cross, run as a child process, describes each module's bindings
// and blocks as JSON. Both loaders find a module by name in the shader directory fixed at build
// time, and small lookups then pick single facts from their results. The first test puts each
// listed module through both levels; the second compares chosen modules with fixed bindings, sizes
// and offsets.
const std::string shader_dir = VELK_SHADER_DIR;
const char* const modules[] = {"picture.vert",          "picture.frag",          "overlay.vert",
                               "overlay.frag",          "solid.vert",            "solid.frag",
                               "system22_polygon.vert", "system22_polygon.frag", "system22_text.frag",
                               "model2_polygon.vert",   "model2_polygon.frag",   "model2_layer.frag"};

// A file that can't be opened gives an empty vector, which the first test reports through its size
// check.
std::vector<uint32_t> words_of(const std::string& name)
{
    std::ifstream in(shader_dir + "/" + name + ".spv", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The division drops trailing bytes that don't fill a whole word.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Operand 1 of every instruction with the opcode, after the five header words.
std::set<uint32_t> operands(const std::vector<uint32_t>& words, uint32_t opcode, size_t operand)
{
    std::set<uint32_t> found;
    for (size_t at = 5; at < words.size();) {
        // An instruction's first word holds its length in words in the upper half and its opcode
        // in the lower half: 0x00020011 is two words long with opcode 17.
        const uint32_t count = words[at] >> 16;
        // The operand index counts from that first word, so 1 is the word right after it. The
        // length check keeps a short instruction from lending a word of the next one.
        if ((words[at] & 0xFFFF) == opcode && operand < count)
            found.insert(words[at + operand]);
        // A length of zero would leave the loop on the same word for good, so the scan moves on by
        // at least one.
        at += count ? count : 1;
    }
    return found;
}

nlohmann::json reflect(const std::string& name)
{
    const std::string command = "spirv-cross " + shader_dir + "/" + name + ".spv --reflect 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    if (pipe) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        pclose(pipe);
    }
    // With exceptions off, empty or broken output, as when spirv-cross isn't installed, comes back
    // as a discarded value that the caller can test for.
    return nlohmann::json::parse(text, nullptr, false);
}

// Without a match the result is a null value. Indexing it by key gives null again, so a missing
// block shows up as a failed comparison and not as an exception.
nlohmann::json named(const nlohmann::json& list, const std::string& name)
{
    for (const auto& item : list)
        if (item.value("name", "") == name)
            return item;
    return {};
}

TEST(shader_modules, are_spirv_1_0_with_main_and_only_the_shader_capability)
{
    constexpr uint32_t op_capability = 17, op_entry_point = 15;
    constexpr uint32_t shader = 1, image_query = 50;
    for (const char* name : modules) {
        SCOPED_TRACE(name);
        const auto words = words_of(name);
        ASSERT_GT(words.size(), 5u);
        // The SPIR-V magic number. Finding it in this form also shows that the words have the
        // host's byte order.
        EXPECT_EQ(words[0], 0x07230203u);
        EXPECT_EQ(words[1], 0x00010000u);
        // The picture shader alone asks its sheet for its size.
        const std::set<uint32_t> wanted = std::string(name) == "picture.frag" ? std::set<uint32_t>{shader, image_query}
                                                                              : std::set<uint32_t>{shader};
        EXPECT_EQ(operands(words, op_capability, 1), wanted);
        // Word 1 of an entry point is its execution model and word 2 its function id. The set
        // holds distinct ids, so a size of one means a single entry function.
        EXPECT_EQ(operands(words, op_entry_point, 2).size(), 1u);
        const auto info = reflect(name);
        ASSERT_FALSE(info.is_discarded()) << "spirv-cross --reflect failed";
        ASSERT_EQ(info["entryPoints"].size(), 1u);
        EXPECT_EQ(info["entryPoints"][0]["name"], "main");
    }
}

TEST(shader_modules, interfaces_match_the_pipeline_layouts)
{
    // System 22 polygons: the 144-byte block, five unsigned sheets, two sources at location 0.
    auto info = reflect("system22_polygon.frag");
    EXPECT_EQ(named(info["ubos"], "system22_uniforms")["block_size"], 144);
    EXPECT_EQ(named(info["ubos"], "system22_uniforms")["binding"], 0);
    std::set<int> bindings;
    for (const auto& texture : info["textures"]) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test for unsigned integer samplers.
        EXPECT_EQ(texture["type"].get<std::string>().rfind("usampler", 0), 0u) << texture;
        bindings.insert(texture["binding"].get<int>());
    }
    EXPECT_EQ(bindings, (std::set<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(named(info["outputs"], "output_color")["location"], 0);
    EXPECT_EQ(named(info["outputs"], "output_color")["index"], 0);
    EXPECT_EQ(named(info["outputs"], "output_blend")["location"], 0);
    // Two outputs at one location with indices 0 and 1 are the two sources of dual-source
    // blending.
    EXPECT_EQ(named(info["outputs"], "output_blend")["index"], 1);

    info = reflect("system22_text.frag");
    EXPECT_EQ(named(info["ubos"], "system22_text_uniforms")["block_size"], 48);
    bindings.clear();
    for (const auto& texture : info["textures"])
        bindings.insert(texture["binding"].get<int>());
    EXPECT_EQ(bindings, (std::set<int>{1, 2, 3}));

    // Model 2 polygons write their own depth and read three sheets.
    constexpr uint32_t op_execution_mode = 16, depth_replacing = 12;
    // Word 1 of an execution mode names the entry point and word 2 the mode, hence the operand
    // index 2.
    EXPECT_TRUE(operands(words_of("model2_polygon.frag"), op_execution_mode, 2).count(depth_replacing));
    info = reflect("model2_polygon.frag");
    bindings.clear();
    for (const auto& texture : info["textures"])
        bindings.insert(texture["binding"].get<int>());
    EXPECT_EQ(bindings, (std::set<int>{0, 1, 2}));
    info = reflect("model2_polygon.vert");
    ASSERT_EQ(info["push_constants"].size(), 1u);
    // The push constant entry gives only a type key; the members are listed under that key in
    // "types".
    const std::string m2_block = info["push_constants"][0]["type"];
    EXPECT_EQ(info["types"][m2_block]["members"][0]["name"], "crtc_offset");
    EXPECT_EQ(info["types"][m2_block]["members"][0]["offset"], 0);

    // The picture's push constants: 36 bytes at these offsets.
    info = reflect("picture.frag");
    ASSERT_EQ(info["push_constants"].size(), 1u);
    const std::string block = info["push_constants"][0]["type"];
    std::vector<int> offsets;
    for (const auto& member : info["types"][block]["members"])
        offsets.push_back(member["offset"].get<int>());
    // The first member fills bytes 0 to 11, and the last, a four-byte float at 32, ends the block
    // at 36.
    EXPECT_EQ(offsets, (std::vector<int>{0, 12, 16, 20, 24, 28, 32}));
    EXPECT_EQ(info["types"][block]["members"].back()["type"], "float");
    EXPECT_EQ(named(info["textures"], "scene_color")["binding"], 0);
    EXPECT_EQ(named(info["textures"], "gamma_data")["binding"], 1);
}

} // namespace
