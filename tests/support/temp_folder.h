// A fresh folder under the system's temporary folder for one test, removed with everything
// in it afterwards, and the small file helpers the tests share.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "os/files.h"
#include "support/memory_form.h"

namespace lilan::testing {

// A path as UTF-8 with "/" between its parts, as the program writes paths on every system.
inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

class TempFolder {
public:
    TempFolder() {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device seed;
        std::mt19937_64 random(
            seed() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "lilan-test-%012llx",
                          static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
            std::error_code error;
            // Made here and now, or taken by someone else: then another name.
            if (std::filesystem::create_directory(base / name, error)) {
                path_ = utf8Of(base / name);
                return;
            }
        }
        throw std::runtime_error("cannot make a temporary folder");
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(os::toPath(path_), ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder; its path is ASCII, so its bytes also serve as the program's local text.
    const std::string& path() const { return path_; }
    std::filesystem::path operator/(const std::string& utf8Name) const {
        return os::toPath(path_) / os::toPath(utf8Name);
    }
    // A path inside the folder; `utf8Name` is a UTF-8 file name.
    std::string file(std::string_view utf8Name) const { return utf8Of(*this / std::string(utf8Name)); }
    // The same path as local text, as the program hands paths around.
    Text localFile(std::string_view utf8Name) const { return gb(file(utf8Name)); }

    // Names (UTF-8) of everything directly inside `sub` (relative to the folder).
    std::set<std::string> names(const std::string& sub = {}) const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(*this / sub))
            found.insert(utf8Of(entry.path().filename()));
        return found;
    }

private:
    std::string path_;
};

inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The same for a path in UTF-8 (what TempFolder::file gives): a std::string would otherwise
// become a path in the user's code page on Windows.
inline std::string readBytes(const std::string& utf8Path) {
    return readBytes(os::toPath(utf8Path));
}
inline void writeBytes(const std::string& utf8Path, std::string_view bytes) {
    writeBytes(os::toPath(utf8Path), bytes);
}
inline std::string readBytes(const char* utf8Path) {
    return readBytes(os::toPath(utf8Path));
}

// Every file directly inside `folder`, by UTF-8 name, with its bytes; empty when there is no
// such folder.
inline std::map<std::string, std::string> filesIn(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file()) files[utf8Of(entry.path().filename())] = readBytes(entry.path());
    return files;
}
inline void writeBytes(const char* utf8Path, std::string_view bytes) {
    writeBytes(os::toPath(utf8Path), bytes);
}

// Lines given in UTF-8, joined by CR LF with none after the last, as local text.
inline Text crlfLines(std::initializer_list<std::string_view> utf8Lines) {
    Text out;
    bool first = true;
    for (std::string_view line : utf8Lines) {
        if (!first) out += "\r\n";
        out += gb(line);
        first = false;
    }
    return out;
}

} // namespace lilan::testing
