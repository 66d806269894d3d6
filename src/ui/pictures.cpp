/*
 * Draws every picture the program uses with QPainter at run time: banner buttons, the logo and the
 * program icon. Each banner button is a shaded rounded tile with a white symbol drawn in pixel
 * offsets from the tile's edges. The icon is drawn once on a 256-unit canvas and scaled to the
 * requested size. programIconFile renders that icon as PNG pictures and packs them behind a small
 * little-endian index into one Windows icon file.
 */
#include "ui/pictures.h"

#include <QBuffer>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace lilan {
namespace {

// Every square picture is a tile of its own colour with a white symbol on it.
void drawTile(QPainter& p, const QRectF& r, const QColor& colour) {
    // The vertical gradient runs from a lighter tint at the top to a darker one at the bottom,
    // which gives each tile a shaded look.
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    shade.setColorAt(0, colour.lighter(125));
    shade.setColorAt(1, colour.darker(110));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawRoundedRect(r, 10, 10);
}

// Round caps and joins soften the ends and corners of the stroked symbols.
QPen whitePen(qreal width) {
    return QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawSave(QPainter& p, const QRectF& r) {
    drawTile(p, r, QColor(0x2f, 0x7d, 0xd1));
    // With a 64 × 64 button the tile is 52 × 52, so this disk comes out 24 wide and 28 tall.
    const QRectF disk = r.adjusted(14, 12, -14, -12);
    p.setPen(whitePen(3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(disk, 3, 3);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // The filled bar hangs from the disk's top edge, and the rounded block sits 4 units above its
    // bottom edge.
    p.drawRect(QRectF(disk.left() + 8, disk.top(), disk.width() - 16, 11));
    p.drawRoundedRect(QRectF(disk.left() + 6, disk.bottom() - 16, disk.width() - 12, 12), 2, 2);
}

void drawContact(QPainter& p, const QRectF& r) {
    drawTile(p, r, QColor(0x1f, 0xa8, 0x8a));
    QPainterPath bubble;
    // The bubble leaves 20 units free at the bottom, where the tail points down and to the left.
    bubble.addRoundedRect(r.adjusted(12, 14, -12, -20), 8, 8);
    QPainterPath tail;
    tail.moveTo(r.left() + 22, r.bottom() - 21);
    tail.lineTo(r.left() + 18, r.bottom() - 11);
    tail.lineTo(r.left() + 32, r.bottom() - 21);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Uniting the tail with the bubble fills them as one shape without a seam.
    p.drawPath(bubble.united(tail));
    // The dots are filled in the tile's colour, so they look punched out of the white bubble.
    p.setBrush(QColor(0x1f, 0xa8, 0x8a));
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(r.left() + 22 + i * 10, r.top() + 29), 3, 3);
}

void drawHome(QPainter& p, const QRectF& r) {
    drawTile(p, r, QColor(0xe0, 0x8a, 0x1e));
    QPainterPath roof;
    roof.moveTo(r.center().x(), r.top() + 12);
    roof.lineTo(r.right() - 11, r.top() + 32);
    roof.lineTo(r.left() + 11, r.top() + 32);
    roof.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(roof);
    // The walls start at top + 31, one unit above the roof's base at top + 32, so no gap shows
    // between roof and walls.
    p.drawRect(QRectF(r.left() + 18, r.top() + 31, r.width() - 36, 20));
    p.setBrush(QColor(0xe0, 0x8a, 0x1e));
    // The door is painted in the tile colour over the white walls.
    p.drawRect(QRectF(r.center().x() - 5, r.top() + 38, 10, 13));
}

void drawHelp(QPainter& p, const QRectF& r) {
    drawTile(p, r, QColor(0x8a, 0x4f, 0xc8));
    p.setPen(whitePen(3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.center(), 20, 20);
    QFont f;
    f.setPixelSize(28);
    f.setBold(true);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
}

void drawMore(QPainter& p, const QRectF& r) {
    drawTile(p, r, QColor(0xd2, 0x45, 0x5a));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
            p.drawRoundedRect(QRectF(r.left() + 15 + col * 19, r.top() + 15 + row * 19, 15, 15), 3, 3);
}

void drawCollector(QPainter& p, const QRectF& r) {
    drawTile(p, r, QColor(0x3b, 0x8f, 0x3a));
    // The page leaves 19 units free on its right for the arrow, which runs at right − 11.
    const QRectF page = r.adjusted(15, 10, -19, -10);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(page, 3, 3);
    p.setPen(QPen(QColor(0x3b, 0x8f, 0x3a), 2.5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        const qreal y = page.top() + 10 + i * 9;
        p.drawLine(QPointF(page.left() + 6, y), QPointF(page.right() - 6, y));
    }
    // A downward arrow: addresses flowing into the list.
    p.setPen(whitePen(3.5));
    const qreal x = r.right() - 11;
    p.drawLine(QPointF(x, r.top() + 18), QPointF(x, r.bottom() - 14));
    p.drawLine(QPointF(x - 5, r.bottom() - 20), QPointF(x, r.bottom() - 14));
    p.drawLine(QPointF(x + 5, r.bottom() - 20), QPointF(x, r.bottom() - 14));
}

void drawLogo(QPainter& p, const QRectF& r) {
    QLinearGradient shade(r.topLeft(), r.topRight());
    shade.setColorAt(0, QColor(0x23, 0x4e, 0x8c));
    shade.setColorAt(1, QColor(0x2f, 0x7d, 0xd1));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    // The logo's band is inset 6 units at the top and bottom and keeps only 1 unit of margin at
    // each side.
    p.drawRoundedRect(r.adjusted(1, 6, -1, -6), 10, 10);
    QFont title;
    title.setPixelSize(22);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(r.adjusted(0, 8, 0, -24), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("栎岚文摘机"));
    QFont small;
    small.setPixelSize(10);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(small);
    p.setPen(QColor(0xdd, 0xe8, 0xf8));
    p.drawText(r.adjusted(0, 40, 0, -8), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("LILAN DIGEST"));
}

// The logo's blue, from its dark left to its light right.
const QColor kLogoDark(0x23, 0x4e, 0x8c);
// This is the same blue as the save button's tile.
const QColor kLogoLight(0x2f, 0x7d, 0xd1);

// The icon on a canvas of 256 × 256 units.
void drawProgramIcon(QPainter& p) {
    // The icon's gradient runs diagonally, from the dark top left to the light bottom right.
    QLinearGradient shade(QPointF(0, 0), QPointF(256, 256));
    shade.setColorAt(0, kLogoDark);
    shade.setColorAt(1, kLogoLight);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    // An 8-unit margin around the tile leaves room for the antialiased edge.
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // The article: a page with lines of text.
    const QRectF page(44, 36, 124, 156);
    p.setBrush(Qt::white);
    p.drawRoundedRect(page, 12, 12);
    p.setPen(QPen(kLogoDark, 12, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        const qreal y = page.top() + 34 + i * 28;
        // The fourth line stops 52 units short of the page's right side instead of 24, like the
        // last line of a paragraph.
        p.drawLine(QPointF(page.left() + 24, y), QPointF(page.right() - (i == 3 ? 52 : 24), y));
    }

    // The comment that goes into it: a bubble over the page's lower right corner.
    QPainterPath bubble;
    // The page spans 44–168 across and 36–192 down, so the bubble at 116–220 by 128–200 covers its
    // lower right corner.
    bubble.addRoundedRect(QRectF(116, 128, 104, 72), 22, 22);
    QPainterPath tail;
    tail.moveTo(140, 196);
    tail.lineTo(128, 226);
    tail.lineTo(170, 196);
    tail.closeSubpath();
    // The dark 8-unit outline separates the light bubble from the white page under it.
    p.setPen(QPen(kLogoDark, 8));
    p.setBrush(QColor(0xdd, 0xe8, 0xf8));
    p.drawPath(bubble.united(tail));
    p.setPen(Qt::NoPen);
    p.setBrush(kLogoDark);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(144 + i * 24, 164), 9, 9);
}

} // namespace

QImage programIcon(int size) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    // The painter's scale maps the 256-unit drawing onto `size` pixels; for example, size 32
    // scales by 0.125.
    p.scale(size / 256.0, size / 256.0);
    drawProgramIcon(p);
    return icon;
}

QByteArray programIconFile(const QList<int>& sizes) {
    QList<QByteArray> pictures;
    for (int size : sizes) {
        // A single size outside 1–256 empties the whole result rather than skipping that picture.
        if (size < 1 || size > 256) return {};
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!programIcon(size).save(&buffer, "PNG")) return {};
        pictures.append(png);
    }
    // Little-endian throughout: a 6-byte header, a 16-byte entry per picture, the pictures.
    QByteArray file;
    // put16 appends the low byte first, and put32 writes its low 16 bits before its high ones, so
    // every field is little-endian.
    const auto put16 = [&file](quint32 v) { file.append(char(v & 0xff)).append(char(v >> 8 & 0xff)); };
    const auto put32 = [&](quint32 v) { put16(v & 0xffff), put16(v >> 16); };
    put16(0); // reserved
    put16(1); // an icon, not a cursor
    put16(quint32(pictures.size()));
    // The first picture starts right after the header and the index; with three sizes it starts at
    // 6 + 48 = 54.
    quint32 offset = 6 + 16 * quint32(pictures.size());
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const int size = sizes[i];
        // Width and height take one byte each, and 256 does not fit in one, so it is stored as 0.
        file.append(char(size == 256 ? 0 : size)).append(char(size == 256 ? 0 : size)); // 0 means 256
        file.append(char(0)).append(char(0)); // no palette; reserved
        put16(1);                             // colour planes
        put16(32);                            // bits per pixel
        put32(quint32(pictures[i].size()));
        put32(offset);
        // Each next picture follows the previous one with no padding, in the order of `sizes`.
        offset += quint32(pictures[i].size());
    }
    for (const QByteArray& picture : pictures)
        file.append(picture);
    return file;
}

QPixmap bannerPicture(BannerPicture which, int width, int height) {
    QPixmap picture(width, height);
    // The transparent fill lets the background show outside the rounded corners.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The logo fills its whole area, while the other tiles are inset 6 pixels on every side.
    const QRectF tile =
        which == BannerPicture::Logo ? QRectF(0, 0, width, height) : QRectF(6, 6, width - 12, height - 12);
    switch (which) {
    case BannerPicture::Save: drawSave(p, tile); break;
    case BannerPicture::Contact: drawContact(p, tile); break;
    case BannerPicture::Home: drawHome(p, tile); break;
    case BannerPicture::Help: drawHelp(p, tile); break;
    case BannerPicture::More: drawMore(p, tile); break;
    case BannerPicture::Logo: drawLogo(p, tile); break;
    case BannerPicture::Collector: drawCollector(p, tile); break;
    }
    return picture;
}

} // namespace lilan
