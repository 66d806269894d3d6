// The real main window on the offscreen platform: its controls, its menu, its dialogs, the
// save command, and whole collection runs started and stopped by clicks against the fixture
// site.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTextCursor>
#include <optional>
#include <sys/stat.h>

#include "support/fixture_site.h"
#include "ui/collector_window.h"
#include "ui/main_window.h"
#include "ui/text_dialog.h"
#include "ui/widgets.h"
#include "ui_support.h"

namespace lilan::testing {
namespace {

// The fields are the same as in the collector table. Positions inside a group box are relative to
// that group, for example 编辑框新闻地址 at 128,24 within 分组框1.
const ControlCase kMainControls[] = {
    {"图片框1", "QWidget", 0, 0, 994, 88, nullptr, -1},
    {"图片框保存", "lilan::PictureButton", 8, 0, 64, 64, nullptr, -1},
    {"超级链接框保存", "lilan::LinkLabel", 8, 64, 64, 24, "保存配置", -1},
    {"图片框QQ", "lilan::PictureButton", 88, 0, 64, 64, nullptr, -1},
    {"超级链接框QQ", "lilan::LinkLabel", 88, 64, 64, 24, "联系我们", -1},
    {"图片框更新", "lilan::PictureButton", 168, 0, 64, 64, nullptr, -1},
    {"超级链接框更新", "lilan::LinkLabel", 168, 64, 64, 24, "软件主页", -1},
    {"图片框操作", "lilan::PictureButton", 248, 0, 64, 64, nullptr, -1},
    {"超级链接框操作", "lilan::LinkLabel", 248, 64, 64, 24, "疑点说明", -1},
    {"图片框软件", "lilan::PictureButton", 328, 0, 64, 64, nullptr, -1},
    {"超级链接框软件", "lilan::LinkLabel", 328, 64, 64, 24, "更多软件", -1},
    {"图片框官网", "lilan::PictureButton", 432, 12, 145, 64, nullptr, -1},
    {"图片框地址", "lilan::PictureButton", 657, 0, 64, 64, nullptr, -1},
    {"超级链接框地址", "lilan::LinkLabel", 646, 64, 88, 24, "新闻地址采集器", -1},
    {"标签12", "QLabel", -7, 88, 1000, 2, "", -1},
    {"分组框1", "QGroupBox", 16, 104, 480, 272, "第一步：采集设置", -1},
    {"标签6", "QLabel", 12, 24, 116, 24, "新闻地址文件：", -1},
    {"编辑框新闻地址", "QLineEdit", 128, 24, 312, 24, "文本文件，内容为一行一个的新闻地址", -1},
    {"按钮选择文件", "QPushButton", 440, 24, 28, 24, "..", -1},
    {"标签8", "QLabel", 12, 64, 116, 24, "换页等待毫秒：", -1},
    {"编辑框等待", "QLineEdit", 128, 64, 40, 24, "500", -1},
    {"标签9", "QLabel", 280, 64, 144, 24, "每条评论最少字数：", -1},
    {"编辑框评论最少字数", "QLineEdit", 428, 64, 40, 24, "5", -1},
    {"标签1", "QLabel", -24, 96, 152, 24, "每篇文章评论数：", -1},
    {"编辑框组合数", "QLineEdit", 128, 96, 40, 24, "20", -1},
    {"标签3", "QLabel", 280, 96, 144, 24, "每地址采集多少页：", -1},
    {"编辑框页数", "QLineEdit", 428, 96, 40, 24, "全部", -1},
    {"标签2", "QLabel", 12, 140, 116, 20, "单条评论模板：", -1},
    {"按钮可引用项目", "QPushButton", 144, 140, 100, 20, "可引用项目", -1},
    {"标签10", "QLabel", 252, 140, 76, 20, "文章头：", -1},
    {"标签11", "QLabel", 364, 140, 76, 20, "文章尾：", -1},
    {"编辑框模板", "QPlainTextEdit", 12, 162, 232, 80, "#所在地#网友<b>#昵称#</b>说：#评论#<br>\n", -1},
    {"编辑框头", "QPlainTextEdit", 252, 162, 104, 80,
     "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />\n"
     "<title>网友对《#标题#》的评论</title>\n</head>\n<body>\n",
     -1},
    {"编辑框尾", "QPlainTextEdit", 363, 162, 104, 80, "</body>\n</html>", -1},
    {"选择框打乱", "QCheckBox", 12, 247, 140, 16, "随机交换评论数据", 1},
    {"分组框3", "QGroupBox", 512, 104, 216, 264, "第二步：替换设置（可选）", -1},
    {"选择框自动去除网址", "QCheckBox", 8, 24, 152, 24, "自动去除网址", 1},
    {"选择框自动去除标签", "QCheckBox", 8, 56, 152, 24, "自动去除网页标签", 0},
    {"选择框替换", "QCheckBox", 8, 88, 152, 24, "自定义替换：", 1},
    {"编辑框匹配式", "QLineEdit", 32, 115, 168, 40, "字符1|字符2|字符3", -1},
    {"标签7", "QLabel", 11, 143, 12, 32, "为", -1},
    {"编辑框替换式", "QLineEdit", 32, 163, 168, 40, "新字符1|新字符2|新字符3", -1},
    {"选择框忽略大小写", "QCheckBox", 32, 208, 152, 24, "忽略大小写", 0},
    {"选择框正则", "QCheckBox", 32, 232, 168, 24, "使用正则表达式替换", 0},
    {"分组框2", "QGroupBox", 16, 388, 480, 96, "第三步：保存设置", -1},
    {"标签4", "QLabel", 8, 24, 104, 24, "文件名的来源：", -1},
    {"单选框新闻标题", "QRadioButton", 112, 24, 104, 24, "新闻标题", 1},
    {"单选框随机一句", "QRadioButton", 216, 24, 160, 24, "组合结果随机一句", 0},
    {"标签5", "QLabel", 8, 56, 104, 24, "保存的文件夹：", -1},
    {"编辑框保存文件夹", "QLineEdit", 112, 56, 296, 24, "生成好的文章保存到的目录，后面是文件扩展名", -1},
    {"按钮选择文件夹", "QPushButton", 408, 56, 24, 24, "..", -1},
    {"编辑框文件扩展名", "QLineEdit", 432, 56, 32, 24, "htm", -1},
    {"选择框预览", "QCheckBox", 512, 396, 264, 24, "仅信息框预览采集效果", 0},
    {"按钮开始采集", "QPushButton", 512, 432, 216, 48, "开始采集", -1},
    {"状态条", "QStatusBar", 0, 542, 750, 20, nullptr, -1},
};

// Member order matters as in the collector fixture. The folder comes before parts, which reads the
// settings path from it, and parts comes before the window built from its services.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.show();
        // Activating the window lets focus-dependent steps, such as the menu test's setFocus on
        // the head box, behave as they do in a focused window.
        QApplication::setActiveWindow(&window);
    }

