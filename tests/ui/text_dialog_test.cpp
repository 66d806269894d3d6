// The text dialog: its prompt height estimate, its layout at any size, and the help text.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/text_dialog.h"
#include "ui_support.h"
#include "web/hosts.h"

namespace lilan::testing {
namespace {

// Each piece between CR LF breaks takes as many 12-pixel lines as its bytes need at width / 6
// bytes a line, and no text gives 0; for example 67 bytes at width 400 fit 66 a line, so two lines
// make 24, and width 5 gives 5 / 6 = 0, counted as one byte a line, so "abc" takes three lines,
// 36.
TEST(EstimatePromptHeight, SixPixelsAByteTwelveALine) {
    struct Case {
        Text text;
        int width;
        int height;
    };
    const Case cases[] = {
        {"", 400, 0},
        {"abc", 400, 12},
        {std::string(66, 'x'), 400, 12}, // 66 bytes fill one line of 400 / 6 = 66
        {std::string(67, 'x'), 400, 24},
        {"a\r\n", 400, 12},      // the empty piece after the last break is dropped
        {"a\r\n\r\nb", 400, 36}, // an empty piece between two breaks is a line
        {"\r\n", 400, 12},
        {gb("提示文字"), 24, 24}, // 8 bytes at 4 a line
        {"abc", 5, 36},           // narrower than one byte: one byte a line
        {"abc", -10, 36},
    };
    for (const Case& c : cases) {
        // The trace names the text and width, so a failing case shows which one it was.
        SCOPED_TRACE(u8(c.text) + " @" + std::to_string(c.width));
        EXPECT_EQ(estimatePromptHeight(c.text, c.width), c.height);
    }
}

// A copy beside the program wins over the shared install folder, and when no page exists anywhere
// the expected result is still the path beside the program.
TEST(ManualPage, IsFoundBesideTheProgramInstalledOrInTheSourceTree) {
    struct Case {
        const char* name;
        std::vector<std::string> pages; // manual pages that exist, relative to the folder
        const char* programFolder;
        const char* found;
    };
    const Case cases[] = {
        {"built", {"build/manual.html"}, "build", "build/manual.html"},
#ifdef _WIN32
        // Installed on Windows, the program's folder holds everything.
        {"installed", {"栎岚文摘机/manual.html"}, "栎岚文摘机", "栎岚文摘机/manual.html"},
#else
        {"installed",
         {"usr/share/lilan-digest/manual.html"},
         "usr/bin",
         "usr/share/lilan-digest/manual.html"},
        {"installed and a copy beside",
         {"usr/bin/manual.html", "usr/share/lilan-digest/manual.html"},
         "usr/bin",
         "usr/bin/manual.html"},
#endif
        {"run in a source tree", {"源码/docs/manual.html"}, "源码/build/tests", "源码/docs/manual.html"},
        {"nowhere", {}, "usr/bin", "usr/bin/manual.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiTempFolder folder;
        // The program folder is made even when no page lies in it, so the lookup starts from a
        // folder that exists.
        fs::create_directories(folder.file(c.programFolder));
        for (const std::string& page : c.pages) {
            fs::create_directories(folder.file(page).parent_path());
            writeBytes(folder.file(page), "<html></html>");
        }
        EXPECT_EQ(manualPage(QString::fromStdString(utf8Of(folder.file(c.programFolder)))).toStdString(),
                  utf8Of(folder.file(c.found)));
    }
}

TEST(IntroductionText, HasItsTwentyFiveLinesAndTheProgramsAddresses) {
    const Text text = introductionText();
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n"); // line 25 is empty
    const TextList lines = splitList(text, "\r\n");
    // The count is asserted first, so a short split stops the test before lines[8] or the loop
    // below reads past the end.
    ASSERT_EQ(lines.size(), 25u);
    // Line 9 names the program's own manual; every other line is compared whole.
    const Text expected[25] = {
        gb("-----------------【软件介绍】-----------------"),
        "",
        gb("腾讯新闻等新闻门户的评论资源，百度是没有收录的，因此是一个炙手可热的原创文料库。"),
        gb("而本软件可以自动采集腾讯新闻的评论信息，根据模板组合为一篇篇文章！"),
        gb("只需给出一个保存新闻地址的文件（程序内置对8大新闻板块的新闻地址的采集和递增地址生成工具），"
           "即可开始采集。"),
        " ",
        gb("-----------------【疑点说明】-----------------"),
        "",
        lines[8],
        "",
        gb("【地址采集器】"),
        "",
        gb("可以按栏目采集腾讯最新发布新闻的地址（这些新闻通常是还没有评论，一般需要过一天才有大量评论）"),
        gb("可以按递增生成地址列表。"),
        "",
        gb("新闻地址文件里，一行放一个地址。"),
        "",
        gb("该地址可以是正常新闻地址，如：") + NewsSiteBase + "/a/20130829/004583.htm",
        gb("也可以是今日话题地址，如：") + TopicPageBase + "/intouchtoday/index.htm?2534",
        gb("还可以是直接的评论地址，如：") + CommentServiceBase + "1003419917",
        gb("你也可以自己复制热门新闻（已有大量评论的新闻）地址。"),
        "",
        "",
        gb("【单条评论模板】就是针对每条评论来设置模板组合，然后多条评论就生成一篇文章。"
           "文章头就是多条评论组合后，在首部插入这段文本，文章尾则是在尾部插入。"),
        "",
    };
    for (size_t i = 0; i < 25; ++i)
        EXPECT_EQ(u8(lines[i]), u8(expected[i])) << "line " << i + 1;
    const std::string tutorial = u8(lines[8]);
    EXPECT_EQ(tutorial.rfind("视频教程：file://", 0), 0u) << tutorial;
    EXPECT_NE(tutorial.find("manual.html#tutorial"), std::string::npos) << tutorial;
}

// An empty prompt with the fourth field true gives the read-only viewer: close is the default
// button, OK and the outline frame are hidden, and the last field, 5, is the margin the geometry
// below uses.
TEST(TextEditorDialog, ViewerKeepsItsMarginsAtEverySize) {
    TextDialogState state{{}, gb("栎岚："), gb("第一行\r\n第二行\r\n"), true, 5};
    TextEditorDialog dialog(state);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), qs("栎岚："));
    auto* body = control<QPlainTextEdit>(&dialog, "编辑框正文");
    auto* close = control<QPushButton>(&dialog, "按钮取消");
    // The CR LF breaks of the text are shown as LF, as Qt keeps them.
    EXPECT_EQ(body->toPlainText(), qs("第一行\n第二行\n"));
    EXPECT_TRUE(body->isReadOnly());
    EXPECT_EQ(close->text(), qs("关闭(&G)"));
    EXPECT_TRUE(close->isDefault());
    EXPECT_TRUE(control<QPushButton>(&dialog, "按钮确定")->isHidden());
    EXPECT_TRUE(findControl(&dialog, qs("外形框"))->isHidden());
    EXPECT_TRUE(control<QLineEdit>(&dialog, "编辑框提示")->font().bold());
    EXPECT_EQ(dialog.size(), QSize(495, 393));

