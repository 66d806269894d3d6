// The main window's start button over the collection run, free of any window system: a click
// while idle runs the collection inside the click handler and shows what came of it; a click
// that arrives while that run handles events only asks it to stop.
#pragma once

#include "app/form.h"
#include "core/collection_run.h"

namespace lilan {

// The caption shows the run's state ("开始采集", "停止采集", "停止中.."); the state itself is
// services.state.running.
void startButtonClicked(Form& form, CollectionServices& services);

} // namespace lilan