    // find() returns any control by object name, whatever its class; callers check it for nullptr
    // themselves.
    QWidget* find(const char* name) { return findControl(&window, QString::fromUtf8(name)); }
    template <typename T> T* get(const char* name) {
        T* w = control<T>(&window, name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void setEdit(const char* name, const std::string& utf8) {
        get<QLineEdit>(name)->setText(QString::fromStdString(utf8));
    }
    // The status is read from the QLabel inside the status bar, which is what the window writes
    // its progress and summaries into.
    QString status() { return get<QStatusBar>("状态条")->findChild<QLabel*>()->text(); }
    QString caption() { return get<QPushButton>("按钮开始采集")->text(); }
    Text iniPath() const { return folder.localPath("栎岚文摘机.ini"); }
    // The lines of the 基本配置 section; an empty result means the main settings were never saved.
    std::vector<Text> savedMainKeys() const {
        return sectionLines(readBytes(folder.file("栎岚文摘机.ini")), "基本配置");
    }

    UiTempFolder folder;
    RecordingPlatform platform;
    ProgramParts parts{folder.localPath("栎岚文摘机.ini")};
    MainWindow window{parts.services()};
};

TEST_F(MainWindowTest, EveryControlHasItsNameKindPlaceAndDefault) {
    EXPECT_EQ(window.windowTitle(), qs("栎岚文摘机 v1.431"));
    EXPECT_EQ(window.size(), QSize(750, 562));
    EXPECT_EQ(window.pos(), QPoint(50, 50));
    // The window keeps the size and position listed, and each control sits where the table puts
    // it.
    expectControlsAsListed(&window, kMainControls);
    // Every picture button shows a picture of its own size.
    for (auto* picture : window.findChildren<PictureButton*>())
        EXPECT_EQ(picture->picture().size(), picture->size()) << picture->objectName().toStdString();
    // The core reads the boxes of several lines with the program's CR LF line breaks.
    EXPECT_EQ(window.form().text("编辑框尾"), gb("</body>\r\n</html>"));
}

TEST_F(MainWindowTest, PlaceholderMenuListsItsItems) {
    const QList<QAction*> actions = window.placeholderMenu()->actions();
    // The menu holds eight actions: five placeholders, a separator, and two lines of notes.
    ASSERT_EQ(actions.size(), 8);
    const char* expected[] = {"#所在地#\t// 评论者的地理信息",   "#昵称#\t// 评论者的昵称",
                              "#评论#\t// 评论者的评论内容",     "#标题#\t// 该篇新闻的标题",
                              "#分隔#\t// 多个模板以此项目隔开", "",
                              "点击上面项目可插入到模板中",      "#标题# 可在文章头尾中引用"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->text().toStdString(), expected[i]);
        EXPECT_EQ(actions[i]->isSeparator(), i == 5);
        // Indices 0 to 5 are enabled, counting the separator. The two notes after it are disabled,
        // so only the five placeholders can insert text.
        EXPECT_EQ(actions[i]->isEnabled(), i < 5 || i == 5);
    }
}

// Only the placeholder before the tab of an item's text is inserted. It replaces the template
// box's selection even when another box has the focus.
TEST_F(MainWindowTest, MenuInsertsIntoTheTemplateBoxReplacingItsSelection) {
    struct Case {
        const char* before;
        int selectFrom, selectTo; // character positions; equal: the caret only
        int item;
        const char* after;
    };
    const Case cases[] = {
        {"#所在地#网友说", 5, 7, 2, "#所在地##评论#说"}, // "网友" selected
        {"网友说", 2, 2, 1, "网友#昵称#说"},             // caret before "说"
        {"", 0, 0, 4, "#分隔#"},
        {"a\nb", 1, 3, 0, "a#所在地#"}, // a selection across a line break
    };
    auto* templateBox = get<QPlainTextEdit>("编辑框模板");
    auto* head = get<QPlainTextEdit>("编辑框头");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        templateBox->setPlainText(QString::fromUtf8(c.before));
        QTextCursor cursor = templateBox->textCursor();
        cursor.setPosition(c.selectFrom);
        cursor.setPosition(c.selectTo, QTextCursor::KeepAnchor);
        templateBox->setTextCursor(cursor);
        // The caret was in the head box before the button was clicked.
        head->setFocus();
        get<QPushButton>("按钮可引用项目")->click();
        EXPECT_TRUE(window.placeholderMenu()->isVisible());
        window.placeholderMenu()->actions()[c.item]->trigger();
        // Triggering an action does not close the popup, so it is hidden here to let the next case
        // open it again.
        window.placeholderMenu()->hide();
        EXPECT_EQ(templateBox->toPlainText().toStdString(), c.after);
        EXPECT_EQ(
            head->toPlainText().toStdString(),
            "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />\n"
            "<title>网友对《#标题#》的评论</title>\n</head>\n<body>\n");
    }
}