    // The start size, larger and smaller sizes are tried; at 495 by 393 the body is (5, 10, 485,
    // 349), since 393 - 10 - 34 = 349, and close is at (426, 364), since 495 - 5 - 64 = 426 and
    // 393 - 34 + 5 = 364.
    for (QSize size : {QSize(495, 393), QSize(900, 700), QSize(300, 200), QSize(640, 241)}) {
        SCOPED_TRACE(size.width());
        dialog.resize(size);
        const QSize client = dialog.size();
        // No prompt: the text starts two margins down and ends above the 34-pixel band.
        EXPECT_EQ(control<QLineEdit>(&dialog, "编辑框提示")->height(), 0);
        EXPECT_EQ(body->geometry(), QRect(5, 10, client.width() - 10, client.height() - 10 - 34));
        EXPECT_EQ(close->geometry(), QRect(client.width() - 5 - 64, client.height() - 34 + 5, 64, 24));
    }
}

// Here the fourth field is false, so the OK button shows, one button width left of close: 495 - 5
// - 64 - 64 = 362.
TEST(TextEditorDialog, APromptPushesTheTextDown) {
    TextDialogState state{gb("第一行提示\r\n第二行提示"), gb("栎岚："), gb("正文"), false, 5};
    TextEditorDialog dialog(state);
    dialog.show();
    // The prompt box is 24 tall, two lines at twelve pixels each, so the body starts at 5 + 24 + 5
    // = 34 and ends above the 34-pixel band, 393 - 34 - 34 = 325 tall.
    EXPECT_EQ(control<QLineEdit>(&dialog, "编辑框提示")->geometry(), QRect(5, 5, 485, 24));
    EXPECT_EQ(control<QPlainTextEdit>(&dialog, "编辑框正文")->geometry(), QRect(5, 34, 485, 393 - 34 - 34));
    EXPECT_FALSE(control<QPushButton>(&dialog, "按钮确定")->isHidden());
    EXPECT_EQ(control<QPushButton>(&dialog, "按钮确定")->x(), 495 - 5 - 64 - 64);
}

} // namespace
} // namespace lilan::testing
