/*
 * Builds the program's main window and routes its controls: a fixed 750 by 562 form made from a
 * static table of control specs, a status bar placed by hand, a banner of picture buttons and
 * links, and a popup menu that inserts placeholders into the template box. Saved settings are
 * loaded on the first show and saved from the banner or on close. A run goes through
 * startButtonClicked while running_ is set. A close that arrives during a run, or while the
 * collector window refuses to close, is ignored and flagged in closeWhenIdle_. closeWhenIdle
 * retries it once the run returns or the collector window is destroyed.
 */
#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "app/controls.h"
#include "app/platform.h"
#include "app/run_button.h"
#include "config/saved_settings.h"
#include "front/harvest_record_button.h"
#include "front/start_button.h"
#include "text/encoding.h"
#include "ui/collector_window.h"
#include "ui/pictures.h"
#include "ui/shell.h"
#include "ui/text_dialog.h"
#include "ui/widgets.h"

namespace lilan {
namespace {

using K = ControlKind;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;

// The form has no layout, so these sizes place everything by hand, the status bar included.
constexpr int kWidth = 750;
constexpr int kHeight = 562;
constexpr int kStatusHeight = 20;

// Labels that stand in front of their edit box are right-aligned against it.
constexpr ControlSpec kControls[] = {
    {ctl::图片框1, nullptr, K::Box, 0, 0, 994, 88, nullptr},
    {ctl::图片框保存, ctl::图片框1, K::Picture, 8, 0, 64, 64, nullptr},
    {ctl::超级链接框保存, ctl::图片框1, K::Link, 8, 64, 64, 24, "保存配置"},
    {ctl::图片框QQ, ctl::图片框1, K::Picture, 88, 0, 64, 64, nullptr},
    {ctl::超级链接框QQ, ctl::图片框1, K::Link, 88, 64, 64, 24, "联系我们"},
    {ctl::图片框更新, ctl::图片框1, K::Picture, 168, 0, 64, 64, nullptr},
    {ctl::超级链接框更新, ctl::图片框1, K::Link, 168, 64, 64, 24, "软件主页"},
    {ctl::图片框操作, ctl::图片框1, K::Picture, 248, 0, 64, 64, nullptr},
    {ctl::超级链接框操作, ctl::图片框1, K::Link, 248, 64, 64, 24, "疑点说明"},
    {ctl::图片框软件, ctl::图片框1, K::Picture, 328, 0, 64, 64, nullptr},
    {ctl::超级链接框软件, ctl::图片框1, K::Link, 328, 64, 64, 24, "更多软件"},
    {ctl::图片框官网, ctl::图片框1, K::Picture, 432, 12, 145, 64, nullptr},
    {ctl::图片框地址, ctl::图片框1, K::Picture, 657, 0, 64, 64, nullptr},
    {ctl::超级链接框地址, ctl::图片框1, K::Link, 646, 64, 88, 24, "新闻地址采集器"},
    {ctl::标签12, nullptr, K::Line, -7, 88, 1000, 2, nullptr},

    {ctl::分组框1, nullptr, K::Group, 16, 104, 480, 272, "第一步：采集设置"},
    {ctl::标签6, ctl::分组框1, K::Label, 12, 24, 116, 24, "新闻地址文件：", kRight},
    {ctl::编辑框新闻地址, ctl::分组框1, K::Edit, 128, 24, 312, 24, nullptr},
    {ctl::按钮选择文件, ctl::分组框1, K::Button, 440, 24, 28, 24, ".."},
    {ctl::标签8, ctl::分组框1, K::Label, 12, 64, 116, 24, "换页等待毫秒：", kRight},
    {ctl::编辑框等待, ctl::分组框1, K::Edit, 128, 64, 40, 24, nullptr},
    {ctl::标签9, ctl::分组框1, K::Label, 280, 64, 144, 24, "每条评论最少字数：", kRight},
    {ctl::编辑框评论最少字数, ctl::分组框1, K::Edit, 428, 64, 40, 24, nullptr},
    {ctl::标签1, ctl::分组框1, K::Label, -24, 96, 152, 24, "每篇文章评论数：", kRight},
    {ctl::编辑框组合数, ctl::分组框1, K::Edit, 128, 96, 40, 24, nullptr},
    {ctl::标签3, ctl::分组框1, K::Label, 280, 96, 144, 24, "每地址采集多少页：", kRight},
    {ctl::编辑框页数, ctl::分组框1, K::Edit, 428, 96, 40, 24, nullptr},
    {ctl::标签2, ctl::分组框1, K::Label, 12, 140, 116, 20, "单条评论模板：", kLeft},
    {ctl::按钮可引用项目, ctl::分组框1, K::Button, 144, 140, 100, 20, "可引用项目"},
    {ctl::标签10, ctl::分组框1, K::Label, 252, 140, 76, 20, "文章头：", kLeft},
    {ctl::标签11, ctl::分组框1, K::Label, 364, 140, 76, 20, "文章尾：", kLeft},
    {ctl::编辑框模板, ctl::分组框1, K::Lines, 12, 162, 232, 80, nullptr},
    {ctl::编辑框头, ctl::分组框1, K::Lines, 252, 162, 104, 80, nullptr},
    {ctl::编辑框尾, ctl::分组框1, K::Lines, 363, 162, 104, 80, nullptr},
    {ctl::选择框打乱, ctl::分组框1, K::Check, 12, 247, 140, 16, "随机交换评论数据"},
    // Under the boxes of several lines, in line with the edit boxes of the right column.
    {ctl::标签同时采集地址数, ctl::分组框1, K::Label, 284, 245, 144, 20, "同时采集地址数：", kRight},
    {ctl::编辑框同时采集地址数, ctl::分组框1, K::Edit, 428, 245, 40, 20, nullptr},

    {ctl::分组框3, nullptr, K::Group, 512, 104, 216, 264, "第二步：替换设置（可选）"},
    {ctl::选择框自动去除网址, ctl::分组框3, K::Check, 8, 24, 152, 24, "自动去除网址"},
    {ctl::选择框自动去除标签, ctl::分组框3, K::Check, 8, 56, 152, 24, "自动去除网页标签"},
    {ctl::选择框替换, ctl::分组框3, K::Check, 8, 88, 152, 24, "自定义替换："},
    {ctl::编辑框匹配式, ctl::分组框3, K::Edit, 32, 115, 168, 40, nullptr},
    {ctl::标签7, ctl::分组框3, K::Label, 11, 143, 12, 32, "为", Qt::AlignCenter},
    {ctl::编辑框替换式, ctl::分组框3, K::Edit, 32, 163, 168, 40, nullptr},
    {ctl::选择框忽略大小写, ctl::分组框3, K::Check, 32, 208, 152, 24, "忽略大小写"},
    {ctl::选择框正则, ctl::分组框3, K::Check, 32, 232, 168, 24, "使用正则表达式替换"},

    {ctl::分组框2, nullptr, K::Group, 16, 388, 480, 96, "第三步：保存设置"},
    {ctl::标签4, ctl::分组框2, K::Label, 8, 24, 104, 24, "文件名的来源：", kRight},
    {ctl::单选框新闻标题, ctl::分组框2, K::Radio, 112, 24, 104, 24, "新闻标题"},
    {ctl::单选框随机一句, ctl::分组框2, K::Radio, 216, 24, 160, 24, "组合结果随机一句"},
    {ctl::标签5, ctl::分组框2, K::Label, 8, 56, 104, 24, "保存的文件夹：", kRight},
    {ctl::编辑框保存文件夹, ctl::分组框2, K::Edit, 112, 56, 296, 24, nullptr},
    {ctl::按钮选择文件夹, ctl::分组框2, K::RightButton, 408, 56, 24, 24, ".."},
    {ctl::编辑框文件扩展名, ctl::分组框2, K::Edit, 432, 56, 32, 24, nullptr},

    // Between the second step's group and the preview box, where the window has room.
    {ctl::选择框只采集新评论, nullptr, K::Check, 512, 372, 116, 22, "只采集新评论"},
    {ctl::按钮清空采集记录, nullptr, K::Button, 632, 372, 96, 22, "清空采集记录"},
    {ctl::选择框预览, nullptr, K::Check, 512, 396, 264, 24, "仅信息框预览采集效果"},
    {ctl::按钮开始采集, nullptr, K::Button, 512, 432, 216, 48, "开始采集"},
};

// Pairs a menu line with the exact text it inserts; only inserts goes into the template box, never
// the tab or the explanation.
struct PlaceholderItem {
    const char* text; // the placeholder, a tab, and its explanation shown right-aligned
    const char* inserts;
};

constexpr PlaceholderItem kPlaceholders[] = {
    {"#所在地#\t// 评论者的地理信息", "#所在地#"}, {"#昵称#\t// 评论者的昵称", "#昵称#"},
    {"#评论#\t// 评论者的评论内容", "#评论#"},     {"#标题#\t// 该篇新闻的标题", "#标题#"},
    {"#分隔#\t// 多个模板以此项目隔开", "#分隔#"},
};

// Pairs a banner picture control with the kind of picture buildBanner draws into it.
struct BannerButton {
    const char* picture;
    BannerPicture kind;
};

constexpr BannerButton kBannerButtons[] = {
    {ctl::图片框保存, BannerPicture::Save},      {ctl::图片框QQ, BannerPicture::Contact},
    {ctl::图片框更新, BannerPicture::Home},      {ctl::图片框操作, BannerPicture::Help},
    {ctl::图片框软件, BannerPicture::More},      {ctl::图片框官网, BannerPicture::Logo},
    {ctl::图片框地址, BannerPicture::Collector},
};

// The file chosen last in the address-list dialog, for as long as the program runs.
QString& lastAddressFile() {
    // A function-local static: it is created on first use, and one value is shared by every main
    // window for the whole run.
    static QString chosen;
    return chosen;
}

// qobject_cast gives null when the name is not in the form or the widget is of another type; the
// callers here use the result unchecked, so the names and kinds in kControls must match these
// calls.
template <typename T> T* controlAs(QtForm& form, const char* name) {
    return qobject_cast<T*>(form.control(name));
}

} // namespace

// Only the defaults are applied here; the saved settings are loaded on the first show.
MainWindow::MainWindow(WindowServices services, QWidget* parent)
    : QWidget(parent), services_(services), form_(this) {
    setObjectName(QStringLiteral("MainWindow"));
    buildWindow();
    applyMainFormDefaults(form_);
}

MainWindow::~MainWindow() {
    // Deleted here, while this window is whole, rather than among the children later on.
    delete collector_.data();
}

// The controls must exist before buildBanner, buildMenu and the connections below, since all of
// them look the controls up by name.
void MainWindow::buildWindow() {
    setWindowTitle(QStringLiteral("栎岚文摘机 v1.431"));
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setFixedSize(kWidth, kHeight);
    move(50, 50);
    buildControls(this, kControls);
    groupRadioButtons(this, {ctl::单选框新闻标题, ctl::单选框随机一句});

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QString::fromUtf8(ctl::状态条));
    bar->setSizeGripEnabled(false);
    // The status bar sits along the bottom edge: its top is 562 − 20 = 542, and it spans the full
    // 750 pixels of width.
    bar->setGeometry(0, kHeight - kStatusHeight, kWidth, kStatusHeight);
    auto* firstPart = new StatusLabel(bar);
    firstPart->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A stretch of 1 lets the single label take the whole width of the bar.
    bar->addWidget(firstPart, 1);

