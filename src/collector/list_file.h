// The address list file the collector writes, whole or not at all: the lines go to a
// temporary file beside it, which takes the list's name only when the collection has ended
// and every byte is on the disk. A failure, a full disk or a kill leaves the list that was
// there before untouched.
#pragma once

#include <memory>

#include "os/atomic_file.h"
#include "text/text.h"

namespace lilan {

class ListFile {
public:
    // Prepares to write `path` (local text). A path that names something other than a file
    // (a folder, a device) or a file that may not be written fails at once.
    explicit ListFile(const Text& path);
    ListFile(const ListFile&) = delete;
    ListFile& operator=(const ListFile&) = delete;

    bool isOpen() const { return file_ && file_->isOpen(); }
    // False once any write has failed (a full disk, a removed medium); later writes are
    // skipped so that a failure is never followed by a partial, misleading list.
    bool write(const Text& bytes);
    // Puts the list in place; false when this or any earlier write failed, and then the old
    // list is left as it was. A list never closed is discarded.
    bool close();

private:
    std::unique_ptr<AtomicFile> file_;
    bool closed_ = false;
    bool written_ = false;
};

} // namespace lilan
