// Replacing a file whole on Windows: the temporary file is made with an exclusive create
// under a name of its own, and MoveFileEx (through os::replaceFile) puts it in place.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "os/atomic_file.h"
#include "os/files.h"
#include "os/system.h"

namespace lilan {
namespace {

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string temporaryPrefix(const std::string& name) {
    return "." + name + ".tmp-";
}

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

int removeLeftoverReplacements(const std::string& fsPath) {
    const std::string prefix = temporaryPrefix(nameOf(fsPath));
    std::error_code ec;
    std::filesystem::directory_iterator entries(os::toPath(folderOf(fsPath)), ec);
    if (ec) return 0;
    int removed = 0;
    for (const auto& entry : entries) {
        const std::u8string raw = entry.path().filename().u8string();
        const std::string name(raw.begin(), raw.end());
        if (!name.starts_with(prefix)) continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && !os::processRunning(pid) && os::removeFile(folderOf(fsPath) + "/" + name) == 0)
            ++removed;
    }
    return removed;
}

int replaceFileAtomically(const std::string& fsPath, std::string_view bytes) {
    AtomicFile file(fsPath);
    file.write(bytes);
    file.commit();
    return file.error();
}

} // namespace lilan