    buildBanner();
    buildMenu();

    connect(controlAs<QPushButton>(form_, ctl::按钮开始采集), &QPushButton::clicked, this,
            &MainWindow::startClicked);
    connect(controlAs<QPushButton>(form_, ctl::按钮可引用项目), &QPushButton::clicked, this,
            &MainWindow::showPlaceholderMenu);
    connect(controlAs<QPushButton>(form_, ctl::按钮选择文件), &QPushButton::clicked, this,
            &MainWindow::chooseAddressFile);
    connect(controlAs<QPushButton>(form_, ctl::按钮清空采集记录), &QPushButton::clicked, this,
            &MainWindow::forgetHarvestedComments);
    // Checking the box tells where the record is and what it holds.
    connect(controlAs<QCheckBox>(form_, ctl::选择框只采集新评论), &QCheckBox::clicked, this, [this](bool on) {
        // The summary is shown only when the box is checked; unchecking leaves the status as it
        // is.
        if (on) form_.setStatus(harvestRecordSummary(services_.collection.harvestRecordPath));
    });
    auto* folderButton = controlAs<RightClickButton>(form_, ctl::按钮选择文件夹);
    connect(folderButton, &QPushButton::clicked, this, &MainWindow::chooseSaveFolder);
    // A left click picks the folder, and a right press opens the folder already in the edit box.
    connect(folderButton, &RightClickButton::rightPressed, this, &MainWindow::openSaveFolder);
}

