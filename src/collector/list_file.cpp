#include "collector/list_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "text/encoding.h"

namespace lilan {
namespace {

// Whether the list may take the place of what `path` names: nothing yet, or a file that may
// be written. Renaming over anything else would replace a folder entry or a device.
bool replaceable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return true;
    return S_ISREG(info.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

} // namespace

ListFile::ListFile(const Text& path) {
    // Linux names are UTF-8; the window holds local text.
    const std::string fsPath = toUtf8(path);
    if (!replaceable(fsPath)) return;
    // A collection killed part-way left its temporary file beside the list.
    removeLeftoverReplacements(fsPath);
    file_ = std::make_unique<AtomicFile>(fsPath);
}

bool ListFile::write(const Text& bytes) {
    if (!isOpen() || closed_) return false;
    return file_->write(bytes);
}

bool ListFile::close() {
    if (!closed_) {
        closed_ = true;
        written_ = file_ && file_->commit();
    }
    return written_;
}

} // namespace lilan
