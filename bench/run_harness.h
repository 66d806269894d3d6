// A collection run driven without a window, for the whole-run measurements: the program's
// own run procedure, web client and article writer over the program's form without a window.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/windowless_form.h"
#include "web/web_client.h"

namespace lilan::bench {

// The main window's form; keeps the last status text, as a window would show it.
class HarnessForm : public WindowlessForm {
public:
    void setStatus(const Text& value) override { lastStatus = value; }
    // Sets a control's text from UTF-8.
    void set(const char* control, std::string_view utf8);

    // Called with the 1-based number of the address the run has just started.
    std::function<void(long long)> onAddress;
    long long addressesStarted = 0;
    Text lastStatus;
};

// The form as a user leaves it by default, with the cleaning options all on, no wait, and
// the given address list and article folder.
void prepareRun(HarnessForm& form, const std::filesystem::path& addressList,
                const std::filesystem::path& articleFolder);

struct RunOutcome {
    std::string summary; // the run's summary, UTF-8
    long long articles = -1;
    bool clean = false; // no address failed, every article was written, nothing stopped it
};

// One run, returning when it is over. A run that takes only new comments keeps its record
// at `recordPath`.
RunOutcome runCollection(HarnessForm& form, WebClient& web, const Text& recordPath = Text());

// Regular files directly inside `folder`.
long long countFiles(const std::filesystem::path& folder);

// Milliseconds since `start` on the monotonic clock.
double millisecondsSince(std::chrono::steady_clock::time_point start);

} // namespace lilan::bench
