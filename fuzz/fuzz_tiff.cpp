// libFuzzer target of the TIFF readers. Every input must come back as an image or as a
// ko::Exception: anything else that escapes (std::bad_alloc included) is a finding, and so is a
// descriptor left open or a sanitizer report.
#include <koImaging/exception.h>
#include <koImaging/tiffimporter.h>

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"

namespace {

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
    static const ko::fuzz::InputFile input("fuzz_tiff");
    const std::string path = input.write(data, size);
    readOrRefuse(path, ko::TiffImporter::readTiff8);
    readOrRefuse(path, ko::TiffImporter::readTiff16);
    input.expectClosed();
    return 0;
}
