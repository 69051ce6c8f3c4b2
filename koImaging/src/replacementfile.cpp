#include "replacementfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

namespace ko::detail {

namespace {

// File names longer than this leave no room for the temporary file's suffix.
constexpr std::string::size_type kMaxNameBytes = 200;

// Names of one thread never repeat; the pid and the thread tell the writers apart.
std::string temporaryName(const std::string& folder, const std::string& name) {
    thread_local unsigned counter = 0;
    return folder + "." + name.substr(0, kMaxNameBytes) + "." + std::to_string(getpid()) + "-" +
           std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()) % 1000000007u) +
           "-" + std::to_string(counter++) + ".tmp";
}

// A symbolic link is followed, so that the file it points to is replaced, not the link.
std::string resolved(const std::string& target) {
    struct stat link {};
    if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return target;
    }
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(target, error);
    return error ? target : real.string();
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target) : _target(resolved(target)) {
    struct stat existing {};
    const bool exists = stat(_target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        _fd = ::open(_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        return;
    }
    // What could not be written over before is not replaced now either.
    if (exists) {
        const int probe = ::open(_target.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) {
            return;
        }
        ::close(probe);
    }

    const std::string::size_type slash = _target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : _target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? _target : _target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = temporaryName(folder, name);
        _fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (_fd >= 0) {
            _temporary = candidate;
            break;
        }
        if (errno != EEXIST) {
            return;
        }
    }
    if (_fd >= 0 && exists) {
        (void)fchmod(_fd, existing.st_mode & 07777);
    }
}

ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::commit() {
    if (_fd < 0) {
        return false;
    }
    const bool replacing = !_temporary.empty();
    bool ok = !replacing || fsync(_fd) == 0;
    ok = ::close(_fd) == 0 && ok;
    _fd = -1;
    if (replacing) {
        ok = ok && std::rename(_temporary.c_str(), _target.c_str()) == 0;
        if (!ok) {
            ::unlink(_temporary.c_str());
        }
        _temporary.clear();
    }
    return ok;
}

void ReplacementFile::discard() {
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    if (!_temporary.empty()) {
        ::unlink(_temporary.c_str());
        _temporary.clear();
    }
}

}  // namespace ko::detail
