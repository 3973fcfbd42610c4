// Draws captcha-like samples for developing and measuring the suggestion engine, in fonts from
// Debian's font packages. The same seed draws the same set.
//
// Two ways to choose how they look:
// - --style: the first two styles, 4 to 6 letters and digits in random case at 160 x 60: "clean"
//   (straight text, a little speckle) or "distorted" (per-letter rotation, offset and size, noise
//   lines and dots, one picture in three in inverted colours); "mixed" draws either.
// - --family and --zoo: the style zoo, families that differ the way real captchas differ (see
//   kFamilies), each at its own size and with its own named parameters. Samples take the chosen
//   families in turn. Some families are held out (captcha_zoo.h): never tune on them.
//
// Usage: make_captchas FOLDER COUNT [--seed N] [--style clean|distorted|mixed]
//                      [--family NAME[,NAME...]]... [--zoo seen|held-out|all]
//                      [--names lower|true|flip=P] [--truth FILE] [--first N]
//                      [--length N] [--alphabet CHARACTERS]
//        make_captchas --sheet FILE.png [--per-family N] [--seed N] [--family ...] [--zoo ...]
// File names are <label>_<n>.png: the label lower-cased (the default), as drawn, or as drawn
// with each letter's case flipped with probability P. --truth writes lines of the file, the
// label as drawn, the style and the family, tab-separated, for the benchmarks (a --style sample's
// family is its style). --sheet draws a contact sheet: a row of samples per family.
#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/captcha_zoo.h"
#include "platform/files.h"

namespace {

// The styles' fonts, of fonts-dejavu-core, fonts-liberation2, fonts-freefont-ttf and
// fonts-urw-base35, in the order their draws depend on.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSerifBold.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf",
    "/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf",
    "/usr/share/fonts/opentype/urw-base35/C059-Roman.otf",
};
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kWidth = 160;
constexpr int kHeight = 60;

