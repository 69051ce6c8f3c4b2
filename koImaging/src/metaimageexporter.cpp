#include <koImaging/exception.h>
#include <koImaging/metaimageexporter.h>

#include <fstream>
#include <sstream>

namespace ko {

void MetaImageExporter::writeMetaImageHeader(const std::string& path,
                                             const MetaImageHeader& header) {
    // The text is composed first: the output operator refuses an incomplete header before the
    // file is opened, so a refused header leaves no truncated file behind. A fresh string
    // stream formats numbers as a fresh file stream would.
    std::ostringstream text;
    text << header;

    std::basic_ofstream<char> file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        throw Exception("Could not open file " + path + " to write to.", -1, "");
    }
    file << text.str();
    file.close();
    if (file.fail()) {
        throw Exception("Could not write to file " + path + ".", -1, "");
    }
}

}  // namespace ko
