/*
 * Exercises writeArticle from start to finish. Each test builds a MemoryForm standing in for the
 * window, a RecordingPlatform that captures messages and event passes, and a TempFolder used as
 * the output folder. It hands a body and an ArticleContext to the local write helper, then checks
 * the returned result, the article text and the bytes on disk. Cases cover body cleaning, naming
 * and numbering past occupied names, shortening names to the file system's limit, preview, and
 * failure reports shown once per run. The form is read on every call, so several tests change it
 * between writes.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/platform.h"
#include "compose/article.h"
#include "compose/article_file.h"
#include "support/memory_form.h"
#include "support/temp_folder.h"

namespace lilan {
namespace {

using testing::gb;
using testing::MemoryForm;
using testing::RecordingPlatform;
using testing::TempFolder;
namespace fs = std::filesystem;

// The window's default head and tail; the head's #标题# placeholder is filled from the context's
// title, as the expected page in the first test shows.
const char* const kDefaultHead =
    "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />\r\n"
    "<title>网友对《#标题#》的评论</title>\r\n</head>\r\n<body>\r\n";
const char* const kDefaultTail = "</body>\r\n</html>";

// A window as the user leaves it before a run: output into `folder`, named by the title.
MemoryForm articleForm(const std::string& folder) {
    MemoryForm form;
    form.setText("编辑框保存文件夹", folder);
    form.set("编辑框文件扩展名", "htm");
    form.set("编辑框头", "<h>#标题#</h>\r\n");
    form.set("编辑框尾", "\r\n<t>www.tail.cn</t>");
    form.set("编辑框匹配式", "字符1|字符2|字符3");
    form.set("编辑框替换式", "新字符1|新字符2|新字符3");
    // Only the title choice is checked: no removal or replacement box is set, so by default the
    // body keeps everything but the comma entity, as the "nothing checked" case shows.
    form.setChecked("单选框新闻标题", true);
    return form;
}

// Holds the article as the call leaves it, beside the result, because the page built from the body
// replaces the text passed in.
struct Written {
    ArticleResult result;
    Text article;
};

Written write(const MemoryForm& form, const Text& body, ArticleContext& context) {
    // The body is copied into the article first, so the caller's body stays as given and the same
    // literal can be reused across writes.
    Written written{{}, body};
    written.result = writeArticle(form, written.article, context);
    return written;
}

TEST(ArticleWriting, DefaultSettingsGiveTheExactPage) {
    RecordingPlatform platform;
    TempFolder temp;
    MemoryForm form = articleForm(temp.path());
    form.set("编辑框头", kDefaultHead);
    form.set("编辑框尾", kDefaultTail);
    // The fields are the title, whether to preview instead of writing (see the preview test), and
    // whether a failure was already reported this run (see the failure tests).
    ArticleContext context{gb("天气"), false, false};

    const Written written = write(form, gb("北京网友<b>abc</b>说：好<br>\r\n"), context);

    const Text expected = gb("<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
                             "charset=gb2312\" />\r\n<title>网友对《天气》的评论</title>\r\n</head>\r\n"
                             "<body>\r\n北京网友<b>abc</b>说：好<br>\r\n</body>\r\n</html>");
    EXPECT_TRUE(written.result.made);
    EXPECT_EQ(written.result.name, gb("天气"));
    EXPECT_EQ(written.article, expected);
    // readBytes returns the raw bytes, so this compares the converted expected page byte for byte
    // with the file.
    const std::string onDisk = testing::readBytes(temp / "天气.htm");
    EXPECT_EQ(onDisk, expected);
    // Stored in the local code page as it stands, spelled here as bytes so that a fault in
    // the program's own conversion cannot hide: "北京网友" is B1B1 BEA9 CDF8 D3D1 and "好"
    // BA C3; the file starts with the head itself, no byte-order mark.
    EXPECT_EQ(onDisk.substr(0, 6), "<html>");
    EXPECT_NE(onDisk.find("<body>\r\n\xB1\xB1\xBE\xA9\xCD\xF8\xD3\xD1<b>abc</b>\xCB\xB5\xA3\xBA\xBA\xC3<br>"),
              std::string::npos);
    EXPECT_TRUE(platform.messages.empty());
}

TEST(ArticleWriting, CleansTheBodyAsTheWindowSays) {
    // Bit flags let each case pick any mix of the five boxes; for example, Addresses | Tags is 3
    // and checks both removal boxes.
    enum Flag { Addresses = 1, Tags = 2, Replace = 4, Regex = 8, IgnoreCase = 16 };
    struct Case {
        const char* name;
        int flags;
        const char* find;        // nullptr: the window's default
        const char* replacement; // nullptr: the window's default
        const char* body;
        const char* expected;
    };
    // Worked rows: in "plain fewer replacements delete", a becomes x while b and c map to nothing,
    // so "abcabc" gives "xx"; in "plain pairs chain", a→b turns "ab" into "bb", then b→c gives
    // "cc", so pairs apply in order over the whole body.
    const Case cases[] = {
        {"nothing checked", 0, nullptr, nullptr, "a<b>x</b> http://q.cn/1", "a<b>x</b> http://q.cn/1"},
        {"template tags removed", Tags, nullptr, nullptr, "北京网友<b>abc</b>说：好<br>\r\n",
         "北京网友abc说：好\r\n"},
        {"empty angle pair without a later > stays", Tags, nullptr, nullptr, "a<>b", "a<>b"},
        {"tag across a line break", Tags, nullptr, nullptr, "x<y\r\nz>w", "xw"},
        {"address with scheme up to a blank", Addresses, nullptr, nullptr, "a http://x.cn/?q=1\tb", "a \tb"},
        {"www without scheme", Addresses, nullptr, nullptr, "去www.abc.com看", "去看"},
        {"address in capitals", Addresses, nullptr, nullptr, "WWW.ABC.COM 好", " 好"},
        {"address takes a full-width comma", Addresses, nullptr, nullptr, "见http://a.cn，好", "见好"},
        {"address takes a full stop", Addresses, nullptr, nullptr, "见https://a.cn/x。好", "见好"},
        {"address ends before an ideograph", Addresses, nullptr, nullptr, "http://a.cn/x中国", "中国"},
        {"word beginning with www", Addresses, nullptr, nullptr, "wwwxyz的 b", "的 b"},
        {"address tried before tag", Addresses | Tags, nullptr, nullptr, "http://x.cn/<b>粗</b>", "粗"},
        {"tag holding an address", Addresses | Tags, nullptr, nullptr, "<a href=\"http://x.cn\">链</a>",
         "链"},
        {"plain default lists", Replace, nullptr, nullptr, "字符1字符2字符3", "新字符1新字符2新字符3"},
        {"plain fewer replacements delete", Replace, "a|b|c", "x", "abcabc", "xx"},
        {"plain pairs chain", Replace, "a|b", "b|c", "ab", "cc"},
        {"plain empty item", Replace, "a||b", "1|2|3", "ab||", "13||"},
        {"plain case sensitive", Replace, "abc", "x", "abc ABC", "x ABC"},
        {"plain ignoring case", Replace | IgnoreCase, "abc", "x", "abc ABC", "x x"},
        {"regex group reference", Replace | Regex, "(\\d+)元", "$1块", "共5元和12元", "共5块和12块"},
        {"regex case sensitive", Replace | Regex, "abc", "x", "abc ABC", "x ABC"},
        {"regex ignoring case", Replace | Regex | IgnoreCase, "abc", "x", "abc ABC", "x x"},
        {"regex rejected empties the body", Replace | Regex, "(", "x", "正文", ""},
        {"regex empty pattern reuses the removal", Addresses | Tags | Replace | Regex, "", "[X]",
         "ww<i>w.x.cn 好", "[X] 好"},
        {"regex empty pattern without removal", Replace | Regex, "", "[X]", "a<b>c", "a<b>c"},
        {"replacement unchecked", Regex, "a", "x", "abc", "abc"},
        {"comma entity always", 0, nullptr, nullptr, "1&#44;2", "1，2"},
        {"comma entity after the user's replacement", Replace, "x", "&#44;", "axb", "a，b"},
        {"title placeholder in the body", Tags, nullptr, nullptr, "<i>#标题#</i>", "新闻"},
    };
    // One platform spans every case, so the final check proves that no case raised a message.
    RecordingPlatform platform;
    for (const Case& c : cases) {
        // A fresh folder per case keeps every file at 新闻.htm, with no numbering.
        TempFolder temp;
        MemoryForm form = articleForm(temp.path());
        form.setChecked("选择框自动去除网址", c.flags & Addresses);
        form.setChecked("选择框自动去除标签", c.flags & Tags);
        form.setChecked("选择框替换", c.flags & Replace);
        form.setChecked("选择框正则", c.flags & Regex);
        form.setChecked("选择框忽略大小写", c.flags & IgnoreCase);
        // A null pointer keeps the lists that articleForm set.
        if (c.find) form.set("编辑框匹配式", c.find);
        if (c.replacement) form.set("编辑框替换式", c.replacement);
        ArticleContext context{gb("新闻"), false, false};

        const Written written = write(form, gb(c.body), context);

        // Head and tail are never cleaned, but their title placeholder is filled.
        const Text expected = gb(std::string("<h>新闻</h>\r\n") + c.expected + "\r\n<t>www.tail.cn</t>");
        EXPECT_TRUE(written.result.made) << c.name;
        EXPECT_EQ(written.article, expected) << c.name;
        EXPECT_EQ(testing::readBytes(temp / "新闻.htm"), expected) << c.name;
    }
    EXPECT_TRUE(platform.messages.empty());
}

TEST(ArticleWriting, ReadsTheWindowAgainForEveryArticle) {
    RecordingPlatform platform;
    TempFolder temp;
    MemoryForm form = articleForm(temp.path());
    form.set("编辑框头", "");
    form.set("编辑框尾", "");
    // With head and tail empty, the article is only the cleaned body, so it can be compared with
    // the bare expected text.
    ArticleContext context{"t", false, false};

    EXPECT_EQ(write(form, "<b>x</b>", context).article, "<b>x</b>");
    form.setChecked("选择框自动去除标签", true);
    form.set("编辑框文件扩展名", "txt");
    EXPECT_EQ(write(form, "<b>x</b>", context).article, "x");
    // The second write lands in t.txt rather than a numbered t1.htm, which shows the extension was
    // read again and not cached from the first call.
    EXPECT_EQ(temp.names(), (std::set<std::string>{"t.htm", "t.txt"}));
}

// The window handles its events between two tried names, so a folder changed there is the
// folder of the next try.
TEST(ArticleWriting, ReadsTheFolderAgainForEveryNameTried) {
    TempFolder temp;
    MemoryForm form = articleForm(temp.path() + "/a");
    std::filesystem::create_directories(temp / "a");
    std::filesystem::create_directories(temp / "b");
    testing::writeBytes(temp / "a/t.htm", "old");
    RecordingPlatform platform;
    // t.htm already exists in a, so the writer must try another name; the event pass between tries
    // switches the folder, so t1.htm appears in b and a keeps only the old file.
    platform.onEvents = [&] { form.set("编辑框保存文件夹", temp.path() + "/b"); };
    ArticleContext context{"t", false, false};
    EXPECT_TRUE(write(form, "x", context).result.made);
    EXPECT_EQ(temp.names("a"), (std::set<std::string>{"t.htm"}));
    EXPECT_EQ(temp.names("b"), (std::set<std::string>{"t1.htm"}));
}

TEST(ArticleNaming, NamesByTitleOrByARandomSentence) {
    struct Case {
        const char* name;
        bool byTitle;
        const char* title;
        const char* body;
        const char* expectedName;
        const char* expectedFile;
    };
    // Characters a file name can't hold become full-width forms, slashes included, so "../" can't
    // leave the folder; result.name still carries the title unchanged.
    const Case cases[] = {
        {"title", true, "天气预报", "正文", "天气预报", "天气预报.htm"},
        {"title with reserved characters", true, "真的?是:否", "正文", "真的?是:否", "真的？是：否.htm"},
        {"title with a slash stays in the folder", true, "../上/级", "正文", "../上/级", "..／上／级.htm"},
        {"empty title", true, "", "正文", "", ".htm"},
        {"random sentence", false, "标题", "短句，这是一个足够长的句子啊啊啊。好",
         "这是一个足够长的句子啊啊啊", "这是一个足够长的句子啊啊啊.htm"},
    };
    RecordingPlatform platform;
    for (const Case& c : cases) {
        TempFolder temp;
        MemoryForm form = articleForm(temp.path());
        form.set("编辑框头", "");
        form.set("编辑框尾", "");
        form.setChecked("单选框新闻标题", c.byTitle);
        ArticleContext context{gb(c.title), false, false};

        const Written written = write(form, gb(c.body), context);

        EXPECT_TRUE(written.result.made) << c.name;
        EXPECT_EQ(written.result.name, gb(c.expectedName)) << c.name;
        EXPECT_EQ(temp.names(), (std::set<std::string>{c.expectedFile})) << c.name;
        // With head and tail empty, the file holds exactly the converted body.
        EXPECT_EQ(testing::readBytes(temp / c.expectedFile), gb(c.body)) << c.name;
    }
}

TEST(ArticleNaming, NumbersPastExistingFilesAndFolders) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
    RecordingPlatform platform;
    TempFolder temp;
    const MemoryForm form = articleForm(temp.path());
    // The base name is taken by a file, number 1 by a folder and number 2 by a dangling link, so
    // the first free name is number 3.
    testing::writeBytes(temp / "标题.htm", "old");
    fs::create_directory(temp / "标题1.htm");
    // A link to nowhere occupies its name too: writing through it would create a file elsewhere.
    fs::create_symlink(temp / "elsewhere.htm", temp / "标题2.htm");
    ArticleContext context{gb("标题"), false, false};

    // The first write passes three occupied names and the second passes four, which gives the 3 +
    // 4 event calls checked below.
    write(form, "a", context);
    write(form, "b", context);

    EXPECT_EQ(testing::readBytes(temp / "标题.htm"), "old");
    EXPECT_TRUE(fs::is_directory(temp / "标题1.htm"));
    EXPECT_TRUE(fs::is_symlink(temp / "标题2.htm"));
    EXPECT_FALSE(fs::exists(temp / "elsewhere.htm"));
    EXPECT_EQ(testing::readBytes(temp / "标题3.htm"), gb("<h>标题</h>\r\na\r\n<t>www.tail.cn</t>"));
    EXPECT_EQ(testing::readBytes(temp / "标题4.htm"), gb("<h>标题</h>\r\nb\r\n<t>www.tail.cn</t>"));
    // Every occupied candidate lets the window breathe.
    EXPECT_EQ(platform.eventCalls, 3 + 4);
#endif
}

TEST(ArticleNaming, CreatesTheFolderAndNumbersEmptyNames) {
    RecordingPlatform platform;
    TempFolder temp;
    // The folder path is nested and does not exist yet; the first write has to create both levels.
    const MemoryForm form = articleForm(temp.path() + "/" + gb("新/子"));
    ArticleContext context{"", false, false};

    // An empty title gives ".htm"; each later write then numbers it as "1.htm", "2.htm".
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(write(form, "x", context).result.made);

    EXPECT_EQ(temp.names("新/子"), (std::set<std::string>{".htm", "1.htm", "2.htm"}));
}

TEST(ArticleNaming, ShortensNamesTheFileSystemWouldRefuseAtACharacterBoundary) {
    struct Case {
        const char* name;
        std::string unit; // UTF-8
        int repeat;
        // kept is how many units fit: the suffix "1.htm" is 5, so the name part must fit in 250.
        // For three-byte characters, 1 + 83 × 3 = 250, and one more unit would make 253.
        int kept; // units kept: 255 less the suffix, in whole characters after the leading "a"
    };
#ifdef _WIN32
    // Windows counts a name in UTF-16 units: one for a Chinese character, two beyond the BMP.
    const Case cases[] = {
        {"one-unit characters", "长", 300, 249}, // 1 + 249 = 250 <= 255 - 5
        {"two-unit characters", "😀", 300, 124},  // 1 + 124 * 2 = 249 <= 255 - 5
    };
#else
    const Case cases[] = {
        {"three-byte characters", "长", 100, 83}, // 1 + 83 * 3 = 250 <= 255 - 5
        {"four-byte characters", "😀", 100, 62},   // 1 + 62 * 4 = 249 <= 255 - 5
    };
#endif
    RecordingPlatform platform;
    for (const Case& c : cases) {
        TempFolder temp;
        const MemoryForm form = articleForm(temp.path());
        std::string title = "a", stem = "a";
        for (int i = 0; i < c.repeat; ++i)
            title += c.unit;
        for (int i = 0; i < c.kept; ++i)
            stem += c.unit;
#ifdef _WIN32
        // Wine keeps the names on the Linux file system, which counts UTF-8 bytes, so the
        // shortening is held to Windows' count by itself here; the writing is checked on Linux.
        EXPECT_EQ(fitNameComponent(gb(title), "1.htm", 255), gb(stem)) << c.name;
        continue;
#endif
        ArticleContext context{gb(title), false, false};

        EXPECT_TRUE(write(form, "one", context).result.made) << c.name;
        // The second write needs the numbered suffix; both files share one stem because it was
        // shortened to fit the longer suffix.
        const Written second = write(form, "two", context);

        EXPECT_TRUE(second.result.made) << c.name;
        EXPECT_EQ(second.result.name, gb(title)) << c.name;
        // Both names on disk use the shortened stem, while result.name above keeps the full title.
        EXPECT_EQ(temp.names(), (std::set<std::string>{stem + ".htm", stem + "1.htm"})) << c.name;
        EXPECT_NE(testing::readBytes(temp / (stem + "1.htm")).find("two"), std::string::npos) << c.name;
    }
    EXPECT_TRUE(platform.messages.empty());
}

TEST(ArticlePreview, ShowsTheArticleUnderItsNameAndWritesNothing) {
    RecordingPlatform platform;
    TempFolder temp;
    const MemoryForm form = articleForm(temp.path() + "/out");
    ArticleContext context{gb("天气?"), true, false};

    // The title "天气?" holds a reserved character, yet the preview shows it unchanged, because
    // nothing is named on disk.
    const Written written = write(form, "body", context);

    EXPECT_TRUE(written.result.made);
    EXPECT_EQ(written.result.name, gb("天气?"));
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, gb("<h>天气?</h>\r\nbody\r\n<t>www.tail.cn</t>"));
    EXPECT_EQ(platform.messages[0].title, gb("天气?"));
    EXPECT_EQ(platform.messages[0].kind, MessageKind::Information);
    // The output folder is created even in preview, but no file is written into it.
    EXPECT_TRUE(fs::is_directory(temp / "out"));
    EXPECT_TRUE(temp.names("out").empty());
}

#ifndef _WIN32 // Windows has no file size limit
// Lowers the file size limit for one test; a write past it fails with EFBIG, even for root.
class FileSizeLimit {
public:
    // Keeps the old limit to restore in the destructor, and lowers only the soft limit.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Without ignoring SIGXFSZ, a write past the limit would end the test process instead of
        // failing with EFBIG.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restores the limit before the handler, so that no write between the two can raise the signal
    // unhandled.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};
#endif

TEST(ArticleFailure, ReportsOncePerRunAndDoesNotCountTheArticle) {
    struct Case {
        const char* name;
        int error;
        // Changes the folder or form so that the write fails with the case's error code.
        std::function<void(TempFolder&, MemoryForm&)> prepare;
        bool limitFileSize;
    };
    const Case cases[] = {
        {"output folder is a file", ENOTDIR,
         [](TempFolder& temp, MemoryForm& form) {
             testing::writeBytes(temp / "plain", "keep");
             form.setText("编辑框保存文件夹", temp.path() + "/plain");
         },
         false},
        {"extension too long for any name", ENAMETOOLONG,
         [](TempFolder&, MemoryForm& form) { form.setText("编辑框文件扩展名", std::string(300, 'x')); },
         false},
        {"file system refuses the bytes", EFBIG, [](TempFolder&, MemoryForm&) {}, true},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        if (c.limitFileSize) continue; // no file size limit (RLIMIT_FSIZE) on Windows
#endif
        RecordingPlatform platform;
        TempFolder temp;
        MemoryForm form = articleForm(temp.path());
        c.prepare(temp, form);
        ArticleContext context{"t", false, false};
#ifndef _WIN32
        // Optional, so the lowered limit spans only the two writes and is lifted before the checks
        // read files.
        std::optional<FileSizeLimit> limit;
        // Eight bytes is shorter than the body below, so the write fails partway through.
        if (c.limitFileSize) limit.emplace(8);
#endif

        const Written first = write(form, "a body longer than the limit", context);
        // The second write also fails, but the context's flag set by the first report keeps it
        // silent, so exactly one message is expected.
        const Written second = write(form, "again", context);
#ifndef _WIN32
        limit.reset();
#endif

        EXPECT_FALSE(first.result.made) << c.name;
        EXPECT_FALSE(second.result.made) << c.name;
        EXPECT_EQ(first.result.name, "t") << c.name;
        EXPECT_TRUE(context.failureReported) << c.name;
        ASSERT_EQ(platform.messages.size(), 1u) << c.name;
        const auto& message = platform.messages[0];
        EXPECT_EQ(message.title, programTitle()) << c.name;
        EXPECT_EQ(message.kind, MessageKind::Warning) << c.name;
        // The message must name the first path tried: the folder, "/t." and the extension.
        const Text path = form.text("编辑框保存文件夹") + "/t." + form.text("编辑框文件扩展名");
        EXPECT_NE(message.text.find(path), Text::npos) << c.name << ": " << message.text;
#ifndef _WIN32 // Windows' reasons come from the system in other words, and other codes
        EXPECT_NE(message.text.find(std::strerror(c.error)), Text::npos) << c.name << ": " << message.text;
#endif
        // Nothing half-written stays behind, and what was there is untouched.
        EXPECT_FALSE(fs::exists(temp / "t.htm")) << c.name;
        // Only the ENOTDIR case created "plain"; there, the failed write must leave its content
        // alone.
        if (fs::is_regular_file(temp / "plain")) {
            EXPECT_EQ(testing::readBytes(temp / "plain"), "keep");
        }
    }
}

TEST(ArticleFailure, AnEarlierReportSilencesLaterFailures) {
    RecordingPlatform platform;
    TempFolder temp;
    MemoryForm form = articleForm(temp.path());
    form.setText("编辑框文件扩展名", std::string(300, 'x'));
    // The third field is already true, as if an earlier article had failed, so this failure shows
    // no message.
    ArticleContext context{"t", false, true};

    EXPECT_FALSE(write(form, "x", context).result.made);
    EXPECT_TRUE(platform.messages.empty());
}

} // namespace
} // namespace lilan
