#include "core/collection_run.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "os/atomic_file.h"
#include "app/controls.h"
#include "app/platform.h"
#include "app/run_button.h"
#include "compose/article.h"
#include "compose/templates.h"
#include "core/address_tasks.h"
#include "core/comments.h"
#include "os/files.h"
#include "text/encoding.h"
#include "text/regex.h"
#include "web/hosts.h"

namespace lilan {
namespace {

struct Texts {
    Text initialising = local("正在初始化 >> ");
    Text pageRead1 = local("正在采集评论(第 ");
    Text pageRead2 = local(" 页) >> ");
    Text shuffling = local("正在打乱采集结果 >> ");
    Text made1 = local("正在生成(");
    Text made2 = local(" 篇) >> ");
    Text previewDone = local("预览完成！");
    Text summary1 = local("采集完成！共生成 ");
    Text summary2 = local(" 篇文章！耗费 ");
    Text noTemplate = local("请先选择输入模板，单击‘可引用项目’可插入引用评论元素");
    Text failed1 = local("其中 ");
    Text failed2 = local(" 个地址采集失败，已列入“");
    Text failed3 = local("”。");
    Text failedUnwritten = local(" 个地址采集失败，但无法写入“");
    Text failedUnwritten2 = local("”：");
    Text failedSuffix = local("_失败");
    // The progress of a run with several addresses at once.
    Text progress1 = local("已完成 ");
    Text progress2 = local(" 个地址，正在同时采集 ");
    Text progress3 = local(" 个，已生成 ");
    Text progress4 = local(" 篇");
};

const Texts& texts() {
    static const Texts t;
    return t;
}

// What a run reads from the window once, when it starts.
struct RunSettings {
    Text addressListPath;
    long long commentsPerArticle = 0;
    TextList templates;
    int addressesAtOnce = 1;
};

// The number of addresses collected at once: 1 to kMostAddressesAtOnce, anything else the
// nearest of them; a preview always takes one address at a time.
int addressesAtOnce(const Form& form, bool previewOnly) {
    if (previewOnly) return 1;
    const long long n = toInteger(form.text(ctl::编辑框同时采集地址数));
    return static_cast<int>(std::clamp<long long>(n, 1, kMostAddressesAtOnce));
}

RunSettings readRunSettings(const Form& form, bool previewOnly) {
    RunSettings s;
    s.addressListPath = form.text(ctl::编辑框新闻地址);
    s.commentsPerArticle = toInteger(form.text(ctl::编辑框组合数));
    if (previewOnly && s.commentsPerArticle > 10) s.commentsPerArticle = 10;
    s.templates = buildTemplateSet(form.text(ctl::编辑框模板));
    s.addressesAtOnce = addressesAtOnce(form, previewOnly);
    return s;
}

// The address list, line by line. Lines end at LF; one CR before it is dropped. A list that
// cannot be opened reads as empty.
class AddressList {
public:
    explicit AddressList(const Text& path) : in_(os::toPath(toUtf8(path)), std::ios::binary) {}
    bool next(Text& line) {
        if (!in_ || !std::getline(in_, line)) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

private:
    std::ifstream in_;
};

// An address line as the run uses it: without the comment service's base, trimmed.
Text cleanAddressLine(const Text& rawLine) {
    return trim(replaceText(rawLine, CommentServiceBase, ""));
}

// How many lines of the list name an address.
long long countAddresses(const Text& path) {
    AddressList list(path);
    long long n = 0;
    for (Text line; list.next(line);)
        n += !cleanAddressLine(line).empty();
    return n;
}

// The paging cursor a comment page announces near its start ("last"), found without parsing
// the page; empty when it names none. Only a guess that lets the next request go out early:
// the parse decides the cursor.
Text announcedLastCommentId(const Text& body) {
    static const Text key = "\"last\":\"";
    const auto at = body.find(key);
    if (at == Text::npos) return Text();
    const auto from = at + key.size();
    const auto end = body.find('"', from);
    if (end == Text::npos || end == from || end - from > 32) return Text();
    const Text id = body.substr(from, end - from);
    const bool digits = std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? id : Text();
}

// A page whose request failed in transport or was answered with an error status could not be
// read; an empty page is the normal end of a thread.
bool pageUnreadable(const VisitOutcome& outcome) {
    // A fetch that a stop cancelled failed nothing: the run just ends.
    if (outcome.failure == FetchFailure::Cancelled) return false;
    return outcome.failure != FetchFailure::None || outcome.status >= 400;
}

// One address in flight: its lane, its web client and its collection.
struct Slot {
    Lane lane;
    std::unique_ptr<WebClient> ownWeb; // every slot but the first; that one uses the run's client
    std::optional<Task<bool>> task;
};

// The state of one run between its addresses.
class Run {
public:
    Run(Form& form, CollectionServices& services, RunSettings settings);
    ~Run();

