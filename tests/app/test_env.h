// A fresh temporary home for tests that touch per-user files or the environment.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_env {

// Saves the named variables and restores them when the scope ends.
class scoped_env {
public:
    // Only saves; the caller makes the changes. Values are copied because a later setenv may
    // invalidate getenv's pointer, and nullopt keeps an unset variable apart from an empty one.
    explicit scoped_env(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    ~scoped_env()
    {
        for (auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    // A copy would restore the same variables a second time, at another moment.
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class temp_dir {
public:
    temp_dir()
    {
        // mkdtemp writes the unique name over the six X characters, so it needs a modifiable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "velk-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~temp_dir()
    {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened reads as "", the same as an empty one; check exists() where the
// difference matters.
inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// "a\n\nb\n" gives {"a", "", "b"}: inner empty lines stay, and the final newline adds none.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Replaces earlier content and makes missing parent folders first, since ofstream does not create
// them.
inline void write_file(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// HOME, XDG_* and LOCALAPPDATA pointed into a fresh folder (or removed), restored afterwards.
struct fake_home {
    // Initialised before the constructor body changes anything, so it holds the caller's values.
    scoped_env env{"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "LOCALAPPDATA",
                   "VELK_CABINET_NODE", "WINDIR"};
    temp_dir dir;
    fake_home()
    {
        setenv("HOME", dir.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        unsetenv("LOCALAPPDATA");
        unsetenv("VELK_CABINET_NODE");
        unsetenv("WINDIR");
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    }
    std::filesystem::path home() const { return dir.path(); }
};

} // namespace test_env
