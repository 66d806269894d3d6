// The program as a desktop gets it: the build installed into a staging root (DESTDIR) as a
// package installs it, the installed copy started as a user starts it, and the Debian
// package itself.
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "support/privileges.h"
#include "support/process_state.h"
#include "support/temp_folder.h"

namespace lilan::testing {
namespace {

namespace fs = std::filesystem;

// One icon per size is installed under the hicolor theme; expectedFiles lists one path for each,
// and each is checked to be a square PNG of that size.
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString qs(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

struct Finished {
    int code;           // -1 when the command did not run to its end
    std::string output; // what it wrote to stdout and stderr
};

// Standard output and standard error are merged into one channel, so the text keeps its order. A
// program that cannot start, outlasts the two-minute wait or crashes gives code -1, with the
// process error as its output.
Finished run(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, program.toStdString() + ": " + process.errorString().toStdString()};
    return {process.exitCode(), process.readAll().toStdString()};
}

// Installs the build below `root` with the prefix a package uses.
void installInto(const fs::path& root) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // DESTDIR puts every file below root, while --prefix /usr sets the paths the files are
    // installed for, so the staging tree has the layout the package's contents have.
    environment.insert(qs("DESTDIR"), qs(root.string()));
    const Finished install =
        run(qs(LILAN_CMAKE), {qs("--install"), qs(LILAN_BUILD_DIR), qs("--prefix"), qs("/usr")}, environment);
    // An ASSERT in a void helper only returns from the helper; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that the test stops as well.
    ASSERT_EQ(install.code, 0) << install.output;
}

std::string iconPath(int size) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    return "usr/share/icons/hicolor/" + folder + "/apps/lilan-digest.png";
}

// Everything an installation holds, relative to its root.
std::set<std::string> expectedFiles() {
    // The program, its menu entry and its manual, plus one icon per size: 3 + 8 = 11 paths.
    std::set<std::string> files{"usr/bin/lilan-digest", "usr/share/applications/lilan-digest.desktop",
                                "usr/share/lilan-digest/manual.html"};
    for (int size : kIconSizes)
        files.insert(iconPath(size));
    return files;
}

