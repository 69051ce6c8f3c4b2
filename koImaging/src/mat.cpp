#include <koImaging/exception.h>
#include <koImaging/mat.h>

#include <matio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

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
Extents extentsOf(const std::vector<std::uint64_t>& dims, const char* file, const char* name) {
    if (dims.size() < 2) {
        throw Exception(describe(file, name) + " has no two-dimensional extent.", -1, "");
    }
    for (std::size_t k = 3; k < dims.size(); ++k) {
        if (dims[k] != 1) {
            throw Exception(describe(file, name) + " has more than three dimensions.", -1, "");
        }
    }
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    const std::uint64_t rows = dims[0];
    const std::uint64_t cols = dims[1];
    const std::uint64_t chans = dims.size() > 2 ? dims[2] : 1;
    const bool fits = rows <= limit && cols <= limit && chans <= limit &&
                      (rows == 0 || cols <= limit / rows) &&
                      (rows * cols == 0 || chans <= limit / (rows * cols));
    if (!fits) {
        throw Exception(describe(file, name) + " is too large for an image.", -1, "");
    }
    return Extents{static_cast<int>(cols), static_cast<int>(rows), static_cast<int>(chans),
                   static_cast<int>(rows * cols * chans)};
}

[[noreturn]] void shortData(const char* file, const char* name) {
    throw Exception(describe(file, name) + " holds fewer elements than its extents.", -1, "");
}

// Bytes of one element of a numeric class, 0 for the other classes.
std::uint64_t classBytes(int classType) {
    switch (classType) {
        case MAT_C_DOUBLE:
        case MAT_C_INT64:
        case MAT_C_UINT64:
            return 8;
        case MAT_C_SINGLE:
        case MAT_C_INT32:
        case MAT_C_UINT32:
            return 4;
        case MAT_C_INT16:
        case MAT_C_UINT16:
            return 2;
        case MAT_C_INT8:
        case MAT_C_UINT8:
            return 1;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The level, judged from the first bytes as matio judges it, but without matio: for a file that
// is not of level 5 or 7.3, matio's level-4 probe reserves the name length that the first bytes
// claim (up to 4 GiB) before it reads the name.

constexpr std::uint64_t kHeaderBytes = 128;

enum class Level { none, four, five, sevenThree };

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Header {
    Level level = Level::none;
    // The file's byte order is not the machine's.
    bool swap = false;
};

std::uint32_t get32(const unsigned char* p, bool swap) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return swap ? __builtin_bswap32(value) : value;
}

// A level-4 matrix header: type MOPT (machine 0-4, O 0, precision 0-5, text/sparse 0-2), rows,
// columns, imaginary flag and name length, the name following within the file.
bool isLevel4(const unsigned char* head, std::uint64_t size) {
    for (const bool swap : {false, true}) {
        const std::uint32_t type = get32(head, swap);
        const std::uint32_t imaginary = get32(head + 12, swap);
        const std::uint32_t nameBytes = get32(head + 16, swap);
        if (type <= 4999 && type / 100 % 10 == 0 && type / 10 % 10 <= 5 && type % 10 <= 2 &&
            imaginary <= 1 && nameBytes >= 1 && 20 + std::uint64_t{nameBytes} <= size) {
            return true;
        }
    }
    return false;
}

Header headerOf(std::FILE* f, std::uint64_t size) {
    unsigned char bytes[kHeaderBytes];
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, f);
    Header header;
    if (got == sizeof bytes) {
        std::uint16_t version;
        std::uint16_t endian;
        std::memcpy(&version, bytes + 124, 2);
        std::memcpy(&endian, bytes + 126, 2);
        // The writer's "IM" reads back as 'M' << 8 | 'I' on a machine of the writer's order.
        const bool native = endian == ('M' << 8 | 'I');
        header.swap = endian == ('I' << 8 | 'M');
        if (header.swap) {
            version = static_cast<std::uint16_t>(version << 8 | version >> 8);
        }
        if ((native || header.swap) && (version == 0x0100 || version == 0x0200)) {
            header.level = version == 0x0100 ? Level::five : Level::sevenThree;
            return header;
        }
    }
    if (got >= 20 && isLevel4(bytes, size)) {
        header.level = Level::four;
    }
    return header;
}

