// Rewriting the compressed element of a level-5 MAT file, for damaged files of the tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace ko::test {

// The file with its first element (a compressed one) inflated, changed by `change` and
// compressed again; the elements after it are kept.
inline std::string withInflatedElement(
    const std::string& file, const std::function<std::string(const std::string&)>& change) {
    std::uint32_t tag[2];
    if (file.size() < 136) {
        throw std::runtime_error("no element");
    }
    std::memcpy(tag, file.data() + 128, sizeof tag);
    if (tag[0] != 15 || 136 + std::uint64_t{tag[1]} > file.size()) {
        throw std::runtime_error("the first element is not compressed");
    }
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + 136));
    stream.avail_in = tag[1];
    std::string inflated;
    char chunk[4096];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        inflated.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("the element does not inflate");
    }
    const std::string changed = change(inflated);
    uLongf size = compressBound(changed.size());
    std::string compressed(size, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &size,
             reinterpret_cast<const Bytef*>(changed.data()), changed.size());
    compressed.resize(size);
    const std::uint32_t newTag[2] = {15, static_cast<std::uint32_t>(size)};
    return file.substr(0, 128) + std::string(reinterpret_cast<const char*>(newTag), 8) +
           compressed + file.substr(136 + std::uint64_t{tag[1]});
}

}  // namespace ko::test
