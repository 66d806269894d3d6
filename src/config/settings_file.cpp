#include "config/settings_file.h"

#include <cerrno>
#include <system_error>

#include "app/platform.h"
#include "os/atomic_file.h"
#include "text/encoding.h"

namespace lilan {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// "┊*┊" in the local code page; spelled as bytes so that it cannot depend on a conversion.
constexpr std::string_view kLineBreakToken = "\xA9\xAE*\xA9\xAE";
// The most headers one write appends before it gives up on the section.
constexpr int kMaxAppends = 10;

const Text& trueText() {
    static const Text t = local("真");
    return t;
}

const Text& falseText() {
    static const Text t = local("假");
    return t;
}

} // namespace

SettingsFile::~SettingsFile() {
    closeFile();
}

void SettingsFile::closeFile() {
    file_.close();
}

bool SettingsFile::open(const Text& path) {
    closeFile();
    content_.clear();
    path_ = path;
    dirty_ = false;
    lastErrno_ = 0;

    // A file missing or unreadable starts the store empty.
    content_ = os::readFile(toUtf8(path)).value_or(Text());
    // A save killed part-way left its temporary file beside the settings file.
    removeLeftoverReplacements(toUtf8(path));
    return reopenFile();
}

int SettingsFile::load(const Text& path) {
    closeFile();
    path_ = path;
    dirty_ = false;
    lastErrno_ = 0;
    int error = 0;
    content_ = os::readFile(toUtf8(path), &error).value_or(Text());
    return error;
}

bool SettingsFile::reopenFile() {
    closeFile();
    // No O_TRUNC: the file keeps what it holds. A file the program cannot write (a read-only
    // file or folder, a directory in its place) leaves the store working from memory.
    if (const int error = file_.open(toUtf8(path_), os::File::Mode::Update); error != 0) {
        lastErrno_ = error;
        return false;
    }
    return true;
}

bool SettingsFile::writable() const {
    return file_.isOpen() && !dirty_;
}

Text SettingsFile::lastError() const {
    if (writable()) return {};
    if (lastErrno_ == 0) return local("配置文件尚未打开，设置无法保存。");
    const std::string reason = std::error_code(lastErrno_, std::generic_category()).message();
    return local("配置文件“") + path_ + local("”无法写入：") + fromUtf8(reason);
}

bool SettingsFile::changed() {
    dirty_ = true;
    return batchDepth_ > 0 || flush();
}

bool SettingsFile::flush() {
    // A file that could not be opened for writing is not replaced behind the user's back.
    if (!file_.isOpen()) return false;
    if (!dirty_) return true;
    AtomicFile file(toUtf8(path_));
    file.write(content_);
    // Windows cannot replace a file that is open; the handle is opened again either way.
    if (file.isOpen()) closeFile();
    if (file.commit()) {
        // The handle still names the replaced file; it follows the new one.
        dirty_ = false;
        lastErrno_ = 0;
        return reopenFile();
    }
    if (!file_.isOpen()) reopenFile();
    lastErrno_ = file.error();
    // A folder that takes no new file while the file itself may be written (a shared file in
    // someone else's folder): the file is rewritten through its handle, as the only way left.
    if (!file.isOpen() && (lastErrno_ == EACCES || lastErrno_ == EPERM)) return rewriteInPlace();
    return false;
}

bool SettingsFile::rewriteInPlace() {
    if (const int error = file_.rewrite(content_); error != 0) {
        lastErrno_ = error;
        return false;
    }
    dirty_ = false;
    lastErrno_ = 0;
    return true;
}

bool SettingsFile::Batch::commit() {
    if (!committed_) {
        committed_ = true;
        --file_.batchDepth_;
        return file_.flush();
    }
    return file_.writable();
}

long SettingsFile::locateSection(const Text& section, long& pos) {
    for (;;) {
        processEvents();
        // Everything below is computed after the events ran, from the content as it is now.
        const Text header = "[" + section + "]";
        const long p = findText(content_, header, pos == 0 ? 1 : pos);
        if (p < 0) return 0;
        const bool atLineStart = p == 1 || (p >= 3 && content_[p - 3] == '\r' && content_[p - 2] == '\n');
        if (!atLineStart) {
            pos = p + 1;
            continue;
        }
        return p + static_cast<long>(header.size()) - 1;
    }
}

