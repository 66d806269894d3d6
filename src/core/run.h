// The state of one collection run between its addresses. Private to the core: front ends
// call collectArticles (core/collection_run.h).
//
// Its jobs live in files of their own: scheduling the addresses in flight
// (run_scheduler.cpp), reading one address's pages (address_paging.cpp) and composing its
// articles (run_composing.cpp).
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "compose/article.h"
#include "compose/article_file.h"
#include "compose/comment_record.h"
#include "compose/templates.h"
#include "core/address_list.h"
#include "core/address_tasks.h"
#include "core/collection_run.h"
#include "core/comment_dialect.h"
#include "text/encoding.h"
#include "text/regex.h"

namespace lilan {

class HarvestRecord;

// What a run reads from the form once, when it starts.
struct RunSettings {
    Text addressListPath;
    long long commentsPerArticle = 0;
    TextList templates;
    int addressesAtOnce = 1;
};

// The status texts of a run, in local text.
struct RunTexts {
    Text initialising = local("正在初始化 >> ");
    Text pageRead1 = local("正在采集评论(第 ");
    Text pageRead2 = local(" 页) >> ");
    Text shuffling = local("正在打乱采集结果 >> ");
    Text made1 = local("正在生成(");
    Text made2 = local(" 篇) >> ");
    // The progress of a run with several addresses at once.
    Text progress1 = local("已完成 ");
    Text progress2 = local(" 个地址，正在同时采集 ");
    Text progress3 = local(" 个，已生成 ");
    Text progress4 = local(" 篇");
    // An article not written because the record of harvested comments refused its mark.
    Text recordUnwritable = local("采集记录无法写入，文章未保存，本次采集中不再提示。\r\n");
};
const RunTexts& runTexts();

// One address in flight: its lane, its web client and its collection.
struct Slot {
    Lane lane;
    std::unique_ptr<WebClient> ownWeb; // every slot but the first; that one uses the run's client
    std::optional<Task<bool>> task;
};

class Run {
public:
    // `record`, when given, is the record of harvested comments of a run that takes only new
    // ones; the run reads and writes it on this thread, between its addresses' pages.
    Run(Form& form, CollectionServices& services, RunSettings settings, HarvestRecord* record);
    ~Run();

    // Collects the addresses of the list, as many at once as the settings say, in one loop
    // that resumes each address when what it waits for is over. With one at a time this is
    // the run as it always was: the same requests, statuses and files in the same order.
    void collectAll(AddressList& addresses);
    int articlesMade() const { return articlesMade_; }
    bool articleWriteFailed() const { return context_.failureReported || recordWriteFailed_; }
    long long commentsAlreadyHarvested() const { return alreadyHarvested_; }
    // The list lines of the addresses that failed, as they stood in the list, in list order.
    std::vector<Text> failedLines() const;

private:
    // Starts addresses on free slots until none is free, the list has ended or the run is
    // not to go on.
    void startAddresses(AddressList& addresses);
    void endAddress(Slot& slot);
    // Resumes every address whose wait is over; false when there was none.
    bool resumeReady();
    // Sleeps until the network or a timer has something for an address (at most 10 ms, so
    // that a click is answered at once), then lets the window handle its events.
    void waitForAnyAddress();

    // Collects one address; false when the run should not go on to the next.
    Task<bool> collectAddress(Lane& lane, AddressReport report);
    // Where an address's comments are asked for.
    struct CommentSource {
        Text threadId;  // "" when the news page names none
        Text articleId; // "" when the address names none
        Text newsPage;  // the address of the news page
    };
    // Reads the comments of a source in the first dialect that answers for it; what went
    // wrong, with the failed visit in `report`.
    Task<AddressFailure> readComments(Lane& lane, const CommentSource& source, AddressReport& report,
                                      CommentList& comments);
    enum class ThreadEnd {
        Answered,   // read to its end, a limit or a stop
        Unreadable, // a page could not be read (after the tries the policy allows)
        Refused,    // the service refused its first page: another dialect may answer
    };
    // Reads a source's pages in one dialect; the failed visit goes into `report`.
    Task<ThreadEnd> readPages(Lane& lane, CommentDialect& dialect, const CommentSource& source,
                              AddressReport& report, CommentList& comments);
    // The page at `address`: the answer to the request already sent for it when `sentAhead`,
    // else a visit of its own; a transient fault is tried again either way. The options are
    // the caller's, who awaits the page.
    Task<Text> fetchRetrying(Lane& lane, Text address, bool sentAhead, const VisitOptions& options);
    // Whether the page after the one just received may be asked for before this one is
    // parsed: only when nothing the page loop does in between could hold it back.
    bool mayFetchAhead(long long pagesBefore) const;
    // Ends an address: a failure joins the failed list, the observer hears of it.
    void reportAddress(AddressReport& report);

    // Shuffles, fills and hands on one address's comments, in one go on the window thread:
    // with several addresses in flight the template cycle and the draw pool serve the
    // addresses in the order their pages were all read. Returns the articles made.
    int compose(CommentList& comments, const Text& title, const Text& thread);
    // Hands the article built so far to the writer and starts a new one.
    void handOverArticle();
    // Leaves out the comments the record knows for the output folder.
    void leaveOutHarvested(CommentList& comments, const Text& thread);
    // The record's side of an article taking its name (see PlacementWatch).
    bool claimArticle(const Text& path, const Text& bytes);
    void settleArticle(bool placed);

    // An address's own status text; with several addresses at once the status bar shows the
    // run's progress instead.
    void showStatus(const Text& text);
    void showProgress();
    bool oneAtATime() const { return slots_.size() == 1; }
    bool stopped() const { return state_.stopRequested; }

    Form& form_;
    CollectionServices& services_;
    SharedState& state_;
    RunObserver* observer_;
    RunSettings settings_;
    RegexObject digits_;
    NumberDrawer templateDrawer_;
    ArticleContext context_;
    Text article_;
    // With a record: the ids of the comments in the article being built, the thread they
    // belong to, and the pending mark of the article taking its name.
    HarvestRecord* record_;
    PlacementWatch placement_;
    TextList articleIds_;
    Text articleThread_;
    int64_t pendingMark_ = 0;
    long long alreadyHarvested_ = 0;
    bool recordWriteFailed_ = false;
    long long commentsInArticle_ = 0;
    int articlesMade_ = 0;
    RetryPolicy retry_;
    std::vector<std::pair<long long, Text>> failed_; // list position and line
    std::vector<Slot> slots_;
    std::vector<WebClient*> fetching_; // kept between waits, so that a wait allocates nothing
    bool goOn_ = true;
    bool listEnded_ = false;
    // The dialect the comment service first answered in this run; unset until one has.
    std::optional<Dialect> preferredDialect_;
    long long started_ = 0, ended_ = 0, total_ = 0;
};

} // namespace lilan
