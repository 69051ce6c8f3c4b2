// GCC 12 with sanitizers reports a maybe-uninitialized std::function inside the standard
// library's regex compiler, a known false positive of its own headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <koImaging/exception.h>
#include <koImaging/metaimageimporter.h>

#include <istream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ko {

namespace {

// The one throw of the library that names where it comes from. Line and file are a fixed part of
// its text, so they are constants rather than whatever the compiler reports.
constexpr int kUnsupportedTypeLine = 215;
constexpr const char* kUnsupportedTypeFile = "koImaging/src/metaimageimporter.cpp";

// Far longer than any real header line; a longer one is no header (or /dev/zero).
constexpr std::string::size_type kMaxLineBytes = 64 * 1024;

// std::getline with a bound on the line: false when nothing was left to read.
bool readLine(std::istream& in, std::string& line) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    bool extracted = false;
    for (;;) {
        int c;
        try {
            c = buffer->sbumpc();
        } catch (...) {
            // A read error (a folder, say) ends the stream as it ends std::getline.
            in.setstate(std::ios::badbit);
            return false;
        }
        if (c == std::char_traits<char>::eof()) {
            in.setstate(extracted ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
            return extracted;
        }
        extracted = true;
        if (c == '\n') {
            return true;
        }
        if (line.size() == kMaxLineBytes) {
            throw Exception(
                "MetaImage header line is longer than " + std::to_string(kMaxLineBytes) + " bytes.",
                -1, "");
        }
        line.push_back(static_cast<char>(c));
    }
}

// ASCII whitespace only: bytes above 127 are never whitespace, whatever the locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void trimLeft(std::string& s) {
    std::string::size_type i = 0;
    while (i < s.size() && isSpace(s[i])) {
        ++i;
    }
    s.erase(0, i);
}

void trimRight(std::string& s) {
    std::string::size_type n = s.size();
    while (n > 0 && isSpace(s[n - 1])) {
        --n;
    }
    s.erase(n);
}

void trim(std::string& s) {
    trimLeft(s);
    trimRight(s);
}

// The pieces between the matches of `pattern`, the ones before the first and after the last
// match included.
std::vector<std::string> splitByRegex(const std::string& text, const std::string& pattern) {
    const std::regex separator(pattern, std::regex::ECMAScript);
    std::vector<std::string> pieces;
    for (std::sregex_token_iterator it(text.begin(), text.end(), separator, -1), end; it != end;
         ++it) {
        pieces.push_back(it->str());
    }
    return pieces;
}

// The values of a line: runs of spaces separate like one, tabs do not separate.
std::vector<std::string> tokens(const std::string& value) {
    std::vector<std::string> pieces = splitByRegex(value, " ");
    std::vector<std::string> result;
    for (std::string& piece : pieces) {
        if (!piece.empty()) {
            result.push_back(std::move(piece));
        }
    }
    return result;
}

// The text before the first space, trimmed; the whole text, trimmed, when it has none.
std::string keyOf(const std::string& line) {
    std::string key = line.substr(0, line.find(' '));
    trim(key);
    return key;
}

// The text after the first "=", trimmed; the whole text, trimmed, when it has none.
std::string valueOf(const std::string& line) {
    const std::string::size_type eq = line.find('=');
    std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
    trim(value);
    return value;
}

std::string firstWord(const std::string& value) { return value.substr(0, value.find(' ')); }

bool isSupportedElementType(const std::string& type) {
    static const char* const supported[] = {"MET_SHORT", "MET_USHORT", "MET_CHAR", "MET_UCHAR",
                                            "MET_INT",   "MET_UINT",   "MET_FLOAT"};
    for (const char* name : supported) {
        if (type == name) {
            return true;
        }
    }
    return false;
}

// The ElementDataFile line closes the header: what follows may be the element data itself.
const char* const kHeaderEndKey = "ElementDataFile";

// Stores the values one by one. A value outside the range of float drops itself and the rest of
// the line; the values stored before it stay.
void readFloats(std::vector<float>& target, const std::vector<std::string>& values) {
    try {
        for (std::size_t i = 0; i < values.size(); ++i) {
            target[i] = std::stof(values[i]);
        }
    } catch (const std::out_of_range&) {
    }
}

}  // namespace

