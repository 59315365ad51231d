// SPDX-License-Identifier: MIT
// Draws the program's pictures and writes them as PNG files:
//
//   draw_pictures <folder>
//
// icon129 (a globe with a magnifying glass: an entry being watched),
// icon130 (a globe with a red exclamation mark: an entry whose page changed),
// icon134 (the program: a watching eye), icon145 (the program with a red
// badge: some entry changed) and bitmap131 (the add button's face, 19x18).
// Each icon is drawn separately at 16 and 32 pixels, with strokes chosen for
// that size, so both stay legible; the program icon also at the larger sizes
// a desktop menu asks for. The PNG files in res/pictures are this program's
// output; run it again after changing a drawing.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <functional>

namespace {

// The one saturated red of the pictures: only the "changed" marks use it,
// so it tells a changed row or tray icon apart even in a screenshot.
const QColor kAlertRed(0xE0, 0x10, 0x10);
const QColor kOutline(0x20, 0x30, 0x48);

using Drawing = std::function<void(QPainter&, int size)>;

// Drawings use a 32-unit square; s scales a length to the target size.
double S(int size, double units) {
    return units * size / 32.0;
}

void DrawGlobe(QPainter& p, int size, QPointF center, double radius) {
    const double r = S(size, radius);
    const QPointF c(S(size, center.x()), S(size, center.y()));
    QRadialGradient sea(c - QPointF(r * 0.4, r * 0.4), r * 1.6);
    sea.setColorAt(0.0, QColor(0x8C, 0xC8, 0xFF));
    sea.setColorAt(1.0, QColor(0x1E, 0x5F, 0xB4));
    p.setPen(QPen(kOutline, size <= 16 ? 1.0 : 1.5));
    p.setBrush(sea);
    p.drawEllipse(c, r, r);

    // Meridian and parallels, thin enough to leave the disc blue.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 190), size <= 16 ? 0.8 : 1.2));
    p.drawEllipse(c, r * 0.45, r);
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    if (size > 16) {
        p.drawLine(QPointF(c.x() - r * 0.86, c.y() - r * 0.5),
                   QPointF(c.x() + r * 0.86, c.y() - r * 0.5));
        p.drawLine(QPointF(c.x() - r * 0.86, c.y() + r * 0.5),
                   QPointF(c.x() + r * 0.86, c.y() + r * 0.5));
    }
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
}

void DrawMagnifier(QPainter& p, int size) {
    // Handle first, so the lens rim covers its end.
    p.setPen(QPen(QColor(0x5A, 0x3A, 0x1E), S(size, 5.0), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(S(size, 25.0), S(size, 25.0)), QPointF(S(size, 29.5), S(size, 29.5)));
    const QPointF c(S(size, 21.0), S(size, 21.0));
    const double r = S(size, 6.5);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), size <= 16 ? 1.5 : 2.5));
    p.setBrush(QColor(230, 245, 255, 170));
    p.drawEllipse(c, r, r);
}

void DrawExclamation(QPainter& p, int size) {
    // A white-edged red bar and dot on the right half of the picture.
    const double w = S(size, size <= 16 ? 8.0 : 7.0);
    const double x = S(size, 24.0) - w / 2;
    QPainterPath bar;
    bar.addRoundedRect(QRectF(x, S(size, 2.0), w, S(size, 19.0)), w / 3, w / 3);
    QPainterPath dot;
    dot.addEllipse(QRectF(x, S(size, 23.0), w, w));
    p.setPen(QPen(Qt::white, size <= 16 ? 1.0 : 2.0));
    p.setBrush(kAlertRed);
    p.drawPath(bar);
    p.drawPath(dot);
}

