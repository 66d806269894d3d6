// The harvest record: which comments have already gone into articles, so that a run set to
// take only new comments takes each one exactly once, however often it runs and wherever it
// is stopped.
//
// A comment is known per output folder, comment thread and comment id: the same comment
// written into another folder is new there. The record lives in an SQLite database file.
//
// Exactly once, for each article:
//   1. markPending(...) with the comments, the final path and the bytes of the article,
//      before the article's file takes that path;
//   2. markDone(...) once the file is in place, or dropPending(...) when it could not be
//      written (its comments are then new again).
// A program that ends between 1 and 2 (killed, crashed) leaves the mark pending; the next
// open settles it: the comments count as written when the article's file is at its path
// with the very bytes that were to be written, and as new otherwise. So a kill never loses
// a comment and never repeats one. A power cut may forget the last marks made before it
// (see harvest_record.cpp on the journal), which makes their comments come again, but it
// never leaves a mark the record did not make. (Whether an article's own bytes outlive a
// power cut is up to the way the article is written, not to the record.)
//
// Marks are kept in a log beside the database (the record's name with "-pending" added)
// and reach the database many at a time: a mark costs one append to that file.
//
// A pending comment counts as known: within a run the article it is going into will either
// arrive or be dropped, which makes the comment new again, and a list that names an address
// twice does not put its comments into two articles.
//
// While a record is open, it is this process's alone (SQLite's exclusive locking): a second
// run on the same file, in this program or another, cannot open it and says so, instead of
// taking the same comments at the same time. Open it for a run and let it go afterwards.
//
// Paths, folders, thread and comment ids are local text, as everywhere in the core; the
// database holds them as UTF-8. Error texts are local text and name the file.
//
// One thread: the record is used from the thread that opened it (the window's, between
// addresses) and has no locks of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace lilan {

// The record's file name (UTF-8), beside the settings file.
inline constexpr std::string_view kHarvestRecordFileName = "栎岚文摘机.db";

// The record in the settings folder `folder` (UTF-8), as local text.
Text harvestRecordPath(std::string_view folder);

struct HarvestRecordOpening;
namespace record {
class KnownIds;
}

// What a record knows of one thread in one folder, for asking about every comment of a page
// without making a list of their ids. Valid until the record is changed or closed.
class KnownComments {
public:
    // False, too, when the record could not be read (see HarvestRecord::isKnown).
    bool contains(const Text& commentId) const;

private:
    friend class HarvestRecord;
    explicit KnownComments(const record::KnownIds* ids) : ids_(ids) {}
    const record::KnownIds* ids_;
};

class HarvestRecord {
public:
    // An article's pending mark, as markPending returns it; 0 stands for none.
    using PendingId = int64_t;

    // What an open found of the pending marks an earlier process left.
    struct Settlement {
        int arrived = 0; // the article is in place: its comments now count as written
        int missing = 0; // it is not: its comments are new again
    };

    // Opens the record at `path` (local text), creating it when there is no file. Refused,
    // with the reason, for anything a run could not rely on: a file that is no record (not
    // SQLite, or another program's database), a damaged one, one written by a later version
    // of the program, one that another process holds, or one that cannot be written. Then
    // settles what an earlier process left pending.
    static HarvestRecordOpening open(const Text& path);

    ~HarvestRecord();
    HarvestRecord(HarvestRecord&&) noexcept;
    HarvestRecord& operator=(HarvestRecord&&) noexcept;

    // Whether the comment `commentId` of thread `thread` has gone (or is going) into an
    // article in `folder`. A read that fails answers false and leaves lastError: the comment
    // then comes again rather than being lost.
    bool isKnown(const Text& folder, const Text& thread, const Text& commentId);
    // The same for a page of ids, one answer for each, in order.
    std::vector<bool> areKnown(const Text& folder, const Text& thread, const TextList& commentIds);
    KnownComments knownIn(const Text& folder, const Text& thread);

    // Records that the comments `commentIds` of `thread` are going into the article
    // `articleBytes` that is about to take the path `articlePath` in `folder`. Ids already
    // known stay as they were. The mark, or 0 when it could not be recorded (see lastError):
    // the article must then not be written.
    PendingId markPending(const Text& folder, const Text& thread, const TextList& commentIds,
                          const Text& articlePath, std::string_view articleBytes);
    // The article is in place: its comments count as written for good. False when the mark
    // is not there, or when writing the marks of arrived articles to the database failed
    // (their articles stay known in this run, and the next open settles them by their files).
    bool markDone(PendingId mark);
    // The article could not be written: its comments are new again.
    bool dropPending(PendingId mark);

    // Forgets every comment, pending ones included, and gives back the file's space.
    bool clear();
    // How many comments count as written (pending ones not included); -1 when unreadable.
    long long commentCount();
    // The bytes the record takes on the disk, its journal and pending log included.
    long long sizeBytes() const;

    const Text& path() const;
    // Why the last operation that failed did, naming the file; empty until one fails.
    const Text& lastError() const;

private:
    struct Database;
    explicit HarvestRecord(std::unique_ptr<Database> database);
    // markDone and dropPending differ only in what becomes of the comments.
    bool finishMark(PendingId mark, bool done);
    std::unique_ptr<Database> db_;
};

struct HarvestRecordOpening {
    std::optional<HarvestRecord> record;
    Text error;                        // local text: the file and why it cannot be used; empty when opened
    HarvestRecord::Settlement settled; // what the open settled
};

} // namespace lilan
