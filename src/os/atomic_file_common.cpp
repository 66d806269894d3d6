// The parts of replacing a file whole that are the same on every system.
#include <filesystem>
#include <system_error>

#include "os/atomic_file.h"
#include "os/atomic_file_names.h"
#include "os/files.h"
#include "os/system.h"

namespace lilan {

using namespace atomic_names;

int removeLeftoverReplacements(const std::string& fsPath) {
    const std::string target = replacedFile(fsPath);
    const std::string prefix = temporaryPrefix(nameOf(target));
    const std::string folder = folderOf(target);
    std::error_code ec;
    std::filesystem::directory_iterator entries(os::toPath(folder), ec);
    if (ec) return 0;
    int removed = 0;
    for (const auto& entry : entries) {
        const std::u8string raw = entry.path().filename().u8string();
        const std::string name(raw.begin(), raw.end());
        if (!name.starts_with(prefix)) continue;
        // A temporary file of a process still running is its save in progress.
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && !os::processRunning(pid) && os::removeFile(folder + "/" + name) == 0) ++removed;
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
