// The properties of a MetaImage text header: those common to every MetaImage object and those
// of an image. The element data file that a header names is never read or written here.
#pragma once

#include <koImaging/export.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace ko {

struct KO_IMAGING_EXPORT MetaObjectHeader {
    MetaObjectHeader();
    MetaObjectHeader(const MetaObjectHeader& other);
    MetaObjectHeader& operator=(const MetaObjectHeader& other);
    ~MetaObjectHeader();

    std::string objectType;
    int nDims;  // -1: the header gave none
    std::string name;
    int id;  // -1: the header gave none
    bool binaryData;
    bool binaryDataByteOrderMSB;
    std::string elementByteOrderMSB;
    std::vector<float> position;     // 3 entries
    std::vector<float> orientation;  // 9 entries, row-major 3 x 3
    std::string anatomicalOrientation;
    std::vector<float> elementSpacing;  // 3 entries
};

struct KO_IMAGING_EXPORT MetaImageHeader : public MetaObjectHeader {
    MetaImageHeader();
    MetaImageHeader(const MetaImageHeader& other);
    MetaImageHeader& operator=(const MetaImageHeader& other);
    ~MetaImageHeader();

    std::vector<int> dimSize;  // 3 entries; a two-dimensional header keeps -1 in the third
    int headerSize;
    bool compressedData;
    std::int32_t compressedDataSize;
    std::string modality;
    float elementMin;
    float elementMax;
    int elementNumberOfChannels;
    std::vector<float> elementSize;  // 3 entries
    std::string elementType;
    std::string elementDataFile;
    // Where the data file lies, resolved against the header's folder by the reader; never
    // written.
    std::string elementDataFilePath;
};

// Writes the header text: one "Key = value" line per field that carries a value, in the fixed
// order of the format, with the stream's own number formatting. Throws ko::Exception before
// writing anything when NDims, DimSize or ElementDataFile is missing, or when NDims is not 2 or
// 3, the dimension counts that the reader reads back.
KO_IMAGING_EXPORT std::basic_ostream<char>& operator<<(std::basic_ostream<char>& stream,
                                                       const MetaImageHeader& header);

}  // namespace ko
