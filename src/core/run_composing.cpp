// Composing a run's articles: an address's comments poured into the templates and handed to
// the article writer.
#include "app/controls.h"
#include "app/platform.h"
#include "core/run.h"
#include "core/shuffle.h"
#include "record/harvest_record.h"

namespace lilan {

int Run::compose(CommentList& comments, const Text& title, const Text& thread) {
    const int madeBefore = articlesMade_;
    if (record_) leaveOutHarvested(comments, thread);
    articleThread_ = thread;
    if (form_.isChecked(ctl::选择框打乱)) {
        showStatus(runTexts().shuffling + title);
        shuffleCommentFields(comments, services_.drawPool);
    }
    context_.title = title;
    state_.currentTitle = title;
    for (const CommentRecord& record : comments) {
        article_ += fillTemplate(chooseTemplate(templateDrawer_, settings_.templates), record, title);
        if (record_ && !record.id.empty()) articleIds_.push_back(record.id);
        ++commentsInArticle_;
        if (settings_.commentsPerArticle >= 1 && commentsInArticle_ >= settings_.commentsPerArticle) {
            handOverArticle();
            if (state_.previewOnly) break;
        }
        processEvents();
    }
    // Articles never mix the comments of two addresses.
    if (!article_.empty()) handOverArticle();
    return articlesMade_ - madeBefore;
}

void Run::handOverArticle() {
    const ArticleResult result = writeArticle(form_, article_, context_);
    // An article that could not be stored is not counted: the writer has told the user.
    if (result.made) ++articlesMade_;
    showStatus(runTexts().made1 + integerToText(articlesMade_) + runTexts().made2 + result.name);
    showProgress();
    if (observer_ && result.made) observer_->articleMade(articlesMade_);
    commentsInArticle_ = 0;
    article_.clear();
    articleIds_.clear();
}

void Run::leaveOutHarvested(CommentList& comments, const Text& thread) {
    const KnownComments known = record_->knownIn(form_.text(ctl::编辑框保存文件夹), thread);
    alreadyHarvested_ += std::erase_if(comments, [&known](const CommentRecord& comment) {
        return !comment.id.empty() && known.contains(comment.id);
    });
}

bool Run::claimArticle(const Text& path, const Text& bytes) {
    pendingMark_ =
        record_->markPending(form_.text(ctl::编辑框保存文件夹), articleThread_, articleIds_, path, bytes);
    if (pendingMark_ != 0) return true;
    // Written without its mark, the article's comments would come again in the next run.
    if (!recordWriteFailed_) {
        recordWriteFailed_ = true;
        platform().showMessage(runTexts().recordUnwritable + record_->lastError(), programTitle(),
                               MessageKind::Warning);
    }
    return false;
}

void Run::settleArticle(bool placed) {
    // A mark that cannot be settled now stays pending: the next run settles it by the file.
    if (placed)
        record_->markDone(pendingMark_);
    else
        record_->dropPending(pendingMark_);
    pendingMark_ = 0;
}

} // namespace lilan