// Both the link and the picture above it save. The section holds 21 keys, starting with 评论最少字数 and
// ending with 等待, the value just typed.
TEST_F(MainWindowTest, SaveCommandWritesTheSettingsAndConfirms) {
    setEdit("编辑框等待", "123");
    QTest::mouseClick(get<LinkLabel>("超级链接框保存"), Qt::LeftButton);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, gb("保存完毕！"));
    EXPECT_EQ(platform.messages[0].title, gb("信息："));
    const std::vector<Text> keys = savedMainKeys();
    ASSERT_EQ(keys.size(), 21u);
    EXPECT_EQ(keys.front(), gb("评论最少字数=5"));
    EXPECT_EQ(keys.back(), gb("等待=123"));

    // The picture above the link does the same.
    setEdit("编辑框等待", "456");
    get<PictureButton>("图片框保存")->click();
    ASSERT_EQ(platform.messages.size(), 2u);
    EXPECT_EQ(platform.messages[1].text, gb("保存完毕！"));
    EXPECT_EQ(savedMainKeys().back(), gb("等待=456"));
}

// The settings of this build's own (addresses at once; only new comments and forgetting
// them) sit where the window has room: the first in the first step's group, the others
// between the second step's group and the preview box. They cover none of the listed
// controls and are saved in a section of their own while "基本配置" keeps its 21 keys.
TEST_F(MainWindowTest, ControlsOfThisBuildFitBesideTheListedControls) {
    // These four controls are checked like the listed ones, and also for not overlapping anything
    // listed.
    const ControlCase added[] = {
        {"标签同时采集地址数", "QLabel", 284, 245, 144, 20, "同时采集地址数：", -1},
        {"编辑框同时采集地址数", "QLineEdit", 428, 245, 40, 20, "1", -1},
        {"选择框只采集新评论", "QCheckBox", 512, 372, 116, 22, "只采集新评论", 0},
        {"按钮清空采集记录", "QPushButton", 632, 372, 96, 22, "清空采集记录", -1},
    };
    // The first two belong inside 分组框1, while the check box and the button sit directly on the
    // window.
    const char* parents[] = {"分组框1", "分组框1", nullptr, nullptr};
    expectControlsAsListed(&window, added);
    // Rectangles are mapped to window coordinates, so controls in different groups can be
    // compared.
    auto onWindow = [&](QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
    for (size_t i = 0; i < std::size(added); ++i) {
        const ControlCase& a = added[i];
        QWidget* w = find(a.name);
        ASSERT_NE(w, nullptr);
        if (parents[i]) {
            QWidget* group = find(parents[i]);
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(w->parentWidget(), group) << a.name;
            // A grouped control has to lie wholly inside its group's rectangle.
            EXPECT_TRUE(QRect(QPoint(0, 0), group->size()).contains(w->geometry())) << a.name;
        }
        for (const ControlCase& listed : kMainControls) {
            // Containers hold controls; the status bar lies below every group.
            if (std::string(listed.kind) == "QGroupBox" || std::string(listed.name) == "图片框1") continue;
            QWidget* other = find(listed.name);
            ASSERT_NE(other, nullptr);
            EXPECT_FALSE(onWindow(w).intersects(onWindow(other))) << a.name << " covers " << listed.name;
        }
        // Nor does a group of the window (the check box and the button lie outside them).
        if (!parents[i]) {
            for (const char* groupName : {"分组框1", "分组框2", "分组框3"})
                EXPECT_FALSE(onWindow(w).intersects(onWindow(find(groupName))))
                    << a.name << " covers " << groupName;
        }
    }

    setEdit("编辑框同时采集地址数", "8");
    get<QCheckBox>("选择框只采集新评论")->setChecked(true);
    QTest::mouseClick(get<LinkLabel>("超级链接框保存"), Qt::LeftButton);
    const std::string ini = readBytes(folder.file("栎岚文摘机.ini"));
    // Saving adds the two extra keys in their own 扩展配置 section, in the order shown, and leaves
    // 基本配置 at 21 keys.
    EXPECT_EQ(savedMainKeys().size(), 21u);
    EXPECT_EQ(sectionLines(ini, "扩展配置"),
              (std::vector<Text>{gb("只采集新评论=真"), gb("同时采集地址数=8")}));

    // A second window built on the same settings picks both values up when it first shows.
    MainWindow second{parts.services()};
    second.show();
    EXPECT_EQ(control<QLineEdit>(&second, "编辑框同时采集地址数")->text(), qs("8"));
    EXPECT_TRUE(control<QCheckBox>(&second, "选择框只采集新评论")->isChecked());
}

// The settings path is taken by a folder, so the save fails. The user gets a warning titled 栎岚：
// that contains the file's path, instead of the confirmation.
TEST(MainWindowSaveFailure, NamesTheFileInsteadOfConfirming) {
    UiTempFolder folder;
    // A folder where the settings file should be: it can be read from but never written.
    fs::create_directories(folder.file("栎岚文摘机.ini"));
    RecordingPlatform platform;
    ProgramParts parts{folder.localPath("栎岚文摘机.ini")};
    MainWindow window{parts.services()};
    window.show();
    // The save routine is called directly, without a click.
    window.saveSettingsNow();
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(platform.messages[0].title, gb("栎岚："));
    EXPECT_NE(platform.messages[0].text, gb("保存完毕！"));
    EXPECT_NE(findText(platform.messages[0].text, folder.localPath("栎岚文摘机.ini")), -1);
}

// Settings written through parts.settings stand in for an earlier session, because the fixture's
// window has already loaded before they exist.
TEST_F(MainWindowTest, SettingsLoadWhenTheWindowFirstShows) {
    // Saved by an earlier session; the window already showed once in SetUp.
    parts.settings.setSection(gb("基本配置"));
    parts.settings.writeText(gb("等待"), gb("900"));
    parts.settings.writeBool(gb("组合结果随机一句"), true);
    parts.settings.writeBool(gb("新闻标题"), false);

    MainWindow second{parts.services()};
    // Building the window does not load the settings, so the box still shows the default 500.
    EXPECT_EQ(control<QLineEdit>(&second, "编辑框等待")->text(), qs("500"));
    second.show();
    // The first show loads them: the wait becomes 900, and the two radio buttons swap their
    // checked states.
    EXPECT_EQ(control<QLineEdit>(&second, "编辑框等待")->text(), qs("900"));
    EXPECT_TRUE(control<QAbstractButton>(&second, "单选框随机一句")->isChecked());
    EXPECT_FALSE(control<QAbstractButton>(&second, "单选框新闻标题")->isChecked());
    second.hide();
    control<QLineEdit>(&second, "编辑框等待")->setText(qs("1"));
    second.show(); // only the first showing loads
    EXPECT_EQ(control<QLineEdit>(&second, "编辑框等待")->text(), qs("1"));
}

TEST_F(MainWindowTest, FileAndFolderDialogsFillTheirBoxesUnlessCancelled) {
    writeBytes(folder.file("地址.txt"), "1\r\n");
    fs::create_directories(folder.file("文章"));
    const QString file = QString::fromStdString(utf8Of(folder.file("地址.txt")));
    const QString chosenFolder = QString::fromStdString(utf8Of(folder.file("文章")));
    // An empty choice makes the dialog get rejected, and the box must then keep its previous text.
    struct Case {
        const char* button;
        const char* box;
        const char* title;
        QString choice; // empty: cancel
        QString expected;
    };
    const Case cases[] = {
        {"按钮选择文件",
         "编辑框新闻地址",
         "选择一个文本文件，内容为一行一个的腾讯新闻地址",
         {},
         qs("文本文件，内容为一行一个的新闻地址")},
        {"按钮选择文件", "编辑框新闻地址", "选择一个文本文件，内容为一行一个的腾讯新闻地址", file, file},
        {"按钮选择文件夹",
         "编辑框保存文件夹",
         "请选择一个保存文章的目录：",
         {},
         qs("生成好的文章保存到的目录，后面是文件扩展名")},
        {"按钮选择文件夹", "编辑框保存文件夹", "请选择一个保存文章的目录：", chosenFolder, chosenFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.choice.toStdString());
        std::optional<QString> title;
        QStringList filters;
        answerNextDialog([&](QDialog* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            title = dialog->windowTitle();
            filters = files ? files->nameFilters() : QStringList();
            // A dialog that is not a QFileDialog is rejected too, leaving the box unchanged.
            if (c.choice.isEmpty() || !files) return dialog->reject();
            typeFileName(files, c.choice);
            dialog->accept(); // QFileDialog::accept, through the public base
        });
        get<QPushButton>(c.button)->click();
        ASSERT_TRUE(title.has_value());
        EXPECT_EQ(title->toStdString(), c.title);
        if (std::string(c.button) == "按钮选择文件") {
            // Each file filter lists its name followed by its patterns in parentheses.
            EXPECT_EQ(filters,
                      QStringList({qs("文本文件(*.txt) (*.txt *.text)"), qs("网页文件(*.htm) (*.htm *.html)"),
                                   qs("配置文件(*.ini) (*.ini *.inf)"), qs("全部文件(*.*) (*)")}));
        }
        // After an accepted dialog the box holds exactly the chosen path, and after a cancel it
        // keeps its default.
        EXPECT_EQ(get<QLineEdit>(c.box)->text(), c.expected);
    }
}

TEST_F(MainWindowTest, RightClickOnTheFolderButtonStartsProgramsAndOpensFolders) {
    UrlRecorder desktop(QStringLiteral("file"));
    // When started, the script writes a marker named after itself plus ".ran" beside itself, which
    // proves it ran.
    const std::string script = "#!/bin/sh\necho started > \"$(dirname \"$0\")/$(basename \"$0\").ran\"\n";
    struct Case {
        const char* name;
        bool program; // written as an executable script
    };
#ifdef _WIN32
    // The programs here are shell scripts, which Windows does not start.
    const Case cases[] = {{"文章", false}};
#else
    // A program is started whether its name has a mixed-case .ExE ending or no ending at all. A
    // folder is opened as a file URL instead.
    const Case cases[] = {{"启动工具.ExE", true}, {"启动工具", true}, {"文章", false}};
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = folder.file(c.name);
        if (c.program) {
            writeBytes(target, script);
#ifndef _WIN32
            ::chmod(target.c_str(), 0755);
#endif
        } else {
            fs::create_directories(target);
        }
        setEdit("编辑框保存文件夹", utf8Of(target));
        desktop.opened.clear();
        QTest::mousePress(get<QPushButton>("按钮选择文件夹"), Qt::RightButton);
        if (c.program) {
            EXPECT_TRUE(
                waitFor([&] { return fs::exists(utf8Of(target) + ".ran"); }, std::chrono::seconds(20)));
            EXPECT_TRUE(desktop.opened.isEmpty());
        } else {
            ASSERT_EQ(desktop.opened.size(), 1);
            EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(QString::fromStdString(utf8Of(target))));
        }
    }
}

