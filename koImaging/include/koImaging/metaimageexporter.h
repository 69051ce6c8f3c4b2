// Writes MetaImage text headers.
#pragma once

#include <koImaging/export.h>
#include <koImaging/metaimageheader.h>

#include <string>

namespace ko {

class KO_IMAGING_EXPORT MetaImageExporter {
  public:
    // Writes the header text to `path`, replacing the file. A header without NDims, DimSize or
    // ElementDataFile is refused before the file is opened, so nothing is left behind; a file
    // that cannot be opened or written throws ko::Exception as well. The text goes to a
    // temporary file beside the target that replaces it only once complete, so a failure leaves
    // the old file as it was and no partial one.
    static void writeMetaImageHeader(const std::string& path, const MetaImageHeader& header);
};

}  // namespace ko
