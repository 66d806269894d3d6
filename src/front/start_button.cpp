/*
 * Handles the start button. When idle, it shows the caption as running, runs collectArticles
 * synchronously inside the click, sets the caption back to idle and then reports. When a run is
 * already going, it only shows the stopping caption and sets the stop flag in the shared state. A
 * missing template or a record error ends with a message box instead of the report.
 */
#include "front/start_button.h"

#include "app/platform.h"
#include "app/run_button.h"
#include "front/run_summary.h"
#include "text/encoding.h"

namespace lilan {
namespace {

const Text& previewDone() {
    static const Text text = local("预览完成！");
    return text;
}

const Text& noTemplate() {
    static const Text text = local("请先选择输入模板，单击‘可引用项目’可插入引用评论元素");
    return text;
}

void showReport(Form& form, const RunReport& report) {
    // A preview only sets the status bar; no message box is shown.
    if (report.previewOnly) {
        form.setStatus(previewDone());
        return;
    }
    const Text summary = runSummary(report);
    form.setStatus(summary);
    // Failed addresses are told in the message only; the status bar keeps the summary.
    Text message = summary;
    // Each separator is added only when a line follows it. alreadyHarvestedLine is empty unless
    // onlyNew is set, and failedAddressesLine is empty when no address failed, so the checks keep
    // a bare "\r\n" out of the message.
    if (report.onlyNew) message += "\r\n" + alreadyHarvestedLine(report);
    if (!report.failedLines.empty()) message += "\r\n" + failedAddressesLine(report);
    platform().showMessage(message, infoTitle(), MessageKind::Information);
}

} // namespace

void startButtonClicked(Form& form, CollectionServices& services) {
    SharedState& state = services.state;
    if (state.running) {
        showRunState(form, RunState::Stopping);
        state.stopRequested = true;
        return;
    }
    showRunState(form, RunState::Running);
    const RunReport report = collectArticles(form, services);
    if (report.noTemplate) {
        platform().showMessage(noTemplate(), infoTitle(), MessageKind::Information);
        showRunState(form, RunState::Idle);
        return;
    }
    if (!report.recordError.empty()) {
        showRunState(form, RunState::Idle);
        platform().showMessage(report.recordError, programTitle(), MessageKind::Warning);
        return;
    }
    showRunState(form, RunState::Idle);
    showReport(form, report);
}

} // namespace lilan
