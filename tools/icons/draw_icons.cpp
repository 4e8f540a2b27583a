// Draws the program's icons into PNG files: pinewick-draw-icons <folder>.
// The application icon is a pine-green bell; the tray icons are the same
// bell on a green disc (online), struck through on a grey disc (offline), and
// an amber disc with a letter badge (the blink phase), so the three states
// can be told apart at a glance even at 16 pixels.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

void drawBell(QPainter& p, double s, QColor color) {
    QPainterPath bell;
    bell.moveTo(0.50 * s, 0.18 * s);
    bell.cubicTo(0.30 * s, 0.18 * s, 0.27 * s, 0.40 * s, 0.27 * s, 0.55 * s);
    bell.lineTo(0.20 * s, 0.70 * s);
    bell.lineTo(0.80 * s, 0.70 * s);
    bell.lineTo(0.73 * s, 0.55 * s);
    bell.cubicTo(0.73 * s, 0.40 * s, 0.70 * s, 0.18 * s, 0.50 * s, 0.18 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(bell);
    p.drawEllipse(QPointF(0.50 * s, 0.77 * s), 0.08 * s, 0.07 * s);
}

QImage canvas(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

void disc(QPainter& p, double s, QColor fill) {
    p.setPen(QPen(fill.darker(150), s / 16.0));
    p.setBrush(fill);
    p.drawEllipse(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s));
}

QImage application(int size) {
    QImage img = canvas(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    double s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x6b, 0x3a));
    p.drawRoundedRect(QRectF(0.03 * s, 0.03 * s, 0.94 * s, 0.94 * s), 0.2 * s, 0.2 * s);
    drawBell(p, s, Qt::white);
    return img;
}

QImage online(int size) {
    QImage img = canvas(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    disc(p, size, QColor(0x2e, 0xa0, 0x4f));
    drawBell(p, size, Qt::white);
    return img;
}

QImage offline(int size) {
    QImage img = canvas(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    double s = size;
    disc(p, s, QColor(0x8a, 0x8a, 0x8a));
    drawBell(p, s, QColor(0xe0, 0xe0, 0xe0));
    p.setPen(QPen(QColor(0xd0, 0x20, 0x20), s / 8.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0.22 * s, 0.22 * s), QPointF(0.78 * s, 0.78 * s));
    return img;
}

QImage blink(int size) {
    QImage img = canvas(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    double s = size;
    disc(p, s, QColor(0xff, 0xb3, 0x00));
    // An envelope: a new message waits.
    QRectF env(0.20 * s, 0.30 * s, 0.60 * s, 0.42 * s);
    p.setPen(QPen(QColor(0x60, 0x30, 0x00), s / 14.0));
    p.setBrush(Qt::white);
    p.drawRect(env);
    p.drawLine(env.topLeft(), QPointF(0.50 * s, 0.54 * s));
    p.drawLine(QPointF(0.50 * s, 0.54 * s), env.topRight());
    return img;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    QString dir = QString::fromLocal8Bit(argv[1]);
    auto save = [&](const QImage& img, int number) {
        return img.save(QString("%1/icon_%2_%3.png").arg(dir).arg(number).arg(img.width()));
    };
    bool ok = true;
    for (int size : {16, 24, 32, 48})
        ok &= save(application(size), 128);
    for (int size : {16, 32}) {
        ok &= save(blink(size), 147);
        ok &= save(online(size), 156);
        ok &= save(offline(size), 157);
    }
    return ok ? 0 : 1;
}