std::optional<SettingsFile::ValueSpan> SettingsFile::locateKey(long headerEnd, const Text& key) const {
    const long k = findText(content_, Text(kCrLf) + key + "=", headerEnd);
    if (k < 0) return std::nullopt;
    const long keyStart = k + 2;

    // The key line belongs to this section only when no other header line stands between.
    long a = headerEnd + 1;
    for (;;) {
        const long h = findText(content_, "\r\n[", a);
        if (h < 0 || h >= keyStart - 1) break;
        a = h + 2;
        const long c = findText(content_, "]\r\n", a);
        if (c < 0) continue;
        if (c > keyStart - 1) break;
        const std::string_view candidate = std::string_view(content_).substr(a - 1, c - a + 1);
        if (candidate.find(kCrLf) == std::string_view::npos) return std::nullopt;
    }

    const long start = keyStart + static_cast<long>(key.size()) + 1;
    const long lineEnd = findText(content_, kCrLf, start);
    const long end = lineEnd < 0 ? static_cast<long>(content_.size()) : lineEnd - 1;
    return ValueSpan{start, end};
}

Text SettingsFile::readStored(const Text& key, const Text& defaultValue) {
    const Text section = section_;
    long pos = 0;
    const long headerEnd = locateSection(section, pos);
    if (headerEnd == 0) return defaultValue;
    const auto span = locateKey(headerEnd, key);
    if (!span || span->end < span->start) return defaultValue;
    return content_.substr(span->start - 1, span->end - span->start + 1);
}

bool SettingsFile::writeStored(const Text& key, const Text& value) {
    // The section is fixed for the whole write, even if an event handler running inside it
    // selects another one.
    const Text section = section_;
    long pos = 0;
    int appends = 0;
    for (;;) {
        const long headerEnd = locateSection(section, pos);
        if (headerEnd == 0) {
            const std::size_t at = content_.size();
            pos = static_cast<long>(at);
            content_ += (at == 0 ? Text() : Text(kCrLf)) + "[" + section + "]";
            dirty_ = true;
            if (++appends > kMaxAppends) {
                // The headers appended on the way stay in the file.
                if (batchDepth_ == 0) flush();
                platform().showMessage(local("配置模块出现意外，可能导致无法正常保存！详情请咨询栎岚。"),
                                       programTitle(), MessageKind::Warning);
                platform().showMessage(content_, infoTitle(), MessageKind::Information);
                return false;
            }
            continue;
        }
        if (const auto span = locateKey(headerEnd, key)) {
            const std::size_t at = static_cast<std::size_t>(span->start - 1);
            content_.replace(at, static_cast<std::size_t>(span->end - span->start + 1), value);
            // One write is one replacement of the file, made once its value is in place.
            return changed();
        }
        // A new key line goes directly under the header; the next pass fills in its value.
        // When no CR LF follows the "]" (a file with LF line ends, a note after the header),
        // the new empty value would run on over those bytes and the value written next would
        // replace them all; a line break of its own keeps them.
        const std::size_t at = static_cast<std::size_t>(headerEnd);
        Text line = Text(kCrLf) + key + "=";
        if (at < content_.size() && content_.compare(at, kCrLf.size(), kCrLf) != 0) line += kCrLf;
        content_.insert(at, line);
        dirty_ = true;
    }
}

bool SettingsFile::writeText(const Text& key, const Text& value) {
    return writeStored(key, replaceText(value, kCrLf, kLineBreakToken));
}

Text SettingsFile::readText(const Text& key, const Text& defaultValue) {
    // The default takes the same way back as a stored value, so a token in it reads as a
    // line break too.
    const Text stored = readStored(key, Text());
    return replaceText(stored.empty() ? defaultValue : stored, kLineBreakToken, kCrLf);
}

bool SettingsFile::writeBool(const Text& key, bool flag) {
    return writeStored(key, flag ? trueText() : falseText());
}

bool SettingsFile::readBool(const Text& key, bool defaultValue) {
    return readStored(key, defaultValue ? trueText() : falseText()) == trueText();
}

bool SettingsFile::saveCheckedState(Form& form, const char* control) {
    return writeBool(form.text(control), form.isChecked(control));
}

bool SettingsFile::loadCheckedState(Form& form, const char* control) {
    const Text caption = form.text(control);
    form.setChecked(control, readBool(caption, form.isChecked(control)));
    return form.isChecked(control);
}

} // namespace lilan