void MainWindow::buildBanner() {
    QWidget* banner = form_.control(ctl::图片框1);
    // Without automatic filling, the white window colour set below would not be painted behind the
    // banner.
    banner->setAutoFillBackground(true);
    QPalette p = banner->palette();
    p.setColor(QPalette::Window, Qt::white);
    banner->setPalette(p);

    for (const BannerButton& b : kBannerButtons) {
        auto* button = controlAs<PictureButton>(form_, b.picture);
        // Each picture is drawn at its button's own size from the table, so the logo gets 145 by
        // 64 and the others 64 by 64.
        button->setPicture(bannerPicture(b.kind, button->width(), button->height()));
    }

    // Generic lambdas, so that action can be a member function or a lambda alike; links react on
    // press, picture buttons on click.
    auto onPress = [this](const char* link, auto action) {
        connect(controlAs<LinkLabel>(form_, link), &LinkLabel::pressed, this, action);
    };
    auto onClick = [this](const char* picture, auto action) {
        connect(controlAs<PictureButton>(form_, picture), &QAbstractButton::clicked, this, action);
    };
    // Each of these actions has two triggers, the link and the picture above it, and both call the
    // same slot.
    onPress(ctl::超级链接框保存, &MainWindow::saveSettingsNow);
    onClick(ctl::图片框保存, &MainWindow::saveSettingsNow);
    onPress(ctl::超级链接框操作, &MainWindow::showIntroduction);
    onClick(ctl::图片框操作, &MainWindow::showIntroduction);
    onPress(ctl::超级链接框地址, &MainWindow::openCollectorWindow);
    onClick(ctl::图片框地址, &MainWindow::openCollectorWindow);

    // The publisher's pages are the program's own documentation, shipped beside it.
    auto opens = [this](const char* link, const char* section) {
        connect(controlAs<LinkLabel>(form_, link), &LinkLabel::clicked, this,
                [section] { openWithShell(manualAddress(section)); });
    };
    // The manual links open one section each; the logo picture opens the manual address with no
    // section.
    opens(ctl::超级链接框更新, "home");
    opens(ctl::超级链接框软件, "more");
    opens(ctl::超级链接框QQ, "contact");
    onClick(ctl::图片框更新, [] { openWithShell(manualAddress("home")); });
    onClick(ctl::图片框官网, [] { openWithShell(manualAddress()); });
}

