// One timed pass of the window run (tools/bench-e2e.sh runs it under Xvfb):
//
//   lilan_window_run <address-list> <article-folder> <expected-articles> [<record>]
//
// Shows the program's real main window on the display the environment names, with the
// program's own event handling, fills its settings as the windowless pass has them (no wait,
// every cleaning option on), and clicks "开始采集" with a synthetic mouse click. The time runs
// from the click to the summary message; the message box itself is not opened, so that the
// pass ends without a user. With a record, "只采集新评论" is checked and the record kept there
// (a fresh one: the file must not exist yet). Prints one line in the format of lilan_e2e_run,
// and fails when the run did not write every expected article.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <iostream>

#include "config/saved_settings.h"
#include "config/settings_file.h"
#include "core/shared_state.h"
#include "run_harness.h"
#include "text/encoding.h"
#include "ui/main_window.h"
#include "ui/qt_form.h"
#include "ui/qt_platform.h"
#include "web/inet_client.h"
#include "web/web_client.h"

using namespace lilan;
namespace fs = std::filesystem;

namespace {

// The program's platform with the summary taken instead of shown.
class TimedPlatform : public QtPlatform {
public:
    void showMessage(const Text& text, const Text&, MessageKind) override {
        ++messages;
        lastMessage = toUtf8(text);
        end = std::chrono::steady_clock::now();
    }
    int messages = 0;
    std::string lastMessage;
    std::chrono::steady_clock::time_point end;
};

double cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void prepareWindow(Form& form, const fs::path& list, const fs::path& folder) {
    applyMainFormDefaults(form);
    form.setText("编辑框新闻地址", fromUtf8(list.string()));
    form.setText("编辑框保存文件夹", fromUtf8(folder.string()));
    form.setText("编辑框等待", "0");
    form.setChecked("选择框预览", false);
    form.setChecked("选择框自动去除网址", true);
    form.setChecked("选择框自动去除标签", true);
    form.setChecked("选择框替换", true);
}

long long summaryCount(const std::string& summary) {
    static const std::string before = "共生成 ";
    const auto at = summary.find(before);
    if (at == std::string::npos) return -1;
    return std::atoll(summary.c_str() + at + before.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::cerr
            << "usage: lilan_window_run <address-list> <article-folder> <expected-articles> [<record>]\n";
        return 2;
    }
    QApplication application(argc, argv);
    TimedPlatform platform;
    installPlatform(&platform);
    const fs::path list = argv[1], folder = argv[2];
    const long long expected = std::atoll(argv[3]);
    const std::string record = argc == 5 ? argv[4] : "";

    InetClient inet;
    bool collectorStop = false;
    DrawPool drawPool;
    WebClient web;
    SharedState state;
    SettingsFile settings; // never opened: nothing is read or saved
    WindowServices services{settings, {web, drawPool, state}, {inet, collectorStop}};
    services.collection.harvestRecordPath = fromUtf8(record);
    MainWindow window(services);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::cerr << "the window was not shown\n";
        return 1;
    }
    QtForm form(&window);
    prepareWindow(form, list, folder);
    form.setChecked("选择框只采集新评论", !record.empty());
    auto* start = qobject_cast<QPushButton*>(findControl(&window, qs("按钮开始采集")));
    QCoreApplication::processEvents();

    const double cpuStart = cpuMilliseconds();
    const auto begin = std::chrono::steady_clock::now();
    QTest::mouseClick(start, Qt::LeftButton); // returns when the run has ended
    const double cpu = cpuMilliseconds() - cpuStart;
    const double ms = std::chrono::duration<double, std::milli>(platform.end - begin).count();

    const long long files = bench::countFiles(folder);
    const long long articles = summaryCount(platform.lastMessage);
    std::cout << (record.empty() ? "window" : "window-new") << " ms=" << ms << " cpu-ms=" << cpu
              << " articles=" << articles << " files=" << files << "\n";
    installPlatform(nullptr);
    if (platform.messages != 1 || articles != expected || files != expected) {
        std::cerr << "the window run made " << articles << " articles in " << files << " files, expected "
                  << expected << "; last message: " << platform.lastMessage << "\n";
        return 1;
    }
    return 0;
}
