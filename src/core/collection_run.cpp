#include "core/collection_run.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "os/atomic_file.h"
#include "app/controls.h"
#include "app/platform.h"
#include "app/run_button.h"
#include "compose/article.h"
#include "compose/templates.h"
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
};

RunSettings readRunSettings(const Form& form, bool previewOnly) {
    RunSettings s;
    s.addressListPath = form.text(ctl::编辑框新闻地址);
    s.commentsPerArticle = toInteger(form.text(ctl::编辑框组合数));
    if (previewOnly && s.commentsPerArticle > 10) s.commentsPerArticle = 10;
    s.templates = buildTemplateSet(form.text(ctl::编辑框模板));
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

// The state of one run between its addresses.
class Run {
public:
    Run(Form& form, CollectionServices& services, RunSettings settings)
        : form_(form), services_(services), state_(services.state), settings_(std::move(settings)),
          retry_(services.retry) {
        context_.previewOnly = state_.previewOnly;
        retry_.stop = &state_.stopRequested;
    }

    // Collects one address; false when the run should not go on to the next.
    bool collectAddress(const Text& rawLine, RegexObject& digits);
    int articlesMade() const { return articlesMade_; }
    // The list lines of the addresses that failed, as they stood in the list.
    const std::vector<Text>& failedLines() const { return failedLines_; }

private:
    // False when a page could not be read (after the tries the policy allows).
    bool readPages(const Text& threadId, CommentList& comments);
    // The page at `address`: the answer to the request sent ahead for it when there is one,
    // else a visit of its own; a transient fault is tried again either way.
    Text fetchCommentPage(const Text& address, const Text& requestedAhead);
    // Whether the page after the one just received may be asked for before this one is
    // parsed: only when nothing the page loop does in between could hold it back.
    bool mayFetchAhead(long long pagesBefore) const;
    // Hands the article built so far to the writer and starts a new one.
    void handOverArticle();

    Form& form_;
    CollectionServices& services_;
    SharedState& state_;
    RunSettings settings_;
    NumberDrawer templateDrawer_;
    ArticleContext context_;
    Text article_;
    long long commentsInArticle_ = 0;
    int articlesMade_ = 0;
    RetryPolicy retry_;
    std::vector<Text> failedLines_;
};

// A page whose request failed in transport or was answered with an error status could not be
// read; an empty page is the normal end of a thread.
bool pageUnreadable(const VisitOutcome& outcome) {
    // A fetch that a stop cancelled failed nothing: the run just ends.
    if (outcome.failure == FetchFailure::Cancelled) return false;
    return outcome.failure != FetchFailure::None || outcome.status >= 400;
}

bool Run::collectAddress(const Text& rawLine, RegexObject& digits) {
    const Text line = trim(replaceText(rawLine, CommentServiceBase, ""));
    if (line.empty()) return true;
    form_.setStatus(texts().initialising + line);
    processEvents();

    const bool bareId = digits.replace(line).empty();
    const Text threadId = probeNewsPage(services_.web, line, bareId, state_.currentTitle, retry_);
    CommentList comments;
    // A stop clicked while the news page was being fetched ended that fetch: the run ends
    // here, as it would after the page.
    if (services_.web.lastOutcome().failure == FetchFailure::Cancelled) return false;
    if (threadId.empty()) {
        // The page could not be read, or holds no thread id: either way nothing of it is
        // collected, and the user learns which line it was.
        failedLines_.push_back(rawLine);
        return true;
    }

    // The comments read before a page failed are still composed.
    if (!readPages(threadId, comments)) failedLines_.push_back(rawLine);

    if (form_.isChecked(ctl::选择框打乱)) {
        form_.setStatus(texts().shuffling + state_.currentTitle);
        shuffleCommentFields(comments, services_.drawPool);
    }
    context_.title = state_.currentTitle;
    for (const CommentRecord& record : comments) {
        article_ +=
            fillTemplate(chooseTemplate(templateDrawer_, settings_.templates), record, state_.currentTitle);
        ++commentsInArticle_;
        if (settings_.commentsPerArticle >= 1 && commentsInArticle_ >= settings_.commentsPerArticle) {
            handOverArticle();
            if (state_.previewOnly) break;
        }
        processEvents();
    }
    // Articles never mix the comments of two addresses.
    if (!article_.empty()) handOverArticle();
    return !(state_.stopRequested || state_.previewOnly);
}

bool Run::readPages(const Text& threadId, CommentList& comments) {
    Text lastCommentId;
    long long pages = 0;
    WebClient& web = services_.web;
    Text requestedAhead; // the address of the next page when its request is already out
    bool readable = true;
    for (;;) {
        const long minimum = static_cast<long>(toInteger(form_.text(ctl::编辑框评论最少字数)));
        const Text body = fetchCommentPage(commentPageAddress(threadId, lastCommentId), requestedAhead);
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
        form_.setStatus(texts().pageRead1 + integerToText(pages) + texts().pageRead2 + state_.currentTitle);
        processEvents();
        if (state_.stopRequested || state_.previewOnly) break;
        const long long wait = toInteger(form_.text(ctl::编辑框等待));
        // A wait set meanwhile comes before the next request, as it always did.
        if (wait > 0 && web.busy()) {
            web.drop();
            requestedAhead.clear();
        }
        waitWithEvents(wait);
    }
    // A request sent ahead of a stop, a limit or the last page is dropped unused.
    web.drop();
    return readable;
}

Text Run::fetchCommentPage(const Text& address, const Text& requestedAhead) {
    WebClient& web = services_.web;
    bool sentAhead = !requestedAhead.empty() && requestedAhead == address;
    Text body;
    retrying(retry_, [&] {
        if (sentAhead) {
            body = web.complete();
            sentAhead = false;
        } else {
            web.drop(); // asked for ahead under a wrong guess: dropped unused
            body = web.visit(address);
        }
        return web.lastOutcome();
    });
    return body;
}

bool Run::mayFetchAhead(long long pagesBefore) const {
    if (state_.previewOnly || state_.stopRequested) return false;
    if (toInteger(form_.text(ctl::编辑框等待)) > 0) return false;
    const long long limit = toInteger(form_.text(ctl::编辑框页数));
    return limit <= 0 || pagesBefore + 1 < limit;
}

void Run::handOverArticle() {
    const ArticleResult result = writeArticle(form_, article_, context_);
    // An article that could not be stored is not counted: the writer has told the user.
    if (result.made) ++articlesMade_;
    form_.setStatus(texts().made1 + integerToText(articlesMade_) + texts().made2 + result.name);
    commentsInArticle_ = 0;
    article_.clear();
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
    RegexObject digits;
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
    digits.setPattern("\\d+");

    const Text listPath = settings.addressListPath;
    // A stop ends the fetch in flight at once instead of after its time limit.
    services.web.setCancellation([&state] { return state.stopRequested; });
    Run run(form, services, std::move(settings));
    for (Text line; addresses.next(line);) {
        if (!run.collectAddress(line, digits)) break;
    }
    services.web.setCancellation(nullptr);
    showRunState(form, RunState::Idle);

    if (state.previewOnly) {
        form.setStatus(texts().previewDone);
        return;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    const Text summary =
        texts().summary1 + integerToText(run.articlesMade()) + texts().summary2 + elapsedText(elapsed);
    form.setStatus(summary);
    // Failed addresses are told in the message only; the status bar keeps the summary.
    Text message = summary;
    if (!run.failedLines().empty()) message += "\r\n" + reportFailedLines(listPath, run.failedLines());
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
