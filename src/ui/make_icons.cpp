// Build tool: draws the program's icon into PNG files for the desktop's icon theme, or into
// one Windows icon file for the Windows program's resources.
//   lilan_make_icons OUTPUT_FOLDER SIZE...
// writes OUTPUT_FOLDER/<SIZE>x<SIZE>/apps/lilan-digest.png for every size;
//   lilan_make_icons --ico FILE SIZE...
// writes FILE with a picture of every size. Non-zero when a file cannot be written.
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/pictures.h"

namespace {

int writeIconFile(const char* path, int count, char** sizeArguments) {
    QList<int> sizes;
    for (int i = 0; i < count; ++i)
        sizes.append(std::atoi(sizeArguments[i]));
    const QByteArray icon = lilan::programIconFile(sizes);
    if (icon.isEmpty()) {
        std::fprintf(stderr, "sizes must lie between 1 and 256\n");
        return 2;
    }
    QSaveFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(icon) != icon.size() || !file.commit()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "--ico") == 0 && argc < 4)) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SIZE...\n       %s --ico FILE SIZE...\n", argv[0],
                     argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "--ico") == 0) return writeIconFile(argv[2], argc - 3, argv + 3);
    const QDir output(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "not a size: %s\n", argv[i]);
            return 2;
        }
        const QString folder = output.filePath(QStringLiteral("%1x%1/apps").arg(size));
        const QString file = folder + QStringLiteral("/lilan-digest.png");
        if (!QDir().mkpath(folder) || !lilan::programIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