    // Collects the addresses of the list, as many at once as the settings say, in one loop
    // that resumes each address when what it waits for is over. With one at a time this is
    // the run as it always was: the same requests, statuses and files in the same order.
    void collectAll(AddressList& addresses);
    int articlesMade() const { return articlesMade_; }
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
    Task<bool> collectAddress(Lane& lane, Text rawLine, Text line, long long index);
    // False when a page could not be read (after the tries the policy allows).
    Task<bool> readPages(Lane& lane, Text threadId, Text title, CommentList& comments);
    // The page at `address`: the answer to the request already sent for it when `sentAhead`,
    // else a visit of its own; a transient fault is tried again either way.
    Task<Text> fetchRetrying(Lane& lane, Text address, bool sentAhead);
    // Whether the page after the one just received may be asked for before this one is
    // parsed: only when nothing the page loop does in between could hold it back.
    bool mayFetchAhead(long long pagesBefore) const;
    // Shuffles, fills and hands on one address's comments, in one go on the window thread:
    // with several addresses in flight the template cycle and the draw pool serve the
    // addresses in the order their pages were all read.
    void compose(CommentList& comments, const Text& title);
    // Hands the article built so far to the writer and starts a new one.
    void handOverArticle();

    // An address's own status text; with several addresses at once the status bar shows the
    // run's progress instead.
    void showStatus(const Text& text);
    void showProgress();
    bool oneAtATime() const { return slots_.size() == 1; }
    bool stopped() const { return state_.stopRequested; }

