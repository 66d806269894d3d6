#include "core/collection_run.h"

#include <algorithm>
#include <chrono>

#include "app/controls.h"
#include "core/run.h"
#include "record/harvest_record.h"

namespace lilan {
namespace {

// The number of addresses collected at once: 1 to kMostAddressesAtOnce, anything else the
// nearest of them; a preview always takes one address at a time.
int addressesAtOnce(const Form& form, bool previewOnly) {
    if (previewOnly) return 1;
    const long long n = toInteger(form.text(ctl::编辑框同时采集地址数));
    return static_cast<int>(std::clamp<long long>(n, 1, kMostAddressesAtOnce));
}

RunSettings readRunSettings(const Form& form, bool previewOnly) {
    RunSettings s;
    s.addressListPath = form.text(ctl::编辑框新闻地址);
    s.commentsPerArticle = toInteger(form.text(ctl::编辑框组合数));
    if (previewOnly && s.commentsPerArticle > 10) s.commentsPerArticle = 10;
    s.templates = buildTemplateSet(form.text(ctl::编辑框模板));
    s.addressesAtOnce = addressesAtOnce(form, previewOnly);
    return s;
}

// Sets the running flag for as long as it lives, however the run ends.
class Running {
public:
    explicit Running(SharedState& state) : state_(state) { state_.running = true; }
    ~Running() { state_.running = false; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    SharedState& state_;
};

} // namespace

RunReport collectArticles(Form& form, CollectionServices& services) {
    SharedState& state = services.state;
    const Running running(state);
    state.previewOnly = form.isChecked(ctl::选择框预览);
    state.stopRequested = false;

    RunReport report;
    report.previewOnly = state.previewOnly;
    RunSettings settings = readRunSettings(form, state.previewOnly);
    if (settings.templates.empty()) {
        report.noTemplate = true;
        return report;
    }
    // A run that cannot remember what it took must not quietly take everything again.
    std::optional<HarvestRecord> record;
    if (form.isChecked(ctl::选择框只采集新评论)) {
        HarvestRecordOpening opening = HarvestRecord::open(services.harvestRecordPath);
        if (!opening.record) {
            report.recordError = opening.error;
            return report;
        }
        record = std::move(opening.record);
        report.onlyNew = true;
    }
    AddressList addresses(settings.addressListPath);
    report.listUnreadable = !addresses.isOpen();
    const auto start = std::chrono::steady_clock::now();

    const Text listPath = settings.addressListPath;
    {
        Run run(form, services, std::move(settings), record ? &*record : nullptr);
        run.collectAll(addresses);
        report.articlesMade = run.articlesMade();
        report.articleWriteFailed = run.articleWriteFailed();
        report.commentsAlreadyHarvested = run.commentsAlreadyHarvested();
        report.failedLines = run.failedLines();
    }
    report.stopped = state.stopRequested;
    report.elapsedMilliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    // A preview lists nothing: it stops at its first article.
    if (!report.failedLines.empty() && !report.previewOnly) {
        report.failedListPath = failedListPath(listPath);
        report.failedListError = writeFailedList(listPath, report.failedLines);
    }
    return report;
}

} // namespace lilan
