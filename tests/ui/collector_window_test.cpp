// The address collector window: its controls, its life as a window owned by the main window,
// its saved choices, and collections started from its button.
#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "support/fixture_site.h"
#include "ui/collector_window.h"
#include "ui/main_window.h"
#include "ui/widgets.h"
#include "ui_support.h"
#include "web/hosts.h"

namespace lilan::testing {
namespace {

// Each entry gives the control's object name, class name, x, y, width, height, text and checked
// state, and -1 stands where a control has no checked state. The save-file box has nullptr text
// because its default depends on the temporary home folder, and the first test checks that default
// on its own.
const ControlCase kCollectorControls[] = {
    {"单选框按栏目", "QRadioButton", 8, 8, 80, 24, "按栏目", 1},
    {"标签5", "QLabel", 92, 19, 496, 3, "", -1},
    {"标签1", "QLabel", 24, 40, 72, 24, "栏目页数：", -1},
    {"编辑框采集页数", "QLineEdit", 88, 40, 48, 24, "80", -1},
    {"标签4", "QLabel", 168, 40, 296, 24, "// 设定采集该栏目最多页数（每页 30-50 个地址左右）。", -1},
    {"图片框1", "QWidget", 24, 72, 472, 48, nullptr, -1},
    {"单选框时政", "QRadioButton", 0, 0, 80, 24, "时政新闻", 1},
    {"单选框社会", "QRadioButton", 96, 0, 80, 24, "社会万象", 0},
    {"单选框花边", "QRadioButton", 192, 0, 80, 24, "国际花边", 0},
    {"单选框周边", "QRadioButton", 296, 0, 80, 24, "周边扫描", 0},
    {"单选框各地", "QRadioButton", 0, 24, 80, 24, "各地新闻", 0},
    {"单选框奇闻", "QRadioButton", 96, 24, 80, 24, "奇闻趣事", 0},
    {"单选框时事", "QRadioButton", 192, 24, 80, 24, "国际时事", 0},
    {"单选框军情", "QRadioButton", 296, 24, 80, 24, "国内军情", 0},
    {"单选框按递增", "QRadioButton", 8, 152, 80, 24, "按递增", 0},
    {"标签6", "QLabel", 92, 163, 496, 3, "", -1},
    {"标签9", "QLabel", 24, 184, 56, 20, "地址模板：", -1},
    {"组合框地址模板", "QComboBox", 88, 184, 381, 20, "http://coral.qq.com/#递增#", -1},
    {"标签10", "QLabel", 24, 208, 64, 20, "递增最小：", -1},
    {"编辑框最小", "QLineEdit", 88, 208, 56, 20, "1", -1},
    {"标签11", "QLabel", 192, 208, 64, 20, "递增最大：", -1},
    {"编辑框最大", "QLineEdit", 256, 208, 56, 20, "300", -1},
    {"标签8", "QLabel", -8, 284, 496, 3, "", -1},
    {"标签2", "QLabel", 8, 303, 64, 24, "保存文件：", -1},
    {"编辑框保存文件", "QLineEdit", 72, 303, 216, 24, nullptr, -1},
    {"按钮选择", "QPushButton", 288, 303, 32, 24, "..", -1},
    {"按钮开始采集", "QPushButton", 344, 300, 128, 31, "开始采集", -1},
};

// Members are built in the order they are declared, and that order matters. The folder must exist
// before parts takes the settings path inside it, and parts must exist before main is built from
// parts.services(). Each test therefore starts from an empty folder, a fresh settings file and a
// new main window.
class CollectorWindowTest : public ::testing::Test {
protected:
    // The home variable is pointed at the temporary folder before the main window shows and before
    // any collector opens. That is why the default output file checked in the first test ends up
    // inside the folder.
    void SetUp() override {
        // The default output file lies in the home folder.
#ifdef _WIN32
        // Set as wide characters: qputenv would pass the path through the system's code page.
        home_ = qEnvironmentVariable("USERPROFILE").toStdWString();
        _wputenv_s(L"USERPROFILE", folder.path().wstring().c_str());
#else
        // The old value is kept so that TearDown can put it back and later tests see the real home
        // again.
        home_ = qgetenv("HOME");
        qputenv("HOME", QByteArray::fromStdString(utf8Of(folder.path())));
#endif
        main.show();
    }
    // TearDown restores the home variable exactly as SetUp captured it, using the same wide or
    // narrow form per platform.
    void TearDown() override {
#ifdef _WIN32
        _wputenv_s(L"USERPROFILE", home_.c_str());
#else
        qputenv("HOME", home_);
#endif
    }