    Form& form_;
    CollectionServices& services_;
    SharedState& state_;
    RunSettings settings_;
    RegexObject digits_;
    NumberDrawer templateDrawer_;
    ArticleContext context_;
    Text article_;
    long long commentsInArticle_ = 0;
    int articlesMade_ = 0;
    RetryPolicy retry_;
    std::vector<std::pair<long long, Text>> failed_; // list position and line
    std::vector<Slot> slots_;
    std::vector<WebClient*> fetching_; // kept between waits, so that a wait allocates nothing
    bool goOn_ = true;
    bool listEnded_ = false;
    long long started_ = 0, ended_ = 0, total_ = 0;
};

Run::Run(Form& form, CollectionServices& services, RunSettings settings)
    : form_(form), services_(services), state_(services.state), settings_(std::move(settings)),
      retry_(services.retry), slots_(static_cast<std::size_t>(settings_.addressesAtOnce)) {
    context_.previewOnly = state_.previewOnly;
    retry_.stop = &state_.stopRequested;
    digits_.setPattern("\\d+");
    for (Slot& slot : slots_) {
        if (&slot != &slots_.front()) slot.ownWeb = std::make_unique<WebClient>(services.web.defaultWait());
        slot.lane.web = slot.ownWeb ? slot.ownWeb.get() : &services.web;
        // A stop ends the fetch in flight at once instead of after its time limit.
        slot.lane.web->setCancellation([this] { return stopped(); });
    }
    if (!oneAtATime()) total_ = countAddresses(settings_.addressListPath);
}

Run::~Run() {
    for (Slot& slot : slots_)
        slot.task.reset();
    services_.web.setCancellation(nullptr);
}

void Run::collectAll(AddressList& addresses) {
    for (;;) {
        startAddresses(addresses);
        if (started_ == ended_) return;
        if (!resumeReady()) waitForAnyAddress();
    }
}

void Run::startAddresses(AddressList& addresses) {
    auto free = [this] {
        return std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.task; });
    };
    for (auto slot = free(); goOn_ && !listEnded_ && slot != slots_.end(); slot = free()) {
        Text rawLine;
        if (!addresses.next(rawLine)) {
            listEnded_ = true;
            break;
        }
        Text line = cleanAddressLine(rawLine);
        if (line.empty()) continue;
        const long long index = started_++; // among the list's addresses, for the failed list
        slot->task.emplace(collectAddress(slot->lane, std::move(rawLine), std::move(line), index));
        showProgress();
        slot->task->start();
        if (slot->task->done()) endAddress(*slot);
    }
}

void Run::endAddress(Slot& slot) {
    const bool goOn = slot.task->result();
    goOn_ = goOn_ && goOn;
    slot.task.reset(); // its comments go with it
    slot.lane.waiting = Lane::Waiting::Nothing;
    ++ended_;
    showProgress();
}

bool Run::resumeReady() {
    const auto now = std::chrono::steady_clock::now();
    bool resumed = false;
    for (Slot& slot : slots_) {
        if (!slot.task || !slot.lane.ready(now)) continue;
        resumed = true;
        slot.lane.suspended.resume();
        if (slot.task->done()) endAddress(slot);
    }
    return resumed;
}

void Run::waitForAnyAddress() {
    using std::chrono::milliseconds;
    const auto now = std::chrono::steady_clock::now();
    milliseconds limit(10);
    std::vector<WebClient*>& fetching = fetching_;
    fetching.clear();
    for (const Slot& slot : slots_) {
        if (!slot.task) continue;
        if (slot.lane.waiting == Lane::Waiting::Page) fetching.push_back(slot.lane.web);
        if (slot.lane.waiting == Lane::Waiting::Time) {
            const auto left = std::chrono::ceil<milliseconds>(slot.lane.until - now);
            limit = std::clamp(left, milliseconds(0), limit);
        }
    }
    WebClient::waitForActivity(fetching, limit);
    processEvents();
}

std::vector<Text> Run::failedLines() const {
    auto sorted = failed_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Text> lines;
    for (auto& entry : sorted)
        lines.push_back(std::move(entry.second));
    return lines;
}

Task<bool> Run::collectAddress(Lane& lane, Text rawLine, Text line, long long index) {
    showStatus(texts().initialising + line);
    processEvents();

    const bool bareId = digits_.replace(line).empty();
    const Text page = co_await fetchRetrying(lane, newsPageAddress(line, bareId), false);
    Text title;
    const Text threadId = readNewsPage(page, line, bareId, title);
    state_.currentTitle = title;
    // A stop clicked while the news page was being fetched ended that fetch: the run ends
    // here, as it would after the page.
    if (lane.web->lastOutcome().failure == FetchFailure::Cancelled) co_return false;
    if (threadId.empty()) {
        // The page could not be read, or holds no thread id: either way nothing of it is
        // collected, and the user learns which line it was.
        failed_.emplace_back(index, std::move(rawLine));
        co_return true;
    }

    CommentList comments;
    // The comments read before a page failed are still composed.
    if (!co_await readPages(lane, threadId, title, comments)) failed_.emplace_back(index, std::move(rawLine));
    compose(comments, title);
    co_return !(state_.stopRequested || state_.previewOnly);
}

Task<bool> Run::readPages(Lane& lane, Text threadId, Text title, CommentList& comments) {
    Text lastCommentId;
    long long pages = 0;
    WebClient& web = *lane.web;
    Text requestedAhead; // the address of the next page when its request is already out
    bool readable = true;
    for (;;) {
        const long minimum = static_cast<long>(toInteger(form_.text(ctl::编辑框评论最少字数)));
        Text address = commentPageAddress(threadId, lastCommentId);
        const bool sentAhead = !requestedAhead.empty() && requestedAhead == address;
        const Text body = co_await fetchRetrying(lane, std::move(address), sentAhead);
        const VisitOutcome outcome = web.lastOutcome();
        requestedAhead.clear();
        // With no wait between pages, the next page is asked for while this one is parsed.
        if (!pageUnreadable(outcome) && mayFetchAhead(pages)) {
            const Text next = announcedLastCommentId(body);
            if (!next.empty()) {
                requestedAhead = commentPageAddress(threadId, next);
                web.begin(requestedAhead);
            }
        }
        if (!parseCommentPage(body, lastCommentId, comments, minimum)) {
            readable = !pageUnreadable(outcome);
            break;
        }
        ++pages;
        const long long limit = toInteger(form_.text(ctl::编辑框页数));
        if (limit > 0 && pages >= limit) break;
        showStatus(texts().pageRead1 + integerToText(pages) + texts().pageRead2 + title);
        processEvents();
        if (state_.stopRequested || state_.previewOnly) break;
        const long long wait = toInteger(form_.text(ctl::编辑框等待));
        // A wait set meanwhile comes before the next request, as it always did.
        if (wait > 0 && web.busy()) {
            web.drop();
            requestedAhead.clear();
        }
        // The stop request does not cut this wait short: the next page is still read.
        co_await TimePassing{lane, std::chrono::milliseconds(wait)};
    }
    // A request sent ahead of a stop, a limit or the last page is dropped unused.
    web.drop();
    co_return readable;
}

Task<Text> Run::fetchRetrying(Lane& lane, Text address, bool sentAhead) {
    WebClient& web = *lane.web;
    Text body;
    for (std::size_t tries = 1;; ++tries) {
        if (!sentAhead) {
            web.drop(); // asked for ahead under a wrong guess: dropped unused
            web.begin(address);
        }
        sentAhead = false;
        body = co_await PageArrival{lane};
        if (tries > retry_.waits.size() || !worthRetrying(web.lastOutcome()) || stopped()) break;
        co_await TimePassing{lane, retry_.waits[tries - 1], retry_.stop};
        if (stopped()) break;
    }
    co_return body;
}

bool Run::mayFetchAhead(long long pagesBefore) const {
    if (state_.previewOnly || state_.stopRequested) return false;
    if (toInteger(form_.text(ctl::编辑框等待)) > 0) return false;
    const long long limit = toInteger(form_.text(ctl::编辑框页数));
    return limit <= 0 || pagesBefore + 1 < limit;
}

void Run::compose(CommentList& comments, const Text& title) {
    if (form_.isChecked(ctl::选择框打乱)) {
        showStatus(texts().shuffling + title);
        shuffleCommentFields(comments, services_.drawPool);
    }
    context_.title = title;
    state_.currentTitle = title;
    for (const CommentRecord& record : comments) {
        article_ += fillTemplate(chooseTemplate(templateDrawer_, settings_.templates), record, title);
        ++commentsInArticle_;
        if (settings_.commentsPerArticle >= 1 && commentsInArticle_ >= settings_.commentsPerArticle) {
            handOverArticle();
            if (state_.previewOnly) break;
        }
        processEvents();
    }
    // Articles never mix the comments of two addresses.
    if (!article_.empty()) handOverArticle();
}

void Run::handOverArticle() {
    const ArticleResult result = writeArticle(form_, article_, context_);
    // An article that could not be stored is not counted: the writer has told the user.
    if (result.made) ++articlesMade_;
    showStatus(texts().made1 + integerToText(articlesMade_) + texts().made2 + result.name);
    showProgress();
    commentsInArticle_ = 0;
    article_.clear();
}

void Run::showStatus(const Text& text) {
    if (oneAtATime()) form_.setStatus(text);
}

void Run::showProgress() {
    if (oneAtATime()) return;
    const long long inFlight = started_ - ended_;
    form_.setStatus(texts().progress1 + integerToText(ended_) + "/" + integerToText(total_) +
                    texts().progress2 + integerToText(inFlight) + texts().progress3 +
                    integerToText(articlesMade_) + texts().progress4);
}

// Writes the failed lines beside the address list and gives the line the summary adds.
Text reportFailedLines(const Text& addressListPath, const std::vector<Text>& lines) {
    Text bytes;
    for (const Text& line : lines)
        bytes += line + "\r\n";
    const Text path = failedListPath(addressListPath);
    const Text count = texts().failed1 + integerToText(static_cast<long long>(lines.size()));
    if (const int error = replaceFileAtomically(toUtf8(path), bytes); error != 0) {
        const std::string reason = std::error_code(error, std::generic_category()).message();
        return count + texts().failedUnwritten + path + texts().failedUnwritten2 + fromUtf8(reason);
    }
    return count + texts().failed2 + path + texts().failed3;
}

void startRun(Form& form, CollectionServices& services) {
    SharedState& state = services.state;
    state.previewOnly = form.isChecked(ctl::选择框预览);
    state.stopRequested = false;
    showRunState(form, RunState::Running);

    RunSettings settings = readRunSettings(form, state.previewOnly);
    if (settings.templates.empty()) {
        platform().showMessage(texts().noTemplate, infoTitle(), MessageKind::Information);
        showRunState(form, RunState::Idle);
        return;
    }
    AddressList addresses(settings.addressListPath);
    const auto start = std::chrono::steady_clock::now();

    const Text listPath = settings.addressListPath;
    std::optional<Run> run(std::in_place, form, services, std::move(settings));
    run->collectAll(addresses);
    const int articles = run->articlesMade();
    const std::vector<Text> failed = run->failedLines();
    run.reset();
    showRunState(form, RunState::Idle);

    if (state.previewOnly) {
        form.setStatus(texts().previewDone);
        return;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    const Text summary = texts().summary1 + integerToText(articles) + texts().summary2 + elapsedText(elapsed);
    form.setStatus(summary);
    // Failed addresses are told in the message only; the status bar keeps the summary.
    Text message = summary;
    if (!failed.empty()) message += "\r\n" + reportFailedLines(listPath, failed);
    platform().showMessage(message, infoTitle(), MessageKind::Information);
}

} // namespace

Text failedListPath(const Text& addressListPath) {
    const auto slash = addressListPath.rfind('/');
    const std::size_t nameStart = slash == Text::npos ? 0 : slash + 1;
    const auto dot = addressListPath.rfind('.');
    // A dot that starts the name (a hidden file) begins no extension.
    if (dot == Text::npos || dot <= nameStart) return addressListPath + texts().failedSuffix;
    return addressListPath.substr(0, dot) + texts().failedSuffix + addressListPath.substr(dot);
}

void startButtonClicked(Form& form, CollectionServices& services) {
    if (startClickBeginsRun(form, services.state.stopRequested)) startRun(form, services);
}

void waitWithEvents(long long milliseconds) {
    for (long long elapsed = 0; elapsed < milliseconds; elapsed += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        processEvents();
    }
}

Text elapsedText(int64_t milliseconds) {
    struct Step {
        double divisor;
        double threshold;
        const char* unit;
    };
    static const Step steps[] = {{1, 1000, " 毫秒"}, {1000, 60, " 秒"}, {60, 60, " 分"}, {60, 24, " 时"},
                                 {24, 30, " 天"},    {30, 12, " 月"},   {12, 0, " 年"}};
    double x = static_cast<double>(milliseconds);
    const Step* chosen = &steps[6];
    for (const Step& step : steps) {
        x /= step.divisor;
        if (step.threshold == 0 || x - step.threshold < -0.0000001) {
            chosen = &step;
            break;
        }
    }
    return realToText(roundHalfAway(x, 2)) + local(chosen->unit);
}

} // namespace lilan
