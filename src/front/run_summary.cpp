/*
 * Assembles the lines that describe a finished run from fixed local-text fragments and the counts
 * in a RunReport. The two optional lines come back empty when they do not apply, so callers can
 * test for them before appending.
 */
#include "front/run_summary.h"

#include "text/encoding.h"

namespace lilan {
namespace {

struct Texts {
    Text summary1 = local("采集完成！共生成 ");
    Text summary2 = local(" 篇文章！耗费 ");
    Text failed1 = local("其中 ");
    Text failed2 = local(" 个地址采集失败，已列入“");
    Text failed3 = local("”。");
    Text failedUnwritten = local(" 个地址采集失败，但无法写入“");
    Text failedUnwritten2 = local("”：");
    Text harvested1 = local("另有 ");
    Text harvested2 = local(" 条评论此前已采集，未再写入。");
};

// The fragments are built once, on first use, so each is converted to local text only once rather
// than on every call.
const Texts& texts() {
    static const Texts t;
    return t;
}

} // namespace

Text runSummary(const RunReport& report) {
    return texts().summary1 + integerToText(report.articlesMade) + texts().summary2 +
           elapsedText(report.elapsedMilliseconds);
}

Text failedAddressesLine(const RunReport& report) {
    if (report.failedLines.empty()) return {};
    const Texts& t = texts();
    const Text count = t.failed1 + integerToText(static_cast<long long>(report.failedLines.size()));
    // A non-empty failedListError means the list file was not written, so the line gives the path
    // and that reason instead of saying the addresses were listed.
    if (!report.failedListError.empty())
        return count + t.failedUnwritten + report.failedListPath + t.failedUnwritten2 +
               report.failedListError;
    return count + t.failed2 + report.failedListPath + t.failed3;
}

Text alreadyHarvestedLine(const RunReport& report) {
    if (!report.onlyNew) return {};
    return texts().harvested1 + integerToText(report.commentsAlreadyHarvested) + texts().harvested2;
}

} // namespace lilan
