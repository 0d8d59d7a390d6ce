// Writes the pictures of icon 131 as PNG files for the desktop's icon theme.
//   vantrel-icon-export <directory>   writes <directory>/<W>x<H>/vantrel-bootloader.png
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

#include "res/resource.h"
#include "res/resources.h"

// Ends with 2 on a wrong argument count, and with 1 when the icon is missing or at the first
// picture that fails; pictures written before that one stay on disk.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const auto* icon = vantrel::res::FindIcon(vantrel::res::IDR_MAINFRAME);
    if (icon == nullptr) return 1;
    for (const auto& picture : icon->images) {
        const QString size = QStringLiteral("%1x%2").arg(picture.width).arg(picture.height);
        const QString dir = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/') + size;
        QImage image(picture.xpm.data());
        // XPM text that cannot be parsed gives a null image, tested first so that no folder is
        // made for it. mkpath also succeeds when the folder exists, so a second run replaces the
        // files.
        if (image.isNull() || !QDir().mkpath(dir) ||
            !image.save(dir + QStringLiteral("/vantrel-bootloader.png"), "PNG")) {
            std::fprintf(stderr, "vantrel-icon-export: cannot write the %s picture\n",
                         size.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