void MainWindow::buildMenu() {
    // The menu is a child of the window, so Qt deletes it along with the window.
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("可引用项目"));
    menu_->setTitle(QStringLiteral("可引用项目"));
    for (const PlaceholderItem& item : kPlaceholders) {
        const QString placeholder = QString::fromUtf8(item.inserts);
        // Qt shows what follows a tab in a menu item right-aligned, as a shortcut column.
        QAction* action = menu_->addAction(QString::fromUtf8(item.text));
        // placeholder is captured by value, so each action keeps its own text after the loop
        // variable is gone.
        connect(action, &QAction::triggered, this, [this, placeholder] { insertPlaceholder(placeholder); });
    }
    menu_->addSeparator();
    // The disabled entries serve only as hint lines under the separator and cannot be triggered.
    menu_->addAction(QStringLiteral("点击上面项目可插入到模板中"))->setEnabled(false);
    menu_->addAction(QStringLiteral("#标题# 可在文章头尾中引用"))->setEnabled(false);
}

AddressCollectorWindow* MainWindow::collectorWindow() const {
    return collector_.data();
}

// Settings load on the first show only; later shows, such as a restore from minimized, would
// otherwise overwrite the user's unsaved edits.
void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (settingsLoaded_) return;
    settingsLoaded_ = true;
    loadMainSettings(services_.settings, form_);
}

void MainWindow::startClicked() {
    // A click during a run arrives here nested, from the run's event handling, and takes
    // the stop branch of the handler.
    if (running_) {
        // The handler is called again only while the collection state still reports a run;
        // otherwise a click that lands after the run has stopped is dropped instead of starting a
        // new run.
        if (services_.collection.state.running) startButtonClicked(form_, services_.collection);
        return;
    }
    running_ = true;
    startButtonClicked(form_, services_.collection);
    running_ = false;
    // A close that was refused during the run is retried only now, after running_ has been
    // cleared.
    if (closeWhenIdle_) closeWhenIdle();
}