void DrawEye(QPainter& p, int size) {
    // A dark blue rounded square holding an open eye.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1C, 0x3F, 0x74));
    p.drawRoundedRect(QRectF(S(size, 1.0), S(size, 3.0), S(size, 30.0), S(size, 26.0)),
                      S(size, 6.0), S(size, 6.0));
    QPainterPath eye;
    eye.moveTo(S(size, 3.0), S(size, 16.0));
    eye.quadTo(S(size, 16.0), S(size, 2.0), S(size, 29.0), S(size, 16.0));
    eye.quadTo(S(size, 16.0), S(size, 30.0), S(size, 3.0), S(size, 16.0));
    p.setBrush(Qt::white);
    p.drawPath(eye);
    const QPointF c(S(size, 16.0), S(size, 16.0));
    p.setBrush(QColor(0x2E, 0x8B, 0xE6));
    p.drawEllipse(c, S(size, 6.5), S(size, 6.5));
    p.setBrush(QColor(0x10, 0x10, 0x18));
    p.drawEllipse(c, S(size, 3.0), S(size, 3.0));
    p.setBrush(Qt::white);
    p.drawEllipse(c + QPointF(S(size, -2.0), S(size, -2.0)), S(size, 1.3), S(size, 1.3));
}

void DrawBadge(QPainter& p, int size) {
    // A red disc with a white exclamation mark at the top right. At 16
    // pixels the mark is laid on whole pixels, or it blurs into the disc.
    if (size <= 16) {
        p.setPen(QPen(Qt::white, 1.0));
        p.setBrush(kAlertRed);
        p.drawEllipse(QRectF(7.5, 0.5, 8.0, 8.0));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRect(11, 2, 2, 3));
        p.drawRect(QRect(11, 6, 2, 1));
        return;
    }
    const QPointF c(S(size, 24.0), S(size, 8.5));
    const double r = S(size, 8.0);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(kAlertRed);
    p.drawEllipse(c, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const double w = S(size, 2.8);
    p.drawRect(QRectF(c.x() - w / 2, c.y() - r * 0.65, w, r * 0.85));
    p.drawRect(QRectF(c.x() - w / 2, c.y() + r * 0.35, w, w));
}

void DrawIcon129(QPainter& p, int size) {
    DrawGlobe(p, size, {13.0, 13.0}, 11.5);
    DrawMagnifier(p, size);
}

void DrawIcon130(QPainter& p, int size) {
    DrawGlobe(p, size, {12.0, 16.0}, 11.0);
    DrawExclamation(p, size);
}

void DrawIcon145(QPainter& p, int size) {
    DrawEye(p, size);
    DrawBadge(p, size);
}

// The add button's face: a green plus over a small page, 19x18 pixels.
QImage DrawBitmap131() {
    QImage image(19, 18, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.0));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 0.5, 11, 14));
    p.setPen(QPen(QColor(0x9A, 0xB4, 0xD0), 1.0));
    for (double y = 3.5; y < 13; y += 2.5) {
        p.drawLine(QPointF(3.5, y), QPointF(10.5, y));
    }
    p.setPen(QPen(QColor(0x0E, 0x5A, 0x12), 1.0));
    p.setBrush(QColor(0x2C, 0xB0, 0x32));
    QPainterPath plus;
    plus.addRect(QRectF(11.5, 6.5, 3, 11));
    plus.addRect(QRectF(7.5, 10.5, 11, 3));
    p.drawPath(plus.simplified());
    return image;
}

QImage Render(const Drawing& draw, int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, size);
    return image;
}

bool Save(const QImage& image, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "draw_pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_pictures <folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    struct Icon {
        int id;
        Drawing draw;
        std::initializer_list<int> sizes;
    };
    const Icon icons[] = {
        {129, DrawIcon129, {16, 32}},
        {130, DrawIcon130, {16, 32}},
        {134, DrawEye, {16, 32, 48, 64, 128, 256}},
        {145, DrawIcon145, {16, 32}},
    };
    bool ok = true;
    for (const Icon& icon : icons) {
        for (int size : icon.sizes) {
            ok &= Save(Render(icon.draw, size), folder,
                       QStringLiteral("icon%1-%2.png").arg(icon.id).arg(size));
        }
    }
    ok &= Save(DrawBitmap131(), folder, QStringLiteral("bitmap131.png"));
    return ok ? 0 : 1;
}
