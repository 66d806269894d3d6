#include "compose/article_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "app/controls.h"
#include "app/platform.h"
#include "compose/characters.h"
#include "os/files.h"
#include "os/system.h"
#include "text/encoding.h"

namespace lilan {

namespace {

// The longest name the folder's file system takes; titles and sentences in UTF-8 reach the
// usual 255 bytes quickly, and some file systems allow fewer. A run writes every article into
// the same folder, so the last answer is kept.
size_t nameLimit(const std::string& folderUtf8) {
    thread_local std::string lastFolder;
    thread_local size_t lastLimit = 0;
    if (lastLimit != 0 && folderUtf8 == lastFolder) return lastLimit;
    // A folder that does not exist yet gets the common limit, and is asked again next time.
    if (!os::pathExists(folderUtf8)) return os::nameLimit(folderUtf8);
    lastFolder = folderUtf8;
    lastLimit = os::nameLimit(folderUtf8);
    return lastLimit;
}

// Makes the temporary names of one process differ.
std::atomic<unsigned> temporaryCounter{0};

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
    // Its name carries the writer's process id, so that a leftover is known as one.
    int write(const std::string& folder, const Text& bytes) {
        discard();
        folder_ = folder;
        const std::string start = folder + kTemporaryPrefix + std::to_string(os::processId()) + "-";
        os::File file;
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
            path_ = start + std::to_string(ticks % 1000000) + std::to_string(temporaryCounter++) + ".tmp";
            // An exclusive create: a plain file that the user's umask decides about.
            error = file.open(path_, os::File::Mode::CreateNew);
        }
        if (error != 0) {
            path_.clear();
            return error;
        }
        error = file.write(bytes);
        // A full disk may only show when the file is closed.
        if (const int closing = file.close(); error == 0) error = closing;
        if (error != 0) discard();
        return error;
    }
    void placed() { path_.clear(); }
    const std::string& folder() const { return folder_; }
    const std::string& path() const { return path_; }

private:
    void discard() {
        if (!path_.empty()) os::removeFile(path_);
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
    // Measured as the file system counts: UTF-8 bytes on Linux, UTF-16 units on Windows.
    const size_t suffixLength = os::nameLength(toUtf8(suffix));
    // No shortening can help then; the full name at least shows in the failure report.
    if (suffixLength >= limit) return name;
    const size_t budget = limit - suffixLength;
    if (os::nameLength(toUtf8(name)) <= budget) return name;
    size_t used = 0;
    size_t end = 0;
    while (end < name.size()) {
        const size_t length = characterLength(name, end);
        const size_t units = os::nameLength(toUtf8(std::string_view(name).substr(end, length)));
        if (used + units > budget) break;
        used += units;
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
        const int error = os::renameNoReplace(temporary, target);
        if (error == 0 || !lacksWay(error)) return error;
        way = PlacementWay::LinkThenUnlink;
    }
    if (way == PlacementWay::LinkThenUnlink) {
        const int error = os::linkFile(temporary, target);
        if (error == 0) {
            os::removeFile(temporary);
            return 0;
        }
        if (!lacksWay(error)) return error;
    }
    // The last resort for file systems without either: the exclusive create claims the name,
    // and the rename then replaces only that empty claim of our own.
    os::File claim;
    if (const int error = claim.open(target, os::File::Mode::CreateNew); error != 0) return error;
    claim.close();
    const int error = os::replaceFile(temporary, target);
    if (error != 0) os::removeFile(target);
    return error;
}

bool isTemporaryArticleName(const std::string& name) {
    return name.starts_with(kTemporaryPrefix) && name.ends_with(".tmp");
}

int removeLeftoverTemporaryFiles(const std::string& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator entries(os::toPath(folder.empty() ? "." : folder), ec);
    if (ec) return 0;
    int removed = 0;
    for (const auto& entry : entries) {
        const std::u8string raw = entry.path().filename().u8string();
        const std::string name(raw.begin(), raw.end());
        if (!isTemporaryArticleName(name)) continue;
        // The writer's process id is part of the name: the file of a process that still runs
        // may be on its way to its name.
        const long pid = std::strtol(name.c_str() + std::strlen(kTemporaryPrefix), nullptr, 10);
        if (pid <= 0 || !os::processRunning(pid)) {
            const std::string path =
                folder.empty() ? name : (folder.ends_with('/') ? folder : folder + "/") + name;
            if (os::removeFile(path) == 0) ++removed;
        }
    }
    return removed;
}

ArticleFileOutcome writeArticleFile(const Form& form, const Text& name, const Text& bytes,
                                    const PlacementWatch* watch) {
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
        const std::string target = toUtf8(outcome.path);
        if (watch) {
            if (os::pathExists(target)) continue; // a dangling link fails the placing below
            if (!watch->claim(outcome.path, bytes)) {
                outcome.claimRefused = true;
                return outcome;
            }
        }
        outcome.error = placeWithoutReplacing(temporary.path(), target);
        if (watch) watch->settle(outcome.error == 0);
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