void MainWindow::showPlaceholderMenu() {
    // Focus moves to the template box first, so the box has the caret the inserted item is meant
    // for.
    controlAs<QPlainTextEdit>(form_, ctl::编辑框模板)->setFocus();
    menu_->popup(QCursor::pos());
}

void MainWindow::insertPlaceholder(const QString& placeholder) {
    auto* box = controlAs<QPlainTextEdit>(form_, ctl::编辑框模板);
    box->setFocus();
    // The text goes in at the box's caret and replaces any selected text.
    box->textCursor().insertText(placeholder);
}

void MainWindow::forgetHarvestedComments() {
    // The running flag is passed along, so the shared handler knows whether a run is still going.
    lilan::forgetHarvestedComments(form_, services_.collection.harvestRecordPath,
                                   services_.collection.state.running);
}

void MainWindow::chooseAddressFile() {
    QFileDialog* dialog = makeAddressListDialog(
        this, QStringLiteral("选择一个文本文件，内容为一行一个的腾讯新闻地址"), false, lastAddressFile());
    const QString chosen = runFileDialog(dialog);
    delete dialog;
    if (chosen.isEmpty()) return;
    lastAddressFile() = chosen;
    form_.setText(ctl::编辑框新闻地址, fromQString(chosen));
}

void MainWindow::chooseSaveFolder() {
    static const Text title = local("请选择一个保存文章的目录：");
    const Text folder = chooseFolder(form_.text(ctl::编辑框保存文件夹), title);
    // An empty result leaves the folder box unchanged.
    if (!folder.empty()) form_.setText(ctl::编辑框保存文件夹, folder);
}

void MainWindow::openSaveFolder() {
    openInExplorer(form_.text(ctl::编辑框保存文件夹));
}

void MainWindow::saveSettingsNow() {
    static const Text saved = local("保存完毕！");
    if (saveMainSettings(services_.settings, form_))
        platform().showMessage(saved, infoTitle(), MessageKind::Information);
    else
        platform().showMessage(services_.settings.lastError(), programTitle(), MessageKind::Warning);
}

void MainWindow::showIntroduction() {
    showTextDialog(introductionText(), this);
}

void MainWindow::openCollectorWindow() {
    // A window that has closed only waits for its deletion; opening creates a new one.
    if (collector_ && collector_->isVisible()) {
        // showNormal restores a minimized collector window before raise and activateWindow bring
        // it to the front.
        collector_->showNormal();
        collector_->raise();
        collector_->activateWindow();
        return;
    }
    collector_ = new AddressCollectorWindow(services_, this);
    // The collector window deletes itself once it closes, so destruction is the sign that a close
    // of this window held back by it can be retried.
    connect(collector_, &QObject::destroyed, this, [this] {
        if (closeWhenIdle_) closeWhenIdle();
    });
    collector_->show();
}

// Both checks always run, so a single close asks the run to stop and closes the collector window
// in the same pass.
bool MainWindow::readyToClose() {
    bool ready = true;
    if (running_) {
        // The run ends at its next stop test and writes the articles it has begun.
        if (services_.collection.state.running) startButtonClicked(form_, services_.collection);
        ready = false;
    }
    // close returns false when the collector window ignores the close, which it does while
    // collecting.
    if (collector_ && collector_->isVisible() && !collector_->close()) ready = false;
    return ready;
}

void MainWindow::closeWhenIdle() {
    // The retry is queued so that it runs from the event loop after the current handler has
    // returned; the flags are read again then, because they may have changed meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (closeWhenIdle_ && !running_) close();
    });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!readyToClose()) {
        closeWhenIdle_ = true;
        event->ignore();
        return;
    }
    // The flag is cleared, so a later destroyed signal from the collector window does not start
    // another close.
    closeWhenIdle_ = false;
    // An open text dialog is dismissed before the settings are saved and the window closes.
    if (TextEditorDialog* dialog = openTextDialog()) dialog->reject();
    // A failed save is reported, but the close still goes ahead.
    if (!saveMainSettings(services_.settings, form_))
        platform().showMessage(services_.settings.lastError(), programTitle(), MessageKind::Warning);
    event->accept();
}

} // namespace lilan
