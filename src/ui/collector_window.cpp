/*
 * Builds and runs the address-collector tool window: a fixed-size form made from a static table of
 * control specs, with each column radio button tagged with the address pattern of its list pages
 * and the template combo filled with two address patterns. The constructor applies the form
 * defaults and then loads the saved settings, and the settings are saved again when the window
 * closes. The start button hands every click to the shared collector handler. collecting_ marks
 * that a collection is still running beneath the current event. closeWhenIdle_ lets a close that
 * arrived during the collection be replayed once the collection has returned.
 */
#include "ui/collector_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/controls.h"
#include "app/platform.h"
#include "app/run_button.h"
#include "config/saved_settings.h"
#include "text/encoding.h"
#include "ui/shell.h"
#include "ui/widgets.h"
#include "web/hosts.h"

namespace lilan {
namespace {

using K = ControlKind;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;

// Three thin lines part the window: column mode, increment mode, output file.
constexpr ControlSpec kControls[] = {
    {ctl::单选框按栏目, nullptr, K::Radio, 8, 8, 80, 24, "按栏目"},
    {ctl::标签5, nullptr, K::Line, 92, 19, 496, 3, nullptr},
    {ctl::标签1, nullptr, K::Label, 24, 40, 72, 24, "栏目页数：", kLeft},
    {ctl::编辑框采集页数, nullptr, K::Edit, 88, 40, 48, 24, nullptr},
    {ctl::标签4, nullptr, K::Label, 168, 40, 296, 24, "// 设定采集该栏目最多页数（每页 30-50 个地址左右）。",
     kLeft},
    {ctl::图片框1, nullptr, K::Box, 24, 72, 472, 48, nullptr},
    {ctl::单选框时政, ctl::图片框1, K::Radio, 0, 0, 80, 24, "时政新闻"},
    {ctl::单选框社会, ctl::图片框1, K::Radio, 96, 0, 80, 24, "社会万象"},
    {ctl::单选框花边, ctl::图片框1, K::Radio, 192, 0, 80, 24, "国际花边"},
    {ctl::单选框周边, ctl::图片框1, K::Radio, 296, 0, 80, 24, "周边扫描"},
    {ctl::单选框各地, ctl::图片框1, K::Radio, 0, 24, 80, 24, "各地新闻"},
    {ctl::单选框奇闻, ctl::图片框1, K::Radio, 96, 24, 80, 24, "奇闻趣事"},
    {ctl::单选框时事, ctl::图片框1, K::Radio, 192, 24, 80, 24, "国际时事"},
    {ctl::单选框军情, ctl::图片框1, K::Radio, 296, 24, 80, 24, "国内军情"},
    {ctl::单选框按递增, nullptr, K::Radio, 8, 152, 80, 24, "按递增"},
    {ctl::标签6, nullptr, K::Line, 92, 163, 496, 3, nullptr},
    {ctl::标签9, nullptr, K::Label, 24, 184, 56, 20, "地址模板：", kLeft},
    {ctl::组合框地址模板, nullptr, K::Combo, 88, 184, 381, 20, nullptr},
    {ctl::标签10, nullptr, K::Label, 24, 208, 64, 20, "递增最小：", kLeft},
    {ctl::编辑框最小, nullptr, K::Edit, 88, 208, 56, 20, nullptr},
    {ctl::标签11, nullptr, K::Label, 192, 208, 64, 20, "递增最大：", kLeft},
    {ctl::编辑框最大, nullptr, K::Edit, 256, 208, 56, 20, nullptr},
    {ctl::标签8, nullptr, K::Line, -8, 284, 496, 3, nullptr},
    {ctl::标签2, nullptr, K::Label, 8, 303, 64, 24, "保存文件：", kLeft},
    {ctl::编辑框保存文件, nullptr, K::Edit, 72, 303, 216, 24, nullptr},
    {ctl::按钮选择, nullptr, K::RightButton, 288, 303, 32, 24, ".."},
    {ctl::按钮开始采集, nullptr, K::Button, 344, 300, 128, 31, "开始采集"},
};

} // namespace

// The saved settings go on top of the defaults; in the other order, the loaded values would be
// overwritten by defaults.
AddressCollectorWindow::AddressCollectorWindow(WindowServices services, QWidget* owner)
    : QWidget(owner, Qt::Window), services_(services), form_(this) {
    // The window deletes itself once closed, so each opening builds a fresh one, loads the
    // settings again and starts with an empty lastChosen_.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("AddressCollectorWindow"));
    buildWindow();
    applyCollectorFormDefaults(form_);
    loadCollectorSettings(services_.settings, form_);
}

void AddressCollectorWindow::buildWindow() {
    setWindowTitle(QStringLiteral("新闻地址采集器"));
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setFixedSize(491, 374);
    move(50, 50);
    buildControls(this, kControls);
    groupRadioButtons(this, {ctl::单选框按栏目, ctl::单选框按递增});
    // The two mode buttons and the eight column buttons are grouped apart, so that picking a
    // column does not clear the mode choice.
    groupRadioButtons(this, {ctl::单选框时政, ctl::单选框社会, ctl::单选框花边, ctl::单选框周边,
                             ctl::单选框各地, ctl::单选框奇闻, ctl::单选框时事, ctl::单选框军情});

    // Each column button carries the address pattern of its list pages.
    for (const CollectorColumn& column : collectorColumns()) {
        // A column whose control is not in the form is skipped rather than dereferenced.
        if (QWidget* button = form_.control(column.control))
            button->setProperty("tag", QString::fromUtf8(std::string(NewsSiteBase) + column.pathPattern));
    }
    auto* templates = qobject_cast<QComboBox*>(form_.control(ctl::组合框地址模板));
    // Both templates carry the #递增# placeholder inside the address.
    templates->addItem(toQString(Text(CommentServiceBase) + local("#递增#")));
    templates->addItem(toQString(Text(TopicPageBase) + local("/intouchtoday/index.htm?#递增#")));

    auto* start = qobject_cast<QPushButton*>(form_.control(ctl::按钮开始采集));
    connect(start, &QPushButton::clicked, this, &AddressCollectorWindow::startClicked);
    auto* choose = qobject_cast<RightClickButton*>(form_.control(ctl::按钮选择));
    connect(choose, &QPushButton::clicked, this, &AddressCollectorWindow::chooseOutputFile);
    // A left click chooses the output file, and a right press opens the file already named in the
    // edit box.
    connect(choose, &RightClickButton::rightPressed, this, &AddressCollectorWindow::openOutputFile);
}

void AddressCollectorWindow::startClicked() {
    // A click while collecting arrives here nested and takes the stop branch.
    if (runIsGoing(form_)) {
        collectorButtonClicked(form_, services_.collector);
        return;
    }
    // The handler returns only when the collection has ended, so collecting_ stays true for the
    // whole run; closeEvent reads it to tell whether a collection is still under way.
    collecting_ = true;
    collectorButtonClicked(form_, services_.collector);
    collecting_ = false;
    // The close is queued with zero delay, so it runs after this slot has returned and collecting_
    // is false; closeEvent then takes its saving path.
    if (closeWhenIdle_) QTimer::singleShot(0, this, &QWidget::close);
}

void AddressCollectorWindow::chooseOutputFile() {
    QFileDialog* dialog = makeAddressListDialog(
        this, QStringLiteral("选择一个文本文件保存内容为一行一个的腾讯新闻地址"), true, lastChosen_);
    const QString chosen = runFileDialog(dialog);
    // The dialog is deleted by hand once it has returned; an empty result leaves the edit box and
    // lastChosen_ as they were.
    delete dialog;
    if (chosen.isEmpty()) return;
    // lastChosen_ belongs to this window, so it is lost when the window deletes itself after
    // closing.
    lastChosen_ = chosen;
    form_.setText(ctl::编辑框保存文件, fromQString(chosen));
}

void AddressCollectorWindow::openOutputFile() {
    openWithShell(toQString(form_.text(ctl::编辑框保存文件)));
}

void AddressCollectorWindow::closeEvent(QCloseEvent* event) {
    if (collecting_) {
        // Closing must not cut a collection off: ask it to stop and close when it has ended,
        // so the file it writes is complete and closed.
        if (runIsGoing(form_)) collectorButtonClicked(form_, services_.collector);
        closeWhenIdle_ = true;
        event->ignore();
        return;
    }
    // Settings are saved only on a close that is accepted; a failed save is reported, but it does
    // not keep the window open.
    if (!saveCollectorSettings(services_.settings, form_))
        platform().showMessage(services_.settings.lastError(), programTitle(), MessageKind::Warning);
    event->accept();
}

} // namespace lilan
