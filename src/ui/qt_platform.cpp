#include "ui/qt_platform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include "ui/qt_form.h"

namespace lilan {

void QtPlatform::processEvents() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < interval_) return;
    QCoreApplication::processEvents();
    // Measured after handling, so that a slow repaint does not make the next call due at once.
    last_ = std::chrono::steady_clock::now();
}

void QtPlatform::showMessage(const Text& text, const Text& title, MessageKind kind) {
    const bool warning = kind == MessageKind::Warning;
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, toQString(title),
                    toQString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("信息框"));
    // A preview shows the article's own mark-up; Qt would otherwise render a text that looks
    // like HTML instead of showing it.
    box.setTextFormat(Qt::PlainText);
    if (warning) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
}

bool QtPlatform::confirm(const Text& text, const Text& title) {
    QMessageBox box(QMessageBox::Question, toQString(title), toQString(text),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("询问框"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace lilan