std::set<std::string> filesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// The keys of the entry's [Desktop Entry] group.
std::map<std::string, std::string> desktopEntry(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    bool inGroup = false;
    for (std::string line; std::getline(lines, line);) {
        // A line opening with '[' starts a group, and only the keys inside [Desktop Entry], up to
        // the next group, are kept. Lines without '=' are skipped; a value may itself hold '='; a
        // repeated key keeps its later value.
        if (line.rfind('[', 0) == 0) {
            inGroup = line == "[Desktop Entry]";
        } else if (const auto equals = line.find('='); inGroup && equals != std::string::npos) {
            keys[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return keys;
}

std::set<std::string> splitAt(const std::string& text, char separator) {
    std::set<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        // If a part is all spaces, the first erase empties it, and find_last_not_of's npos + 1
        // wraps to 0, so the second erase does nothing. Empty parts are then dropped:
        // "Network;Utility;" gives {Network, Utility}.
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        if (!part.empty()) parts.insert(part);
    }
    return parts;
}

std::vector<std::string> crlfSplit(const std::string& text) {
    std::vector<std::string> lines;
    // A trailing CRLF yields a final empty piece: "a\r\nb\r\n" gives "a", "b" and "". So a file of
    // 25 lines whose last line is a setting ends without a line break.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

TEST(Install, PutsTheProgramItsManualItsMenuEntryAndItsIconsInPlace) {
    TempFolder root;
    ASSERT_NO_FATAL_FAILURE(installInto(root.path()));
    EXPECT_EQ(filesBelow(root.path()), expectedFiles());

    // Users other than the owner must be able to run the installed program.
    const auto programMode = fs::status(root / "usr/bin/lilan-digest").permissions();
    EXPECT_NE(programMode & fs::perms::others_exec, fs::perms::none);
    EXPECT_EQ(readBytes(root / "usr/share/lilan-digest/manual.html"), readBytes(LILAN_MANUAL_SOURCE));
    EXPECT_EQ(readBytes(root / "usr/share/applications/lilan-digest.desktop"),
              readBytes(LILAN_DESKTOP_ENTRY_SOURCE));

    for (int size : kIconSizes) {
        SCOPED_TRACE(size);
        const QImage icon(qs((root / iconPath(size)).string()), "PNG");
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(size, size));
        // A rounded tile: see-through corners, the logo's opaque blue along its left side.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        // The sample sits size/16 from the left edge, on the middle row: (1, 8) at 16 px, (16,
        // 128) at 256 px. Its blue must exceed its red by more than 40.
        const QRgb edge = icon.pixel(size / 16, size / 2);
        EXPECT_EQ(qAlpha(edge), 255);
        EXPECT_GT(qBlue(edge), qRed(edge) + 40);
    }
}

TEST(Install, MenuEntryIsValidAndNamesTheInstalledProgramAndIcon) {
    TempFolder root;
    ASSERT_NO_FATAL_FAILURE(installInto(root.path()));
    const fs::path entryFile = root / "usr/share/applications/lilan-digest.desktop";

    const Finished validate = run(qs("desktop-file-validate"), {qs(entryFile.string())});
    EXPECT_EQ(validate.code, 0) << validate.output;
    // Hints are advice (two main categories are meant); errors and warnings are faults.
    EXPECT_EQ(validate.output.find("error:"), std::string::npos) << validate.output;
    EXPECT_EQ(validate.output.find("warning:"), std::string::npos) << validate.output;

    // Not const, because operator[] yields an empty value for a missing key; a missing Comment
    // then fails as empty.
    auto keys = desktopEntry(readBytes(entryFile));
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "栎岚文摘机");
    EXPECT_FALSE(keys["Comment"].empty());
    EXPECT_EQ(keys["Terminal"], "false");
    const std::set<std::string> categories = splitAt(keys["Categories"], ';');
    EXPECT_TRUE(categories.count("Network")) << keys["Categories"];
    EXPECT_TRUE(categories.count("Utility")) << keys["Categories"];
    // The desktop finds both by name: the program on PATH, the icon in the icon theme.
    EXPECT_EQ(keys["Exec"], "lilan-digest");
    EXPECT_EQ(keys["Icon"], "lilan-digest");
}

TEST(Install, InstalledProgramKeepsItsSettingsInTheUsersConfigurationFolder) {
    struct Case {
        const char* name;
        // A null value leaves XDG_CONFIG_HOME unset, so the settings folder must be found through
        // HOME, under .config.
        const char* xdgConfigHome; // relative to the temporary folder; nullptr: not set
        const char* settingsFolder;
    };
    const Case cases[] = {
        {"configuration folder in the home folder", nullptr, "家/.config/lilan-digest"},
        {"configuration folder named by XDG_CONFIG_HOME", "别处 配置", "别处 配置/lilan-digest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path root = folder / "根";
        ASSERT_NO_FATAL_FAILURE(installInto(root));
        const fs::path home = folder / "家";
        fs::create_directory(home);
        // Installed, the program's folder is a system folder its users cannot write.
        const fs::path bin = root / "usr/bin";
        // Held in an optional, so that reset() ends it at a chosen point, before the folder is
        // listed and the temporary folder is removed.
        std::optional<ReadOnlyFolder> systemFolder(std::in_place, bin);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(qs("QT_QPA_PLATFORM"), qs("offscreen"));
        environment.insert(qs("HOME"), qs(home.string()));
        // Removed first, so that a value in the test's own environment cannot reach the case that
        // expects it unset.
        environment.remove(qs("XDG_CONFIG_HOME"));
        if (c.xdgConfigHome)
            environment.insert(qs("XDG_CONFIG_HOME"), qs((folder / c.xdgConfigHome).string()));
        QProcess program;
        program.setProcessEnvironment(environment);
        // With home as the working directory, any file written relative to it lands in home, which
        // the XDG case requires to stay empty.
        program.setWorkingDirectory(qs(home.string()));
        program.setChildProcessModifier(dropFileOverrideForGood);
        program.start(qs((bin / "lilan-digest").string()), {});
        ASSERT_TRUE(program.waitForStarted(20000));
        // Polls every 20 ms, for up to 30 s, until catchesTerm is true for the process. SIGTERM
        // sent before then could end the process by the signal's default action, before the window
        // saves.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!catchesTerm(program.processId()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(catchesTerm(program.processId()));
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM); // closes the window, which saves
        ASSERT_TRUE(program.waitForFinished(30000));
        // A normal exit with code 0 shows that the signal was handled and the program closed
        // itself.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        systemFolder.reset();

        // Only the program stays in usr/bin: nothing was written beside it.
        EXPECT_EQ(folder.names("根/usr/bin"), std::set<std::string>{"lilan-digest"});
        if (c.xdgConfigHome) {
            // With XDG_CONFIG_HOME set, nothing at all, not even .config, goes into home.
            EXPECT_TRUE(fs::is_empty(home));
        }
        const fs::path settingsFolder = folder / c.settingsFolder;
        EXPECT_EQ(folder.names(c.settingsFolder), std::set<std::string>{"栎岚文摘机.ini"});
        // The main window's 21 settings, saved as it closed, and the two of its own section.
        // No record of harvested comments: only a run that takes only new ones makes it.
        const std::vector<std::string> lines = crlfSplit(readBytes(settingsFolder / "栎岚文摘机.ini"));
        ASSERT_EQ(lines.size(), 25u);
        EXPECT_EQ(lines[0], gb("[基本配置]"));
        EXPECT_EQ(lines[22], gb("[扩展配置]"));
        EXPECT_EQ(lines[23], gb("只采集新评论=假"));
        EXPECT_EQ(lines[24], gb("同时采集地址数=1"));
        EXPECT_NE(std::find(lines.begin(), lines.end(), gb("等待=500")), lines.end());
        // The folder holds what the user alone may read: the desktop's rule for it.
        EXPECT_EQ(fs::status(settingsFolder).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

// The package names a Depends field lists, alternatives included, without versions.
std::set<std::string> packageNames(const std::string& depends) {
    std::set<std::string> names;
    // Clauses split at commas, and alternatives at bars, each trimmed and cut at its first space:
    // "libc6 (>= 2.34), liba | libb" gives {libc6, liba, libb}.
    for (const std::string& clause : splitAt(depends, ','))
        for (const std::string& alternative : splitAt(clause, '|'))
            names.insert(alternative.substr(0, alternative.find(' ')));
    return names;
}

// The shared libraries `program` loads by name (its NEEDED entries).
std::set<std::string> neededLibraries(const std::string& program) {
    // -W keeps lines unwrapped. A NEEDED line holds the soname in brackets, as in "Shared library:
    // [libcurl.so.4]", which gives libcurl.so.4; lines without both markers are skipped.
    const Finished dynamic = run(qs("readelf"), {qs("-d"), qs("-W"), qs(program)});
    EXPECT_EQ(dynamic.code, 0) << dynamic.output;
    std::set<std::string> libraries;
    std::istringstream lines(dynamic.output);
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find("(NEEDED)");
        const auto start = line.find('[');
        if (open == std::string::npos || start == std::string::npos) continue;
        libraries.insert(line.substr(start + 1, line.find(']', start) - start - 1));
    }
    return libraries;
}

// The installed Debian packages that hold library `soname`.
std::set<std::string> packagesHolding(const std::string& soname) {
    // dpkg -S prints "package: path" lines, and the text before the first colon is taken, so
    // "libc6:amd64: /lib/…" gives libc6. A failed search leaves the set empty, and that soname's
    // check below fails.
    const Finished search = run(qs("dpkg"), {qs("-S"), qs("*/" + soname)});
    std::set<std::string> packages;
    std::istringstream lines(search.output);
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (colon != std::string::npos) packages.insert(line.substr(0, colon));
    }
    return packages;
}

TEST(DebianPackage, DependsOnEveryLibraryTheProgramLinksAndHoldsTheInstallation) {
    TempFolder output;
    const Finished pack =
        run(qs(LILAN_CPACK), {qs("--config"), qs(std::string(LILAN_BUILD_DIR) + "/CPackConfig.cmake"),
                              qs("-G"), qs("DEB"), qs("-B"), qs(output.path())});
    ASSERT_EQ(pack.code, 0) << pack.output;
    std::vector<std::string> packages;
    for (const std::string& name : output.names())
        if (name.size() > 4 && name.substr(name.size() - 4) == ".deb") packages.push_back(name);
    ASSERT_EQ(packages.size(), 1u);
    const std::string deb = (output / packages[0]).string();

    const Finished fields = run(qs("dpkg-deb"), {qs("--field"), qs(deb), qs("Package"), qs("Depends")});
    ASSERT_EQ(fields.code, 0) << fields.output;
    EXPECT_EQ(fields.output.rfind("Package: lilan-digest\n", 0), 0u) << fields.output;
    const std::set<std::string> depends =
        packageNames(fields.output.substr(fields.output.find("Depends:") + 8));
    for (const char* named : {"libqt6widgets6", "libcurl4", "libpcre2-8-0"})
        EXPECT_TRUE(depends.count(named)) << named << " missing from " << fields.output;
    const std::set<std::string> needed = neededLibraries(LILAN_PROGRAM);
    EXPECT_GE(needed.size(), 4u);
    // Each library the program loads must live in a package that Depends names, directly or as an
    // alternative.
    for (const std::string& soname : needed) {
        const std::set<std::string> holders = packagesHolding(soname);
        EXPECT_TRUE(std::any_of(holders.begin(), holders.end(),
                                [&](const std::string& p) { return depends.count(p); }))
            << soname << " (in " << ::testing::PrintToString(holders) << ") missing from " << fields.output;
    }

    const Finished contents = run(qs("dpkg-deb"), {qs("--contents"), qs(deb)});
    ASSERT_EQ(contents.code, 0) << contents.output;
    std::set<std::string> files;
    std::istringstream lines(contents.output);
    for (std::string line; std::getline(lines, line);) {
        // The listing is tar-style: the mode of a regular file starts with '-', and its path with
        // "./". Stripping that gives paths relative to the root, as expectedFiles has them.
        if (line.empty() || line[0] != '-') continue; // regular files only
        files.insert(line.substr(line.find("./") + 2));
    }
    EXPECT_EQ(files, expectedFiles());
}

} // namespace
} // namespace lilan::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Created after InitGoogleTest has taken its own flags out of argc and argv, and it lives
    // until every test has run.
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
