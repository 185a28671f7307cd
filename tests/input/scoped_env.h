#pragma once
// Environment and folder helpers for input tests: every test gets its own temporary folder and
// puts the variables it touches back afterwards.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

class scoped_env {
public:
    ~scoped_env()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    void set(const std::string& name, const std::string& value)
    {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name)
    {
        remember(name);
        unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name)
    {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// A fresh folder under the system temporary folder, removed with everything in it.
class temp_folder {
public:
    temp_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velk-input-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~temp_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// Points every per-user folder into a temporary folder and clears the cabinet variables.
class isolated_input_env {
public:
    isolated_input_env()
    {
        env.set("HOME", folder.path.string());
        env.set("XDG_CONFIG_HOME", (folder.path / "config").string());
        env.set("XDG_DATA_HOME", (folder.path / "data").string());
        env.unset("LOCALAPPDATA");
        for (const char* name : {"VELK_CABINET_NODE", "VELK_INPUT_LINK", "VELK_NETPLAY", "VELK_TWO_PLAYER",
                                 "DUDUVO_CONTROLLER", "VELK_GUN_TRACE"})
            env.unset(name);
    }
    std::filesystem::path config() const { return folder.path / "config"; }

    temp_folder folder;
    scoped_env env;
};
