// The lines a command-line run writes: one per address, and on a terminal a progress line
// that each of them clears first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "front/console_report.h"
#include "support/memory_form.h"

namespace lilan::testing {
namespace {

// What `report` wrote into its file.
std::string written(std::FILE* file) {
    // Flushing first moves what the report buffered into the temporary file, and rewinding lets
    // the text be read back from its first byte.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

// A run of two addresses: the first reads a page and makes an article before it ends with its
// counts; the second ends failed with HTTP 404 on its news page. So both a success line and a
// failure line are written.
void playRun(ConsoleReport& report) {
    report.runStarted(2);
    report.addressStarted(0, "1000000007");
    report.pageRead(0, 1, 20);
    report.articleMade(1);
    AddressReport first;
    first.position = 0;
    first.line = "1000000007";
    first.title = gb("一条新闻");
    first.pagesRead = 3;
    first.commentsRead = 39;
    first.articlesMade = 2;
    report.addressEnded(first);
    report.addressStarted(1, "http://news.qq.com/a/missing.htm");
    AddressReport second;
    second.position = 1;
    second.line = "http://news.qq.com/a/missing.htm";
    second.failure = AddressFailure::NewsPageUnreadable;
    second.failedVisit.status = 404;
    report.addressEnded(second);
}

TEST(ConsoleReport, WritesALineForEachAddress) {
    std::FILE* file = std::tmpfile();
    // Not a terminal: only the finished lines are written, with no progress line and no carriage
    // returns.
    ConsoleReport report(file, false);
    playRun(report);
    EXPECT_EQ(written(file), "[1/2] 一条新闻：读取评论 39 条，生成文章 2 篇\n"
                             "[2/2] http://news.qq.com/a/missing.htm：失败，新闻页无法读取（HTTP 404）\n");
    std::fclose(file);
}

TEST(ConsoleReport, OnATerminalClearsItsProgressLineBeforeEachLine) {
    std::FILE* file = std::tmpfile();
    ConsoleReport report(file, true);
    playRun(report);
    const std::string text = written(file);
    // rfind at position 0 checks that the very first thing written is the first address's progress
    // line, opened by a carriage return.
    EXPECT_EQ(text.rfind("\r[1/2] 第 0 页，评论 0 条；共生成 0 篇", 0), 0u) << text;
    // A line starts where the progress line was blanked out, and ends with a line break.
    const std::string line = "[1/2] 一条新闻：读取评论 39 条，生成文章 2 篇\n";
    const auto at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    // A carriage return follows the spaces that overwrote the progress line, so the finished line
    // starts at the left edge.
    EXPECT_EQ(text[at - 1], '\r');
    EXPECT_EQ(text[at - 2], ' ');
    // After articleMade(1), the second address's progress line shows 1 article made so far.
    EXPECT_NE(text.find("\r[2/2] 第 0 页，评论 0 条；共生成 1 篇"), std::string::npos) << text;
    std::fclose(file);
}

TEST(ConsoleReport, SaysWhyAnAddressFailed) {
    struct Case {
        AddressFailure failure;
        FetchFailure fetch;
        long status;
        const char* reason;
    };
    const Case cases[] = {
        {AddressFailure::NewsPageUnreadable, FetchFailure::Transport, 0,
         "新闻页无法读取（连接失败或回应不完整）"},
        {AddressFailure::NewsPageUnreadable, FetchFailure::TimedOut, 0, "新闻页无法读取（超时）"},
        {AddressFailure::NoThreadId, FetchFailure::None, 200, "新闻页中没有评论编号"},
        {AddressFailure::CommentPageUnreadable, FetchFailure::None, 503, "第 3 页评论无法读取（HTTP 503）"},
        {AddressFailure::None, FetchFailure::None, 200, ""},
    };
    for (const Case& c : cases) {
        AddressReport report;
        // With 2 pages read, a failing comment page is named as page 3, the one after the last
        // page read.
        report.pagesRead = 2;
        report.failure = c.failure;
        // A status of 0 with Transport or TimedOut names the fetch failure, not an HTTP code;
        // AddressFailure::None gives an empty reason.
        report.failedVisit = {c.status, c.fetch};
        EXPECT_EQ(failureReason(report), c.reason);
    }
}

} // namespace
} // namespace lilan::testing