MetaImageHeader MetaImageImporter::readMetaImage(const std::string& path) {
    if (path.empty()) {
        throw Exception("Given MetaImage filename is not valid.", -1, "");
    }

    // The folder of the header, with the separator that joins it to a file name on this
    // platform. A bare header name lies in the working folder, and so does its data file.
    const std::string::size_type separator = path.find_last_of("/\\");
    const std::string directory =
        separator == std::string::npos ? std::string() : path.substr(0, separator) + '/';

    std::basic_fstream<char> file(path, std::ios::in);
    if (!file.is_open()) {
        throw FileNotFoundException(path);
    }

    MetaImageHeader header;

    // The dimension count decides how DimSize and ElementSpacing are read, so it is found first.
    bool foundDimensions = false;
    std::string line;
    while (readLine(file, line)) {
        const std::string key = keyOf(line);
        if (key == "NDims") {
            // "NDims = d": the digit stands at offset 8.
            const char digit = line.at(8);
            if (digit == '3') {
                header.nDims = 3;
            } else if (digit == '2') {
                header.nDims = 2;
            }
            foundDimensions = true;
            break;
        }
        if (key == kHeaderEndKey) {
            break;
        }
    }

    file.clear();
    file.seekg(0);

    if (!foundDimensions) {
        throw Exception("Could not find dimensions of given meta image.", -1, "");
    }

    readMetaImageHeader(header, file, directory);
    file.close();
    return header;
}

void MetaImageImporter::readMetaImageHeader(MetaImageHeader& header, std::basic_fstream<char>& file,
                                            const std::string& directory) {
    int d0 = -1;
    int d1 = -1;
    int d2 = -1;
    bool foundDimSize = false;

    std::string line;
    while (readLine(file, line)) {
        trim(line);
        if (line.empty()) {
            continue;
        }
        const std::string key = keyOf(line);
        const std::string value = valueOf(line);

        if (key == "DimSize") {
            const std::vector<std::string> values = tokens(value);
            if (header.nDims == 3) {
                if (values.size() != 3) {
                    throw Exception("DimSize in MetaImage file did not contain 3 numbers", -1, "");
                }
                d2 = std::stoi(values[2]);
            } else {
                if (values.size() != 2) {
                    throw Exception("DimSize in MetaImage file did not contain 2 numbers", -1, "");
                }
                d2 = -1;
            }
            d0 = std::stoi(values[0]);
            d1 = std::stoi(values[1]);
            foundDimSize = true;
        } else if (key == "ObjectType") {
            header.objectType = value;
        } else if (key == "AnatomicalOrientation") {
            header.anatomicalOrientation = value;
        } else if (key == "CompressedData") {
            if (value == "True") {
                header.compressedData = true;
            }
        } else if (key == "CompressedDataSize") {
            header.compressedDataSize = std::stoi(value);
        } else if (key == "BinaryData") {
            if (value == "True") {
                header.binaryData = true;
            }
        } else if (key == "BinaryDataByteOrderMSB") {
            if (value == "True") {
                header.binaryDataByteOrderMSB = true;
            }
        } else if (key == kHeaderEndKey) {
            const std::string name = firstWord(value);
            header.elementDataFile = name;
            header.elementDataFilePath = directory + name;
            break;
        } else if (key == "ElementType") {
            const std::string type = firstWord(value);
            if (!isSupportedElementType(type)) {
                throw Exception("Trying to read volume of unsupported data type",
                                kUnsupportedTypeLine, kUnsupportedTypeFile);
            }
            header.elementType = type;
        } else if (key == "ElementNumberOfChannels") {
            const int channels = std::stoi(value);
            if (channels < 1) {
                throw Exception(
                    "Error in reading the number of components in the MetaImageImporter", -1, "");
            }
            header.elementNumberOfChannels = channels;
        } else if (key == "ElementSpacing") {
            const std::vector<std::string> values = tokens(value);
            if (header.nDims == 3) {
                if (values.size() != 3) {
                    throw Exception("ElementSpacing in MetaImage file did not contain 3 numbers",
                                    -1, "");
                }
                readFloats(header.elementSpacing, values);
            } else {
                if (values.size() != 2 && values.size() != 3) {
                    throw Exception(
                        "ElementSpacing in MetaImage file did not contain 2 or 3 numbers", -1, "");
                }
                try {
                    header.elementSpacing[0] = std::stof(values[0]);
                    header.elementSpacing[1] = std::stof(values[1]);
                    header.elementSpacing[2] = values.size() == 3 ? std::stof(values[2]) : 1.0f;
                } catch (const std::out_of_range&) {
                }
            }
        } else if (key == "Offset" || key == "Origin" || key == "Position") {
            const std::vector<std::string> values = tokens(value);
            if (values.size() == 3) {
                readFloats(header.position, values);
            }
        } else if (key == "TransformMatrix" || key == "Rotation" || key == "Orientation") {
            const std::vector<std::string> values = tokens(value);
            if (values.size() == 9) {
                readFloats(header.orientation, values);
            }
        }
    }

    if (!foundDimSize) {
        throw Exception("MetaImage does not contain dimension information.", -1, "");
    }
    header.dimSize[0] = d0;
    header.dimSize[1] = d1;
    header.dimSize[2] = d2;
}

}  // namespace ko
