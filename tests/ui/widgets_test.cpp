// How the Qt controls and message boxes keep the texts the program hands them.
#include <QComboBox>
#include <QMessageBox>
#include <thread>

#include "ui/pictures.h"
#include "ui/qt_platform.h"
#include "ui/widgets.h"
#include "ui_support.h"

namespace lilan::testing {
namespace {

TEST(Controls, KeepLongTextsWholeAndDoNotCompleteTyping) {
    QWidget window;
    const ControlSpec specs[] = {
        {"编辑框匹配式", nullptr, ControlKind::Edit, 0, 0, 100, 20, nullptr},
        {"组合框地址模板", nullptr, ControlKind::Combo, 0, 30, 100, 20, nullptr},
    };
    buildControls(&window, specs);
    QtForm form(&window);
    // A replacement list longer than a line edit takes by default is neither cut when set
    // nor when read back (and so when saved).
    const Text list(40000, 'a');
    form.setText("编辑框匹配式", list);
    EXPECT_EQ(form.text("编辑框匹配式").size(), list.size());
    form.setText("组合框地址模板", list);
    EXPECT_EQ(form.text("组合框地址模板").size(), list.size());
    EXPECT_EQ(window.findChild<QComboBox*>(QStringLiteral("组合框地址模板"))->completer(), nullptr);
}

// The Windows program's icon file: its directory read back as Windows reads it, and every
// picture the same as the icon drawn at that size.
TEST(ProgramIconFile, HoldsOnePngPicturePerSizeAsWindowsReadsIt) {
    const QList<int> sizes = {16, 24, 32, 48, 64, 256};
    const QByteArray file = programIconFile(sizes);
    const auto u8at = [&file](qsizetype at) { return quint32(quint8(file.at(at))); };
    const auto u16at = [&](qsizetype at) { return u8at(at) | u8at(at + 1) << 8; };
    const auto u32at = [&](qsizetype at) { return u16at(at) | u16at(at + 2) << 16; };
    ASSERT_GE(file.size(), 6 + 16 * sizes.size());
    EXPECT_EQ(u16at(0), 0u);
    EXPECT_EQ(u16at(2), 1u);
    ASSERT_EQ(u16at(4), quint32(sizes.size()));
    quint32 end = 6 + 16 * quint32(sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        const qsizetype entry = 6 + 16 * i;
        EXPECT_EQ(u8at(entry) == 0 ? 256 : int(u8at(entry)), sizes[i]);
        EXPECT_EQ(u8at(entry + 1) == 0 ? 256 : int(u8at(entry + 1)), sizes[i]);
        EXPECT_EQ(u16at(entry + 4), 1u);
        EXPECT_EQ(u16at(entry + 6), 32u);
        const quint32 length = u32at(entry + 8), offset = u32at(entry + 12);
        EXPECT_EQ(offset, end) << "pictures follow one another";
        ASSERT_LE(qsizetype(offset) + qsizetype(length), file.size());
        end = offset + length;
        const QImage picture = QImage::fromData(file.mid(offset, length), "PNG");
        EXPECT_EQ(picture.convertToFormat(QImage::Format_ARGB32),
                  programIcon(sizes[i]).convertToFormat(QImage::Format_ARGB32));
    }
    EXPECT_EQ(qsizetype(end), file.size());

    for (int size : {0, 257, -16}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(programIconFile({16, size}).isEmpty());
    }
}

TEST(QtPlatformMessages, ShowMarkUpAsText) {
    QtPlatform platform;
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                format = box->textFormat();
                shown = box->text();
                box->accept();
            }
        }
    });
    const Text article =
        gb("<html>\r\n<title>网友对《标题》的评论</title>\r\n<b>小明</b>说：好<br>\r\n</html>");
    platform.showMessage(article, gb("标题"), MessageKind::Information);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, toQString(article));
}

// A run asks for events far more often than a window needs them: they are handled when the
// interval has passed since the last time, and left waiting until then.
TEST(QtPlatformEvents, HandledAtMostOncePerInterval) {
    using namespace std::chrono_literals;
    QtPlatform platform(500ms);
    int handled = 0;
    auto post = [&] {
        QMetaObject::invokeMethod(
            qApp, [&] { ++handled; }, Qt::QueuedConnection);
    };
    post();
    platform.processEvents();
    EXPECT_EQ(handled, 1);
    post();
    platform.processEvents();
    EXPECT_EQ(handled, 1);
    std::this_thread::sleep_for(550ms);
    platform.processEvents();
    EXPECT_EQ(handled, 2);
}

} // namespace
} // namespace lilan::testing
