#pragma once
// SDL's zenity dialog driver with a fake zenity first on PATH: it logs its arguments, one a line,
// answers the version probe, then runs the shell text the test gives it. No session bus, so the portal is not tried.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class fake_zenity {
public:
    explicit fake_zenity(const std::filesystem::path& root) : bin_(root / "bin"), log_(root / "zenity.log")
    {
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        std::filesystem::create_directories(bin_);
        setenv("SDL_FILE_DIALOG_DRIVER", "zenity", 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("PATH", bin_.c_str(), 1);
    }
    ~fake_zenity()
    {
        setenv("PATH", saved_path_.c_str(), 1);
        unsetenv("SDL_FILE_DIALOG_DRIVER");
    }

    void answer(const std::string& body) const
    {
        const auto script = bin_ / "zenity";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log_.string()
                              << "'; done\necho --- >> '" << log_.string() << "'\n"
                              << "[ \"$1\" = --version ] && { echo 4.0.0; exit 0; }\n" << body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    std::string logged() const
    {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void forget() const { std::filesystem::remove(log_); }

private:
    std::filesystem::path bin_, log_;
    std::string saved_path_;
};
