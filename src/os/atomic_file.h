// Replacing a file whole or not at all: the new content goes to a temporary file in the same
// folder, reaches the disk, and only then takes the file's name in one rename. A reader, a
// crash or a full disk therefore sees either the old file or the new one, never a mix.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lilan {
namespace os {
class File;
}

class AtomicFile {
public:
    // Prepares the replacement of `fsPath` (a file system path, UTF-8). A link is followed,
    // so that the file it points to is replaced and the link stays. The temporary file is
    // created at once; error() says why when it could not be.
    explicit AtomicFile(const std::string& fsPath);
    // Discards the temporary file unless commit() succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool isOpen() const;
    // Appends to the new content; false once any write has failed (later ones are skipped).
    bool write(std::string_view bytes);
    // Flushes the new content to the disk and renames it over the file. On failure the file
    // keeps its old content and the temporary file is removed.
    bool commit();
    // errno of the first failure; 0 while none happened.
    int error() const { return error_; }
    // The file that is replaced (the target of a link).
    const std::string& target() const { return target_; }

private:
    void fail(int error);
    void discard();

    std::string target_;
    std::string temporary_;
#ifdef _WIN32
    std::unique_ptr<os::File> file_;
#else
    int fd_ = -1;
#endif
    int error_ = 0;
    bool committed_ = false;
};

// Replaces `fsPath` with `bytes` whole or not at all; the errno of the failure, 0 on success.
int replaceFileAtomically(const std::string& fsPath, std::string_view bytes);

// Removes the temporary files that replacements of `fsPath` left behind when their process
// was killed (".name.tmp-<process id>-XXXXXX" beside the file); those of a process that
// still runs are left alone. The number removed.
int removeLeftoverReplacements(const std::string& fsPath);

} // namespace lilan
