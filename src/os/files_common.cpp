// The parts of the file layer that are the same everywhere.
#include "os/files.h"

namespace lilan::os {

std::filesystem::path toPath(std::string_view utf8Path) {
#ifdef _WIN32
    // Read as UTF-8, so that the path reaches the wide calls whole.
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8Path.data()), utf8Path.size()));
#else
    return std::filesystem::path(std::string(utf8Path));
#endif
}

size_t nameLength(std::string_view utf8Name) {
#ifdef _WIN32
    // One UTF-16 unit per character, two for one beyond the BMP (a four-byte UTF-8 lead).
    size_t units = 0;
    for (const char c : utf8Name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
#else
    return utf8Name.size();
#endif
}

// Closing and handing over a handle are the same on every system; only close() differs.
File::~File() {
    close();
}

File::File(File&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kClosed;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = kClosed;
    }
    return *this;
}

} // namespace lilan::os