// ---------------------------------------------------------------------------------------------
// Level 5, read here rather than by matio, which sizes an array by its dimensions and fills
// whatever the file lacks with zeros: every byte of the data is accounted for before the array
// is allocated.

// Bytes of one element of a stored data type, 0 for the types that hold no numbers.
std::uint64_t typeBytes(std::uint32_t type) {
    switch (type) {
        case MAT_T_INT8:
        case MAT_T_UINT8:
            return 1;
        case MAT_T_INT16:
        case MAT_T_UINT16:
            return 2;
        case MAT_T_INT32:
        case MAT_T_UINT32:
        case MAT_T_SINGLE:
            return 4;
        case MAT_T_DOUBLE:
        case MAT_T_INT64:
        case MAT_T_UINT64:
            return 8;
        default:
            return 0;
    }
}

// Bytes read in order from part of a file, or from the stream inflated from it.
class Reader {
  public:
    virtual ~Reader() = default;
    // Fewer than n bytes at the end of the data.
    virtual std::size_t read(unsigned char* target, std::size_t n) = 0;

    // The bytes skipped, fewer than n at the end of the data.
    virtual std::uint64_t skip(std::uint64_t n) {
        unsigned char scratch[4096];
        std::uint64_t done = 0;
        while (done < n) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(n - done, sizeof scratch));
            const std::size_t got = read(scratch, want);
            done += got;
            if (got < want) {
                break;
            }
        }
        return done;
    }
};

// Bytes [begin, end) of the file, cut at its end.
class Region : public Reader {
  public:
    Region(std::FILE* file, std::uint64_t begin, std::uint64_t end)
        : _file(file), _position(begin), _end(end) {}

    std::uint64_t left() const { return _end - _position; }

    std::size_t read(unsigned char* target, std::size_t n) override {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, left()));
        if (n == 0 || fseeko(_file, static_cast<off_t>(_position), SEEK_SET) != 0) {
            return 0;
        }
        const std::size_t got = std::fread(target, 1, n, _file);
        _position += got;
        return got;
    }

    std::uint64_t skip(std::uint64_t n) override {
        n = std::min(n, left());
        _position += n;
        return n;
    }

  private:
    std::FILE* _file;
    std::uint64_t _position;
    std::uint64_t _end;
};

// The data of a compressed element; a stream that ends early or is damaged ends the data.
class Inflated : public Reader {
  public:
    explicit Inflated(Region& source) : _source(source) { _ok = inflateInit(&_stream) == Z_OK; }
    Inflated(const Inflated&) = delete;
    Inflated& operator=(const Inflated&) = delete;
    ~Inflated() override { inflateEnd(&_stream); }

    std::size_t read(unsigned char* target, std::size_t n) override {
        _stream.next_out = target;
        _stream.avail_out = static_cast<uInt>(n);
        while (_ok && _stream.avail_out > 0) {
            if (_stream.avail_in == 0) {
                _stream.next_in = _input;
                _stream.avail_in = static_cast<uInt>(_source.read(_input, sizeof _input));
                if (_stream.avail_in == 0) {
                    _ok = false;
                    break;
                }
            }
            const int status = inflate(&_stream, Z_NO_FLUSH);
            _ended = status == Z_STREAM_END;
            if (status != Z_OK) {
                _ok = false;
            }
        }
        return n - _stream.avail_out;
    }

    // Whether the stream ended whole, its checksum right, once the reader has gone past its end.
    bool ended() const { return _ended; }

  private:
    Region& _source;
    z_stream _stream{};
    unsigned char _input[16384];
    bool _ok = false;
    bool _ended = false;
};

struct Tag {
    std::uint32_t type = 0;
    std::uint64_t bytes = 0;
    // The small element format keeps up to 4 bytes of data in the tag itself.
    bool small = false;
    unsigned char data[4] = {};
};

bool readTag(Reader& reader, bool swap, Tag& tag) {
    unsigned char bytes[8];
    if (reader.read(bytes, 8) != 8) {
        return false;
    }
    const std::uint32_t first = get32(bytes, swap);
    tag.small = (first >> 16) != 0;
    if (tag.small) {
        tag.type = first & 0xFFFF;
        tag.bytes = first >> 16;
        std::memcpy(tag.data, bytes + 4, 4);
        return tag.bytes <= 4;
    }
    tag.type = first;
    tag.bytes = get32(bytes + 4, swap);
    return true;
}

