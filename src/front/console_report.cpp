/*
 * Turns the run's observer calls into lines on a stream, one line per address as it ends. On a
 * terminal, a single progress line stays at the bottom: it is erased before every other line and
 * drawn again after it.
 */
#include "front/console_report.h"

#include "text/encoding.h"

namespace lilan {
namespace {

// "[3/10] " before an address's lines; the total is left out where it is not known.
std::string counter(long long position, long long total) {
    // Positions start at 0, so position 2 of 10 gives "[3/10] ". A total of 0 leaves out the
    // "/total" part.
    std::string text = "[" + std::to_string(position + 1);
    if (total > 0) text += "/" + std::to_string(total);
    return text + "] ";
}

std::string visitText(const VisitOutcome& visit) {
    switch (visit.failure) {
    case FetchFailure::Transport: return "连接失败或回应不完整";
    case FetchFailure::TimedOut: return "超时";
    case FetchFailure::Refused: return "地址无法访问";
    case FetchFailure::Cancelled: return "已取消";
    case FetchFailure::None: break;
    }
    // With no transport failure the request got an answer, which is named by its HTTP status.
    return "HTTP " + std::to_string(visit.status);
}

} // namespace

std::string failureReason(const AddressReport& report) {
    switch (report.failure) {
    case AddressFailure::NewsPageUnreadable: return "新闻页无法读取（" + visitText(report.failedVisit) + "）";
    case AddressFailure::NoThreadId: return "新闻页中没有评论编号";
    case AddressFailure::CommentPageUnreadable:
        // The failed page is the one after the last page read.
        return "第 " + std::to_string(report.pagesRead + 1) + " 页评论无法读取（" +
               visitText(report.failedVisit) + "）";
    case AddressFailure::CommentServiceRefused:
        return "评论服务的各个接口都没有给出评论（" +
               (report.failedVisit.status >= 400 ? visitText(report.failedVisit)
                                                 : std::string("回应为错误")) +
               "）";
    case AddressFailure::None: break;
    }
    return {};
}

void ConsoleReport::addressStarted(long long position, const Text&) {
    current_ = position;
    pages_ = comments_ = 0;
    showProgress(true);
}

void ConsoleReport::pageRead(long long position, long long pages, long long comments) {
    current_ = position;
    pages_ = pages;
    comments_ = comments;
    showProgress(false);
}

void ConsoleReport::articleMade(int made) {
    articles_ = made;
    showProgress(false);
}

void ConsoleReport::addressEnded(const AddressReport& report) {
    std::string line = counter(report.position, addresses_);
    // Uses the title when the news page gave one, else the list line.
    line += toUtf8(report.title.empty() ? report.line : report.title) + "：";
    if (report.stopped) {
        line += "已停止";
    } else if (report.failure == AddressFailure::NewsPageUnreadable ||
               report.failure == AddressFailure::NoThreadId) {
        line += "失败，" + failureReason(report);
    } else {
        line += "读取评论 " + std::to_string(report.commentsRead) + " 条，生成文章 " +
                std::to_string(report.articlesMade) + " 篇";
        if (report.failure != AddressFailure::None) line += "；失败，" + failureReason(report);
    }
    writeLine(line);
}

void ConsoleReport::writeLine(const std::string& line) {
    clearProgress();
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
    showProgress(true);
}

void ConsoleReport::showProgress(bool force) {
    if (!live_) return;
    const auto now = std::chrono::steady_clock::now();
    // Page and article updates redraw at most every 100 ms; a forced call always draws.
    if (!force && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    lastDrawn_ = now;
    std::string text = counter(current_, addresses_) + "第 " + std::to_string(pages_) + " 页，评论 " +
                       std::to_string(comments_) + " 条；共生成 " + std::to_string(articles_) + " 篇";
    const std::size_t width = text.size();
    // Blanks over what is left of a longer line before it.
    if (width < progressWidth_) text.append(progressWidth_ - width, ' ');
    std::fputc('\r', out_);
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
    // The unpadded width is kept, since the padding blanks only cover text from the line before.
    progressWidth_ = width;
}

void ConsoleReport::clearProgress() {
    // Blanks the line and returns to its start. A width of 0 marks that nothing is drawn, so the
    // next draw needs no padding.
    if (!live_ || progressWidth_ == 0) return;
    std::fputc('\r', out_);
    std::fputs(std::string(progressWidth_, ' ').c_str(), out_);
    std::fputc('\r', out_);
    progressWidth_ = 0;
}

} // namespace lilan
