// Reads MetaImage text headers.
#pragma once

#include <koImaging/export.h>
#include <koImaging/metaimageheader.h>

#include <fstream>
#include <string>

namespace ko {

class KO_IMAGING_EXPORT MetaImageImporter {
  public:
    // Reads the header at `path` up to its ElementDataFile line and resolves the data file
    // against the header's folder; the data file itself is not opened. Throws
    // ko::FileNotFoundException when the file cannot be opened and ko::Exception for a header
    // it cannot use; a value that is no number at all leaves as the standard library's
    // std::invalid_argument or std::out_of_range.
    static MetaImageHeader readMetaImage(const std::string& path);

  private:
    static void readMetaImageHeader(MetaImageHeader& header, std::basic_fstream<char>& file,
                                    const std::string& directory);
};

}  // namespace ko
