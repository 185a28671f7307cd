#pragma once
// Files and folders this process cannot read, for the tests of what a player who cannot read them sees. Mode 000
// does it for an ordinary user; root reads them all the same (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so while a
// without_read_override lives the calling thread (Linux keeps capabilities per thread) gives those two up from
// its effective set, and takes them back when it goes. Only the calling thread is affected.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

class without_read_override {
public:
    without_read_override()
    {
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~without_read_override()
    {
        if (lowered_) syscall(SYS_capset, &header_, saved_);
    }
    without_read_override(const without_read_override&) = delete;
    without_read_override& operator=(const without_read_override&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

// A folder of mode 000 that this thread cannot list while it lives; its mode is given back when it goes.
class unreadable_folder {
public:
    explicit unreadable_folder(const std::filesystem::path& folder) : folder_(make(folder)) {}
    ~unreadable_folder()
    {
        std::error_code ignored;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
    }
    unreadable_folder(const unreadable_folder&) = delete;
    unreadable_folder& operator=(const unreadable_folder&) = delete;

    // The folder cannot be listed now (false: this process could not give up the override).
    bool unreadable() const
    {
        std::error_code error;
        std::filesystem::directory_iterator probe(folder_, error);
        return static_cast<bool>(error);
    }

private:
    static std::filesystem::path make(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::none);
        return folder;
    }
    std::filesystem::path folder_;
    without_read_override override_;
};

// A file of mode 000 that this thread cannot open while it lives; its mode is given back when it goes.
class unreadable_file {
public:
    explicit unreadable_file(const std::filesystem::path& file) : file_(make(file)) {}
    ~unreadable_file()
    {
        std::error_code ignored;
        std::filesystem::permissions(file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     ignored);
    }
    unreadable_file(const unreadable_file&) = delete;
    unreadable_file& operator=(const unreadable_file&) = delete;

    // The file does not open now (false: this process could not give up the override).
    bool unreadable() const
    {
        const int fd = ::open(file_.c_str(), O_RDONLY);
        if (fd >= 0) ::close(fd);
        return fd < 0;
    }

private:
    static std::filesystem::path make(const std::filesystem::path& file)
    {
        std::filesystem::permissions(file, std::filesystem::perms::none);
        return file;
    }
    std::filesystem::path file_;
    without_read_override override_;
};
