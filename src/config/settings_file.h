// The program's INI-style settings store.
//
// The whole file lives in memory and, at the same time, stays open for reading and writing:
// every read is answered from the memory copy, every write changes the copy and the file
// together, so the file on disk is always current and there is no separate save step.
// The file is never edited in place: each change replaces it whole (a temporary file beside
// it, flushed to the disk, renamed over it), so a full disk, an I/O error or a kill in the
// middle leaves the previous file as it was. A Batch groups the writes of one save into one
// such replacement.
//
// File format: local text, lines joined by CR LF with none after the last line. A header
// "[name]" counts only at the first byte of the file or directly after a CR LF; a value line
// is key + "=" + value, matched byte for byte. New sections go to the end of the file, new
// keys directly under their section's header; line breaks inside a value are kept as the
// token "┊*┊", truth values as "真" / "假".
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/form.h"
#include "os/files.h"
#include "text/text.h"

namespace lilan {

class SettingsFile {
public:
    SettingsFile() = default;
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // Drops the file held before, loads `path` (local text) into memory (a missing or
    // unreadable file loads as empty) and keeps it open for writing, creating it when
    // missing and never truncating it. False when the file cannot be opened for writing;
    // reads still work from what could be loaded, and writes then stay in memory.
    bool open(const Text& path);
    // Drops the file held before and loads `path` for reading only: nothing is ever written,
    // created or cleaned up beside it, and writes stay in memory. 0, or the errno value of
    // why the file could not be read (the store is then empty).
    int load(const Text& path);

    void setSection(const Text& name) { section_ = name; }
    const Text& section() const { return section_; }

    // Stores `value` under `key` in the current section. True when the file holds the new
    // value (inside a Batch: when the memory copy does; the file follows at its commit);
    // false when the file could not be written (see lastError) or when the section could not
    // be placed in the file at all.
    bool writeText(const Text& key, const Text& value);
    // The stored value with its line breaks restored; `defaultValue` when the section or the
    // key is missing or the stored value is empty.
    Text readText(const Text& key, const Text& defaultValue);

    bool writeBool(const Text& key, bool flag);
    // True only for a stored "真"; any other stored text is false; nothing stored gives the
    // default.
    bool readBool(const Text& key, bool defaultValue);

    // The checked state of a check box or radio button, keyed by its caption at the time of
    // the call.
    bool saveCheckedState(Form& form, const char* control);
    // Sets the control from the stored state (its current state as the default) and returns
    // the state the control shows afterwards.
    bool loadCheckedState(Form& form, const char* control);

    const Text& path() const { return path_; }
    const Text& content() const { return content_; }

    // True while the file is open and holds exactly the memory copy (inside a Batch: held it
    // when it was last written).
    bool writable() const;

    // Groups the writes made during its life into one replacement of the file, made by
    // commit() or, at the latest, by the destructor. Writes outside any batch replace the
    // file each on its own. A batch that commits while another is open (an event handled
    // inside a save may run another window's save) writes everything held so far.
    class Batch {
    public:
        explicit Batch(SettingsFile& file) : file_(file) { ++file_.batchDepth_; }
        ~Batch() { commit(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // True when the file now holds the memory copy.
        bool commit();

    private:
        SettingsFile& file_;
        bool committed_ = false;
    };
    // Why the settings could not be written, naming the file and the system's reason; empty
    // while the file is writable. The windows show it instead of confirming a save.
    Text lastError() const;

private:
    struct ValueSpan {
        long start; // first byte of the value (1-based)
        long end;   // last byte of the value; start - 1 for an empty value
    };

    // Finds the header of `section` from `pos` on (0 for a fresh search) and returns the
    // position of its "]", or 0 when the section is missing. Handles pending window events
    // once per pass.
    long locateSection(const Text& section, long& pos);
    // Finds `key` under the header whose "]" stands at `headerEnd`.
    std::optional<ValueSpan> locateKey(long headerEnd, const Text& key) const;

    Text readStored(const Text& key, const Text& defaultValue);
    bool writeStored(const Text& key, const Text& value);

    // Notes that the memory copy changed and, outside a batch, replaces the file with it.
    bool changed();
    // Replaces the file with the memory copy when they differ; whether the file now equals
    // the memory copy.
    bool flush();
    // For a file whose folder takes no new file: rewrites it through the handle.
    bool rewriteInPlace();
    void closeFile();
    bool reopenFile();

    Text content_;
    Text path_;
    Text section_;
    os::File file_;
    // The memory copy holds changes that have not reached the file.
    bool dirty_ = false;
    int batchDepth_ = 0;
    int lastErrno_ = 0;
};

} // namespace lilan