    // Opens the collector the way the user does, through the main window's link.
    AddressCollectorWindow* open() {
        // Clicking the link either creates the collector or brings the open one forward.
        // collectorWindow() then reports it, and it returns nullptr once a closed collector has
        // gone (see the reopen test).
        QTest::mouseClick(control<LinkLabel>(&main, "超级链接框地址"), Qt::LeftButton);
        return main.collectorWindow();
    }
    // A missing control is recorded as a failure that names it, and the nullptr is still returned
    // to the caller.
    template <typename T> T* get(QWidget* window, const char* name) {
        T* w = control<T>(window, name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Closing the collector stores its choices in its own 新闻地址采集器 section of the settings file, so
    // the tests count that section's lines to tell whether a close saved.
    std::vector<Text> savedCollectorKeys() const {
        return sectionLines(readBytes(folder.file("栎岚文摘机.ini")), "新闻地址采集器");
    }

#ifdef _WIN32
    std::wstring home_;
#else
    QByteArray home_;
#endif
    UiTempFolder folder;
    RecordingPlatform platform;
    ProgramParts parts{folder.localPath("栎岚文摘机.ini")};
    MainWindow main{parts.services()};
};

// Opening is done through the real link, so the parent, position, modality and every listed
// control are checked as a user would first see them.
TEST_F(CollectorWindowTest, EveryControlHasItsNameKindPlaceAndDefault) {
    AddressCollectorWindow* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->parentWidget(), &main); // owned by the main window
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->windowTitle(), qs("新闻地址采集器"));
    EXPECT_EQ(w->size(), QSize(491, 374));
    EXPECT_EQ(w->pos(), QPoint(50, 50));
    expectControlsAsListed(w, kCollectorControls);
    // The default output is 新闻地址.txt directly inside the redirected home folder.
    EXPECT_EQ(get<QLineEdit>(w, "编辑框保存文件")->text().toStdString(),
              utf8Of(folder.path() / os::toPath("新闻地址.txt")));

    auto* templates = get<QComboBox>(w, "组合框地址模板");
    EXPECT_TRUE(templates->isEditable());
    ASSERT_EQ(templates->count(), 2);
    // The first template is built from the same comment-service base that the increment run writes
    // its addresses with.
    EXPECT_EQ(templates->itemText(0).toStdString(), std::string(CommentServiceBase) + "#递增#");
    EXPECT_EQ(templates->itemText(1).toStdString(),
              std::string(TopicPageBase) + "/intouchtoday/index.htm?#递增#");

    // Every column button carries the address pattern of its list pages.
    for (const CollectorColumn& column : collectorColumns())
        EXPECT_EQ(get<QRadioButton>(w, column.control)->property("tag").toString().toStdString(),
                  std::string(NewsSiteBase) + column.pathPattern);