// The zoo's fonts by kind; a family draws from the kinds it names.
enum FontKind : unsigned { kSans = 1, kSerif = 2, kMono = 4, kHand = 8, kCondensed = 16 };
struct ZooFont {
    const char* file;
    unsigned kind;
};
// Of the packages above, fonts-dejavu-extra (condensed) and fonts-comic-neue (handwriting-like).
constexpr ZooFont kZooFonts[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", kSans},
    {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", kSans},
    {"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf", kSans},
    {"/usr/share/fonts/truetype/freefont/FreeSans.ttf", kSans},
    {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf", kSans},
    {"/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf", kSans},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", kSerif},
    {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf", kSerif},
    {"/usr/share/fonts/truetype/freefont/FreeSerifBold.ttf", kSerif},
    {"/usr/share/fonts/opentype/urw-base35/C059-Roman.otf", kSerif},
    {"/usr/share/fonts/opentype/urw-base35/P052-Bold.otf", kSerif},
    {"/usr/share/fonts/opentype/urw-base35/URWBookman-Light.otf", kSerif},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", kMono},
    {"/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf", kMono},
    {"/usr/share/fonts/truetype/freefont/FreeMonoBold.ttf", kMono},
    {"/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Bold.otf", kMono},
    {"/usr/share/fonts/opentype/comic-neue/ComicNeue-Regular.otf", kHand},
    {"/usr/share/fonts/opentype/comic-neue/ComicNeue-Bold.otf", kHand},
    {"/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf", kHand},
    {"/usr/share/fonts/truetype/freefont/FreeSerifItalic.ttf", kHand},
    {"/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Bold.otf", kCondensed},
    {"/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Regular.otf", kCondensed},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf", kCondensed},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSerifCondensed.ttf", kCondensed},
};

enum class Paper {
    Plain,     // one pale colour
    Gradient,  // between two pale colours
    Texture,   // pale blotches and grain
    Dots,      // scattered dots of a middle tone
    Grid,      // a tilted grid of a middle tone
    Dark,      // a dark colour, the letters light
};
enum class Ink { One, PerLetter };
enum class Form { Filled, Outline, Shadow };

// One family's named parameters. Sizes are shares of the picture's height unless said.
struct Family {
    const char* name;
    int width, height;      // pixels
    int shortest, longest;  // characters
    unsigned fonts;         // FontKind bits
    double letterSize;      // the font's pixel size
    Paper paper;
    Ink ink;
    Form form;
    double spacing;      // advance as a share of the font's own: below 1 letters touch
    int turn;            // degrees each letter turns at most, either way
    double jitter;       // how far each letter moves up or down at most
    int lines, curves;   // drawn through the letters, in the letters' colours
    double stroke;       // width of lines, curves and outlines, in pixels
    double wave;         // amplitude of a sine warp of letters and lines
    double perspective;  // how far each corner moves, as a share of the picture's size
    int blur;            // box-blur passes
    int jpegQuality;     // 0: none; else the picture went through JPEG at this quality
    int speckle;         // dots of the letters' tone per 1,000 pixels
};

// The legacy styles are families too, drawn by draw() below; these are the others.
// clang-format off
constexpr Family kFamilies[] = {
    // name           w    h  length fonts                    size  paper            ink             form           space turn jitter lines curves stroke wave persp blur jpeg speckle
    {"pastel-lines", 160, 50, 4, 6, kSans | kSerif,          0.76, Paper::Gradient, Ink::PerLetter, Form::Filled,  1.00, 15, 0.08, 3, 0, 1.8, 0.00, 0.00, 0,  0,  0},
    {"wave",         180, 60, 5, 6, kSerif | kSans,          0.72, Paper::Plain,    Ink::One,       Form::Filled,  0.95,  5, 0.00, 0, 1, 1.5, 0.10, 0.00, 0,  0,  3},
    {"crowded",      150, 50, 4, 6, kCondensed | kSans,      0.86, Paper::Plain,    Ink::One,       Form::Filled,  0.72, 20, 0.06, 0, 1, 3.0, 0.00, 0.00, 0,  0,  0},
    {"hollow",       200, 70, 4, 6, kSans | kSerif,          0.74, Paper::Dots,     Ink::One,       Form::Outline, 0.95, 10, 0.08, 0, 0, 1.4, 0.00, 0.00, 0,  0,  0},
    {"grid-mono",    100, 30, 3, 5, kMono,                   0.90, Paper::Grid,     Ink::One,       Form::Filled,  1.00,  5, 0.06, 0, 0, 1.0, 0.00, 0.00, 0,  0, 12},
    {"soft-jpeg",    120, 40, 4, 6, kSans | kSerif,          0.76, Paper::Texture,  Ink::PerLetter, Form::Filled,  0.95, 10, 0.06, 1, 0, 1.2, 0.00, 0.00, 1, 25, 20},
    {"long-shadow",  250, 80, 7, 8, kSans | kSerif | kMono,  0.62, Paper::Texture,  Ink::PerLetter, Form::Shadow,  0.95, 12, 0.08, 0, 2, 1.6, 0.00, 0.00, 0,  0,  0},
    {"night",        160, 50, 4, 6, kSans | kMono,           0.74, Paper::Dark,     Ink::PerLetter, Form::Filled,  1.00,  8, 0.06, 2, 0, 1.5, 0.00, 0.00, 0,  0, 25},
    {"comic",        140, 50, 4, 6, kHand,                   0.80, Paper::Gradient, Ink::One,       Form::Filled,  0.95, 15, 0.06, 0, 2, 1.0, 0.04, 0.00, 0,  0,  0},
    // Held out (captcha_zoo.h): the seen families' traits in combinations none of them has, and
    // a perspective warp that none has.
    {"perspective",  250, 80, 5, 8, kSerif | kCondensed,     0.64, Paper::Gradient, Ink::PerLetter, Form::Filled,  0.95,  8, 0.05, 2, 0, 2.0, 0.00, 0.12, 0,  0,  0},
    {"scrawl",       120, 40, 3, 5, kHand,                   0.95, Paper::Texture,  Ink::One,       Form::Filled,  0.90, 20, 0.08, 0, 2, 1.4, 0.07, 0.00, 1,  0,  0},
    {"stamp",        100, 30, 4, 6, kCondensed | kMono,      0.88, Paper::Dots,     Ink::PerLetter, Form::Shadow,  0.85,  8, 0.05, 0, 0, 1.0, 0.00, 0.00, 0, 35,  0},
    {"ribbon",       200, 60, 4, 7, kSans | kSerif,          0.74, Paper::Grid,     Ink::One,       Form::Outline, 0.90, 10, 0.05, 0, 1, 1.5, 0.12, 0.04, 0,  0,  0},
};
// clang-format on
constexpr const char* kLegacyFamilies[] = {"clean", "distorted"};

enum class Style { Clean, Distorted, Mixed };
enum class Names { Lower, True, Flip };

struct Options {
    std::string folder;
    int count = 0;
    std::uint64_t seed = 1;
    Style style = Style::Mixed;
    // Zoo families by name, the legacy styles' among them; empty: draw --style.
    std::vector<std::string> families;
    Names names = Names::Lower;
    double flipShare = 0;
    std::string truth;
    int first = 1;
    int length = 0;  // 0: 4 to 6 characters, or the family's lengths
    std::string alphabet = kAlphabet;
    std::string sheet;  // a contact sheet's file
    int perFamily = 4;
};

int uniform(std::mt19937_64& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

double uniformReal(std::mt19937_64& random, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
}

QString randomLabel(const Options& options, std::mt19937_64& random) {
    QString label;
    const int length = options.length > 0 ? options.length : uniform(random, 4, 6);
    const int last = static_cast<int>(options.alphabet.size()) - 1;
    for (int i = 0; i < length; ++i) {
        label += QChar(options.alphabet[static_cast<std::size_t>(uniform(random, 0, last))]);
    }
    return label;
}

QColor shade(std::mt19937_64& random, int low, int high) {
    return QColor(uniform(random, low, high), uniform(random, low, high),
                  uniform(random, low, high));
}

QImage draw(const QString& text, const QStringList& families, bool distorted,
            std::mt19937_64& random) {
    const bool inverted = distorted && uniform(random, 0, 2) == 0;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const QColor paper = inverted ? shade(random, 10, 70) : shade(random, 200, 255);
    image.fill(paper);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto ink = [&] { return inverted ? shade(random, 170, 255) : shade(random, 0, 110); };

    for (int i = 0, dots = distorted ? 250 : 60; i < dots; ++i) {
        painter.setPen(ink());
        painter.drawPoint(uniform(random, 0, kWidth - 1), uniform(random, 0, kHeight - 1));
    }
    QFont font(families[uniform(random, 0, static_cast<int>(families.size()) - 1)]);
    font.setPixelSize(distorted ? uniform(random, 30, 38) : uniform(random, 32, 36));
    const int step = (kWidth - 16) / static_cast<int>(text.size());
    const QColor textInk = ink();
    for (int i = 0; i < text.size(); ++i) {
        painter.save();
        painter.translate(8 + i * step + step / 2.0,
                          kHeight / 2.0 + (distorted ? uniform(random, -8, 8) : 0));
        if (distorted) {
            painter.rotate(uniform(random, -30, 30));
            const double scale = uniformReal(random, 0.92, 1.08);
            painter.scale(scale, scale);
        }
        painter.setFont(font);
        painter.setPen(distorted ? ink() : textInk);
        painter.drawText(QRectF(-step / 2.0 - 6, -kHeight / 2.0, step + 12, kHeight),
                         Qt::AlignCenter, text.mid(i, 1));
        painter.restore();
    }
    for (int i = 0, lines = distorted ? uniform(random, 2, 4) : 0; i < lines; ++i) {
        painter.setPen(QPen(ink(), uniform(random, 1, 2)));
        painter.drawLine(uniform(random, 0, 40), uniform(random, 5, kHeight - 5),
                         uniform(random, 120, kWidth), uniform(random, 5, kHeight - 5));
    }
    return image;
}

// The zoo's drawing.

struct Fonts {
    QStringList families;
    std::vector<unsigned> kinds;
};

QColor pale(std::mt19937_64& random) {
    return QColor::fromHsv(uniform(random, 0, 359), uniform(random, 20, 90),
                           uniform(random, 215, 255));
}

// A colour the letters are drawn in: dark and saturated on pale paper, light on dark paper, and
// a middle tone for the face of a shadowed letter.
QColor inkColour(const Family& family, std::mt19937_64& random) {
    const int hue = uniform(random, 0, 359);
    if (family.paper == Paper::Dark) {
        return QColor::fromHsv(hue, uniform(random, 30, 150), uniform(random, 200, 255));
    }
    if (family.form == Form::Shadow) {
        return QColor::fromHsv(hue, uniform(random, 140, 255), uniform(random, 150, 220));
    }
    return QColor::fromHsv(hue, uniform(random, 100, 255), uniform(random, 30, 140));
}

QImage paper(const Family& family, std::mt19937_64& random) {
    const int w = family.width;
    const int h = family.height;
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(family.paper == Paper::Dark
                   ? QColor::fromHsv(uniform(random, 0, 359), uniform(random, 60, 200),
                                     uniform(random, 20, 60))
                   : pale(random));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (family.paper) {
        case Paper::Plain:
        case Paper::Dark:
            break;
        case Paper::Gradient: {
            QLinearGradient gradient(uniform(random, 0, w / 3), uniform(random, 0, h),
                                     uniform(random, 2 * w / 3, w), uniform(random, 0, h));
            gradient.setColorAt(0, pale(random));
            gradient.setColorAt(1, pale(random));
            painter.fillRect(image.rect(), gradient);
            break;
        }
        case Paper::Texture: {
            for (int i = 0, blotches = w * h / 150; i < blotches; ++i) {
                QColor colour = pale(random);
                colour.setAlpha(uniform(random, 40, 110));
                painter.setPen(Qt::NoPen);
                painter.setBrush(colour);
                const double r = uniformReal(random, 0.05, 0.3) * h;
                painter.drawEllipse(QPointF(uniform(random, 0, w), uniform(random, 0, h)), r,
                                    r * uniformReal(random, 0.4, 1.0));
            }
            painter.end();
            // Grain, so that no two pixels of the paper are quite alike.
            for (int y = 0; y < h; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < w; ++x) {
                    const int d = uniform(random, -14, 14);
                    row[x] = qRgb(std::clamp(qRed(row[x]) + d, 0, 255),
                                  std::clamp(qGreen(row[x]) + d, 0, 255),
                                  std::clamp(qBlue(row[x]) + d, 0, 255));
                }
            }
            break;
        }
        case Paper::Dots: {
            const QColor tone = QColor::fromHsv(uniform(random, 0, 359), uniform(random, 40, 160),
                                                uniform(random, 130, 190));
            painter.setPen(Qt::NoPen);
            for (int i = 0, dots = w * h / 35; i < dots; ++i) {
                painter.setBrush(uniform(random, 0, 2) == 0 ? inkColour(family, random) : tone);
                const double r = uniformReal(random, 0.5, 1.4);
                painter.drawEllipse(QPointF(uniformReal(random, 0, w), uniformReal(random, 0, h)),
                                    r, r);
            }
            break;
        }
        case Paper::Grid: {
            const QColor tone = QColor::fromHsv(uniform(random, 0, 359), uniform(random, 30, 150),
                                                uniform(random, 140, 200));
            painter.setPen(QPen(tone, uniformReal(random, 0.8, 1.3)));
            painter.translate(w / 2.0, h / 2.0);
            painter.rotate(uniform(random, -12, 12));
            const double step = uniformReal(random, 5, 9) * h / 30.0;
            for (double at = -w; at <= w; at += step) {
                painter.drawLine(QPointF(at, -w), QPointF(at, w));
                painter.drawLine(QPointF(-w, at), QPointF(w, at));
            }
            break;
        }
    }
    return image;
}

// Lines and curves across the letters' band, from the left part of the picture to the right.
void strike(QPainter& painter, const Family& family, const std::vector<QColor>& inks,
            std::mt19937_64& random) {
    const double w = family.width;
    const double h = family.height;
    const auto colour = [&] {
        return inks[static_cast<std::size_t>(
            uniform(random, 0, static_cast<int>(inks.size()) - 1))];
    };
    const auto across = [&] { return uniformReal(random, 0.25, 0.75) * h; };
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < family.lines; ++i) {
        painter.setPen(QPen(colour(), family.stroke * uniformReal(random, 0.8, 1.3)));
        painter.drawLine(QPointF(uniformReal(random, 0, 0.25) * w, across()),
                         QPointF(uniformReal(random, 0.75, 1) * w, across()));
    }
    for (int i = 0; i < family.curves; ++i) {
        painter.setPen(QPen(colour(), family.stroke * uniformReal(random, 0.8, 1.3), Qt::SolidLine,
                            Qt::RoundCap));
        QPainterPath path(QPointF(uniformReal(random, 0, 0.15) * w, across()));
        path.cubicTo(QPointF(uniformReal(random, 0.2, 0.45) * w, uniformReal(random, 0, 1) * h),
                     QPointF(uniformReal(random, 0.55, 0.8) * w, uniformReal(random, 0, 1) * h),
                     QPointF(uniformReal(random, 0.85, 1) * w, across()));
        painter.drawPath(path);
    }
}

// Moves every column of `layer` up or down along a sine.
QImage waved(const QImage& layer, double amplitude, std::mt19937_64& random) {
    QImage out(layer.size(), layer.format());
    out.fill(Qt::transparent);
    const double period = uniformReal(random, 0.35, 0.7) * layer.width();
    const double phase = uniformReal(random, 0, 2 * std::numbers::pi);
    for (int x = 0; x < layer.width(); ++x) {
        const int shift = static_cast<int>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * x / period + phase)));
        for (int y = 0; y < layer.height(); ++y) {
            const int from = y - shift;
            if (from >= 0 && from < layer.height()) {
                out.setPixel(x, y, layer.pixel(x, from));
            }
        }
    }
    return out;
}

