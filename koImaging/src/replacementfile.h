// Writing a file so that a failure loses nothing: the new contents go to a temporary file in the
// target's folder, which takes the target's name only once it is completely written and closed.
#pragma once

#include <string>

namespace ko::detail {

class ReplacementFile {
  public:
    // Opens the temporary file; fd() is -1 when that fails or when the target exists but could
    // not be opened for writing itself (a read-only file, a folder). A target that exists but is
    // no regular file (a device, a pipe) is written in place.
    explicit ReplacementFile(const std::string& target);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    // Without a successful commit the temporary file is removed and the target left as it was.
    ~ReplacementFile();

    int fd() const { return _fd; }

    // Flushes the data to the disk, closes the file and renames it over the target. False when
    // any of these fails; the temporary file is then gone.
    bool commit();

  private:
    void discard();

    std::string _target;
    std::string _temporary;  // empty when writing in place
    int _fd = -1;
};

}  // namespace ko::detail
