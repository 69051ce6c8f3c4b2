// libFuzzer target of the TIFF readers. Every input must come back as an image or as a
// ko::Exception: anything else that escapes (std::bad_alloc included) is a finding, and so is a
// descriptor left open or a sanitizer report.
#include <koImaging/exception.h>
#include <koImaging/tiffimporter.h>

#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The readers take a path: each input is written to an in-memory file that has one.
int inputFile() {
    static const int fd = [] {
        const int created = memfd_create("fuzz_tiff", 0);
        if (created < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return created;
    }();
    return fd;
}

// Descriptors open on the input file: ours, and any that a reader failed to close. Others that
// the process opens meanwhile (the sanitizers read /proc) do not count.
int inputDescriptors() {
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
            count += std::strncmp(target, "/memfd:fuzz_tiff", 16) == 0 ? 1 : 0;
        }
    }
    closedir(dir);
    return count;
}

template <class Read>
void readOrRefuse(const std::string& path, Read read) {
    try {
        const auto image = read(path);
        if (image.size() != image.width() * image.height() * image.channels()) {
            std::abort();
        }
    } catch (const ko::Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // libtiff's messages about bad files would flood the log.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = inputFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::perror("writing the input");
        std::abort();
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    readOrRefuse(path, ko::TiffImporter::readTiff8);
    readOrRefuse(path, ko::TiffImporter::readTiff16);

    if (inputDescriptors() != 1) {
        std::fprintf(stderr, "a reader left a file open\n");
        std::abort();
    }
    return 0;
}
