#include "os/atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/atomic_file_names.h"

namespace lilan {

// The file a path names once its links are followed; the path itself when it names no link
// or a link that cannot be resolved (a dangling one is replaced like a missing file).
std::string atomic_names::replacedFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string target = real;
    std::free(real);
    return target;
}

using namespace atomic_names;

namespace {

// The rename must survive a crash too: the folder's entry is flushed as well. Failing that is
// no reason to report the save as failed, since the new file is in place for every reader.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

AtomicFile::AtomicFile(const std::string& fsPath) : target_(replacedFile(fsPath)) {
    // A dot file beside the target, named after it and its writer, so that a leftover is
    // recognisable and can be told from the file of a save still under way.
    std::string pattern =
        folderOf(target_) + "/" + temporaryPrefix(nameOf(target_)) + std::to_string(::getpid()) + "-XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    temporary_ = pattern;
    // The new file keeps the old one's permissions; a new one gets what the user's umask
    // allows, as a plain create would (mkostemp alone would make it private).
    struct stat info {};
    mode_t mode = 0;
    if (::stat(target_.c_str(), &info) == 0) {
        mode = info.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd_, mode);
}

bool AtomicFile::isOpen() const {
    return fd_ >= 0;
}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
}

void AtomicFile::fail(int error) {
    if (error_ == 0) error_ = error == 0 ? EIO : error;
}

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool AtomicFile::write(std::string_view bytes) {
    if (fd_ < 0 || error_ != 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n == 0 ? EIO : errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool AtomicFile::commit() {
    if (committed_) return true;
    if (fd_ < 0 || error_ != 0) {
        discard();
        return false;
    }
    // A full disk or an I/O error may show only when the data is flushed or the file closed.
    if (::fsync(fd_) != 0) fail(errno);
    if (::close(fd_) != 0 && error_ == 0 && errno != EINTR) fail(errno);
    fd_ = -1;
    if (error_ == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
    if (error_ != 0) {
        discard();
        return false;
    }
    temporary_.clear();
    committed_ = true;
    syncFolder(folderOf(target_));
    return true;
}

} // namespace lilan
