// How the atomic replace names its temporary files, shared by the systems' implementations.
#pragma once

#include <string>

namespace lilan::atomic_names {

// The last part of a path ("/" or "\\" separated).
inline std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder of a path: "." for a bare name, "/" for a name in the root.
inline std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The start of the temporary files' names; the writer's process id and a unique part follow.
inline std::string temporaryPrefix(const std::string& name) {
    return "." + name + ".tmp-";
}

// The file that a replace of `path` really replaces: the target of a link on POSIX, the path
// itself on Windows.
std::string replacedFile(const std::string& path);

} // namespace lilan::atomic_names
