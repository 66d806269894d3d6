/*
 * Pending articles are kept as an append-only log of self-checking entries. pendingEntry writes
 * each one as a 4-byte body length, then the body, then an 8-byte checksum of the body.
 * readPendingArticles takes entries from the start and stops at the first one that is short, fails
 * its checksum or does not parse. An entry torn by a kill during an append therefore hides only
 * itself, never the entries before it. readLeft has to run before PendingLog::open, because open
 * cuts the file to nothing.
 */
#include "record/pending_log.h"

#include <cerrno>

namespace lilan::record {
namespace {

// Numbers are written little-endian whatever the machine, so that a log moved with the
// settings folder reads the same elsewhere.
void putNumber(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putText(std::string& out, std::string_view text) {
    putNumber(out, text.size(), 4);
    out.append(text);
}

// Reads what putNumber and putText wrote; every read fails once the bytes run out.
class EntryReader {
public:
    explicit EntryReader(std::string_view bytes) : bytes_(bytes) {}

    bool number(uint64_t& value, int bytes) {
        if (bytes_.size() < static_cast<size_t>(bytes)) return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes_[i])) << (8 * i);
        bytes_.remove_prefix(bytes);
        return true;
    }
    bool text(std::string& value) {
        uint64_t length = 0;
        if (!number(length, 4) || bytes_.size() < length) return false;
        value.assign(bytes_.substr(0, length));
        bytes_.remove_prefix(length);
        return true;
    }
    bool finished() const { return bytes_.empty(); }

private:
    std::string_view bytes_;
};

// The body must hold exactly the fields in pendingEntry's order. A short field or any leftover
// bytes make the entry invalid.
std::optional<PendingArticle> readEntry(std::string_view body) {
    EntryReader reader(body);
    PendingArticle article;
    uint64_t size = 0, hash = 0;
    std::string ids;
    if (!reader.text(article.folder) || !reader.text(article.thread) || !reader.text(article.path) ||
        !reader.number(size, 8) || !reader.number(hash, 8) || !reader.text(ids) || !reader.finished())
        return std::nullopt;
    article.fingerprint = {static_cast<int64_t>(size), hash};
    article.commentIds = CommentIdList::fromEncoded(std::move(ids));
    return article;
}

} // namespace

std::string pendingEntry(const PendingArticle& article) {
    std::string entry;
    // The reserve covers 4 for the header, 16 for the four text lengths, 16 for size and hash, and
    // 8 for the checksum, plus the texts themselves.
    entry.reserve(4 + 4 * 4 + 16 + article.folder.size() + article.thread.size() + article.path.size() +
                  article.commentIds.encoded().size() + 8);
    putNumber(entry, 0, 4); // the body's length, once it is known
    putText(entry, article.folder);
    putText(entry, article.thread);
    putText(entry, article.path);
    putNumber(entry, static_cast<uint64_t>(article.fingerprint.size), 8);
    putNumber(entry, article.fingerprint.hash, 8);
    putText(entry, article.commentIds.encoded());
    // The body is taken before the checksum is appended, since that append may move the string's
    // bytes.
    const std::string_view body = std::string_view(entry).substr(4);
    const uint64_t checksum = fingerprintOf(body).hash;
    for (int i = 0; i < 4; ++i)
        entry[i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
    putNumber(entry, checksum, 8);
    return entry;
}

std::vector<PendingArticle> readPendingArticles(std::string_view bytes) {
    std::vector<PendingArticle> articles;
    uint64_t length = 0, checksum = 0;
    // An entry needs the 4-byte header, the 8-byte checksum and a body that fits between them. A
    // 40-byte body needs 52 bytes. If a kill left only 50, the test 40 <= 38 fails and the entries
    // before it are returned.
    while (EntryReader(bytes).number(length, 4) && bytes.size() - 4 >= 8 && length <= bytes.size() - 12) {
        const std::string_view body = bytes.substr(4, length);
        EntryReader(bytes.substr(4 + length)).number(checksum, 8);
        if (checksum != fingerprintOf(body).hash) break;
        std::optional<PendingArticle> article = readEntry(body);
        if (!article) break;
        articles.push_back(std::move(*article));
        bytes.remove_prefix(4 + length + 8);
    }
    return articles;
}

std::optional<std::vector<PendingArticle>> PendingLog::readLeft(std::string_view utf8Path, int& error) {
    error = 0;
    // No file means nothing was left pending. A file that cannot be read gives nullopt, with the
    // reason in error.
    if (!os::pathExists(utf8Path)) return std::vector<PendingArticle>{};
    const std::optional<std::string> bytes = os::readFile(utf8Path, &error);
    if (!bytes) return std::nullopt;
    return readPendingArticles(*bytes);
}

int PendingLog::open(std::string_view utf8Path) {
    if (const int error = file_.open(utf8Path, os::File::Mode::Update); error != 0) return error;
    path_ = utf8Path;
    // Whatever an earlier process left in the log is gone after this call.
    return empty();
}

void PendingLog::removeIfEmpty() {
    if (!file_.isOpen() || size_ != 0) return;
    // Closed first: Windows removes no file that is open.
    file_.close();
    os::removeFile(path_);
}

int PendingLog::append(const PendingArticle& article) {
    if (!file_.isOpen()) return EBADF;
    const std::string entry = pendingEntry(article);
    if (const int error = file_.write(entry); error != 0) {
        // A part of the entry would hide every later one from the reader.
        if (file_.cutTo(size_) != 0) file_.close();
        return error;
    }
    // size_ counts only whole entries. A cut back to size_ removes just the failed entry, and
    // removeIfEmpty deletes the file only when no entry is left.
    size_ += entry.size();
    return 0;
}

int PendingLog::empty() {
    if (!file_.isOpen()) return EBADF;
    if (const int error = file_.cutTo(0); error != 0) return error;
    size_ = 0;
    return 0;
}

} // namespace lilan::record
