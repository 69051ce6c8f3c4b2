// libFuzzer target for the MetaImage header reader: the input is written to a file and read as a
// header. The reader may refuse it with ko::Exception or with the standard library's number
// conversion errors; anything else (a crash, a hang, a leak, another exception) is a finding.
#include <koImaging/exception.h>
#include <koImaging/metaimageimporter.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

std::string tempPath() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ko_fuzz_metaimage_XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        std::perror("mkstemp");
        std::abort();
    }
    close(fd);
    return pattern;
}

// One name per process; the file is removed after every input, since libFuzzer may end the
// process without running exit handlers.
const std::string& inputPath() {
    static const std::string path = tempPath();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = inputPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror("fopen");
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        std::perror("fwrite");
        std::abort();
    }
    std::fclose(file);

    try {
        ko::MetaImageImporter::readMetaImage(path);
    } catch (const ko::Exception&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    unlink(path.c_str());
    return 0;
}
