// Every saved-data test runs in a fresh temporary tree with its own per-user folders and UTC.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace saves_test {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty vector, just like an empty file, so a test that
// must tell the two apart has to check existence itself.
inline std::vector<uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // The stream creates the file but not its folders, so the parent tree has to exist before the
    // open.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> pattern(size_t size, uint8_t seed = 1)
{
    std::vector<uint8_t> bytes(size);
    // The cast wraps modulo 256: with seed 1 the bytes run 1, 8, 15, and index 37 gives 260,
    // stored as 4. As 7 is odd, the sequence repeats only after 256 bytes, so shifted or swapped
    // data shows up in a comparison.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

inline std::string slurp(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class saves_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("velk-saves-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(root_);
        old_cwd_ = fs::current_path();
        // The snapshot must come before use_folders and the TZ change, or TearDown would restore
        // the test's own values. A variable either of them touches belongs in this list too.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME", "LOCALAPPDATA", "USERPROFILE",
                                 "VELK_HISCORE_PATH", "VELK_CABINET_NODE", "TZ"}) {
            const char* value = std::getenv(name);
            // The text is copied because a later setenv may invalidate the pointer from getenv. An
            // unset variable is kept as nullopt, distinct from one set to an empty string.
            saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        use_folders(root_);
        set("TZ", "UTC");
        tzset();
    }

    void TearDown() override
    {
        // Leaves the temporary tree before it is deleted, since use_working_folder_only may have
        // moved the process inside it.
        fs::current_path(old_cwd_);
        for (const auto& [name, value] : saved_env_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        tzset();
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing out of TearDown.
        fs::remove_all(root_, ec);
    }

    // Points config, data and home at separate folders under `base`.
    void use_folders(const fs::path& base)
    {
        config_ = base / "config";
        data_ = base / "data";
        home_ = base / "home";
        set("XDG_CONFIG_HOME", config_.c_str());
        set("XDG_DATA_HOME", data_.c_str());
        set("HOME", home_.c_str());
        for (const char* name : {"LOCALAPPDATA", "USERPROFILE", "VELK_HISCORE_PATH", "VELK_CABINET_NODE"})
            ::unsetenv(name);
    }

    // No per-user folder at all: everything falls back to a fresh working folder.
    fs::path use_working_folder_only()
    {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME", "LOCALAPPDATA", "USERPROFILE",
                                 "VELK_HISCORE_PATH"})
            ::unsetenv(name);
        const fs::path cwd = root_ / "cwd";
        fs::create_directories(cwd);
        fs::current_path(cwd);
        // Reads the folder back from the system, so a symbolic link in the temporary path is
        // already resolved and the result compares equal to what the program sees.
        return fs::current_path();
    }

    static void set(const char* name, const char* value) { ::setenv(name, value, 1); }

    fs::path nvram() const { return config_ / "VELK" / "nvram"; }

    fs::path root_, config_, data_, home_;

private:
    fs::path old_cwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

} // namespace saves_test