    // Two radio groups: the mode, and the column.
    get<QRadioButton>(w, "单选框军情")->click();
    // Clicking a column button leaves the mode button checked, which shows the columns and the
    // mode form separate exclusive groups.
    EXPECT_FALSE(get<QRadioButton>(w, "单选框时政")->isChecked());
    EXPECT_TRUE(get<QRadioButton>(w, "单选框按栏目")->isChecked());
    for (int click = 0; click < 2; ++click) { // a second click keeps the choice
        get<QRadioButton>(w, "单选框按递增")->click();
        EXPECT_TRUE(get<QRadioButton>(w, "单选框按递增")->isChecked());
        EXPECT_FALSE(get<QRadioButton>(w, "单选框按栏目")->isChecked());
        EXPECT_TRUE(get<QRadioButton>(w, "单选框军情")->isChecked());
    }
    // The saved settings may leave a group without a checked button, as it was stored.
    w->form().setChecked("单选框军情", false);
    // The check goes through the form rather than the widgets, so it sees the group exactly as the
    // settings would store it.
    for (const CollectorColumn& column : collectorColumns())
        EXPECT_FALSE(w->form().isChecked(column.control)) << column.control;
}

// Four choices are changed here: the mode, the template index, and the minimum and maximum. Each
// must come back after close and reopen, while the untouched column keeps its default of 时政.
TEST_F(CollectorWindowTest, ReopenedWindowShowsTheChoicesOfTheLastClosing) {
    AddressCollectorWindow* first = open();
    ASSERT_NE(first, nullptr);
    get<QRadioButton>(first, "单选框按递增")->click();
    get<QComboBox>(first, "组合框地址模板")->setCurrentIndex(1);
    get<QLineEdit>(first, "编辑框最小")->setText(qs("10"));
    get<QLineEdit>(first, "编辑框最大")->setText(qs("12"));

    // A second click while it is open brings the same window forward.
    EXPECT_EQ(open(), first);
    // Only one collector ever exists as a child of the main window, however often the link is
    // clicked.
    EXPECT_EQ(main.findChildren<AddressCollectorWindow*>().size(), 1);

    // With no collection running, close() succeeds at once.
    EXPECT_TRUE(first->close());
    // settle() processes pending events so the closed window can go away before collectorWindow()
    // is asked.
    settle();
    EXPECT_EQ(main.collectorWindow(), nullptr);
    // The close wrote the collector's section, which holds 15 lines.
    EXPECT_EQ(savedCollectorKeys().size(), 15u);

    AddressCollectorWindow* second = open();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(get<QRadioButton>(second, "单选框按递增")->isChecked());
    EXPECT_FALSE(get<QRadioButton>(second, "单选框按栏目")->isChecked());
    EXPECT_EQ(get<QComboBox>(second, "组合框地址模板")->currentText().toStdString(),
              std::string(TopicPageBase) + "/intouchtoday/index.htm?#递增#");
    EXPECT_EQ(get<QLineEdit>(second, "编辑框最小")->text(), qs("10"));
    EXPECT_EQ(get<QLineEdit>(second, "编辑框最大")->text(), qs("12"));
    EXPECT_TRUE(get<QRadioButton>(second, "单选框时政")->isChecked());
}

// The same run is done twice: once left to finish, and once with a close attempted while it works.
TEST_F(CollectorWindowTest, IncrementCollectionFromTheButtonAndClosingDuringIt) {
    enum class Action { None, CloseWindow };
    for (Action action : {Action::None, Action::CloseWindow}) {
        SCOPED_TRACE(action == Action::None ? "whole" : "closed");
        platform.messages.clear();
        AddressCollectorWindow* w = open();
        ASSERT_NE(w, nullptr);
        const fs::path output = folder.file("新的文件夹") / os::toPath("地址.txt");
        // The output's parent folder is removed first, so the run itself has to create the missing
        // folder.
        fs::remove_all(output.parent_path());
        get<QRadioButton>(w, "单选框按递增")->click();
        get<QLineEdit>(w, "编辑框最小")->setText(qs("1"));
        get<QLineEdit>(w, "编辑框最大")->setText(qs("3"));
        get<QLineEdit>(w, "编辑框保存文件")->setText(QString::fromStdString(utf8Of(output)));
        bool closeRefused = false;
        // The platform calls this hook while the run handles events. In the close round, the first
        // call tries to close the window. close() returns false while a run is going, and
        // closeRefused then stops any further attempts.
        platform.onEvents = [&] {
            if (action != Action::CloseWindow || closeRefused) return;
            closeRefused = !w->close();
        };
        get<QPushButton>(w, "按钮开始采集")->click();
        platform.onEvents = nullptr;

        const std::string base = CommentServiceBase;
        EXPECT_EQ(readBytes(output),
                  action == Action::None ? base + "1\r\n" + base + "2\r\n" + base + "3\r\n" : base + "1\r\n");
        // Whether the run finished or was stopped, one 采集完成 message is shown and the button
        // caption returns.
        ASSERT_EQ(platform.messages.size(), 1u);
        EXPECT_EQ(platform.messages[0].text, gb("采集完成"));
        EXPECT_EQ(get<QPushButton>(w, "按钮开始采集")->text(), qs("开始采集"));
        EXPECT_EQ(closeRefused, action == Action::CloseWindow);
        settle();
        // The close that was refused during the run still takes effect once the run has ended and
        // events have settled.
        EXPECT_EQ(main.collectorWindow() == nullptr, action == Action::CloseWindow);
    }
    // The round that closed the window saved the collector's 15 lines.
    EXPECT_EQ(savedCollectorKeys().size(), 15u);
}

TEST_F(CollectorWindowTest, ColumnCollectionThroughTheFixtureSite) {
    FixtureSite site;
    // The proxy sends the window's requests to the fixture site for the lifetime of the test.
    ScopedProxy proxy(site);
    AddressCollectorWindow* w = open();
    ASSERT_NE(w, nullptr);
    const fs::path output = folder.file("栏目.txt");
    get<QRadioButton>(w, "单选框军情")->click();
    get<QLineEdit>(w, "编辑框采集页数")->setText(qs("2"));
    get<QLineEdit>(w, "编辑框保存文件")->setText(QString::fromStdString(utf8Of(output)));
    QStringList captions;
    // Each distinct title is recorded as it changes during the run, so the short-lived progress
    // captions can be checked afterwards.
    platform.onEvents = [&] {
        if (captions.isEmpty() || captions.back() != w->windowTitle()) captions.push_back(w->windowTitle());
    };
    get<QPushButton>(w, "按钮开始采集")->click();
    platform.onEvents = nullptr;

    // Pages 1 and 2 of the column: on each, eight news links and one in capitals, not the
    // other site's.
    const TextList lines = splitList(readBytes(output), "\r\n");
    // Two pages, with eight news links plus one in capitals on each, make 2 × 9 = 18 lines.
    ASSERT_EQ(lines.size(), 18u);
    for (const Text& line : lines)
        EXPECT_EQ(hostOf(line), NewsSiteHost) << line;
    EXPECT_TRUE(captions.contains(qs("正在采集第 1 页.."))) << captions.join(qs("|")).toStdString();
    // The window gets its own title back after the run.
    EXPECT_EQ(w->windowTitle(), qs("新闻地址采集器"));
}

TEST_F(CollectorWindowTest, OutputFileIsChosenInASaveDialogAndOpenedByRightClick) {
    AddressCollectorWindow* w = open();
    ASSERT_NE(w, nullptr);
    const QString chosen = QString::fromStdString(utf8Of(folder.file("选中的.txt")));
    QString title;
    // answerNextDialog handles the modal save dialog while the button's click is still running.
    answerNextDialog([&](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        title = files->windowTitle();
        EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
        // The dialog offers four name filters, and the text filter is selected first.
        EXPECT_EQ(files->nameFilters().size(), 4);
        EXPECT_EQ(files->selectedNameFilter(),
                  qs("文本文件(*.txt)")); // the first, shown without its patterns
        typeFileName(files, chosen);
        dialog->accept(); // QFileDialog::accept, through the public base
    });
    get<QPushButton>(w, "按钮选择")->click();
    EXPECT_EQ(title, qs("选择一个文本文件保存内容为一行一个的腾讯新闻地址"));
    EXPECT_EQ(get<QLineEdit>(w, "编辑框保存文件")->text(), chosen);
    EXPECT_FALSE(fs::exists(folder.file("选中的.txt"))); // created only when a collection starts

    // The recorder catches file URLs that would otherwise be handed to the desktop.
    UrlRecorder desktop(QStringLiteral("file"));
    // A right press on the same button opens the chosen file rather than choosing a new one.
    QTest::mousePress(get<QPushButton>(w, "按钮选择"), Qt::RightButton);
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(chosen));
}

} // namespace
} // namespace lilan::testing
