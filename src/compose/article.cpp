// Assembling an article and showing or storing it.
#include <cstring>

#include "app/controls.h"
#include "app/platform.h"
#include "compose/article.h"
#include "compose/article_file.h"
#include "os/system.h"
#include "text/encoding.h"

namespace lilan {

namespace {

// The system's reason in local text.
Text systemReason(int error) {
    const os::SystemReason reason = os::systemReason(error);
    return convertLenient(reason.text, reason.charset.c_str(), "GB18030");
}

// Without this the article would be lost while the run counts it as made. Once per run is
// enough: the cause (a full disk, a folder without write access) usually stays.
void reportFailure(const ArticleFileOutcome& outcome, ArticleContext& context) {
    if (context.failureReported) return;
    context.failureReported = true;
    static const Text lead = local("文章未能保存，本次采集中再有文章保存失败将不再提示。\r\n文件：");
    static const Text because = local("\r\n原因：");
    platform().showMessage(lead + outcome.path + because + systemReason(outcome.error), programTitle(),
                           MessageKind::Warning);
}

Text assemble(const Form& form, const Text& body, const Text& title) {
    RegexObject regex;
    const Text article = form.text(ctl::编辑框头) + cleanBody(form, body, regex) + form.text(ctl::编辑框尾);
    static const Text titlePlaceholder = local("#标题#");
    return replaceText(article, titlePlaceholder, title);
}

} // namespace

ArticleResult writeArticle(const Form& form, Text& article, ArticleContext& context) {
    makeDirectoryPath(form.text(ctl::编辑框保存文件夹) + "/");

    article = assemble(form, article, context.title);

    ArticleResult result;
    result.name = form.isChecked(ctl::单选框新闻标题) ? context.title : pickRandomSentence(article);
    if (context.previewOnly) {
        if (context.showPreview)
            context.showPreview(article, result.name);
        else
            platform().showMessage(article, result.name, MessageKind::Information);
        result.made = true;
        return result;
    }

    const ArticleFileOutcome outcome =
        writeArticleFile(form, sanitizeFileName(result.name), article, context.placement);
    // A claim refused is the watcher's to report: the file system did nothing wrong.
    if (!outcome.written && !outcome.claimRefused) reportFailure(outcome, context);
    result.made = outcome.written;
    return result;
}

} // namespace lilan
