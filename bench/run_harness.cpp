/*
 * Drives one collection run without a window. prepareRun fills the harness form with the main
 * defaults, the given list and folder, no wait and every cleaning option on. runCollection hands
 * that form to collectArticles with a fresh draw pool and shared state, counts each started
 * address on the form through AddressCounter, and turns the report into a RunOutcome. countFiles
 * and millisecondsSince give the figures the passes check and print.
 */
#include "run_harness.h"

#include "app/controls.h"
#include "config/saved_settings.h"
#include "core/collection_run.h"
#include "core/shared_state.h"
#include "front/run_summary.h"
#include "text/encoding.h"

namespace lilan::bench {
namespace {

// Tells the form of each address the run starts.
class AddressCounter : public RunObserver {
public:
    explicit AddressCounter(HarnessForm& form) : form_(form) {}
    void addressStarted(long long, const Text&) override {
        // Counting before the callback gives onAddress the 1-based number of the address just
        // started.
        ++form_.addressesStarted;
        if (form_.onAddress) form_.onAddress(form_.addressesStarted);
    }

private:
    HarnessForm& form_;
};

} // namespace

void HarnessForm::set(const char* control, std::string_view utf8) {
    setText(control, fromUtf8(utf8));
}

void prepareRun(HarnessForm& form, const std::filesystem::path& addressList,
                const std::filesystem::path& articleFolder) {
    applyMainFormDefaults(form);
    form.setText(ctl::编辑框新闻地址, fromUtf8(addressList.string()));
    form.setText(ctl::编辑框保存文件夹, fromUtf8(articleFolder.string()));
    // A wait of zero removes the pause between pages, so the timing holds only the run's own work.
    form.set(ctl::编辑框等待, "0");
    form.setChecked(ctl::选择框预览, false);
    form.setChecked(ctl::选择框自动去除网址, true);
    form.setChecked(ctl::选择框自动去除标签, true);
    form.setChecked(ctl::选择框替换, true);
}

RunOutcome runCollection(HarnessForm& form, WebClient& web, const Text& recordPath) {
    DrawPool pool;
    SharedState state;
    AddressCounter counter(form);
    CollectionServices services{web, pool, state};
    services.observer = &counter;
    services.harvestRecordPath = recordPath;
    const RunReport report = collectArticles(form, services);

    RunOutcome outcome;
    // A record that could not be opened stops the run before it starts: say why.
    outcome.summary = toUtf8(report.recordError.empty() ? runSummary(report) : report.recordError);
    outcome.articles = report.articlesMade;
    // Any failure flag or failed address line makes the outcome not clean, even when the article
    // count matches.
    outcome.clean = report.recordError.empty() && !report.noTemplate && !report.listUnreadable &&
                    !report.stopped && !report.articleWriteFailed && report.failedLines.empty();
    return outcome;
}

long long countFiles(const std::filesystem::path& folder) {
    std::error_code error;
    long long n = 0;
    // The error code swallows a missing or unreadable folder, which counts as 0 files, so the pass
    // fails on its count instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        n += entry.is_regular_file();
    return n;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace lilan::bench
