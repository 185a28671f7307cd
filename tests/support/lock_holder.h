#pragma once
// A child process holding a folder's lock until released, as another program on the machine would.
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

struct lock_holder {
    pid_t pid = -1;
    int release = -1;
    explicit lock_holder(const std::filesystem::path& folder)
    {
        int ready[2], done[2];
        if (pipe(ready) != 0 || pipe(done) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(done[1]);  // its end of the line must close with the parent's
            const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            char byte = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &byte, 1);
            (void)!read(done[0], &byte, 1);
            _exit(0);
        }
        char byte = 0;
        if (read(ready[0], &byte, 1) != 1 || byte != 'y') pid = -1;
        close(ready[0]);
        close(ready[1]);
        close(done[0]);
        release = done[1];
    }
    void free()
    {
        if (release < 0) return;
        close(release);
        release = -1;
        int status = 0;
        waitpid(pid, &status, 0);
    }
    ~lock_holder() { free(); }
    lock_holder(const lock_holder&) = delete;
    lock_holder& operator=(const lock_holder&) = delete;
};
