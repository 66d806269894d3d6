// Composing a run's articles: an address's comments poured into the templates and handed to
// the article writer.
#include "app/controls.h"
#include "app/platform.h"
#include "core/run.h"
#include "core/shuffle.h"

namespace lilan {

int Run::compose(CommentList& comments, const Text& title) {
    const int madeBefore = articlesMade_;
    if (form_.isChecked(ctl::选择框打乱)) {
        showStatus(runTexts().shuffling + title);
        shuffleCommentFields(comments, services_.drawPool);
    }
    context_.title = title;
    state_.currentTitle = title;
    for (const CommentRecord& record : comments) {
        article_ += fillTemplate(chooseTemplate(templateDrawer_, settings_.templates), record, title);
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
}

} // namespace lilan
