// The log of articles on their way: before an article takes its name, the comments going
// into it are appended here, with the name and the article's fingerprint. It is what makes
// a kill harmless at the price of one append per article: the database itself is written
// only now and then, for many articles at once (see harvest_record.cpp), and the next open
// reads what this log holds beyond that: an article in place, with those very bytes, had
// its comments written; one that is not, did not.
//
// Each entry is a length, the entry and a checksum of it. A write that was cut short (a
// kill in the middle of it, a full disk) leaves an entry whose checksum fails; reading
// stops there, as nothing after it was ever acknowledged: the log is only appended to.
// Inside src/record only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/files.h"
#include "record/comment_ids.h"
#include "record/fingerprint.h"

namespace lilan::record {

// An article about to take its name; every text is UTF-8.
struct PendingArticle {
    std::string folder;
    std::string thread;
    std::string path;
    Fingerprint fingerprint;
    CommentIdList commentIds; // the ones this article makes known
};

// The entries of a log's bytes, in order, up to the first that is cut short or damaged.
std::vector<PendingArticle> readPendingArticles(std::string_view bytes);
// The bytes of one entry, as appended.
std::string pendingEntry(const PendingArticle& article);

class PendingLog {
public:
    // The entries left in the log at `utf8Path` by an earlier process; nullopt (with the
    // errno value in `error`) when it exists but cannot be read. A missing log holds none.
    static std::optional<std::vector<PendingArticle>> readLeft(std::string_view utf8Path, int& error);

    // Opens the log at `utf8Path` for appending, emptied; 0 or an errno value.
    int open(std::string_view utf8Path);
    // Appends one entry in one write; 0 or an errno value. An entry that could not be
    // written whole is cut off again, so that later entries still read.
    int append(const PendingArticle& article);
    // Forgets every entry; 0 or an errno value. Not waited for on the disk: should an
    // emptied log come back after a power cut, its entries are read again and change
    // nothing that is already recorded.
    int empty();
    bool isEmpty() const { return size_ == 0; }
    // Closes an empty log and removes its file, so that a record at rest is one file.
    void removeIfEmpty();

private:
    std::string path_;
    os::File file_;
    uint64_t size_ = 0;
};

} // namespace lilan::record
