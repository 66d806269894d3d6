#include "ui/program.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMetaObject>
#include <memory>

#include "config/settings_file.h"
#include "config/settings_place.h"
#include "core/shared_state.h"
#include "os/system.h"
#include "record/harvest_record.h"
#include "text/encoding.h"
#include "ui/main_window.h"
#include "ui/pictures.h"
#include "ui/qt_form.h"
#include "ui/qt_platform.h"
#include "web/inet_client.h"
#include "web/web_client.h"

namespace lilan {
namespace {

// Everything that lives as long as the program. Members are destroyed in reverse order of
// declaration: the settings file goes first, the address collector's client last.
struct ProgramObjects {
    InetClient inet;
    bool collectorStopRequested = false;
    DrawPool drawPool;
    WebClient web;
    SharedState state; // the stop request, the preview flag and the current title
    SettingsFile settingsFile;
};

// Turns a request from outside to end the program (a termination signal, a console's close)
// into a close of the main window. The request arrives on the watch's thread; the close is
// queued onto the window thread, where everything else runs. The watch ends (and its thread
// with it) before the window does.
class TerminationSignals {
public:
    explicit TerminationSignals(QWidget& window)
        : watch_([&window] {
              QMetaObject::invokeMethod(
                  &window, [&window] { window.close(); }, Qt::QueuedConnection);
          }) {}

private:
    os::ShutdownWatch watch_;
};

// Creates `folder` and whatever is missing above it, private to the user as the desktop's
// rules ask of the configuration folder. Failures show later, when a save reports them.
void makeFolders(const QString& folder) {
    const QDir root = QDir::root();
    qsizetype slash = 0;
    while ((slash = folder.indexOf(u'/', slash + 1)) > 0)
        root.mkdir(folder.left(slash), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    root.mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The program's logo at the sizes desktops ask for, for its windows and the task bar.
QIcon programWindowIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(programIcon(size)));
    return icon;
}

} // namespace

int runProgram(int argc, char** argv) {
#ifdef Q_OS_WIN
    // Qt's default font engine on Windows (GDI) clips Chinese glyphs and leaves some line
    // edits blank under Wine; DirectWrite draws them whole, on Windows as under Wine. A
    // platform the user chose (QT_QPA_PLATFORM, or -platform, which overrides it) stands.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=directwrite");
#endif
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("lilan-digest"));
    QApplication::setWindowIcon(programWindowIcon());
    QtPlatform qtPlatform;
    installPlatform(&qtPlatform);

    auto objects = std::make_unique<ProgramObjects>();
    std::string userFolder;
    const SettingsPlace place = programSettingsPlace(&userFolder);
    // The settings file cannot be created in a folder that does not exist yet.
    if (!place.besideProgram) makeFolders(QString::fromStdString(userFolder));
    // A missing file is no error: the windows then start from their form defaults.
    objects->settingsFile.open(place.path);

    int result = 0;
    {
        WindowServices services{objects->settingsFile,
                                {objects->web, objects->drawPool, objects->state},
                                {objects->inet, objects->collectorStopRequested}};
        services.collection.harvestRecordPath = besideSettingsFile(place.path, kHarvestRecordFileName);
        MainWindow window(services);
        window.show();
        // Only once the window is shown: its first showing loads the settings and handles
        // events meanwhile, and a close that arrived then would be lost. A signal before this
        // point ends the program the default way, with nothing unsaved yet.
        TerminationSignals termination(window);
        result = application.exec();
    }
    objects.reset();
    installPlatform(nullptr);
    return result;
}

} // namespace lilan
