/*
 * A run's state lives only in the start button's caption. showRunState writes one of three
 * captions, and runIsGoing compares against the idle one, so Running and Stopping both count as
 * going.
 */
#include "app/run_button.h"

#include "app/controls.h"
#include "text/encoding.h"

namespace lilan {

namespace {

constexpr const char* kStartButton = ctl::按钮开始采集;

const Text& caption(RunState state) {
    static const Text idle = local("开始采集");
    static const Text running = local("停止采集");
    static const Text stopping = local("停止中..");
    switch (state) {
    case RunState::Running: return running;
    case RunState::Stopping: return stopping;
    case RunState::Idle: break;
    }
    return idle;
}

} // namespace

void showRunState(Form& form, RunState state) {
    form.setText(kStartButton, caption(state));
}

bool runIsGoing(const Form& form) {
    return form.text(kStartButton) != caption(RunState::Idle);
}

bool startClickBeginsRun(Form& form, bool& stopRequested) {
    if (!runIsGoing(form)) return true;
    // Another click while stopping repeats this, because the Stopping caption is not the idle one.
    showRunState(form, RunState::Stopping);
    stopRequested = true;
    return false;
}

} // namespace lilan
