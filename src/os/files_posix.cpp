// The file layer on POSIX: names are bytes, and they go to the system as they are.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/files.h"

namespace lilan::os {
namespace {

// Copies the view into a std::string so that c_str() gives the zero-terminated name the system
// calls need; a string_view need not be terminated.
std::string zeroEnded(std::string_view path) {
    return std::string(path);
}

// Only '/' separates here. A bare name gives "." and "/x" gives "/".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename reaches the disk with the folder that holds the name.
int syncFolder(const std::string& path) {
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename itself has happened.
    return error == EINVAL ? 0 : error;
}

} // namespace

bool pathExists(std::string_view utf8Path) {
    struct stat info {};
    return ::stat(zeroEnded(utf8Path).c_str(), &info) == 0;
}

int makeFolder(std::string_view utf8Path) {
    // The 0777 mode is trimmed by the umask. EEXIST counts as success whatever kind of entry
    // already holds the name.
    if (::mkdir(zeroEnded(utf8Path).c_str(), 0777) == 0 || errno == EEXIST) return 0;
    return errno;
}

std::optional<std::string> readFile(std::string_view utf8Path, int* error) {
    const int fd = ::open(zeroEnded(utf8Path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    // Reads until read returns 0 at end of file. EINTR retries the read, and any other error
    // closes the descriptor and reports it. An empty file gives an empty string, not nullopt.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            if (error) *error = errno;
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    if (error) *error = 0;
    return bytes;
}

int File::open(std::string_view utf8Path, Mode mode) {
    close();
    // Update opens read-write and the other modes write-only. O_EXCL makes CreateNew fail with
    // EEXIST on any existing name, O_TRUNC empties the file for Replace, and Update leaves the
    // content in place. The 0666 mode is trimmed by the umask.
    const int how = (mode == Mode::Update ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC |
                    (mode == Mode::CreateNew ? O_EXCL
                     : mode == Mode::Replace ? O_TRUNC
                                             : 0);
    const int fd = ::open(zeroEnded(utf8Path).c_str(), how, 0666);
    if (fd < 0) return errno;
    handle_ = fd;
    return 0;
}

int File::write(std::string_view bytes) {
    if (!isOpen()) return EBADF;
    // A short write is continued from where it stopped, so the call returns only once every byte
    // is out or an error is met.
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

int File::sync() {
    if (!isOpen()) return EBADF;
    return ::fsync(static_cast<int>(handle_)) == 0 ? 0 : errno;
}

int File::cutTo(uint64_t size) {
    if (!isOpen()) return EBADF;
    const int fd = static_cast<int>(handle_);
    const auto at = static_cast<off_t>(size);
    // Truncating does not move the offset, so the lseek puts the next write at the cut: cutTo(100)
    // on a 150-byte file leaves 100 bytes, and writing resumes at byte 100.
    if (::ftruncate(fd, at) != 0 || ::lseek(fd, at, SEEK_SET) != at) return errno;
    return 0;
}

int File::rewrite(std::string_view bytes) {
    if (!isOpen()) return EBADF;
    const int fd = static_cast<int>(handle_);
    off_t offset = 0;
    while (!bytes.empty()) {
        // pwrite writes from offset 0 without moving the descriptor's own offset.
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? EIO : errno;
        bytes.remove_prefix(static_cast<size_t>(n));
        offset += n;
    }
    // Truncating after the written bytes leaves no old tail when the new content is shorter; the
    // fsync then puts the result on the disk.
    if (::ftruncate(fd, offset) != 0 || ::fsync(fd) != 0) return errno;
    return 0;
}

int File::close() {
    if (!isOpen()) return 0;
    const int fd = static_cast<int>(handle_);
    handle_ = kClosed;
    // After EINTR the descriptor is gone all the same on Linux; only a real error counts.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int replaceFile(std::string_view fromUtf8, std::string_view toUtf8) {
    const std::string to = zeroEnded(toUtf8);
    if (::rename(zeroEnded(fromUtf8).c_str(), to.c_str()) != 0) return errno;
    return syncFolder(to);
}

int renameNoReplace(std::string_view fromUtf8, std::string_view toUtf8) {
    const std::string from = zeroEnded(fromUtf8), to = zeroEnded(toUtf8);
    // With RENAME_NOREPLACE the rename fails with EEXIST when the target exists.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // A file system without the flag: a hard link cannot replace either.
        if (::link(from.c_str(), to.c_str()) != 0) return errno;
        ::unlink(from.c_str());
    }
    return 0;
}

int removeFile(std::string_view utf8Path) {
    return ::unlink(zeroEnded(utf8Path).c_str()) == 0 ? 0 : errno;
}

int linkFile(std::string_view fromUtf8, std::string_view toUtf8) {
    return ::link(zeroEnded(fromUtf8).c_str(), zeroEnded(toUtf8).c_str()) == 0 ? 0 : errno;
}

bool mayReplace(std::string_view utf8Path) {
    const std::string path = zeroEnded(utf8Path);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return true;
    // Any stat failure counts as nothing being there. An existing entry must be a regular file
    // that this process may write.
    return S_ISREG(info.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

size_t nameLimit(std::string_view utf8Folder) {
    const long limit = ::pathconf(zeroEnded(utf8Folder).c_str(), _PC_NAME_MAX);
    // pathconf returns -1 when there is no limit or on error, and 255 is used in that case.
    return limit > 0 ? static_cast<size_t>(limit) : 255;
}

} // namespace lilan::os
