// Replacing a file whole on Windows: the temporary file is made with an exclusive create
// under a name of its own, and MoveFileEx (through os::replaceFile) puts it in place.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "os/atomic_file.h"
#include "os/atomic_file_names.h"
#include "os/files.h"
#include "os/system.h"

namespace lilan {

// On Windows the path itself is replaced; links are not followed there.
std::string atomic_names::replacedFile(const std::string& path) {
    return path;
}

using namespace atomic_names;

namespace {

// Makes the names of one process's temporary files differ.
std::atomic<unsigned> counter{0};

} // namespace

AtomicFile::AtomicFile(const std::string& fsPath) : target_(fsPath) {
    const std::string start =
        folderOf(target_) + "/" + temporaryPrefix(nameOf(target_)) + std::to_string(os::processId()) + "-";
    // The tick count and a counter make names unlikely to be taken; a taken one is skipped.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate =
            start + std::to_string(::GetTickCount64() % 1000000) + std::to_string(counter++);
        auto file = std::make_unique<os::File>();
        const int error = file->open(candidate, os::File::Mode::CreateNew);
        if (error == EEXIST) continue;
        if (error != 0) {
            error_ = error;
            return;
        }
        temporary_ = candidate;
        file_ = std::move(file);
        return;
    }
    error_ = EEXIST;
}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
}

void AtomicFile::fail(int error) {
    if (error_ == 0) error_ = error == 0 ? EIO : error;
}

void AtomicFile::discard() {
    file_.reset();
    if (!temporary_.empty()) os::removeFile(temporary_);
    temporary_.clear();
}

bool AtomicFile::isOpen() const {
    return file_ && file_->isOpen();
}

bool AtomicFile::write(std::string_view bytes) {
    if (!isOpen() || error_ != 0) return false;
    if (const int error = file_->write(bytes); error != 0) {
        fail(error);
        return false;
    }
    return true;
}

bool AtomicFile::commit() {
    if (committed_) return true;
    if (!isOpen() || error_ != 0) {
        discard();
        return false;
    }
    if (const int error = file_->sync(); error != 0) fail(error);
    if (const int error = file_->close(); error != 0) fail(error);
    file_.reset();
    if (error_ == 0) {
        if (const int error = os::replaceFile(temporary_, target_); error != 0) fail(error);
    }
    if (error_ != 0) {
        discard();
        return false;
    }
    temporary_.clear();
    committed_ = true;
    return true;
}

} // namespace lilan
