// Scheduling a run's addresses: which are in flight, which may go on, and the wait between.
#include <algorithm>
#include <chrono>

#include "app/platform.h"
#include "core/run.h"

namespace lilan {

// Built on first use and shared by every run after it.
const RunTexts& runTexts() {
    static const RunTexts t;
    return t;
}

// Sets up one slot per address allowed at once. The first slot reuses the shared web client, and
// each other slot gets its own client with the same default wait, so no two slots share a client.
Run::Run(Form& form, CollectionServices& services, RunSettings settings, HarvestRecord* record)
    : form_(form), services_(services), state_(services.state), observer_(services.observer),
      settings_(std::move(settings)), record_(record), retry_(services.retry),
      slots_(static_cast<std::size_t>(settings_.addressesAtOnce)) {
    context_.previewOnly = state_.previewOnly;
    context_.showPreview = services.showPreview;
    // A preview records nothing.
    if (record_ && !state_.previewOnly) {
        placement_.claim = [this](const Text& path, const Text& bytes) { return claimArticle(path, bytes); };
        placement_.settle = [this](bool placed) { settleArticle(placed); };
        context_.placement = &placement_;
    }
    // Retries see the same stop flag as the run.
    retry_.stop = &state_.stopRequested;
    digits_.setPattern("\\d+");
    for (Slot& slot : slots_) {
        if (&slot != &slots_.front()) slot.ownWeb = std::make_unique<WebClient>(services.web.defaultWait());
        slot.lane.web = slot.ownWeb ? slot.ownWeb.get() : &services.web;
        // A stop ends the fetch in flight at once instead of after its time limit.
        slot.lane.web->setCancellation([this] { return stopped(); });
    }
    // Counted only where someone shows it: the list is read once more.
    if (!oneAtATime() || observer_) total_ = countAddresses(settings_.addressListPath);
    if (observer_) observer_->runStarted(total_);
}

// Tasks are dropped while every member of the run still exists. The shared client's cancellation
// check captures this run, and that client outlives it, so the check is removed here.
Run::~Run() {
    for (Slot& slot : slots_)
        slot.task.reset();
    services_.web.setCancellation(nullptr);
}

// Alternates between filling free slots and driving the addresses in flight. Returns once no
// address is running and none more could be started.
void Run::collectAll(AddressList& addresses) {
    for (;;) {
        startAddresses(addresses);
        if (started_ == ended_) return;
        if (!resumeReady()) waitForAnyAddress();
    }
}

void Run::startAddresses(AddressList& addresses) {
    auto free = [this] {
        return std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.task; });
    };
    for (auto slot = free(); goOn_ && !listEnded_ && slot != slots_.end(); slot = free()) {
        AddressReport report;
        if (!addresses.next(report.line)) {
            listEnded_ = true;
            break;
        }
        // Lines that clean to nothing take no position, so positions count only real addresses.
        if (cleanAddressLine(report.line).empty()) continue;
        report.position = started_++; // among the list's addresses, for the failed list
        if (observer_) observer_->addressStarted(report.position, report.line);
        slot->task.emplace(collectAddress(slot->lane, std::move(report)));
        showProgress();
        slot->task->start();
        // A task that finishes in its first step is ended here, which frees its slot for the next
        // pass of the loop.
        if (slot->task->done()) endAddress(*slot);
    }
}

void Run::endAddress(Slot& slot) {
    // One task returning false keeps any new address from starting; those already running go on.
    const bool goOn = slot.task->result();
    goOn_ = goOn_ && goOn;
    slot.task.reset(); // its comments go with it
    slot.lane.waiting = Lane::Waiting::Nothing;
    ++ended_;
    showProgress();
}

bool Run::resumeReady() {
    const auto now = std::chrono::steady_clock::now();
    bool resumed = false;
    for (Slot& slot : slots_) {
        if (!slot.task || !slot.lane.ready(now)) continue;
        resumed = true;
        slot.lane.suspended.resume();
        if (slot.task->done()) endAddress(slot);
    }
    return resumed;
}

void Run::waitForAnyAddress() {
    using std::chrono::milliseconds;
    const auto now = std::chrono::steady_clock::now();
    // Waits at most 10 ms, or less when a lane's timed wait ends sooner. A lane due in 3.2 ms
    // gives a ceiling of 4 ms, and one already due gives 0.
    milliseconds limit(10);
    // The member vector is reused, so a wait allocates nothing once the vector has grown.
    std::vector<WebClient*>& fetching = fetching_;
    fetching.clear();
    for (const Slot& slot : slots_) {
        if (!slot.task) continue;
        if (slot.lane.waiting == Lane::Waiting::Page) fetching.push_back(slot.lane.web);
        if (slot.lane.waiting == Lane::Waiting::Time) {
            const auto left = std::chrono::ceil<milliseconds>(slot.lane.until - now);
            limit = std::clamp(left, milliseconds(0), limit);
        }
    }
    WebClient::waitForActivity(fetching, limit);
    processEvents();
}

void Run::reportAddress(AddressReport& report) {
    if (report.failure != AddressFailure::None) failed_.emplace_back(report.position, report.line);
    if (observer_) observer_->addressEnded(report);
}

std::vector<Text> Run::failedLines() const {
    // Addresses end out of order when several run at once, so the entries are put back in list
    // order by position.
    auto sorted = failed_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Text> lines;
    for (auto& entry : sorted)
        lines.push_back(std::move(entry.second));
    return lines;
}

void Run::showStatus(const Text& text) {
    // Only a one-at-a-time run shows single status texts; a parallel run shows the counts from
    // showProgress instead.
    if (oneAtATime()) form_.setStatus(text);
}

void Run::showProgress() {
    if (oneAtATime()) return;
    const RunTexts& t = runTexts();
    const long long inFlight = started_ - ended_;
    form_.setStatus(t.progress1 + integerToText(ended_) + "/" + integerToText(total_) + t.progress2 +
                    integerToText(inFlight) + t.progress3 + integerToText(articlesMade_) + t.progress4);
}

} // namespace lilan
