#include <koImaging/exception.h>
#include <koImaging/metaimageheader.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace ko {

MetaObjectHeader::MetaObjectHeader()
    : nDims(-1),
      id(-1),
      binaryData(false),
      binaryDataByteOrderMSB(false),
      position(3, 0.0f),
      orientation(9, 0.0f),
      elementSpacing(3, 0.0f) {}

MetaObjectHeader::MetaObjectHeader(const MetaObjectHeader& other) = default;
MetaObjectHeader& MetaObjectHeader::operator=(const MetaObjectHeader& other) = default;
MetaObjectHeader::~MetaObjectHeader() = default;

MetaImageHeader::MetaImageHeader()
    : dimSize(3, 0),
      headerSize(0),
      compressedData(false),
      compressedDataSize(0),
      elementMin(0.0f),
      elementMax(0.0f),
      elementNumberOfChannels(0),
      elementSize(3, 0.0f) {}

MetaImageHeader::MetaImageHeader(const MetaImageHeader& other) = default;
MetaImageHeader& MetaImageHeader::operator=(const MetaImageHeader& other) = default;
MetaImageHeader::~MetaImageHeader() = default;

namespace {

// A two-dimensional header names only its first two sizes: its third is the -1 placeholder
// that the reader leaves, and the reader refuses three values for two dimensions.
std::size_t writtenDimSizes(const MetaImageHeader& header) {
    return header.nDims == 2 ? std::min<std::size_t>(2, header.dimSize.size())
                             : header.dimSize.size();
}

template <class T>
bool anyNonZero(const std::vector<T>& values, std::size_t count) {
    return std::any_of(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count),
                       [](const T& v) { return v != T(0); });
}

template <class T>
bool anyNonZero(const std::vector<T>& values) {
    return anyNonZero(values, values.size());
}

// The required fields, checked before a single line is written.
void checkRequiredFields(const MetaImageHeader& header) {
    if (header.nDims < 1) {
        throw Exception("NDims is a required meta image field.", -1, "");
    }
    // The reader knows two and three dimensions only, and the header holds three sizes.
    if (header.nDims != 2 && header.nDims != 3) {
        throw Exception(
            "NDims of a meta image must be 2 or 3, not " + std::to_string(header.nDims) + ".", -1,
            "");
    }
    if (!anyNonZero(header.dimSize, writtenDimSizes(header))) {
        throw Exception("DimSize is a required meta image field.", -1, "");
    }
    if (header.elementDataFile.empty()) {
        throw Exception("Element data file is required for meta image.", -1, "");
    }
}

const char* flag(bool value) { return value ? "True" : "False"; }

// Each value followed by one space, as the format's writers have always done.
template <class T>
void writeValues(std::ostream& stream, const std::vector<T>& values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        stream << values[i] << ' ';
    }
}

template <class T>
void writeVector(std::ostream& stream, const char* key, const std::vector<T>& values) {
    if (anyNonZero(values)) {
        stream << key << " = ";
        writeValues(stream, values, values.size());
        stream << '\n';
    }
}

void writeString(std::ostream& stream, const char* key, const std::string& value) {
    if (!value.empty()) {
        stream << key << " = " << value << '\n';
    }
}

}  // namespace

std::basic_ostream<char>& operator<<(std::basic_ostream<char>& stream,
                                     const MetaImageHeader& header) {
    checkRequiredFields(header);

    writeString(stream, "ObjectType", header.objectType);
    stream << "NDims = " << header.nDims << '\n';
    writeString(stream, "Name", header.name);
    if (header.id != -1) {
        stream << "ID = " << header.id << '\n';
    }
    stream << "BinaryData = " << flag(header.binaryData) << '\n';
    stream << "BinaryDataByteOrderMSB = " << flag(header.binaryDataByteOrderMSB) << '\n';
    writeString(stream, "ElementByteOrderMSB", header.elementByteOrderMSB);
    writeVector(stream, "Position", header.position);
    writeVector(stream, "Orientation", header.orientation);
    writeString(stream, "AnatomicalOrientation", header.anatomicalOrientation);
    writeVector(stream, "ElementSpacing", header.elementSpacing);
    stream << "DimSize = ";
    writeValues(stream, header.dimSize, writtenDimSizes(header));
    stream << '\n';
    if (header.headerSize != 0) {
        stream << "HeaderSize = " << header.headerSize << '\n';
    }
    stream << "CompressedData = " << flag(header.compressedData) << '\n';
    if (header.compressedData) {
        stream << "CompressedDataSize = " << header.compressedDataSize << '\n';
    }
    writeString(stream, "Modality", header.modality);
    if (header.elementMin != 0.0f || header.elementMax != 0.0f) {
        stream << "ElementMin = " << header.elementMin << '\n';
        stream << "ElementMax = " << header.elementMax << '\n';
    }
    if (header.elementNumberOfChannels != 0) {
        stream << "ElementNumberOfChannels = " << header.elementNumberOfChannels << '\n';
    }
    writeVector(stream, "ElementSize", header.elementSize);
    writeString(stream, "ElementType", header.elementType);
    stream << "ElementDataFile = " << header.elementDataFile << '\n';
    return stream;
}

}  // namespace ko