QImage boxBlurred(QImage image) {
    const QImage in = image;
    for (int y = 1; y + 1 < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 1; x + 1 < image.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const auto* source = reinterpret_cast<const QRgb*>(in.constScanLine(y + dy));
                for (int dx = -1; dx <= 1; ++dx) {
                    r += qRed(source[x + dx]);
                    g += qGreen(source[x + dx]);
                    b += qBlue(source[x + dx]);
                }
            }
            row[x] = qRgb(r / 9, g / 9, b / 9);
        }
    }
    return image;
}

QImage drawFamily(const Family& family, const QString& text, const Fonts& fonts,
                  std::mt19937_64& random) {
    const double w = family.width;
    const double h = family.height;
    QImage image = paper(family, random);

    std::vector<int> choices;
    for (std::size_t i = 0; i < fonts.kinds.size(); ++i) {
        if ((fonts.kinds[i] & family.fonts) != 0) {
            choices.push_back(static_cast<int>(i));
        }
    }
    QFont font(fonts.families[choices[static_cast<std::size_t>(
        uniform(random, 0, static_cast<int>(choices.size()) - 1))]]);
    double size = family.letterSize * h * uniformReal(random, 0.92, 1.08);
    font.setPixelSize(std::max(6, static_cast<int>(size)));
    std::vector<double> advances;
    double total = 0;
    for (const QChar c : text) {
        advances.push_back(QFontMetricsF(font).horizontalAdvance(c) * family.spacing);
        total += advances.back();
    }
    // Long labels in wide fonts shrink to fit.
    if (total > 0.9 * w) {
        const double shrink = 0.9 * w / total;
        size *= shrink;
        font.setPixelSize(std::max(6, static_cast<int>(size)));
        total = 0;
        for (std::size_t i = 0; i < advances.size(); ++i) {
            advances[i] =
                QFontMetricsF(font).horizontalAdvance(text[static_cast<int>(i)]) * family.spacing;
            total += advances[i];
        }
    }
    const double capHeight = QFontMetricsF(font).capHeight();

    std::vector<QColor> inks{inkColour(family, random)};
    if (family.ink == Ink::PerLetter) {
        for (int i = 1; i < text.size(); ++i) {
            inks.push_back(inkColour(family, random));
        }
    }
    QImage layer(image.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor shadow(0, 0, 0, uniform(random, 110, 190));
    const QPointF shadowOffset(uniformReal(random, 0.04, 0.07) * h,
                               uniformReal(random, 0.03, 0.06) * h);
    double x = (w - total) / 2 + uniformReal(random, -0.04, 0.04) * w;
    for (int i = 0; i < text.size(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        const QColor ink = inks[std::min(at, inks.size() - 1)];
        QPainterPath glyph;
        // Every letter on one baseline before it moves, so that its height beside its
        // neighbours still tells its case, as in the captchas people bring.
        glyph.addText(-advances[at] / family.spacing / 2, capHeight / 2, font, text.mid(i, 1));
        painter.save();
        painter.translate(x + advances[at] / 2,
                          h / 2 + uniformReal(random, -family.jitter, family.jitter) * h);
        painter.rotate(uniformReal(random, -family.turn, family.turn));
        switch (family.form) {
            case Form::Filled:
                painter.fillPath(glyph, ink);
                break;
            case Form::Outline:
                painter.strokePath(glyph, QPen(ink, family.stroke));
                break;
            case Form::Shadow:
                painter.fillPath(glyph.translated(shadowOffset), shadow);
                painter.fillPath(glyph, ink);
                break;
        }
        painter.restore();
        x += advances[at];
    }
    strike(painter, family, inks, random);
    const int specks = static_cast<int>(family.speckle * w * h / 1000);
    for (int i = 0; i < specks; ++i) {
        painter.setPen(QPen(
            inks[static_cast<std::size_t>(uniform(random, 0, static_cast<int>(inks.size()) - 1))],
            uniformReal(random, 0.8, 1.6)));
        painter.drawPoint(QPointF(uniformReal(random, 0, w), uniformReal(random, 0, h)));
    }
    painter.end();
    if (family.wave > 0) {
        layer = waved(layer, family.wave * h, random);
    }

    QPainter onPaper(&image);
    onPaper.setRenderHint(QPainter::SmoothPixmapTransform);
    onPaper.setRenderHint(QPainter::Antialiasing);
    if (family.perspective > 0) {
        const double p = family.perspective;
        const auto move = [&](double x0, double y0) {
            return QPointF(x0 + uniformReal(random, -p, p) * w,
                           y0 + uniformReal(random, -p, p) * h);
        };
        QTransform transform;
        if (QTransform::quadToQuad(
                QPolygonF({QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)}),
                QPolygonF({move(0, 0), move(w, 0), move(w, h), move(0, h)}), transform)) {
            onPaper.setTransform(transform);
        }
    }
    onPaper.drawImage(0, 0, layer);
    onPaper.end();

    for (int pass = 0; pass < family.blur; ++pass) {
        image = boxBlurred(image);
    }
    if (family.jpegQuality > 0) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", family.jpegQuality);
        image = QImage::fromData(bytes, "JPG").convertToFormat(QImage::Format_RGB32);
    }
    return image;
}

