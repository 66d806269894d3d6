// An in-memory window for driving core procedures without a display.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/platform.h"
#include "app/windowless_form.h"
#include "text/encoding.h"

namespace lilan::testing {

// Local text from a UTF-8 literal: the tests write Chinese texts in UTF-8.
inline Text gb(std::string_view utf8) {
    return fromUtf8(utf8);
}
inline std::string u8(std::string_view local) {
    return toUtf8(local);
}

// The program's form without a window, recording the captions and status texts a window
// would show.
class MemoryForm : public WindowlessForm {
public:
    void setCaption(const Text& value) override { captions.push_back(value); }
    void setStatus(const Text& value) override { statuses.push_back(value); }

    // Sets a control's text from a UTF-8 literal.
    void set(const char* control, std::string_view utf8) { texts[control] = gb(utf8); }

    std::vector<Text> captions;
    std::vector<Text> statuses;
};

// Records message boxes and counts event-handling points; runs a hook at each point.
class RecordingPlatform : public Platform {
public:
    struct Message {
        Text text;
        Text title;
        MessageKind kind;
    };
    RecordingPlatform() { previous_ = installPlatform(this); }
    ~RecordingPlatform() override { installPlatform(previous_); }

    void processEvents() override {
        ++eventCalls;
        if (onEvents) onEvents();
    }
    void showMessage(const Text& text, const Text& title, MessageKind kind) override {
        messages.push_back({text, title, kind});
    }
    bool confirm(const Text& text, const Text& title) override {
        questions.push_back({text, title, MessageKind::Information});
        return confirmAnswer;
    }

    int eventCalls = 0;
    std::function<void()> onEvents;
    std::vector<Message> messages;
    std::vector<Message> questions;
    bool confirmAnswer = false;

private:
    Platform* previous_ = nullptr;
};

} // namespace lilan::testing