// Elements that the tag does not hold are padded to a multiple of 8 bytes.
bool skipPadding(Reader& reader, std::uint64_t bytes) {
    const std::uint64_t padding = (8 - bytes % 8) % 8;
    return reader.skip(padding) == padding;
}

// Padding after the data of a compressed array, with room to spare.
constexpr std::uint64_t kMaxTrailingBytes = 4096;

// The head of a level-5 array: what comes before its real part.
struct ArrayHead {
    int classType = 0;
    bool complex = false;
    std::vector<std::uint64_t> dims;
};

// More dimensions than any real array has; the rest of an element is not worth reading.
constexpr std::uint64_t kMaxRank = 64;

// Reads the array flags, the dimensions and the name of the array that starts at the reader;
// true when its name is `name`, with the reader at its real part.
bool readHead(Reader& reader, bool swap, const char* name, ArrayHead& head) {
    Tag flags;
    unsigned char words[8];
    if (!readTag(reader, swap, flags) || flags.small || flags.type != MAT_T_UINT32 ||
        flags.bytes != 8 || reader.read(words, 8) != 8) {
        return false;
    }
    const std::uint32_t word = get32(words, swap);
    head.classType = static_cast<int>(word & 0xFF);
    head.complex = (word & 0x0800) != 0;

    Tag dims;
    if (!readTag(reader, swap, dims) || dims.type != MAT_T_INT32 || dims.bytes % 4 != 0 ||
        dims.bytes / 4 > kMaxRank) {
        return false;
    }
    unsigned char values[kMaxRank * 4];
    if (dims.small) {
        std::memcpy(values, dims.data, 4);
    } else if (reader.read(values, static_cast<std::size_t>(dims.bytes)) != dims.bytes ||
               !skipPadding(reader, dims.bytes)) {
        return false;
    }
    head.dims.clear();
    for (std::uint64_t k = 0; k < dims.bytes / 4; ++k) {
        // A negative extent reads as a huge one, which no image takes.
        head.dims.push_back(static_cast<std::uint32_t>(get32(values + 4 * k, swap)));
    }

    Tag tag;
    const std::size_t length = std::strlen(name);
    if (!readTag(reader, swap, tag) || tag.type != MAT_T_INT8 || tag.bytes != length) {
        return false;
    }
    std::string text(length, '\0');
    if (tag.small) {
        std::memcpy(text.data(), tag.data, length);
    } else if (reader.read(reinterpret_cast<unsigned char*>(text.data()), length) != length ||
               !skipPadding(reader, length)) {
        return false;
    }
    return text == name;
}

template <class S>
double valueAt(const unsigned char* bytes, bool swap) {
    unsigned char copy[sizeof(S)];
    std::memcpy(copy, bytes, sizeof(S));
    if (swap) {
        std::reverse(copy, copy + sizeof(S));
    }
    S value;
    std::memcpy(&value, copy, sizeof(S));
    return static_cast<double>(value);
}

double convert(std::uint32_t type, const unsigned char* bytes, bool swap) {
    switch (type) {
        case MAT_T_INT8:
            return valueAt<std::int8_t>(bytes, swap);
        case MAT_T_UINT8:
            return valueAt<std::uint8_t>(bytes, swap);
        case MAT_T_INT16:
            return valueAt<std::int16_t>(bytes, swap);
        case MAT_T_UINT16:
            return valueAt<std::uint16_t>(bytes, swap);
        case MAT_T_INT32:
            return valueAt<std::int32_t>(bytes, swap);
        case MAT_T_UINT32:
            return valueAt<std::uint32_t>(bytes, swap);
        case MAT_T_SINGLE:
            return valueAt<float>(bytes, swap);
        case MAT_T_INT64:
            return valueAt<std::int64_t>(bytes, swap);
        case MAT_T_UINT64:
            return valueAt<std::uint64_t>(bytes, swap);
        default:
            return valueAt<double>(bytes, swap);
    }
}

