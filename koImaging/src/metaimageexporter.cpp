#include <koImaging/exception.h>
#include <koImaging/metaimageexporter.h>

#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "replacementfile.h"

namespace ko {

namespace {

bool writeAll(int fd, const std::string& bytes) {
    std::string::size_type done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::string::size_type>(n);
    }
    return true;
}

}  // namespace

void MetaImageExporter::writeMetaImageHeader(const std::string& path,
                                             const MetaImageHeader& header) {
    // The text is composed first: the output operator refuses an incomplete header before the
    // file is opened. A fresh string stream formats numbers as a fresh file stream would.
    std::ostringstream text;
    text << header;

    detail::ReplacementFile file(path);
    if (file.fd() < 0) {
        throw Exception("Could not open file " + path + " to write to.", -1, "");
    }
    if (!writeAll(file.fd(), text.str()) || !file.commit()) {
        throw Exception("Could not write to file " + path + ".", -1, "");
    }
}

}  // namespace ko