const Family* zooFamily(const std::string& name) {
    for (const Family& family : kFamilies) {
        if (name == family.name) {
            return &family;
        }
    }
    return nullptr;
}

bool legacyFamily(const std::string& name) {
    return name == kLegacyFamilies[0] || name == kLegacyFamilies[1];
}

std::vector<std::string> allFamilies() {
    std::vector<std::string> names(std::begin(kLegacyFamilies), std::end(kLegacyFamilies));
    for (const Family& family : kFamilies) {
        names.emplace_back(family.name);
    }
    return names;
}

// Each sample of the zoo draws from its own stream, so that a sample is the same whichever
// families and how many samples are drawn beside it.
std::mt19937_64 sampleStream(std::uint64_t seed, int n, const std::string& family) {
    std::uint64_t z = seed * 0x9e3779b97f4a7c15ULL + static_cast<std::uint64_t>(n);
    for (const char c : family) {
        z = (z ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return std::mt19937_64(z ^ (z >> 31));
}

// One sample of a named family: the label as drawn and its picture.
std::pair<QString, QImage> drawSample(const std::string& family, const Options& options, int n,
                                      const QStringList& legacyFonts, const Fonts& fonts) {
    std::mt19937_64 random = sampleStream(options.seed, n, family);
    if (legacyFamily(family)) {
        const QString text = randomLabel(options, random);
        return {text, draw(text, legacyFonts, family == "distorted", random)};
    }
    const Family& zoo = *zooFamily(family);
    Options lengths = options;
    if (lengths.length == 0) {
        lengths.length = uniform(random, zoo.shortest, zoo.longest);
    }
    const QString text = randomLabel(lengths, random);
    return {text, drawFamily(zoo, text, fonts, random)};
}

QString named(const QString& drawn, const Options& options, std::mt19937_64& random) {
    if (options.names == Names::Lower) {
        return drawn.toLower();
    }
    QString name = drawn;
    for (QChar& c : name) {
        if (options.names == Names::Flip && c.isLetter() &&
            uniformReal(random, 0, 1) < options.flipShare) {
            c = c.isUpper() ? c.toLower() : c.toUpper();
        }
    }
    return name;
}

// Adds a --family value (one name or a comma list) or a --zoo choice to the families drawn.
bool addFamilies(const std::string& key, const std::string& value, Options& options) {
    std::vector<std::string> names;
    if (key == "--zoo") {
        if (value != "seen" && value != "held-out" && value != "all") {
            return false;
        }
        for (const std::string& name : allFamilies()) {
            if (value == "all" || (value == "held-out") == sorvane::zoo::heldOut(name)) {
                names.push_back(name);
            }
        }
    } else {
        for (std::size_t from = 0; from <= value.size();) {
            const std::size_t comma = std::min(value.find(',', from), value.size());
            names.push_back(value.substr(from, comma - from));
            from = comma + 1;
        }
    }
    for (const std::string& name : names) {
        if (!legacyFamily(name) && zooFamily(name) == nullptr) {
            std::fprintf(stderr, "make_captchas: no family \"%s\"\n", name.c_str());
            return false;
        }
        if (std::find(options.families.begin(), options.families.end(), name) ==
            options.families.end()) {
            options.families.push_back(name);
        }
    }
    return true;
}

bool parse(int argc, char** argv, Options& options) {
    int i = 1;
    if (argc >= 3 && std::string(argv[1]) == "--sheet") {
        options.sheet = argv[2];
        i = 3;
    } else if (argc >= 3) {
        options.folder = argv[1];
        options.count = std::atoi(argv[2]);
        i = 3;
    } else {
        return false;
    }
    for (; i < argc; i += 2) {
        if (i + 1 >= argc) {
            return false;
        }
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--seed") {
            options.seed = std::strtoull(value.c_str(), nullptr, 10);
        } else if (key == "--style") {
            options.style = value == "clean"       ? Style::Clean
                            : value == "distorted" ? Style::Distorted
                                                   : Style::Mixed;
        } else if (key == "--family" || key == "--zoo") {
            if (!addFamilies(key, value, options)) {
                return false;
            }
        } else if (key == "--names") {
            options.names = value == "lower"  ? Names::Lower
                            : value == "true" ? Names::True
                                              : Names::Flip;
            if (value.rfind("flip=", 0) == 0) {
                options.flipShare = std::atof(value.c_str() + 5);
            }
        } else if (key == "--truth") {
            options.truth = value;
        } else if (key == "--length") {
            options.length = std::atoi(value.c_str());
        } else if (key == "--alphabet" && !value.empty()) {
            options.alphabet = value;
        } else if (key == "--first") {
            options.first = std::atoi(value.c_str());
        } else if (key == "--per-family") {
            options.perFamily = std::max(1, std::atoi(value.c_str()));
        } else {
            return false;
        }
    }
    return options.count > 0 || !options.sheet.empty();
}

bool writePng(const QImage& image, const std::string& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return sorvane::files::writeWholeFile(path,
                                          reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                          static_cast<std::size_t>(bytes.size()));
}

// A row of samples per family at their own sizes, the family's name before them.
QImage contactSheet(const Options& options, const QStringList& legacyFonts, const Fonts& fonts) {
    constexpr int kNameWidth = 170;
    constexpr int kCellWidth = 258;
    constexpr int kCellHeight = 86;
    const auto rows = static_cast<int>(options.families.size());
    QImage sheet(kNameWidth + options.perFamily * kCellWidth, rows * kCellHeight,
                 QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont label(fonts.families.value(0));
    label.setPixelSize(14);
    painter.setFont(label);
    for (int row = 0; row < rows; ++row) {
        const std::string& family = options.families[static_cast<std::size_t>(row)];
        const bool held = sorvane::zoo::heldOut(family);
        painter.setPen(held ? QColor(170, 30, 30) : Qt::black);
        painter.drawText(QRect(6, row * kCellHeight, kNameWidth - 10, kCellHeight),
                         Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromStdString(family) + (held ? "\n(held out)" : ""));
        for (int n = 1; n <= options.perFamily; ++n) {
            const auto [text, image] = drawSample(family, options, n, legacyFonts, fonts);
            painter.drawImage(kNameWidth + (n - 1) * kCellWidth, row * kCellHeight + 3, image);
        }
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::string names;
        for (const std::string& name : allFamilies()) {
            names += " " + name + (sorvane::zoo::heldOut(name) ? " (held out)" : "");
        }
        std::fprintf(stderr,
                     "usage: make_captchas FOLDER COUNT [--seed N] [--style clean|distorted|mixed]"
                     " [--family NAME[,NAME...]]... [--zoo seen|held-out|all]"
                     " [--names lower|true|flip=P] [--truth FILE] [--first N] [--length N]"
                     " [--alphabet CHARACTERS]\n"
                     "       make_captchas --sheet FILE.png [--per-family N] [--seed N]"
                     " [--family ...] [--zoo ...]\n"
                     "families:%s\n",
                     names.c_str());
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    QStringList families;
    for (const char* file : kFontFiles) {
        const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(file));
        if (id >= 0) {
            families += QFontDatabase::applicationFontFamilies(id).value(0);
        }
    }
    Fonts fonts;
    for (const ZooFont& font : kZooFonts) {
        const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(font.file));
        if (id >= 0) {
            fonts.families += QFontDatabase::applicationFontFamilies(id).value(0);
            fonts.kinds.push_back(font.kind);
        } else {
            std::fprintf(stderr, "make_captchas: no font %s (scripts/install-deps.sh)\n",
                         font.file);
        }
    }
    if (!options.families.empty()) {
        // Every family must have a font of a kind it draws with.
        for (const std::string& name : options.families) {
            const Family* zoo = zooFamily(name);
            if (zoo != nullptr &&
                std::none_of(fonts.kinds.begin(), fonts.kinds.end(),
                             [&](unsigned kind) { return (kind & zoo->fonts) != 0; })) {
                std::fprintf(stderr, "make_captchas: no font for the family %s\n", zoo->name);
                return 1;
            }
        }
    }
    if (!options.sheet.empty()) {
        if (options.families.empty()) {
            addFamilies("--zoo", "all", options);
        }
        // 256 colours keep a sheet small enough for the docs.
        const QImage sheet = contactSheet(options, families, fonts)
                                 .convertToFormat(QImage::Format_Indexed8, Qt::OrderedDither);
        if (!writePng(sheet, options.sheet)) {
            std::fprintf(stderr, "make_captchas: cannot write %s\n", options.sheet.c_str());
            return 1;
        }
        return 0;
    }
    if (families.isEmpty() || !sorvane::files::makeDirectoryPath(options.folder)) {
        std::fprintf(stderr, "make_captchas: no fonts, or cannot create %s\n",
                     options.folder.c_str());
        return 1;
    }
    std::mt19937_64 random(options.seed);
    // Flips draw from their own stream, so the pictures do not depend on how names are made.
    std::mt19937_64 flips(options.seed ^ 0x9e3779b97f4a7c15ULL);
    std::string truth;
    for (int n = options.first; n < options.first + options.count; ++n) {
        QString drawn;
        QImage image;
        std::string family;
        if (options.families.empty()) {
            drawn = randomLabel(options, random);
            const bool distorted = options.style == Style::Distorted ||
                                   (options.style == Style::Mixed && uniform(random, 0, 1) == 1);
            image = draw(drawn, families, distorted, random);
            family = distorted ? "distorted" : "clean";
        } else {
            // The families in turn by the sample's number, so that --first continues a set.
            family = options.families[static_cast<std::size_t>(n) % options.families.size()];
            std::tie(drawn, image) = drawSample(family, options, n, families, fonts);
        }
        const QString file =
            QString("%1_%2.png").arg(named(drawn, options, flips)).arg(n, 5, 10, QChar('0'));
        const std::string path = options.folder + "/" + file.toStdString();
        if (!writePng(image, path)) {
            std::fprintf(stderr, "make_captchas: cannot write %s\n", path.c_str());
            return 1;
        }
        truth +=
            file.toStdString() + "\t" + drawn.toStdString() + "\t" + family + "\t" + family + "\n";
    }
    if (!options.truth.empty() && !sorvane::files::writeWholeFile(options.truth, truth)) {
        std::fprintf(stderr, "make_captchas: cannot write %s\n", options.truth.c_str());
        return 1;
    }
    return 0;
}
