#include <koImaging/exception.h>
#include <koImaging/mat.h>

#include <matio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace ko {

namespace {

struct MatFileCloser {
    void operator()(mat_t* mat) const { Mat_Close(mat); }
};
using MatFile = std::unique_ptr<mat_t, MatFileCloser>;

struct MatVarFreer {
    void operator()(matvar_t* var) const { Mat_VarFree(var); }
};
using MatVar = std::unique_ptr<matvar_t, MatVarFreer>;

bool canOpen(const char* file) {
    std::FILE* f = std::fopen(file, "rb");
    if (f == nullptr) {
        return false;
    }
    std::fclose(f);
    return true;
}

bool isRealNumeric(const matvar_t& var) {
    if (var.isComplex != 0) {
        return false;
    }
    switch (var.class_type) {
        case MAT_C_DOUBLE:
        case MAT_C_SINGLE:
        case MAT_C_INT8:
        case MAT_C_UINT8:
        case MAT_C_INT16:
        case MAT_C_UINT16:
        case MAT_C_INT32:
        case MAT_C_UINT32:
        case MAT_C_INT64:
        case MAT_C_UINT64:
            return true;
        default:
            return false;
    }
}

struct Extents {
    int width;
    int height;
    int channels;
    int count;
};

std::string describe(const char* file, const char* name) {
    return std::string("MAT variable ") + name + " in " + file;
}

// Rows, columns and the third extent; further extents must be 1 (trailing singletons), and the
// whole array must fit an image.
Extents extentsOf(const matvar_t& var, const char* file, const char* name) {
    if (var.rank < 2 || var.dims == nullptr) {
        throw Exception(describe(file, name) + " has no two-dimensional extent.", -1, "");
    }
    for (int k = 3; k < var.rank; ++k) {
        if (var.dims[k] != 1) {
            throw Exception(describe(file, name) + " has more than three dimensions.", -1, "");
        }
    }
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    const std::uint64_t rows = var.dims[0];
    const std::uint64_t cols = var.dims[1];
    const std::uint64_t chans = var.rank > 2 ? var.dims[2] : 1;
    const bool fits = rows <= limit && cols <= limit && chans <= limit &&
                      (rows == 0 || cols <= limit / rows) &&
                      (rows * cols == 0 || chans <= limit / (rows * cols));
    if (!fits) {
        throw Exception(describe(file, name) + " is too large for an image.", -1, "");
    }
    return Extents{static_cast<int>(cols), static_cast<int>(rows), static_cast<int>(chans),
                   static_cast<int>(rows * cols * chans)};
}

template <class S>
void convert(const void* source, double* target, int count) {
    const S* values = static_cast<const S*>(source);
    for (int i = 0; i < count; ++i) {
        target[i] = static_cast<double>(values[i]);
    }
}

template <class S>
bool convertIfSized(const matvar_t& var, double* target, int count) {
    if (var.data_size != static_cast<int>(sizeof(S)) ||
        var.nbytes < static_cast<std::size_t>(count) * sizeof(S)) {
        return false;
    }
    convert<S>(var.data, target, count);
    return true;
}

// Matio hands the data over in the element type of the variable's class.
bool copyElements(const matvar_t& var, double* target, int count) {
    if (count == 0) {
        return true;
    }
    if (var.data == nullptr) {
        return false;
    }
    switch (var.data_type) {
        case MAT_T_DOUBLE:
            return convertIfSized<double>(var, target, count);
        case MAT_T_SINGLE:
            return convertIfSized<float>(var, target, count);
        case MAT_T_INT8:
            return convertIfSized<std::int8_t>(var, target, count);
        case MAT_T_UINT8:
            return convertIfSized<std::uint8_t>(var, target, count);
        case MAT_T_INT16:
            return convertIfSized<std::int16_t>(var, target, count);
        case MAT_T_UINT16:
            return convertIfSized<std::uint16_t>(var, target, count);
        case MAT_T_INT32:
            return convertIfSized<std::int32_t>(var, target, count);
        case MAT_T_UINT32:
            return convertIfSized<std::uint32_t>(var, target, count);
        case MAT_T_INT64:
            return convertIfSized<std::int64_t>(var, target, count);
        case MAT_T_UINT64:
            return convertIfSized<std::uint64_t>(var, target, count);
        default:
            return false;
    }
}

int filterCode(const CorrectionMapFilter& filter) {
    switch (filter) {
        case FILTER_610:
            return 610;
        case FILTER_630:
            return 630;
        case FILTER_650:
            return 650;
        case FILTER_590:
            break;
    }
    return 590;
}

}  // namespace

std::unique_ptr<Buffer<double>> Mat::readMatFile(const char* file, const char* name, int* width,
                                                 int* height, int* channels) {
    if (file == nullptr || name == nullptr || width == nullptr || height == nullptr ||
        channels == nullptr) {
        throw Exception("readMatFile needs a file, a variable name and three extents.", -1, "");
    }
    if (!canOpen(file)) {
        throw FileNotFoundException(file);
    }
    MatFile mat(Mat_Open(file, MAT_ACC_RDONLY));
    if (!mat) {
        throw Exception(std::string("File ") + file + " is not a MAT file.", -1, "");
    }

    // The header alone first, so that nothing is read for a variable that is refused.
    MatVar info(Mat_VarReadInfo(mat.get(), name));
    if (!info) {
        throw Exception(
            std::string("Could not find variable ") + name + " in MAT file " + file + ".", -1, "");
    }
    if (!isRealNumeric(*info)) {
        throw Exception(describe(file, name) + " is not a real numeric array.", -1, "");
    }
    const Extents extents = extentsOf(*info, file, name);
    info.reset();

    MatVar var(Mat_VarRead(mat.get(), name));
    if (!var || !isRealNumeric(*var)) {
        throw Exception(describe(file, name) + " could not be read.", -1, "");
    }
    const Extents read = extentsOf(*var, file, name);
    if (read.width != extents.width || read.height != extents.height ||
        read.channels != extents.channels) {
        throw Exception(describe(file, name) + " could not be read.", -1, "");
    }

    auto buffer = std::make_unique<Buffer<double>>(extents.count);
    if (!copyElements(*var, buffer->data(), extents.count)) {
        throw Exception(describe(file, name) + " holds fewer elements than its extents.", -1, "");
    }
    *width = extents.width;
    *height = extents.height;
    *channels = extents.channels;
    return buffer;
}

std::unique_ptr<Image<double>> loadCorrectionMap(const char* file,
                                                 const CorrectionMapFilter& filter,
                                                 const int& first, const int& second) {
    char name[400];
    std::snprintf(name, sizeof(name), "CorrMap_%d_%dx%d", filterCode(filter), first, second);

    int width = 0;
    int height = 0;
    int channels = 0;
    std::unique_ptr<Buffer<double>> raw = Mat::readMatFile(file, name, &width, &height, &channels);

    // The image must hold exactly what the reader returned before the elements are copied.
    bool matches = raw && width >= 0 && height >= 0 && channels >= 0;
    if (matches) {
        const std::int64_t plane = std::int64_t{width} * height;
        const std::int64_t size = raw->size();
        matches = plane == 0 ? size == 0 : size % plane == 0 && size / plane == channels;
    }
    if (!matches) {
        throw Exception(
            std::string("Correction map ") + name + " in " + file + " does not match its extents.",
            -1, "");
    }
    auto corrMap =
        std::make_unique<Image<double>>(width, height, channels, ImageLayout::COLUMN_MAJOR);
    corrMap->setData(*raw);
    return corrMap;
}

}  // namespace ko
