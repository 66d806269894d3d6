// Properties of the harvest record's pending log on arbitrary bytes: what a damaged or
// foreign file beside the record may hold.
#include "checks.h"
#include "support.h"

#include <vector>

#include "input_reader.h"
#include "record/pending_log.h"

namespace lilan::fuzzing {
namespace {

using record::PendingArticle;

bool same(const PendingArticle& a, const PendingArticle& b) {
    return a.folder == b.folder && a.thread == b.thread && a.path == b.path &&
           a.fingerprint == b.fingerprint && a.commentIds.encoded() == b.commentIds.encoded() &&
           a.commentIds.count() == b.commentIds.count();
}

std::string logOf(const std::vector<PendingArticle>& articles) {
    std::string log;
    for (const PendingArticle& article : articles)
        log += record::pendingEntry(article);
    return log;
}

// Whatever the bytes, the entries read from them are written back as exactly the bytes they
// were read from: the reader takes nothing that is not a whole entry.
std::string checkArbitraryLog(std::string_view data) {
    const std::vector<PendingArticle> read = record::readPendingArticles(data);
    const std::string written = logOf(read);
    if (written != data.substr(0, written.size()))
        return "the entries read from " + shown(data) + " are not its first bytes";
    return {};
}

// Entries cut from the input read back as they were written, and a log cut anywhere reads
// the entries wholly before the cut and nothing more.
std::string checkEntriesReadBack(std::string_view data) {
    InputReader input(data);
    std::vector<PendingArticle> articles;
    const int count = input.byte() % 5;
    for (int i = 0; i < count; ++i) {
        PendingArticle article;
        article.folder = input.field(40);
        article.thread = input.field(20);
        article.path = input.field(60);
        article.fingerprint = record::fingerprintOf(input.field(100));
        for (int ids = input.byte() % 8; ids > 0; --ids)
            article.commentIds.add(input.field(20));
        articles.push_back(std::move(article));
    }
    const std::string log = logOf(articles);
    const size_t cut = log.empty() ? 0 : (size_t{input.byte()} << 8 | input.byte()) % (log.size() + 1);
    const std::vector<PendingArticle> read =
        record::readPendingArticles(std::string_view(log).substr(0, cut));
    size_t whole = 0;
    for (size_t end = 0; whole < articles.size(); ++whole) {
        end += record::pendingEntry(articles[whole]).size();
        if (end > cut) break;
    }
    if (read.size() != whole)
        return "a log cut after " + std::to_string(cut) + " of " + std::to_string(log.size()) +
               " bytes read " + std::to_string(read.size()) + " entries, not " + std::to_string(whole);
    for (size_t i = 0; i < read.size(); ++i) {
        if (!same(read[i], articles[i])) return "entry " + std::to_string(i) + " read back otherwise";
        std::vector<std::string> ids;
        read[i].commentIds.forEach([&ids](std::string&& id) { ids.push_back(std::move(id)); });
        if (static_cast<int64_t>(ids.size()) != read[i].commentIds.count())
            return "entry " + std::to_string(i) + " counts its ids otherwise than it lists them";
    }
    return {};
}

} // namespace

std::string checkPendingLog(std::string_view data) {
    if (std::string broken = checkArbitraryLog(data); !broken.empty()) return broken;
    return checkEntriesReadBack(data);
}

} // namespace lilan::fuzzing
