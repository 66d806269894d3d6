// Properties of the settings store on a file of arbitrary bytes and arbitrary operations.
#include "checks.h"
#include "input_reader.h"
#include "support.h"

#include "config/settings_file.h"
#include "os/files.h"
#include "text/encoding.h"

namespace lilan::fuzzing {
namespace {

// Values carry line breaks as CR LF pairs; survivesToken swaps each pair for kToken and back to
// see whether the value comes back unchanged.
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kToken = "\xA9\xAE*\xA9\xAE"; // "┊*┊"
// Caps the steps per input at 24; run also stops earlier when the input runs out.
constexpr int kMostOperations = 24;

// An unreadable file yields a marker text that fileMatches then reports as a mismatch, unless the
// memory copy holds exactly those bytes.
std::string readWhole(const std::string& path) {
    return os::readFile(path).value_or("<unreadable>");
}

// True only when open, write and close all return 0; a failed open skips the write and the close.
bool writeWhole(const std::string& path, std::string_view bytes) {
    os::File file;
    return file.open(path, os::File::Mode::Replace) == 0 && file.write(bytes) == 0 && file.close() == 0;
}

// Names with which a value written must read back: no line break or bracket that could
// make a key line look like a header or a header like something else, and no "=" that
// could make one key's line another's.
bool isSimpleName(std::string_view name) {
    return name.find_first_of("\r\n[]=") == std::string_view::npos;
}

// Values the line-break token can carry both ways: the value must survive turning its
// line breaks into tokens and back (a "┊*" before a line break, for one, cannot).
bool survivesToken(const Text& value) {
    return replaceText(replaceText(value, kCrLf, kToken), kToken, kCrLf) == value;
}

// Drives one SettingsFile over one file with operations picked by input bytes. After each
// operation except a section change, it checks that the file on disk equals the memory copy. It
// holds input_ by reference, so the reader must outlive it.
class Session {
public:
    Session(const std::string& path, InputReader& input) : path_(path), input_(input) {}

    std::string run() {
        // The arbitrary bytes are loaded here, and the file must agree with the memory copy before
        // any operation runs.
        if (!store_.open(fromUtf8(path_))) return "the settings file could not be opened";
        if (std::string failure = fileMatches("open"); !failure.empty()) return failure;
        for (int i = 0; i < kMostOperations && !input_.empty(); ++i) {
            if (std::string failure = step(); !failure.empty()) return failure;
        }
        return {};
    }

private:
    std::string step() {
        // Byte 11, for one, gives 11 % 6 = 5 and so a reopen. A section change is not checked
        // against the file.
        switch (input_.byte() % 6) {
        case 0: store_.setSection(input_.field(10)); return {};
        case 1: return writeText();
        case 2: return read([&](const Text& key) { return store_.readText(key, "default"); });
        case 3: return writeBool();
        case 4: return read([&](const Text& key) { return store_.readBool(key, true) ? "1" : "0"; });
        default: return reopen();
        }
    }

    std::string writeText() {
        const Text key = input_.field(10);
        const Text value = input_.field(40);
        store_.writeText(key, value);
        if (std::string failure = fileMatches("writeText"); !failure.empty()) return failure;
        // Names that could change a line's meaning, or values the token cannot carry, are only
        // checked for file agreement, not read back.
        if (!roundTrips(key) || !survivesToken(value)) return {};
        const Text back = store_.readText(key, "\x01");
        // A value written empty reads back as the default given, so that default is what is
        // expected.
        const Text expected = value.empty() ? Text("\x01") : value;
        if (back != expected)
            return "wrote " + shown(value) + " under " + shown(key) + " in " + shown(store_.section()) +
                   ", read back " + shown(back) + "; content " + shown(store_.content());
        return {};
    }

    std::string writeBool() {
        const Text key = input_.field(10);
        const bool flag = input_.byte() & 1;
        store_.writeBool(key, flag);
        if (std::string failure = fileMatches("writeBool"); !failure.empty()) return failure;
        // The default is the opposite of the flag, so a key that is not found reads the wrong
        // value and is caught.
        if (roundTrips(key) && store_.readBool(key, !flag) != flag)
            return "truth value under " + shown(key) + " did not read back";
        return {};
    }

    // Whatever readOne returns is dropped; the step checks only that reading left the memory copy
    // and the file as they were.
    template <typename Read> std::string read(Read readOne) {
        const Text key = input_.field(10);
        const Text before = store_.content();
        readOne(key);
        if (store_.content() != before) return "a read changed the memory copy";
        return fileMatches("read");
    }

    std::string reopen() {
        const Text before = store_.content();
        if (!store_.open(fromUtf8(path_))) return "the settings file could not be opened again";
        // What was written must be exactly what loads again.
        if (store_.content() != before) return "reopening loaded other bytes than were written";
        return fileMatches("reopen");
    }

    bool roundTrips(const Text& key) const { return isSimpleName(store_.section()) && isSimpleName(key); }

    std::string fileMatches(const char* after) const {
        const std::string onDisk = readWhole(path_);
        if (onDisk == store_.content()) return {};
        return std::string("after ") + after + " the file holds " + shown(onDisk) + " but the memory copy " +
               shown(store_.content());
    }

    std::string path_;
    InputReader& input_;
    SettingsFile store_;
};

} // namespace

std::string checkSettingsFile(std::string_view data, const std::string& folder) {
    InputReader input(data);
    // Two bytes, high first, then modulo 1024: 0x12 and 0x34 give 4660 % 1024 = 564 bytes of file.
    // The rest of the input drives the operations.
    const size_t length = (static_cast<size_t>(input.byte()) << 8 | input.byte()) % 1024;
    // Each input reuses the same name, and writeWhole replaces whatever the last input left there.
    const std::string path = folder + "/settings.ini";
    if (!writeWhole(path, input.bytes(length))) return "the test file could not be written";
    return Session(path, input).run();
}

} // namespace lilan::fuzzing
