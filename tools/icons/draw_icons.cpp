// Draws the program's icons into PNG files.
//
//   pinewick-draw-icons <folder>            the program's own icons (src/res/icons)
//   pinewick-draw-icons --hicolor <folder>  the application icon for the desktop's
//       icon theme: <folder>/<N>x<N>/apps/pinewick.png at every usual size and
//       <folder>/scalable/apps/pinewick.svg (packaging/icons/hicolor)
//
// The application icon is a pine-green bell; the tray icons are the same
// bell on a green disc (online), struck through on a grey disc (offline), and
// an amber disc with a letter badge (the blink phase), so the three states
// can be told apart at a glance even at 16 pixels. Every size is drawn from
// the shapes, never scaled from another size.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstring>

namespace {

const QColor kPine(0x1f, 0x6b, 0x3a);

QPainterPath bellPath(double s) {
    QPainterPath bell;
    bell.moveTo(0.50 * s, 0.18 * s);
    bell.cubicTo(0.30 * s, 0.18 * s, 0.27 * s, 0.40 * s, 0.27 * s, 0.55 * s);
    bell.lineTo(0.20 * s, 0.70 * s);
    bell.lineTo(0.80 * s, 0.70 * s);
    bell.lineTo(0.73 * s, 0.55 * s);
    bell.cubicTo(0.73 * s, 0.40 * s, 0.70 * s, 0.18 * s, 0.50 * s, 0.18 * s);
    return bell;
}

// The clapper below the bell: centre and radii.
QPointF clapperCentre(double s) { return {0.50 * s, 0.77 * s}; }
QSizeF clapperRadii(double s) { return {0.08 * s, 0.07 * s}; }

// The application icon's rounded square and its corner radius.
QRectF tile(double s) { return {0.03 * s, 0.03 * s, 0.94 * s, 0.94 * s}; }
double tileRadius(double s) { return 0.2 * s; }

void drawBell(QPainter& p, double s, QColor color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(bellPath(s));
    p.drawEllipse(clapperCentre(s), clapperRadii(s).width(), clapperRadii(s).height());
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
    p.setBrush(kPine);
    p.drawRoundedRect(tile(s), tileRadius(s), tileRadius(s));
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

// The application icon as SVG, from the same shapes on a 256-unit canvas.
QByteArray applicationSvg() {
    const double s = 256;
    auto n = [](double v) { return QByteArray::number(v, 'f', 2); };
    QByteArray d;
    QPainterPath bell = bellPath(s);
    for (int i = 0; i < bell.elementCount(); ++i) {
        QPainterPath::Element e = bell.elementAt(i);
        if (e.isMoveTo()) {
            d += "M" + n(e.x) + " " + n(e.y);
        } else if (e.isLineTo()) {
            d += " L" + n(e.x) + " " + n(e.y);
        } else if (e.isCurveTo()) {
            QPainterPath::Element c2 = bell.elementAt(i + 1), to = bell.elementAt(i + 2);
            d += " C" + n(e.x) + " " + n(e.y) + " " + n(c2.x) + " " + n(c2.y) + " " + n(to.x) + " " +
                 n(to.y);
            i += 2;
        }
    }
    d += " Z";
    QRectF t = tile(s);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
           "  <rect x=\"" + n(t.x()) + "\" y=\"" + n(t.y()) + "\" width=\"" + n(t.width()) + "\" height=\"" +
           n(t.height()) + "\" rx=\"" + n(tileRadius(s)) + "\" fill=\"" + kPine.name().toLatin1() + "\"/>\n"
           "  <path d=\"" + d + "\" fill=\"#ffffff\"/>\n"
           "  <ellipse cx=\"" + n(clapperCentre(s).x()) + "\" cy=\"" + n(clapperCentre(s).y()) + "\" rx=\"" +
           n(clapperRadii(s).width()) + "\" ry=\"" + n(clapperRadii(s).height()) + "\" fill=\"#ffffff\"/>\n"
           "</svg>\n";
}

// The application icon in an icon theme's layout (hicolor).
bool saveThemeIcons(const QString& root) {
    bool ok = true;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QString dir = QString("%1/%2x%2/apps").arg(root).arg(size);
        ok &= QDir().mkpath(dir) && application(size).save(dir + "/pinewick.png");
    }
    QString scalable = root + "/scalable/apps";
    QFile svg(scalable + "/pinewick.svg");
    ok &= QDir().mkpath(scalable) && svg.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
          svg.write(applicationSvg()) > 0;
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--hicolor") == 0)
        return saveThemeIcons(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n       %s --hicolor <folder>\n", argv[0], argv[0]);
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
