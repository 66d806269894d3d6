// The collection run: from the address list to the last article, inside the click handler
// of the start button.
#pragma once

#include <chrono>
#include <cstdint>

#include "app/form.h"
#include "core/shared_state.h"
#include "web/retry.h"
#include "web/web_client.h"

namespace lilan {

struct CollectionServices {
    // The client of the address in flight; a run collecting several at once gives each of the
    // others a client of its own with the same default wait.
    WebClient& web;
    DrawPool& drawPool;
    SharedState& state;
    // How news and comment pages are tried again after a transient fault; a run adds its
    // stop request, which ends a wait.
    RetryPolicy retry{};
};

// The most addresses a run collects at once (the setting ctl::编辑框同时采集地址数).
inline constexpr int kMostAddressesAtOnce = 16;

// The file beside the address list that names its failed addresses: "地址.txt" gives
// "地址_失败.txt", a name without an extension gets "_失败" appended (local text).
Text failedListPath(const Text& addressListPath);

// Click of ctl::按钮开始采集: starts a run when the caption reads "开始采集", otherwise asks the
// running one to stop. A run lets the window handle events at fixed points, so the stop
// click arrives as a nested call of this handler.
void startButtonClicked(Form& form, CollectionServices& services);

// Sleeps `milliseconds` in 10 ms steps, handling window events after each.
void waitWithEvents(long long milliseconds);

// "999 毫秒", "1.03 分", "1.5 月" ...
Text elapsedText(int64_t milliseconds);

} // namespace lilan
