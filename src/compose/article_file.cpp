#include "compose/article_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "app/controls.h"
#include "app/platform.h"
#include "compose/characters.h"
#include "text/encoding.h"

namespace lilan {

namespace {

constexpr size_t kCommonNameLimit = 255;

// Bytes allowed in one name of the folder's file system; titles and sentences in UTF-8 reach
// the usual 255 quickly, and some file systems allow fewer. A run writes every article into
// the same folder, so the last answer is kept.
size_t nameLimit(const std::string& folderUtf8) {
    thread_local std::string lastFolder;
    thread_local size_t lastLimit = 0;
    if (lastLimit != 0 && folderUtf8 == lastFolder) return lastLimit;
    const long limit = ::pathconf(folderUtf8.c_str(), _PC_NAME_MAX);
    if (limit <= 0) return kCommonNameLimit; // asked again next time: the folder may not exist yet
    lastFolder = folderUtf8;
    lastLimit = static_cast<size_t>(limit);
    return lastLimit;
}

// Writes everything or reports the first error; the file is closed either way.
int writeAll(int fd, const Text& bytes) {
    int error = 0;
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    // A full disk may only show when the file is closed.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}

constexpr const char* kTemporaryPrefix = "lilan-digest-temp-";

// The article's bytes in a temporary file of the output folder until they take their name.
// Removed unless placed.
class TemporaryArticle {
public:
    TemporaryArticle() = default;
    ~TemporaryArticle() { discard(); }
    TemporaryArticle(const TemporaryArticle&) = delete;
    TemporaryArticle& operator=(const TemporaryArticle&) = delete;

    // A new temporary file in `folder` (ending in "/") holding `bytes`; the errno of a failure.
    int write(const std::string& folder, const Text& bytes) {
        discard();
        folder_ = folder;
        std::string pattern = folder + kTemporaryPrefix + std::to_string(::getpid()) + "-XXXXXX.tmp";
        const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
        if (fd < 0) return errno;
        // Articles are plain files that the user's umask decides about, as a plain create would.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        path_ = pattern;
        const int error = writeAll(fd, bytes);
        if (error != 0) discard();
        return error;
    }
    void placed() { path_.clear(); }
    const std::string& folder() const { return folder_; }
    const std::string& path() const { return path_; }

private:
    void discard() {
        if (!path_.empty()) ::unlink(path_.c_str());
        path_.clear();
        folder_.clear();
    }
    std::string folder_;
    std::string path_;
};

// Leftovers of ended processes go the first time this process writes into a folder; a
// later leftover can only come from a process that has not ended yet.
void cleanFolderOnce(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> cleaned;
    std::lock_guard lock(mutex);
    if (cleaned.insert(folder).second) removeLeftoverTemporaryFiles(folder);
}

} // namespace

Text fitNameComponent(const Text& name, const Text& suffix, size_t limit) {
    const size_t suffixBytes = toUtf8(suffix).size();
    // No shortening can help then; the full name at least shows in the failure report.
    if (suffixBytes >= limit) return name;
    const size_t budget = limit - suffixBytes;
    if (toUtf8(name).size() <= budget) return name;
    size_t used = 0;
    size_t end = 0;
    while (end < name.size()) {
        const size_t length = characterLength(name, end);
        const size_t bytes = toUtf8(std::string_view(name).substr(end, length)).size();
        if (used + bytes > budget) break;
        used += bytes;
        end += length;
    }
    return name.substr(0, end);
}

int placeWithoutReplacing(const std::string& temporary, const std::string& target, PlacementWay way) {
    // Errors that only say that the file system (or the kernel) lacks a way.
    const auto lacksWay = [](int error) {
        return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
    };
    if (way == PlacementWay::RenameNoReplace) {
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (!lacksWay(errno)) return errno;
        way = PlacementWay::LinkThenUnlink;
    }
    if (way == PlacementWay::LinkThenUnlink) {
        if (::link(temporary.c_str(), target.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return 0;
        }
        if (!lacksWay(errno)) return errno;
    }
    // The last resort for file systems without either: the exclusive create claims the name,
    // and the rename then replaces only that empty claim of our own.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    ::close(fd);
    if (::rename(temporary.c_str(), target.c_str()) == 0) return 0;
    const int error = errno;
    ::unlink(target.c_str());
    return error;
}

bool isTemporaryArticleName(const std::string& name) {
    return name.starts_with(kTemporaryPrefix) && name.ends_with(".tmp");
}

int removeLeftoverTemporaryFiles(const std::string& folder) {
    DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!directory) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (!isTemporaryArticleName(name)) continue;
        // The writer's process id is part of the name: the file of a process that still runs
        // may be on its way to its name.
        const long pid = std::strtol(name.c_str() + std::strlen(kTemporaryPrefix), nullptr, 10);
        if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
            if (::unlinkat(::dirfd(directory), name.c_str(), 0) == 0) ++removed;
        }
    }
    ::closedir(directory);
    return removed;
}

ArticleFileOutcome writeArticleFile(const Form& form, const Text& name, const Text& bytes) {
    ArticleFileOutcome outcome;
    Text directory;
    size_t limit = 0;
    TemporaryArticle temporary;
    for (long long n = 0;; ++n) {
        if (Text now = form.text(ctl::编辑框保存文件夹) + "/"; now != directory || n == 0) {
            directory = std::move(now);
            limit = nameLimit(toUtf8(directory));
        }
        const Text suffix = (n == 0 ? Text() : integerToText(n)) + "." + form.text(ctl::编辑框文件扩展名);
        outcome.path = directory + fitNameComponent(name, suffix, limit);
        outcome.path += suffix;
        // The whole article is written before any name is taken; a folder changed while
        // names were tried gets a temporary file of its own.
        const std::string folderUtf8 = toUtf8(directory);
        if (temporary.folder() != folderUtf8) {
            cleanFolderOnce(folderUtf8);
            outcome.error = temporary.write(folderUtf8, bytes);
            if (outcome.error != 0) return outcome;
        }
        // Anything already there under the name (a file, a folder, even a dangling link) is
        // never replaced, and the next number is tried.
        outcome.error = placeWithoutReplacing(temporary.path(), toUtf8(outcome.path));
        if (outcome.error == 0) {
            temporary.placed();
            outcome.written = true;
            return outcome;
        }
        if (outcome.error != EEXIST) return outcome;
        processEvents();
    }
}

} // namespace lilan
