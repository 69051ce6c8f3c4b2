// The readers take a path: each input of a fuzz target is written to an in-memory file that has
// one, and the descriptors open on that file tell whether a reader left it open.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ko::fuzz {

class InputFile {
  public:
    explicit InputFile(const char* name) : _link(std::string("/memfd:") + name) {
        _fd = memfd_create(name, 0);
        if (_fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
    }

    // The path of the file, now holding the input.
    std::string write(const std::uint8_t* data, std::size_t size) const {
        if (ftruncate(_fd, 0) != 0 || pwrite(_fd, data, size, 0) != static_cast<ssize_t>(size)) {
            std::perror("writing the input");
            std::abort();
        }
        return "/proc/self/fd/" + std::to_string(_fd);
    }

    // Descriptors open on the file: ours, and any that a reader failed to close. Others that
    // the process opens meanwhile (the sanitizers read /proc) do not count.
    int descriptors() const {
        int count = 0;
        DIR* dir = opendir("/proc/self/fd");
        if (dir == nullptr) {
            std::abort();
        }
        char target[256];
        while (const dirent* entry = readdir(dir)) {
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            if (length > 0) {
                target[length] = '\0';
                count += std::strncmp(target, _link.c_str(), _link.size()) == 0 ? 1 : 0;
            }
        }
        closedir(dir);
        return count;
    }

    // Ends the process when a reader left the file open.
    void expectClosed() const {
        if (descriptors() != 1) {
            std::fprintf(stderr, "a reader left a file open\n");
            std::abort();
        }
    }

  private:
    std::string _link;
    int _fd = -1;
};

}  // namespace ko::fuzz
