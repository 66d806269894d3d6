// The collection run: from the address list to the last article, as one procedure that a
// front end calls and that returns what came of it.
#pragma once

#include <functional>

#include "app/form.h"
#include "core/run_report.h"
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
    // Told of each address as the run goes; none by default.
    RunObserver* observer = nullptr;
    // Where a preview's article goes (the article, its name); empty: a message box.
    std::function<void(const Text&, const Text&)> showPreview = nullptr;
    // The record of harvested comments a run with ctl::选择框只采集新评论 checked keeps
    // (local text): beside the settings file.
    Text harvestRecordPath = Text();
};

// The most addresses a run collects at once (the setting ctl::编辑框同时采集地址数).
inline constexpr int kMostAddressesAtOnce = 16;

// Collects the addresses of the list the form names and writes (or, with the preview box
// checked, shows) their articles. The form is read live, at the points a run always read it,
// so a change made meanwhile takes effect at the next read. While it runs,
// `services.state.running` is set; setting `services.state.stopRequested` (from an event
// handled during the run) ends it after the current page of every address in flight, and
// the addresses in flight still write their articles. With ctl::选择框只采集新评论 checked,
// comments the record knows for the output folder are left out before the shuffle, and each
// article's comments are recorded exactly once as it takes its name (a preview records
// nothing); a record that cannot be used stops the run before it starts. The failed addresses are listed
// beside the address list, except in a preview. Reports nothing but through its observer and
// its result: the status texts a window shows meanwhile are the only thing it sets on the
// form.
RunReport collectArticles(Form& form, CollectionServices& services);

} // namespace lilan
