// A collection run over the fixture site through an in-memory window, with the address list
// and the article folder in a temporary folder: what the run tests over served pages share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/collection_run.h"
#include "front/start_button.h"
#include "support/fixture_site.h"
#include "support/memory_form.h"
#include "support/temp_folder.h"
#include "web/web_client.h"

namespace lilan::testing {

// `count` comments with ids from `firstId`, their texts and nicknames led by `prefix`; every
// third has the empty region "::".
inline std::vector<FixtureComment> threadComments(const std::string& prefix, int count, int firstId) {
    std::vector<FixtureComment> out;
    for (int i = 0; i < count; ++i)
        out.push_back({std::to_string(firstId + i), prefix + "评论第" + std::to_string(i + 1) + "条",
                       prefix + "网友" + std::to_string(i + 1), i % 3 ? "北京:北京:" : "::"});
    return out;
}

class SiteRunTest : public ::testing::Test {
protected:
    // Every page read, no wait, articles named by the title into out() as ".txt"; the
    // tests choose the template and the comments per article.
    SiteRunTest() {
        form.set("按钮开始采集", "开始采集");
        form.texts["编辑框新闻地址"] = fromUtf8(utf8Of(listFile()));
        form.set("编辑框评论最少字数", "0");
        form.set("编辑框页数", "全部");
        form.set("编辑框等待", "0");
        form.texts["编辑框保存文件夹"] = fromUtf8(utf8Of(out()));
        form.set("编辑框文件扩展名", "txt");
        form.checked["单选框新闻标题"] = true;
    }

    // One article per address, poured into `templateText`, from every page of its thread.
    void oneArticlePerAddress(const char* templateText) {
        form.set("编辑框组合数", "0");
        form.set("编辑框模板", templateText);
        form.set("编辑框页数", "0");
    }

    // A news page of the site naming `thread`, with `count` comments in that thread.
    void newsAddress(const std::string& page, const std::string& title, const std::string& thread,
                     int count) {
        site.setPage(page, newsPageBytes(title, "cmt_id = " + thread + ";"), "text/html", 200, "news.qq.com");
        site.setThread(thread, threadComments(title + thread, count, std::stoi(thread) * 100));
    }

    std::filesystem::path listFile() const { return std::filesystem::path(temp.path()) / u8"地址.txt"; }
    std::filesystem::path failedFile() const {
        return std::filesystem::path(temp.path()) / u8"地址_失败.txt";
    }
    std::filesystem::path out() const { return std::filesystem::path(temp.path()) / "out"; }
    // The record of harvested comments a run with "只采集新评论" keeps.
    Text recordPath() const { return fromUtf8(temp.path() + "/栎岚文摘机.db"); }

    // Clicks "开始采集"; `onEvents`, when set, runs at every point where the run handles
    // window events. Retries wait only milliseconds unless `retry` says otherwise.
    void collect(RetryPolicy retry = RetryPolicy{
                     {std::chrono::milliseconds(20), std::chrono::milliseconds(60)}}) {
        CollectionServices services{web, pool, state, std::move(retry)};
        services.harvestRecordPath = recordPath();
        platform.onEvents = [&] {
            if (onEvents) onEvents(services);
        };
        startButtonClicked(form, services);
    }

    TempFolder temp;
    FixtureSite site;
    ScopedProxy proxy{site};
    RecordingPlatform platform;
    WebClient web{std::chrono::seconds(5)};
    DrawPool pool;
    SharedState state;
    MemoryForm form;
    std::function<void(CollectionServices&)> onEvents;
};

} // namespace lilan::testing
