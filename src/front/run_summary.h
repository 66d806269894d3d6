// The words a finished run is summed up in, the same in the window's message and on the
// command line.
#pragma once

#include "core/run_report.h"

namespace lilan {

// "采集完成！共生成 N 篇文章！耗费 …" (local text).
Text runSummary(const RunReport& report);

// "其中 K 个地址采集失败，已列入“…”。", or why the list could not be written; empty when no
// address failed (local text).
Text failedAddressesLine(const RunReport& report);

// "另有 N 条评论此前已采集，未再写入。" for a run that took only new comments; empty
// otherwise (local text).
Text alreadyHarvestedLine(const RunReport& report);

} // namespace lilan
