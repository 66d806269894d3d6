// The banner's pictures, drawn by the program itself so that it ships no image files.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPixmap>

namespace lilan {

enum class BannerPicture { Save, Contact, Home, Help, More, Logo, Collector };

// A picture for a banner button of `width` × `height` pixels (64 × 64, the logo 145 × 64).
QPixmap bannerPicture(BannerPicture which, int width, int height);

// The program's icon, `size` × `size` pixels: the logo's blue tile with an article page and
// a comment bubble, drawn without text so that it looks the same whatever fonts a machine
// has. Needs no application object, so build tools can draw it too.
QImage programIcon(int size);

// The program's icon as a Windows icon file (.ico) holding one PNG picture for each of
// `sizes` (1 to 256 pixels), as Windows since Vista reads them; empty for a size outside
// that range. Windows picks the size that suits each place: Explorer, the taskbar, the
// Start menu, the list of installed programs.
QByteArray programIconFile(const QList<int>& sizes);

} // namespace lilan