// The help text opens as a modal dialog, so every check is done from inside the dialog's handler
// before it is cancelled.
TEST_F(MainWindowTest, HelpLinkShowsTheIntroductionModally) {
    bool shown = false;
    answerNextDialog([&](QDialog* dialog) {
        auto* viewer = qobject_cast<TextEditorDialog*>(dialog);
        ASSERT_NE(viewer, nullptr);
        shown = true;
        // openTextDialog() reports the dialog while it is shown, and nullptr once it has closed.
        EXPECT_EQ(openTextDialog(), viewer);
        EXPECT_EQ(viewer->windowTitle(), qs("栎岚："));
        EXPECT_EQ(control<QPlainTextEdit>(viewer, "编辑框正文")->toPlainText(),
                  toQString(introductionText()).replace(qs("\r\n"), qs("\n")));
        // A second request while it is open returns at once.
        showTextDialog(gb("别的文字"));
        EXPECT_EQ(openTextDialog(), viewer);
        control<QPushButton>(viewer, "按钮取消")->click();
    });
    QTest::mouseClick(get<LinkLabel>("超级链接框操作"), Qt::LeftButton);
    EXPECT_TRUE(shown);
    EXPECT_EQ(openTextDialog(), nullptr);
}

// Thirteen banner controls are each mapped to one effect, and every case checks that none of the
// other effects happened.
TEST_F(MainWindowTest, EveryBannerPictureAndLinkDoesItsOwnThing) {
    enum class Effect { Save, Help, Collector, Opens, Nothing };
    struct Case {
        const char* control;
        Effect effect;
        const char* section; // of the manual, for Opens; nullptr: the manual's start
    } cases[] = {
        {"超级链接框保存", Effect::Save, nullptr},      {"图片框保存", Effect::Save, nullptr},
        {"超级链接框操作", Effect::Help, nullptr},      {"图片框操作", Effect::Help, nullptr},
        {"超级链接框地址", Effect::Collector, nullptr}, {"图片框地址", Effect::Collector, nullptr},
        {"超级链接框更新", Effect::Opens, "home"},      {"图片框更新", Effect::Opens, "home"},
        {"超级链接框软件", Effect::Opens, "more"},      {"超级链接框QQ", Effect::Opens, "contact"},
        {"图片框官网", Effect::Opens, nullptr},         {"图片框QQ", Effect::Nothing, nullptr},
        {"图片框软件", Effect::Nothing, nullptr},
    };
    UrlRecorder desktop(qs("file"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        platform.messages.clear();
        desktop.opened.clear();
        // Deleting and reopening the settings file gives every case an empty file, so only a Save
        // case can leave 21 keys behind.
        fs::remove(folder.file("栎岚文摘机.ini"));
        parts.settings.open(iniPath());
        bool helpShown = false;
        if (c.effect == Effect::Help) {
            answerNextDialog([&](QDialog* dialog) {
                helpShown = qobject_cast<TextEditorDialog*>(dialog) != nullptr;
                dialog->reject();
            });
        }
        QWidget* w = find(c.control);
        ASSERT_NE(w, nullptr);
        // Links react to a mouse click, while pictures are clicked through their button interface.
        if (auto* link = qobject_cast<LinkLabel*>(w))
            QTest::mouseClick(link, Qt::LeftButton);
        else
            qobject_cast<PictureButton*>(w)->click();
        settle();

        const bool saved = !platform.messages.empty() && platform.messages[0].text == gb("保存完毕！");
        EXPECT_EQ(saved, c.effect == Effect::Save);
        EXPECT_EQ(savedMainKeys().size(), c.effect == Effect::Save ? 21u : 0u);
        EXPECT_EQ(helpShown, c.effect == Effect::Help);
        EXPECT_EQ(window.collectorWindow() != nullptr, c.effect == Effect::Collector);
        if (c.effect == Effect::Opens) {
            ASSERT_EQ(desktop.opened.size(), 1);
            // Each Opens case opens the manual once, either at its named section or, for 图片框官网, at
            // its start.
            EXPECT_EQ(desktop.opened[0], QUrl(manualAddress(c.section)));
        } else {
            EXPECT_TRUE(desktop.opened.isEmpty());
        }
        // A collector opened by one case is closed so that the next case starts without one.
        if (auto* collector = window.collectorWindow()) collector->close();
        settle();
    }
}

// ---- collection runs through the window ------------------------------------------------

std::vector<FixtureComment> comments(int count) {
    std::vector<FixtureComment> out;
    for (int i = 1; i <= count; ++i)
        out.push_back({std::to_string(7000 + i), "第" + std::to_string(i) + "条评论的内容",
                       "网友" + std::to_string(i), "北京:北京:"});
    return out;
}

class MainWindowRunTest : public MainWindowTest {
protected:
    // The run setup serves one news page whose cmt_id 100 points to the fixture's thread 100, and
    // lists that page in list.txt. It also sets ten comments per article, no wait and no
    // shuffling, so the article contents are predictable.
    void prepareRun(int commentCount) {
        site.setPage("/a/20130829/123456.htm", newsPageBytes("测试新闻", "cmt_id = 100;"), "text/html", 200,
                     "news.qq.com");
        // The thread is given as many comments as the test asks for.
        site.setThread("100", comments(commentCount));
        writeBytes(folder.file("list.txt"), "http://news.qq.com/a/20130829/123456.htm\r\n");
        setEdit("编辑框新闻地址", utf8Of(folder.file("list.txt")));
        setEdit("编辑框保存文件夹", utf8Of(folder.file("文章")));
        setEdit("编辑框文件扩展名", "txt");
        setEdit("编辑框组合数", "10");
        setEdit("编辑框等待", "0");
        // Shuffling is turned off so that comments keep their order: the first article then holds
        // comments 1 to 10.
        get<QAbstractButton>("选择框打乱")->setChecked(false);
        get<QPlainTextEdit>("编辑框模板")->setPlainText(qs("#昵称#：#评论#\n"));
    }
    // Article names are sorted so the comparison does not depend on the order the folder lists
    // them in.
    std::vector<std::string> articleNames() const {
        std::vector<std::string> names;
        if (fs::exists(folder.file("文章")))
            for (const auto& e : fs::directory_iterator(folder.file("文章")))
                names.push_back(utf8Of(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
    // Only requests whose target contains "/comment?" are counted, which leaves out the news page
    // itself.
    int commentRequests() {
        int n = 0;
        for (const RecordedRequest& r : site.requests())
            n += r.target.find("/comment?") != std::string::npos;
        return n;
    }

    FixtureSite site;
    ScopedProxy proxy{site};
};

TEST_F(MainWindowRunTest, ClickingStartRunsAWholeCollection) {
    prepareRun(25);
    get<QPushButton>("按钮开始采集")->click();

    // 25 comments at ten per article give three articles (10, 10 and 5). The second and third take
    // numbered names after the title.
    EXPECT_EQ(articleNames(), (std::vector<std::string>{"测试新闻.txt", "测试新闻1.txt", "测试新闻2.txt"}));
    const std::string first = readBytes(folder.file("文章") / os::toPath("测试新闻.txt"));
    EXPECT_NE(findText(first, gb("<title>网友对《测试新闻》的评论</title>")), -1);
    EXPECT_NE(findText(first, gb("网友1：第1条评论的内容\r\n")), -1);
    // Comment 11 belongs to the second article, so it is absent from the first.
    EXPECT_EQ(findText(first, gb("网友11：")), -1);

    ASSERT_EQ(platform.messages.size(), 1u);
    const std::string summary = u8(platform.messages[0].text);
    // The summary message starts with the article count, and the status bar shows the same text.
    EXPECT_EQ(summary.rfind("采集完成！共生成 3 篇文章！耗费 ", 0), 0u) << summary;
    EXPECT_EQ(platform.messages[0].title, gb("信息："));
    EXPECT_EQ(status().toStdString(), summary);
    EXPECT_EQ(caption(), qs("开始采集"));
}

TEST_F(MainWindowRunTest, ASecondClickOrClosingTheWindowStopsTheRunAfterItsPage) {
    enum class Action { ClickAgain, CloseWindow };
    for (Action action : {Action::ClickAgain, Action::CloseWindow}) {
        SCOPED_TRACE(action == Action::ClickAgain ? "click" : "close");
        site.reset();
        fs::remove_all(folder.file("文章"));
        platform.messages.clear();
        // Sixty comments come back as three pages of twenty.
        prepareRun(60); // three pages of twenty
        bool acted = false;
        QString captionAfter;
        platform.onEvents = [&] {
            // The hook acts once, when the status first reports page 1. From then on the run must
            // stop after that page.
            if (acted || !status().startsWith(qs("正在采集评论(第 1 页)"))) return;
            acted = true;
            if (action == Action::ClickAgain)
                get<QPushButton>("按钮开始采集")->click();
            else
                EXPECT_FALSE(window.close());
            // Right after the stop is asked for, the button shows 停止中.. until the run has wound
            // down.
            captionAfter = caption();
        };
        get<QPushButton>("按钮开始采集")->click();
        platform.onEvents = nullptr;

        EXPECT_TRUE(acted);
        EXPECT_EQ(captionAfter, qs("停止中.."));
        // With no wait the second page may already have been asked for; it is dropped unused.
        EXPECT_LE(commentRequests(), 2);
        // The comments of the page already read still make their articles, and only they.
        EXPECT_EQ(articleNames().size(), 2u);
        ASSERT_EQ(platform.messages.size(), 1u);
        EXPECT_EQ(u8(platform.messages[0].text).rfind("采集完成！共生成 2 篇文章！", 0), 0u);
        EXPECT_EQ(caption(), qs("开始采集"));
        EXPECT_TRUE(window.isVisible()); // a close waits for the run to end
        settle();
        EXPECT_EQ(window.isVisible(), action == Action::ClickAgain);
        // Only the close path saves the settings, as part of closing the window; a second click
        // saves nothing.
        EXPECT_EQ(savedMainKeys().size(), action == Action::CloseWindow ? 21u : 0u);
    }
}

// A save during the run both confirms and writes the value typed meanwhile. The run still goes on
// to make all six articles from its 60 comments.
TEST_F(MainWindowRunTest, SavingDuringARunWritesTheSettings) {
    prepareRun(60);
    bool saved = false;
    platform.onEvents = [&] {
        if (saved || !status().startsWith(qs("正在采集评论(第 1 页)"))) return;
        saved = true;
        setEdit("编辑框匹配式", "别的字符");
        QTest::mouseClick(get<LinkLabel>("超级链接框保存"), Qt::LeftButton);
    };
    get<QPushButton>("按钮开始采集")->click();
    platform.onEvents = nullptr;

    ASSERT_TRUE(saved);
    ASSERT_EQ(platform.messages.size(), 2u);
    EXPECT_EQ(platform.messages[0].text, gb("保存完毕！"));
    EXPECT_EQ(u8(platform.messages[1].text).rfind("采集完成！共生成 6 篇文章！", 0), 0u);
    const std::vector<Text> keys = savedMainKeys();
    EXPECT_NE(std::find(keys.begin(), keys.end(), gb("匹配式=别的字符")), keys.end());
}

TEST_F(MainWindowTest, ClosingWaitsForTheCollectorsRun) {
    QTest::mouseClick(get<LinkLabel>("超级链接框地址"), Qt::LeftButton);
    // The collector is opened from the main window, so closing the main window has to wait for the
    // collector's run as well.
    AddressCollectorWindow* collector = window.collectorWindow();
    ASSERT_NE(collector, nullptr);
    const fs::path output = folder.file("地址.txt");
    control<QRadioButton>(collector, "单选框按递增")->click();
    control<QLineEdit>(collector, "编辑框最小")->setText(qs("1"));
    // The range goes up to 100000 so the run is still going when the close arrives on the fifth
    // event.
    control<QLineEdit>(collector, "编辑框最大")->setText(qs("100000"));
    control<QLineEdit>(collector, "编辑框保存文件")->setText(QString::fromStdString(utf8Of(output)));
    int calls = 0;
    bool closed = true;
    platform.onEvents = [&] {
        // The main window's close is refused while the collector runs, and it tells the collection
        // to stop.
        if (++calls == 5) closed = window.close();
    };
    control<QPushButton>(collector, "按钮开始采集")->click();
    platform.onEvents = nullptr;

    // The close asked the collection to stop; the list holds whole lines up to that point.
    EXPECT_FALSE(closed);
    const std::string list = readBytes(output);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 5);
    // Five whole lines, the last one ending in "5\r\n", were written before the stop took effect.
    EXPECT_EQ(list.substr(list.size() - 3), "5\r\n");
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, gb("采集完成"));
    settle();
    // The two settle() calls give the pending closes of both windows their turns before the
    // checks.
    settle();
    // Then both windows closed the normal way, each saving its settings.
    EXPECT_EQ(window.collectorWindow(), nullptr);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(savedMainKeys().size(), 21u);
    EXPECT_EQ(sectionLines(readBytes(folder.file("栎岚文摘机.ini")), "新闻地址采集器").size(), 15u);
}

// The window stays alive while a page stalls: a stop clicked meanwhile ends the fetch and the
// run at once, instead of after the page's time limit.
TEST_F(MainWindowRunTest, AStopClickedDuringAStalledFetchEndsTheRun) {
    // The list's first address answers only after 30000 ms, and a real page follows it.
    prepareRun(20);
    const std::string slow = site.base() + "/__fault/slow?ms=30000";
    writeBytes(folder.file("list.txt"), slow + "\r\nhttp://news.qq.com/a/20130829/123456.htm\r\n");
    // The run's event handling reaches the real Qt event loop, which delivers a user's click.
    platform.onEvents = [] { QCoreApplication::processEvents(); };
    bool clicked = false;
    QString captionAfter;
    // The timer fires 300 ms into the stall and clicks the button again, which stops the run.
    QTimer::singleShot(300, &window, [&] {
        clicked = true;
        QTest::mouseClick(get<QPushButton>("按钮开始采集"), Qt::LeftButton);
        captionAfter = caption();
    });
    QTest::mouseClick(get<QPushButton>("按钮开始采集"), Qt::LeftButton);
    platform.onEvents = nullptr;

    EXPECT_TRUE(clicked);
    EXPECT_EQ(captionAfter, qs("停止中.."));
    // The web layer reports the stalled fetch as cancelled, not as timed out.
    EXPECT_EQ(parts.web.lastOutcome().failure, FetchFailure::Cancelled);
    // The site records a request once it has answered it: the stalled page never was, and
    // the next address was never asked for.
    EXPECT_TRUE(site.requests().empty());
    // No page was read, so no article was made, and the summary reports 0.
    EXPECT_TRUE(articleNames().empty());
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(u8(platform.messages[0].text).rfind("采集完成！共生成 0 篇文章！", 0), 0u);
    EXPECT_EQ(caption(), qs("开始采集"));
}

// The label's rectangle is measured once, after layout. It must be at least one line of text high,
// stay within the bar, and span nearly the bar's full width.
TEST_F(MainWindowTest, StatusTextFillsTheBarWhateverItsLength) {
    auto* bar = get<QStatusBar>("状态条");
    auto* label = bar->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    QApplication::processEvents();
    const QRect place = label->geometry();
    EXPECT_GE(place.height(), label->fontMetrics().height());
    EXPECT_LE(place.bottom(), bar->height());
    EXPECT_GT(place.width(), bar->width() - 10);
    // Empty, short and 300-character texts must all leave the label's geometry unchanged while the
    // label shows them in full.
    for (const QString& text : {QString(), qs("初始化"), QString(300, QChar(0x4e2d))}) {
        label->setText(text);
        QApplication::processEvents();
        EXPECT_EQ(label->geometry(), place) << text.size();
        EXPECT_EQ(status(), text);
    }
}

} // namespace
} // namespace lilan::testing
