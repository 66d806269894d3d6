// The file layer on Windows: names go to the wide calls as UTF-16, and Windows' error codes
// come back as the errno values the rest of the program understands.
#include <windows.h>

#include <cerrno>

#include "os/files.h"

namespace lilan::os {
namespace {

// Converts UTF-8 to UTF-16 in two passes: the first call measures the units needed and the second
// fills the string. An empty input returns at once, because a zero length makes the measuring call
// fail.
std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int units =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), units);
    return out;
}

// Maps the Windows codes the file calls report to errno values; any code not listed becomes EIO.
int errnoOf(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return EINVAL;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
    }
}

int lastError() {
    return errnoOf(::GetLastError());
}

// handle_ holds the HANDLE's bits as an integer, and this casts them back.
HANDLE handleOf(intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

int moveFile(std::string_view fromUtf8, std::string_view toUtf8, DWORD flags) {
    if (::MoveFileExW(wide(fromUtf8).c_str(), wide(toUtf8).c_str(), flags)) return 0;
    return lastError();
}

} // namespace

bool pathExists(std::string_view utf8Path) {
    return ::GetFileAttributesW(wide(utf8Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int makeFolder(std::string_view utf8Path) {
    if (::CreateDirectoryW(wide(utf8Path).c_str(), nullptr)) return 0;
    const int error = lastError();
    // An existing entry counts as made, as on POSIX.
    return error == EEXIST ? 0 : error;
}

std::optional<std::string> readFile(std::string_view utf8Path, int* error) {
    // Reading, writing and deleting are all shared, so the read blocks neither other writers nor a
    // rename of the file.
    const HANDLE file = ::CreateFileW(wide(utf8Path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error) *error = lastError();
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            if (error) *error = lastError();
            ::CloseHandle(file);
            return std::nullopt;
        }
        // A successful ReadFile that returns zero bytes marks the end of the file.
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    ::CloseHandle(file);
    if (error) *error = 0;
    return bytes;
}

int File::open(std::string_view utf8Path, Mode mode) {
    close();
    // Others may read the file meanwhile, and rename or delete it as on POSIX.
    const DWORD disposition = mode == Mode::CreateNew ? CREATE_NEW
                              : mode == Mode::Replace ? CREATE_ALWAYS
                                                      : OPEN_ALWAYS;
    // A file kept open for updates (the settings file, open in each window of the program)
    // may be opened for writing by others as well, as on POSIX.
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_DELETE | (mode == Mode::Update ? FILE_SHARE_WRITE : 0);
    const HANDLE file = ::CreateFileW(wide(utf8Path).c_str(), GENERIC_WRITE, sharing, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastError();
    handle_ = reinterpret_cast<intptr_t>(file);
    return 0;
}

int File::write(std::string_view bytes) {
    if (!isOpen()) return EBADF;
    while (!bytes.empty()) {
        // WriteFile takes a DWORD count, so a large view is written in pieces of at most 1 GiB (1u
        // << 30): 3 GiB goes out in at least three calls. A partial write continues from where it
        // stopped.
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(handleOf(handle_), bytes.data(), chunk, &written, nullptr)) return lastError();
        bytes.remove_prefix(written);
    }
    return 0;
}

int File::sync() {
    if (!isOpen()) return EBADF;
    return ::FlushFileBuffers(handleOf(handle_)) ? 0 : lastError();
}

int File::cutTo(uint64_t size) {
    if (!isOpen()) return EBADF;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    // Moves the file pointer to size and ends the file there, so the next write starts at the cut,
    // as ftruncate plus lseek do on POSIX.
    if (!::SetFilePointerEx(handleOf(handle_), at, nullptr, FILE_BEGIN)) return lastError();
    return ::SetEndOfFile(handleOf(handle_)) ? 0 : lastError();
}

int File::rewrite(std::string_view bytes) {
    if (!isOpen()) return EBADF;
    LARGE_INTEGER start{};
    // Writes from byte 0 through write(), then SetEndOfFile cuts the file at the current pointer,
    // which removes any old tail beyond the new content.
    if (!::SetFilePointerEx(handleOf(handle_), start, nullptr, FILE_BEGIN)) return lastError();
    if (const int error = write(bytes); error != 0) return error;
    if (!::SetEndOfFile(handleOf(handle_))) return lastError();
    return sync();
}

int File::close() {
    if (!isOpen()) return 0;
    const HANDLE file = handleOf(handle_);
    handle_ = kClosed;
    return ::CloseHandle(file) ? 0 : lastError();
}

int replaceFile(std::string_view fromUtf8, std::string_view toUtf8) {
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on the disk;
    // MOVEFILE_REPLACE_EXISTING lets it overwrite the target.
    return moveFile(fromUtf8, toUtf8, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

int renameNoReplace(std::string_view fromUtf8, std::string_view toUtf8) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists, and errnoOf reports
    // that as EEXIST.
    return moveFile(fromUtf8, toUtf8, 0);
}

int linkFile(std::string_view fromUtf8, std::string_view toUtf8) {
    // CreateHardLinkW takes the new name first and the existing file second, the reverse of this
    // function's order.
    if (::CreateHardLinkW(wide(toUtf8).c_str(), wide(fromUtf8).c_str(), nullptr)) return 0;
    return lastError();
}

bool mayReplace(std::string_view utf8Path) {
    const DWORD attributes = ::GetFileAttributesW(wide(utf8Path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    // A path with no readable attributes counts as replaceable. Otherwise folders, read-only files
    // and devices are refused.
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

int removeFile(std::string_view utf8Path) {
    return ::DeleteFileW(wide(utf8Path).c_str()) ? 0 : lastError();
}

size_t nameLimit(std::string_view utf8Folder) {
    // GetVolumePathNameW finds the root of the volume holding the folder, and
    // GetVolumeInformationW reports that volume's longest name component. An empty folder is taken
    // as the current one.
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD limit = 0;
    const std::wstring folder = wide(utf8Folder.empty() ? std::string_view(".") : utf8Folder);
    if (::GetVolumePathNameW(folder.c_str(), volume, MAX_PATH + 1) &&
        ::GetVolumeInformationW(volume, nullptr, 0, nullptr, &limit, nullptr, nullptr, 0) && limit > 0)
        return limit;
    // When either call fails or the limit is zero, the result is 255.
    return 255;
}

} // namespace lilan::os
