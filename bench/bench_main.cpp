// The costs that sit between two page fetches of a run: parsing a comment page, composing
// and cleaning an article, naming it, decoding a page, and saving the settings.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/windowless_form.h"
#include "comment_pages.h"
#include "compose/article.h"
#include "compose/templates.h"
#include "config/saved_settings.h"
#include "config/settings_file.h"
#include "core/comment_dialect.h"
#include "core/comment_page.h"
#include "core/response_decoder.h"
#include "record/harvest_record.h"
#include "text/encoding.h"
#include "web/charset.h"

using namespace lilan;

namespace {

// Local text from a UTF-8 literal.
Text gb(std::string_view utf8) {
    return fromUtf8(utf8);
}

// The 20 comments of the real-shape page, escaped as the service writes them.
std::vector<lilan::testing::PageComment> twentyPageComments() {
    std::vector<lilan::testing::PageComment> comments;
    for (int i = 0; i < 20; ++i)
        comments.push_back(
            {"58034" + std::to_string(10000 + i),
             "\\u8fd9\\u662f\\u4e00\\u6761\\u6bd4\\u8f83\\u957f\\u7684\\u8bc4\\u8bba\\uff0c"
             "\\u770b\\u770b http:\\/\\/www.example.com\\/a?b=1 \\u600e\\u4e48\\u6837 <b>\\u597d<\\/b>",
             "\\u7f51\\u53cb" + std::to_string(i), "\\u5317\\u4eac:\\u5317\\u4eac:"});
    return comments;
}

// A comment-service page of 20 records as the service writes them.
std::string commentPage() {
    std::string body = "{\"errCode\":0,\"data\":{\"targetid\":1003419917,\"commentid\":[";
    for (int i = 0; i < 20; ++i) {
        if (i) body += ",";
        body +=
            "{\"id\":\"58034" + std::to_string(10000 + i) +
            "\",\"rootid\":\"0\",\"targetid\":\"1003419917\",\"parent\":\"0\",\"time\":\"1380000000\","
            "\"content\":\"\\u8fd9\\u662f\\u4e00\\u6761\\u6bd4\\u8f83\\u957f\\u7684\\u8bc4\\u8bba\\uff0c"
            "\\u770b\\u770b http:\\/\\/www.example.com\\/a?b=1 \\u600e\\u4e48\\u6837 <b>\\u597d<\\/b>\","
            "\"up\":\"3\",\"rep\":\"0\",\"userinfo\":{\"userid\":\"1234" +
            std::to_string(i) + "\",\"nick\":\"\\u7f51\\u53cb" + std::to_string(i) +
            "\",\"head\":\"http:\\/\\/q.qlogo.cn\\/1234\\/40\",\"region\":\"\\u5317\\u4eac:\\u5317\\u4eac:\","
            "\"remark\":\"\"}}";
    }
    return body + "],\"last\":\"5803410019\",\"hasnext\":true}}";
}

// The same 20 comments in the shape of real captures: every record nests "extend" and
// "userinfo" objects among some 60 keys.
std::string realShapePage() {
    return lilan::testing::realPage(twentyPageComments());
}

CommentList twentyComments() {
    CommentList comments;
    Text cursor;
    parseCommentPage(decodeResponse(commentPage()).text, cursor, comments, 0);
    return comments;
}

void mainForm(WindowlessForm& form) {
    applyMainFormDefaults(form);
    form.checked["选择框自动去除网址"] = true;
    form.checked["选择框自动去除标签"] = true;
    form.checked["选择框替换"] = true;
}

void BM_ParseCommentPage(benchmark::State& state) {
    const std::string bytes = commentPage();
    for (auto _ : state) {
        CommentList comments;
        Text cursor;
        parseCommentPage(decodeResponse(bytes).text, cursor, comments, 5);
        benchmark::DoNotOptimize(comments);
    }
}
BENCHMARK(BM_ParseCommentPage)->Unit(benchmark::kMicrosecond);

// The pattern reader alone on the same page: the fallback, and the reader of earlier builds.
void BM_ParseCommentPageByPattern(benchmark::State& state) {
    const std::string bytes = commentPage();
    for (auto _ : state) {
        CommentList comments;
        Text cursor;
        parseCommentPageByPattern(decodeResponse(bytes).text, cursor, comments, 5);
        benchmark::DoNotOptimize(comments);
    }
}
BENCHMARK(BM_ParseCommentPageByPattern)->Unit(benchmark::kMicrosecond);

void BM_ParseRealShapePage(benchmark::State& state) {
    const std::string bytes = realShapePage();
    for (auto _ : state) {
        CommentList comments;
        Text cursor;
        parseCommentPage(decodeResponse(bytes).text, cursor, comments, 5);
        benchmark::DoNotOptimize(comments);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseRealShapePage)->Unit(benchmark::kMicrosecond);

// The same 20 comments as a page of the v2 dialect (users apart, a popular comment and a
// reply beside them), read as a run reads it: to be no slower than the real-shape page.
void BM_ParseV2Page(benchmark::State& state) {
    const std::string bytes = lilan::testing::v2Page(twentyPageComments());
    for (auto _ : state) {
        const std::unique_ptr<CommentDialect> v2 = makeDialect(Dialect::V2);
        CommentList comments;
        Text cursor;
        v2->readPage(decodeResponse(bytes).text, cursor, comments, 5);
        benchmark::DoNotOptimize(comments);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseV2Page)->Unit(benchmark::kMicrosecond);

// What the record of harvested comments costs an article of 20 comments: the pending mark
// before the file takes its name and the done mark after, in a fresh record.
void BM_RecordArticle(benchmark::State& state) {
    const std::string folder = "/tmp/lilan-bench-record-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const Text path = fromUtf8(folder + "/record.db");
    HarvestRecordOpening opening = HarvestRecord::open(path);
    if (!opening.record) {
        state.SkipWithError("no record");
        return;
    }
    const std::string article(8000, 'x');
    long long next = 0;
    for (auto _ : state) {
        TextList ids;
        for (int i = 0; i < 20; ++i)
            ids.push_back(integerToText(++next));
        // A thread of a hundred comments, as the run meets them.
        const Text thread = integerToText(1003419917 + next / 100);
        const auto mark = opening.record->markPending(gb("文章"), thread, ids, gb("文章/题.htm"), article);
        benchmark::DoNotOptimize(opening.record->markDone(mark));
    }
    opening.record.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RecordArticle)->Unit(benchmark::kMicrosecond);

// What a run with the record pays once: creating a fresh record and closing it again.
void BM_OpenAndCloseFreshRecord(benchmark::State& state) {
    const std::string folder = "/tmp/lilan-bench-fresh-record-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const Text path = fromUtf8(folder + "/record.db");
    for (auto _ : state) {
        for (const char* suffix : {"", "-wal", "-pending"})
            std::filesystem::remove(folder + "/record.db" + suffix);
        HarvestRecordOpening opening = HarvestRecord::open(path);
        if (!opening.record) {
            state.SkipWithError("no record");
            break;
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OpenAndCloseFreshRecord)->Unit(benchmark::kMillisecond);

// The pattern reader on the real shape, for comparison only: it misreads these pages.
void BM_ParseRealShapePageByPattern(benchmark::State& state) {
    const std::string bytes = realShapePage();
    for (auto _ : state) {
        CommentList comments;
        Text cursor;
        parseCommentPageByPattern(decodeResponse(bytes).text, cursor, comments, 5);
        benchmark::DoNotOptimize(comments);
    }
}
BENCHMARK(BM_ParseRealShapePageByPattern)->Unit(benchmark::kMicrosecond);

void BM_ComposeAndCleanArticle(benchmark::State& state) {
    const CommentList comments = twentyComments();
    WindowlessForm form;
    mainForm(form);
    const TextList templates = buildTemplateSet(form.text("编辑框模板"));
    NumberDrawer drawer;
    const Text title = gb("一条新闻的标题");
    for (auto _ : state) {
        Text article;
        for (const CommentRecord& c : comments)
            article += fillTemplate(chooseTemplate(drawer, templates), c, title);
        RegexObject regex;
        benchmark::DoNotOptimize(cleanBody(form, article, regex));
    }
}
BENCHMARK(BM_ComposeAndCleanArticle)->Unit(benchmark::kMicrosecond);

void BM_PickRandomSentence(benchmark::State& state) {
    const CommentList comments = twentyComments();
    WindowlessForm form;
    mainForm(form);
    Text article = form.text("编辑框头");
    for (const CommentRecord& c : comments)
        article += fillTemplate(form.text("编辑框模板"), c, gb("标题"));
    article += form.text("编辑框尾");
    for (auto _ : state)
        benchmark::DoNotOptimize(pickRandomSentence(article));
}
BENCHMARK(BM_PickRandomSentence)->Unit(benchmark::kMicrosecond);

void BM_DecodeUtf8Page(benchmark::State& state) {
    std::string page = "<html><head><meta charset=\"utf-8\"><title>新闻</title></head><body>";
    while (page.size() < 200 * 1024)
        page += "<p>这是一段新闻正文，包含一些文字和标点。Some ASCII text too.</p>\n";
    page += "</body></html>";
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeResponse(page));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_DecodeUtf8Page)->Unit(benchmark::kMicrosecond);

void BM_SaveBothWindows(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("lilan-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    SettingsFile file;
    file.open(fromUtf8((dir / "settings.ini").string()));
    WindowlessForm mainWindow, collector;
    applyMainFormDefaults(mainWindow);
    applyCollectorFormDefaults(collector);
    saveMainSettings(file, mainWindow);
    saveCollectorSettings(file, collector);
    for (auto _ : state) {
        saveMainSettings(file, mainWindow);
        saveCollectorSettings(file, collector);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveBothWindows)->Unit(benchmark::kMicrosecond);

} // namespace
