/*
 * Runs one collection without a window. It parses the options, loads the main window's saved
 * settings into a form, installs console versions of the window system's services and hands the
 * run to collectArticles. Per-address lines and the summary go to standard error through
 * ConsoleReport, and a preview's article goes to standard output. A stop signal only sets a flag,
 * which the run picks up wherever a window would handle its events. The run's report becomes one
 * exit status.
 */
#include "front/command_line.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/controls.h"
#include "app/platform.h"
#include "app/windowless_form.h"
#include "config/saved_settings.h"
#include "config/settings_file.h"
#include "config/settings_place.h"
#include "core/collection_run.h"
#include "front/console_report.h"
#include "front/run_summary.h"
#include "os/system.h"
#include "record/harvest_record.h"
#include "text/encoding.h"

#ifndef LILAN_VERSION
// Used when the build defines no version.
#define LILAN_VERSION "unknown"
#endif

namespace lilan {
namespace {

constexpr std::string_view kUsage =
    "用法：lilan-digest --collect [--settings 文件] [--preview]\n"
    "\n"
    "不打开窗口，按设置文件中主窗口的设置采集一次：读取地址列表，生成文章写入保存文件夹。\n"
    "\n"
    "  --collect         采集并写入文章\n"
    "  --settings 文件   使用此设置文件（默认：窗口所用的 栎岚文摘机.ini）；只读取，从不写入\n"
    "  --preview         不写文件，把第一篇文章（UTF-8）打印到标准输出\n"
    "  --help            显示本说明\n"
    "  --version         显示版本\n"
    "\n"
    "标准错误上每个地址一行，最后一行为汇总。退出状态：0 全部地址采集成功；1 完成，但有地址\n"
    "采集失败（列入地址列表旁的“_失败”文件）；2 无法开始（没有模板，设置文件或地址列表无法读取，\n"
    "选项有误）；3 有文章无法写入；130 / 143 被 SIGINT / SIGTERM（Ctrl+C）停止，已开始的地址\n"
    "仍写完其文章。\n";

struct Options {
    bool collect = false;
    bool preview = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> settingsFile;
    std::string error; // a wrong option, in UTF-8
};

// Index 0 is the program name. --preview implies --collect, and a later --settings replaces an
// earlier one. Each wrong option overwrites the error, so the last one is reported.
Options parseOptions(const std::vector<std::string>& arguments) {
    Options o;
    const std::size_t argc = arguments.size();
    for (std::size_t i = 1; i < argc; ++i) {
        const std::string_view arg = arguments[i];
        if (arg == "--collect") {
            o.collect = true;
        } else if (arg == "--preview") {
            o.collect = o.preview = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--settings" && i + 1 < argc) {
            o.settingsFile = arguments[++i];
        } else if (arg.starts_with("--settings=")) {
            o.settingsFile = std::string(arg.substr(std::strlen("--settings=")));
        } else {
            o.error = arg == "--settings" ? "--settings 后缺少文件名" : "未知的选项：" + std::string(arg);
        }
    }
    // A missing --collect is only an error when nothing else was asked for.
    if (o.error.empty() && !o.collect && !o.help && !o.version) o.error = "缺少 --collect";
    return o;
}

// Each line is flushed at once, so it shows even when standard error is buffered.
void writeErr(const std::string& utf8) {
    std::fputs(utf8.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Turns an errno-style code into the system's message.
std::string reasonText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The window system's services as the command line has them: a stop request from a signal
// is taken at every point where a window would handle its events, and a message box is a
// line on standard error.
class ConsolePlatform : public Platform {
public:
    // Installs itself for the program and restores the previous platform when it goes.
    ConsolePlatform(SharedState& state, ConsoleReport& console) : state_(state), console_(console) {
        previous_ = installPlatform(this);
    }
    ~ConsolePlatform() override { installPlatform(previous_); }

    // The watch callback only sets the atomic flag. Here, on the run's thread, the flag becomes
    // the shared stop request.
    void processEvents() override {
        if (stopAsked.load(std::memory_order_relaxed)) state_.stopRequested = true;
    }
    void showMessage(const Text& text, const Text& title, MessageKind) override {
        // CR LF pairs become spaces, so each message stays on one line.
        console_.writeLine(toUtf8(title) + "：" + toUtf8(replaceText(text, "\r\n", " ")));
    }

    std::atomic<bool> stopAsked{false};

private:
    SharedState& state_;
    ConsoleReport& console_;
    Platform* previous_ = nullptr;
};

// The main window's form as it restores itself: its defaults, then the saved values.
int loadForm(const Text& settingsPath, WindowlessForm& form) {
    SettingsFile settings;
    // A file that cannot be read leaves the form untouched. Otherwise the defaults go in first, so
    // values the file lacks still have one.
    if (const int error = settings.load(settingsPath); error != 0) return error;
    applyMainFormDefaults(form);
    loadMainSettings(settings, form);
    return 0;
}

int exitStatusOf(const RunReport& report, const os::ShutdownWatch& watch) {
    // A stop outranks a write failure, which outranks failed addresses. SIGINT gives 130, and any
    // other shutdown request gives 143.
    if (report.stopped)
        return watch.lastRequest() == os::ShutdownRequest::Interrupt ? kInterrupted : kTerminated;
    if (report.articleWriteFailed) return kArticleUnwritten;
    if (!report.failedLines.empty()) return kSomeFailed;
    return kCollected;
}

int collect(const Options& options) {
    const Text settingsPath =
        options.settingsFile ? fromUtf8(*options.settingsFile) : programSettingsPlace().path;
    WindowlessForm form;
    if (const int error = loadForm(settingsPath, form); error != 0) {
        writeErr("无法读取设置文件“" + toUtf8(settingsPath) + "”：" + reasonText(error));
        return kNothingRan;
    }
    // The command line writes files unless asked for a preview, whatever the saved box says.
    form.setChecked(ctl::选择框预览, options.preview);

    WebClient web;
    DrawPool drawPool;
    SharedState state;
    ConsoleReport console(stderr, os::standardErrorIsTerminal());
    ConsolePlatform platform(state, console);
    // Declared after the platform its callback uses, so it is destroyed first and no signal
    // reaches a platform that is already gone.
    os::ShutdownWatch watch([&platform] { platform.stopAsked.store(true); });

    CollectionServices services{web, drawPool, state};
    services.observer = &console;
    services.harvestRecordPath = besideSettingsFile(settingsPath, kHarvestRecordFileName);
    services.showPreview = [](const Text& article, const Text&) {
        const std::string utf8 = toUtf8(article);
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        std::fflush(stdout);
    };
    // Runs the whole collection; everything below only reads the report.
    const RunReport report = collectArticles(form, services);

    // Each of these three cases means nothing ran, and each exits with 2.
    if (report.noTemplate) {
        writeErr(toUtf8(local("请先选择输入模板，单击‘可引用项目’可插入引用评论元素")));
        return kNothingRan;
    }
    if (!report.recordError.empty()) {
        writeErr(toUtf8(report.recordError)); // it names the file and the reason
        return kNothingRan;
    }
    if (report.listUnreadable) {
        writeErr("无法读取地址列表“" + toUtf8(form.text(ctl::编辑框新闻地址)) + "”");
        return kNothingRan;
    }
    // A preview has written only its article, so no summary lines follow it.
    if (!report.previewOnly) {
        if (report.onlyNew) console.writeLine(toUtf8(alreadyHarvestedLine(report)));
        if (!report.failedLines.empty()) console.writeLine(toUtf8(failedAddressesLine(report)));
        std::string summary = toUtf8(runSummary(report));
        if (report.stopped) summary += "（已停止）";
        console.writeLine(summary);
    }
    return exitStatusOf(report, watch);
}

} // namespace

// Matches an option exactly or followed by '=': "--settings=a.ini" counts, "--collector" does not.
bool wantsCommandLine(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view arg = arguments[i];
        for (const std::string_view option :
             {"--collect", "--preview", "--settings", "--help", "-h", "--version"})
            if (arg == option ||
                (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '='))
                return true;
    }
    return false;
}

int runCommandLine(const std::vector<std::string>& arguments) {
    os::useUtf8Console();
    const Options options = parseOptions(arguments);
    // Errors come first, then help, then version, so "--help --collect" only prints the help and
    // returns 0.
    if (!options.error.empty()) {
        writeErr(options.error);
        std::fputs(kUsage.data(), stderr);
        return kNothingRan;
    }
    if (options.help) {
        std::fputs(kUsage.data(), stdout);
        return kCollected;
    }
    if (options.version) {
        std::printf("lilan-digest %s\n", LILAN_VERSION);
        return kCollected;
    }
    return collect(options);
}

} // namespace lilan
