// Shared helpers of the TIFF tests: a scratch folder, open-descriptor counts, crafted files.
#pragma once

#include <koImaging/exception.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace ko::test {

inline std::string dataPath(const std::string& name) {
    return std::string(KO_TEST_DATA_DIR) + "/" + name;
}

// A fresh folder, removed with everything in it at the end of the test.
class ScratchDir {
  public:
    ScratchDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ko-tiff-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a scratch folder from " << pattern;
        }
        _path = buffer.data();
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }

    std::string path(const std::string& name) const { return _path + "/" + name; }

  private:
    std::string _path;
};

inline int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One entry of a crafted directory; `value` holds a SHORT or LONG value of count 1.
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG
    std::uint32_t value;
};

constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kStripOffsets = 273;
constexpr std::uint16_t kTileOffsets = 324;

// A little-endian classic TIFF with its one directory at offset 8 and `data` right after it.
// The value of a StripOffsets or TileOffsets entry is taken as an offset into `data`.
inline std::string craftTiff(const std::vector<TiffEntry>& entries, const std::string& data) {
    std::string out = "II*";
    out += '\0';
    auto put = [&out](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    put(8, 4);
    put(entries.size(), 2);
    const std::uint32_t dataStart = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
    for (const TiffEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.type, 2);
        put(1, 4);
        const std::uint32_t value = entry.tag == kStripOffsets || entry.tag == kTileOffsets
                                        ? dataStart + entry.value
                                        : entry.value;
        put(value, entry.type == kShort ? 2 : 4);
        if (entry.type == kShort) {
            put(0, 2);
        }
    }
    put(0, 4);
    return out + data;
}

// The entries of a one-strip uncompressed image; `skip` leaves out one tag.
inline std::vector<TiffEntry> stripEntries(std::uint32_t width, std::uint32_t height,
                                           std::uint32_t bits, std::uint32_t samples,
                                           std::uint32_t byteCount, std::uint16_t skip = 0) {
    const std::vector<TiffEntry> all = {{256, kLong, width},
                                        {257, kLong, height},
                                        {258, kShort, bits},
                                        {259, kShort, 1},
                                        {262, kShort, samples == 3 ? 2u : 1u},
                                        {kStripOffsets, kLong, 0},
                                        {277, kShort, samples},
                                        {278, kLong, height},
                                        {279, kLong, byteCount}};
    std::vector<TiffEntry> entries;
    for (const TiffEntry& entry : all) {
        if (entry.tag != skip) {
            entries.push_back(entry);
        }
    }
    return entries;
}

// The entries of a one-tile image of `compression` (1 none, 5 LZW) whose tile is the image.
inline std::vector<TiffEntry> tileEntries(std::uint32_t side, std::uint32_t bits,
                                          std::uint32_t compression, std::uint32_t byteCount) {
    return {{256, kLong, side},         {257, kLong, side}, {258, kShort, bits},
            {259, kShort, compression}, {262, kShort, 1},   {277, kShort, 1},
            {322, kLong, side},         {323, kLong, side}, {kTileOffsets, kLong, 0},
            {325, kLong, byteCount}};
}

// The tags of the first directory of a little-endian file, for values that fit one entry.
inline std::map<std::uint16_t, std::uint32_t> readTags(const std::string& bytes) {
    auto get = [&bytes](std::size_t at, int size) {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i)))
                     << (8 * i);
        }
        return value;
    };
    std::map<std::uint16_t, std::uint32_t> tags;
    if (bytes.size() < 8 || bytes.compare(0, 4, std::string("II*\0", 4)) != 0) {
        ADD_FAILURE() << "not a little-endian classic TIFF";
        return tags;
    }
    const std::uint32_t ifd = get(4, 4);
    const std::uint32_t count = get(ifd, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = ifd + 2 + 12 * i;
        const auto tag = static_cast<std::uint16_t>(get(at, 2));
        const std::uint32_t type = get(at + 2, 2);
        // Several values are not looked at: they stand elsewhere in the file.
        tags[tag] = get(at + 4, 4) == 1 ? get(at + 8, type == kShort ? 2 : 4) : 0xFFFFFFFFu;
    }
    return tags;
}

}  // namespace ko::test
