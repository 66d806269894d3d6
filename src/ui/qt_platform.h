// The core's window services over Qt: pending events and message boxes.
#pragma once

#include <chrono>

#include "app/platform.h"

namespace lilan {

class QtPlatform : public Platform {
public:
    // A run asks for events after every comment it reads or composes, tens of thousands of
    // times a minute; handling them each time would spend the run's time polling the display
    // and painting texts nobody can read. They are handled when `interval` has passed since
    // the last time: one frame of a 60 Hz display, so input is answered well within 50 ms and
    // no text is painted that the screen could not have shown. Each handling costs most of
    // a millisecond (the new status text is shaped and painted), so a shorter interval costs
    // the run a tenth of its time for repaints nobody sees.
    explicit QtPlatform(std::chrono::milliseconds interval = std::chrono::milliseconds(16))
        : interval_(interval) {}

    void processEvents() override;
    // A modal box with an OK button; warnings carry the warning icon and stay on top, so
    // that a failure is not hidden behind the window that caused it.
    void showMessage(const Text& text, const Text& title, MessageKind kind) override;
    // No is the default button: a question asked before something is lost.
    bool confirm(const Text& text, const Text& title) override;

private:
    std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point last_{};
};

} // namespace lilan