// Reads `count` stored elements into `target`, or false when the data ends first.
bool readValues(Reader& reader, const Tag& tag, bool swap, double* target, std::uint64_t count) {
    const std::uint64_t size = typeBytes(tag.type);
    if (tag.small) {
        for (std::uint64_t i = 0; i < count; ++i) {
            target[i] = convert(tag.type, tag.data + i * size, swap);
        }
        return true;
    }
    unsigned char chunk[8192];
    const std::uint64_t perChunk = sizeof chunk / size;
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min(perChunk, count - done);
        if (reader.read(chunk, static_cast<std::size_t>(n * size)) != n * size) {
            return false;
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            target[done + i] = convert(tag.type, chunk + i * size, swap);
        }
        done += n;
    }
    return true;
}

// The real numeric array `name` of a level-5 file of `size` bytes, in the byte order `swap`.
std::unique_ptr<Buffer<double>> readLevel5(std::FILE* f, std::uint64_t size, bool swap,
                                           const char* file, const char* name, Extents& extents) {
    for (std::uint64_t offset = kHeaderBytes; offset + 8 <= size;) {
        Region element(f, offset, size);
        Tag outer;
        if (!readTag(element, swap, outer) || outer.small) {
            break;
        }
        const std::uint64_t next = offset + 8 + outer.bytes;
        Region body(f, offset + 8, std::min(next, size));
        // The first pass finds the array and proves its data whole; the second reads it.
        for (int pass = 0; pass < 2; ++pass) {
            Region source = body;
            std::unique_ptr<Inflated> inflated;
            Reader* reader = &source;
            if (outer.type == MAT_T_COMPRESSED) {
                inflated = std::make_unique<Inflated>(source);
                Tag inner;
                if (!readTag(*inflated, swap, inner) || inner.type != MAT_T_MATRIX) {
                    break;
                }
                reader = inflated.get();
            } else if (outer.type != MAT_T_MATRIX) {
                break;
            }
            ArrayHead head;
            if (!readHead(*reader, swap, name, head)) {
                break;
            }
            if (classBytes(head.classType) == 0 || head.complex) {
                throw Exception(describe(file, name) + " is not a real numeric array.", -1, "");
            }
            extents = extentsOf(head.dims, file, name);
            const auto count = static_cast<std::uint64_t>(extents.count);
            Tag real;
            if (!readTag(*reader, swap, real) || typeBytes(real.type) == 0 ||
                real.bytes / typeBytes(real.type) < count) {
                shortData(file, name);
            }
            const std::uint64_t bytes = count * typeBytes(real.type);
            if (pass == 0) {
                if (!real.small && reader->skip(bytes) != bytes) {
                    shortData(file, name);
                }
                // A compressed array is whole only with the end of its stream: what lies past
                // the real part is padding.
                if (inflated && (inflated->skip(kMaxTrailingBytes) == kMaxTrailingBytes ||
                                 !inflated->ended())) {
                    shortData(file, name);
                }
                continue;
            }
            auto buffer = std::make_unique<Buffer<double>>(extents.count);
            if (!readValues(*reader, real, swap, buffer->data(), count)) {
                shortData(file, name);
            }
            return buffer;
        }
        if (next > size) {
            break;
        }
        offset = next;
    }
    throw Exception(std::string("Could not find variable ") + name + " in MAT file " + file + ".",
                    -1, "");
}

// ---------------------------------------------------------------------------------------------
// Level 7.3, read by matio through HDF5, which refuses a file cut short. Its arrays are stored
// plain or deflated; deflate makes at most 1032 bytes of one, so an array that claims more than
// that of the file's size cannot be in it.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

template <class S>
void convertAll(const void* source, double* target, int count) {
    const S* values = static_cast<const S*>(source);
    for (int i = 0; i < count; ++i) {
        target[i] = static_cast<double>(values[i]);
    }
}

