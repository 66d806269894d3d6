// The window's side of the record of harvested comments: forgetting it, and telling what it
// holds. Plain procedures over the form, so that they run the same under test.
#pragma once

#include "app/form.h"
#include "text/text.h"

namespace lilan {

// "采集记录：N 条评论，占用 X KB（path）", or why the record cannot be read (local text).
Text harvestRecordSummary(const Text& recordPath);

// The "清空采集记录" button: asks first; on Yes empties the record at `recordPath` and shows
// what it holds now in the status bar, or warns why it could not. Refused while a run is
// going (`running`): the run holds the record.
void forgetHarvestedComments(Form& form, const Text& recordPath, bool running);

} // namespace lilan
