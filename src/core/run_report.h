// What a collection run tells the front end that started it: as it goes, address by address,
// and at its end. The window turns it into its status texts and message boxes, the command
// line into lines on standard error and an exit status.
#pragma once

#include <cstdint>
#include <vector>

#include "text/text.h"
#include "web/web_client.h"

namespace lilan {

// Why nothing, or not everything, of an address could be collected.
enum class AddressFailure {
    None,
    NewsPageUnreadable,    // the news page's request failed or was answered with an error
    NoThreadId,            // the news page holds no comment-thread id
    CommentPageUnreadable, // a comment page's request failed; the comments before it still count
    CommentServiceRefused, // no dialect of the comment service answered for the thread
};

// What became of one address of the list.
struct AddressReport {
    long long position = 0; // among the list's addresses, from 0
    Text line;              // the list line as it stands
    Text title;             // the news page's title; empty when none was read
    long long pagesRead = 0;
    long long commentsRead = 0; // comments long enough to be used
    int articlesMade = 0;
    AddressFailure failure = AddressFailure::None;
    VisitOutcome failedVisit; // how the request that failed ended
    bool stopped = false;     // a stop ended its news page's fetch: nothing of it was read
};

// Told of a run's progress; every call comes from the thread that runs it.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // The run has read its settings; `addresses` is how many lines of the list name one.
    virtual void runStarted(long long addresses) { (void)addresses; }
    virtual void addressStarted(long long position, const Text& line) {
        (void)position;
        (void)line;
    }
    // A comment page of the address at `position` has been read.
    virtual void pageRead(long long position, long long pages, long long comments) {
        (void)position;
        (void)pages;
        (void)comments;
    }
    // An article has been written (or shown); `made` counts the run's articles so far.
    virtual void articleMade(int made) { (void)made; }
    virtual void addressEnded(const AddressReport& report) { (void)report; }
};

// What a run came to.
struct RunReport {
    bool noTemplate = false; // nothing ran: the template box holds no template
    // Nothing ran: only new comments were asked for and the record of harvested comments
    // cannot be used; the file and why (local text).
    Text recordError;
    bool onlyNew = false;                   // only comments the record did not know were taken
    long long commentsAlreadyHarvested = 0; // left out as already in an article of the folder
    bool listUnreadable = false;            // the address list could not be opened (read as empty)
    bool previewOnly = false;               // the run only showed its first article
    bool stopped = false;                   // a stop request ended it early
    bool articleWriteFailed = false;        // at least one article could not be written
    int articlesMade = 0;
    // The list lines of the addresses that failed, as they stood in the list, in list order,
    // and where they were listed: the file, or why it could not be written (local text).
    std::vector<Text> failedLines;
    Text failedListPath;
    Text failedListError;
    int64_t elapsedMilliseconds = 0;
};

// The file beside the address list that names its failed addresses: "地址.txt" gives
// "地址_失败.txt", a name without an extension gets "_失败" appended (local text).
Text failedListPath(const Text& addressListPath);

// Writes `lines` into the failed list of `addressListPath` (CR LF after each), replacing the
// file whole. Empty on success, else the system's reason (local text).
Text writeFailedList(const Text& addressListPath, const std::vector<Text>& lines);

// "999 毫秒", "1.03 分", "1.5 月" ...
Text elapsedText(int64_t milliseconds);

} // namespace lilan