// Matio hands the data over in the element type of the variable's class.
bool copyElements(const matvar_t& var, double* target, int count) {
    if (count == 0) {
        return true;
    }
    if (var.data == nullptr || var.data_size <= 0 ||
        var.nbytes < static_cast<std::size_t>(count) * static_cast<std::size_t>(var.data_size)) {
        return false;
    }
    switch (var.data_type) {
        case MAT_T_DOUBLE:
            convertAll<double>(var.data, target, count);
            return true;
        case MAT_T_SINGLE:
            convertAll<float>(var.data, target, count);
            return true;
        case MAT_T_INT8:
            convertAll<std::int8_t>(var.data, target, count);
            return true;
        case MAT_T_UINT8:
            convertAll<std::uint8_t>(var.data, target, count);
            return true;
        case MAT_T_INT16:
            convertAll<std::int16_t>(var.data, target, count);
            return true;
        case MAT_T_UINT16:
            convertAll<std::uint16_t>(var.data, target, count);
            return true;
        case MAT_T_INT32:
            convertAll<std::int32_t>(var.data, target, count);
            return true;
        case MAT_T_UINT32:
            convertAll<std::uint32_t>(var.data, target, count);
            return true;
        case MAT_T_INT64:
            convertAll<std::int64_t>(var.data, target, count);
            return true;
        case MAT_T_UINT64:
            convertAll<std::uint64_t>(var.data, target, count);
            return true;
        default:
            return false;
    }
}

std::unique_ptr<Buffer<double>> readLevel73(mat_t* mat, const char* file, const char* name,
                                            Extents& extents) {
    // The header alone first, so that nothing is read for a variable that is refused.
    MatVar info(Mat_VarReadInfo(mat, name));
    if (!info) {
        throw Exception(
            std::string("Could not find variable ") + name + " in MAT file " + file + ".", -1, "");
    }
    if (info->isComplex != 0 || classBytes(info->class_type) == 0) {
        throw Exception(describe(file, name) + " is not a real numeric array.", -1, "");
    }
    if (info->rank < 0 || (info->rank > 0 && info->dims == nullptr)) {
        throw Exception(describe(file, name) + " has no two-dimensional extent.", -1, "");
    }
    extents =
        extentsOf(std::vector<std::uint64_t>(info->dims, info->dims + info->rank), file, name);
    std::error_code error;
    const std::uint64_t fileBytes = std::filesystem::file_size(file, error);
    const std::uint64_t claimed =
        static_cast<std::uint64_t>(extents.count) * classBytes(info->class_type);
    if (error || claimed / kMaxDeflateRatio > fileBytes) {
        throw Exception(describe(file, name) + " claims " + std::to_string(extents.count) +
                            " elements, more than the file's " + std::to_string(fileBytes) +
                            " bytes can hold.",
                        -1, "");
    }
    info.reset();

    MatVar var(Mat_VarRead(mat, name));
    if (!var || var->isComplex != 0 || classBytes(var->class_type) == 0) {
        throw Exception(describe(file, name) + " could not be read.", -1, "");
    }
    const Extents read =
        extentsOf(std::vector<std::uint64_t>(var->dims, var->dims + var->rank), file, name);
    if (read.width != extents.width || read.height != extents.height ||
        read.channels != extents.channels) {
        throw Exception(describe(file, name) + " could not be read.", -1, "");
    }
    auto buffer = std::make_unique<Buffer<double>>(extents.count);
    if (!copyElements(*var, buffer->data(), extents.count)) {
        shortData(file, name);
    }
    return buffer;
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
    File f(std::fopen(file, "rb"));
    if (!f) {
        throw FileNotFoundException(file);
    }
    const off_t end = fseeko(f.get(), 0, SEEK_END) == 0 ? ftello(f.get()) : -1;
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(end, 0));
    const Header header =
        std::fseek(f.get(), 0, SEEK_SET) == 0 ? headerOf(f.get(), size) : Header{};
    const auto refuse = [&](const char* what) {
        return Exception(std::string("File ") + file + what + ": cannot read " + name + ".", -1,
                         "");
    };

    Extents extents{};
    std::unique_ptr<Buffer<double>> buffer;
    switch (header.level) {
        case Level::five:
            buffer = readLevel5(f.get(), size, header.swap, file, name, extents);
            break;
        case Level::sevenThree: {
            f.reset();
            MatFile mat(Mat_Open(file, MAT_ACC_RDONLY));
            if (!mat || Mat_GetVersion(mat.get()) != MAT_FT_MAT73) {
                throw refuse(" is not a MAT file (or is damaged)");
            }
            buffer = readLevel73(mat.get(), file, name, extents);
            break;
        }
        case Level::four:
            throw refuse(" is a MAT file of a level other than 5 and 7.3");
        case Level::none:
            throw refuse(" is not a MAT file (or is damaged)");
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
