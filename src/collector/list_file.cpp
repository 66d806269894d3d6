#include "collector/list_file.h"

#include "os/files.h"
#include "text/encoding.h"

namespace lilan {

ListFile::ListFile(const Text& path) {
    // File names go to the system layer as UTF-8; the window holds local text.
    const std::string fsPath = toUtf8(path);
    // Renaming over anything but a writable file would replace a folder entry or a device.
    if (!os::mayReplace(fsPath)) return;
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
