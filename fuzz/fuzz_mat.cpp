// libFuzzer target of the correction-map loader, over MAT files of levels 5 and 7.3. Every input
// must come back as a map whose size matches its extents or as a ko::Exception: anything else
// that escapes (std::bad_alloc included) is a finding, and so is a descriptor left open or a
// sanitizer report.
#include <koImaging/exception.h>
#include <koImaging/mat.h>

#include <hdf5.h>
#include <matio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"

namespace {

void quiet(int, char*) {}

}  // namespace

// HDF5 1.10 drops the object header it was decoding when the root group of a damaged file
// cannot be read (848 bytes inside H5Fopen, which then fails): nothing outside HDF5 holds it to
// free. Leaks anywhere else still count, and HDF5 objects left open keep the file open, which
// the descriptor check sees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5\n"; }
// Nor is the list of suppressions used worth printing after every such input.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The messages of matio and HDF5 about bad files would flood the log.
    Mat_LogInitFunc("fuzz_mat", quiet);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ko::fuzz::InputFile input("fuzz_mat");
    const std::string path = input.write(data, size);
    // The seeds hold CorrMap_590_1x1 and CorrMap_610_2x3.
    for (const auto filter : {ko::FILTER_590, ko::FILTER_610}) {
        try {
            const auto map =
                ko::loadCorrectionMap(path.c_str(), filter, filter == ko::FILTER_590 ? 1 : 2,
                                      filter == ko::FILTER_590 ? 1 : 3);
            if (!map || map->size() != map->width() * map->height() * map->channels()) {
                std::abort();
            }
        } catch (const ko::Exception&) {
        }
    }
    input.expectClosed();
    return 0;
}
