// What the program asks of the file system, the same on every system it is built for. Paths
// and names are UTF-8: on POSIX they reach the system as these bytes, on Windows as UTF-16
// through the wide calls, so that any name works whatever the user's code page. Failures are
// reported as errno values (Windows' own codes are translated), so that callers can tell
// "already there" (EEXIST) or "name too long" (ENAMETOOLONG) apart on either system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lilan::os {

// The path for the standard library (streams, std::filesystem), which otherwise reads a
// narrow name in the user's code page on Windows.
std::filesystem::path toPath(std::string_view utf8Path);

bool pathExists(std::string_view utf8Path);

// Creates one folder (not its parents). 0 when it was made or was already there.
int makeFolder(std::string_view utf8Path);

// The whole content of a file; nullopt (with the reason in `error`) when it cannot be read.
std::optional<std::string> readFile(std::string_view utf8Path, int* error = nullptr);

// A file open for writing. Closed when destroyed, but then a failure that only shows at the
// close (a full disk, a network drive) is lost: call close() where that matters.
class File {
public:
    enum class Mode {
        CreateNew, // fails with EEXIST when the name is taken: nothing is ever overwritten
        Replace,   // created, or emptied when it exists
        Update,    // created, or opened as it is: what it holds stays until rewritten
    };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens `utf8Path` for writing; 0 or an errno value.
    int open(std::string_view utf8Path, Mode mode);
    bool isOpen() const { return handle_ != kClosed; }
    // Writes all of `bytes` after what was written before; 0 or an errno value.
    int write(std::string_view bytes);
    // Returns once what was written is on the disk (fsync, FlushFileBuffers).
    int sync();
    // Makes `bytes` the whole content, written from the start and cut after them, and on the
    // disk on return; 0 or an errno value. For a file that may only be written in place.
    int rewrite(std::string_view bytes);
    // Cuts the file after its first `size` bytes and writes on from there, without waiting
    // for the disk; 0 or an errno value. For a log taking back an entry it could not finish.
    int cutTo(uint64_t size);
    // Closes the file; 0 or the error the system reported on closing.
    int close();

private:
    static constexpr intptr_t kClosed = -1;
    intptr_t handle_ = kClosed; // a descriptor on POSIX, a HANDLE on Windows
};

// Puts the file `from` in the place of `to` in one step, replacing `to` when it exists: a
// reader sees the old file or the new one, never a part. On return the change is on the disk
// (POSIX: the folder is synced; Windows: the move is written through). Both names must be in
// the same folder, and `from` must be closed (Windows cannot move an open file).
int replaceFile(std::string_view fromUtf8, std::string_view toUtf8);

// Like replaceFile, but fails with EEXIST, changing nothing, when `to` exists: two writers
// can never take the same name. Unlike replaceFile it does not wait for the disk: articles
// are placed by the thousand, and a flush of the folder for each one (a journal commit on
// most file systems) would cost more than the rest of the article's work.
int renameNoReplace(std::string_view fromUtf8, std::string_view toUtf8);

int removeFile(std::string_view utf8Path);

// A second name `to` for the file `from`; fails with EEXIST when `to` exists.
int linkFile(std::string_view fromUtf8, std::string_view toUtf8);

// True when nothing is at `utf8Path` yet, or a plain file that this process may write:
// anything else (a folder, a device, a read-only file) must not be replaced.
bool mayReplace(std::string_view utf8Path);

// The longest name (one path component) that the file system holding `utf8Folder` takes, in
// the unit nameLength counts; 255 when the system does not say.
size_t nameLimit(std::string_view utf8Folder);
// The length of a name as the file system counts it: bytes of UTF-8 on POSIX, UTF-16 code
// units on Windows (where a Chinese character is one unit, not three bytes).
size_t nameLength(std::string_view utf8Name);

} // namespace lilan::os
