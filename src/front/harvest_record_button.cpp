/*
 * Builds the status-bar text that describes the harvest record and handles the button that empties
 * it. Both open the record by its path. Clearing refuses while a run is going, asks for
 * confirmation, clears, and then reuses the summary to report the record's new size. When the
 * record cannot be opened or cleared, the record's own error text is shown as a warning.
 */
#include "front/harvest_record_button.h"

#include "app/platform.h"
#include "record/harvest_record.h"
#include "text/encoding.h"

namespace lilan {
namespace {

Text sizeText(long long bytes) {
    // Rounds up to whole kilobytes, so a record that is not empty never reads 0 KB: 1 byte gives
    // (1+1023)/1024 = 1, 1024 gives 1, and 1025 gives 2.
    return integerToText((bytes + 1023) / 1024) + " KB";
}

} // namespace

Text harvestRecordSummary(const Text& recordPath) {
    HarvestRecordOpening opening = HarvestRecord::open(recordPath);
    // When the record cannot be opened, the opening's error text is returned in place of the
    // summary.
    if (!opening.record) return opening.error;
    return local("采集记录：") + integerToText(opening.record->commentCount()) + local(" 条评论，占用 ") +
           sizeText(opening.record->sizeBytes()) + local("（") + recordPath + local("）");
}

void forgetHarvestedComments(Form& form, const Text& recordPath, bool running) {
    if (running) {
        platform().showMessage(local("采集进行中，请停止后再清空采集记录。"), infoTitle(),
                               MessageKind::Information);
        return;
    }
    if (!platform().confirm(local("清空采集记录后，以前采集过的评论将被当作新评论再次采集。\r\n确定清空吗？"),
                            programTitle()))
        return;
    HarvestRecordOpening opening = HarvestRecord::open(recordPath);
    if (!opening.record || !opening.record->clear()) {
        platform().showMessage(opening.record ? opening.record->lastError() : opening.error, programTitle(),
                               MessageKind::Warning);
        return;
    }
    opening.record.reset(); // closed, so that the size is the file's as it stays
    form.setStatus(local("采集记录已清空。") + harvestRecordSummary(recordPath));
}

} // namespace lilan
