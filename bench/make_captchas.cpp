// Draws captcha-like samples for developing and measuring the suggestion engine: 4 to 6 letters
// and digits in random case, in fonts from Debian's font packages, in a "clean" style (straight
// text, a little speckle) or a "distorted" one (per-letter rotation, offset and size, noise
// lines and dots, one picture in three in inverted colours). The same seed draws the same set.
//
// Usage: make_captchas FOLDER COUNT [--seed N] [--style clean|distorted|mixed]
//                      [--names lower|true|flip=P] [--truth FILE] [--first N]
//                      [--length N] [--alphabet CHARACTERS]
// File names are <label>_<n>.png: the label lower-cased (the default), as drawn, or as drawn
// with each letter's case flipped with probability P. --truth writes lines of the file, the
// label as drawn and the style ("clean" or "distorted"), tab-separated, for the benchmark.
#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

// Fonts of fonts-dejavu-core, fonts-liberation2, fonts-freefont-ttf and fonts-urw-base35.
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

enum class Style { Clean, Distorted, Mixed };
enum class Names { Lower, True, Flip };

struct Options {
    std::string folder;
    int count = 0;
    std::uint64_t seed = 1;
    Style style = Style::Mixed;
    Names names = Names::Lower;
    double flipShare = 0;
    std::string truth;
    int first = 1;
    int length = 0;  // 0: 4 to 6 characters
    std::string alphabet = kAlphabet;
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

bool parse(int argc, char** argv, Options& options) {
    if (argc < 3) {
        return false;
    }
    options.folder = argv[1];
    options.count = std::atoi(argv[2]);
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--seed") {
            options.seed = std::strtoull(value.c_str(), nullptr, 10);
        } else if (key == "--style") {
            options.style = value == "clean"       ? Style::Clean
                            : value == "distorted" ? Style::Distorted
                                                   : Style::Mixed;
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
        } else {
            return false;
        }
    }
    return options.count > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: make_captchas FOLDER COUNT [--seed N] [--style clean|distorted|mixed]"
                     " [--names lower|true|flip=P] [--truth FILE] [--first N] [--length N]"
                     " [--alphabet CHARACTERS]\n");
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
        const QString drawn = randomLabel(options, random);
        const bool distorted = options.style == Style::Distorted ||
                               (options.style == Style::Mixed && uniform(random, 0, 1) == 1);
        const QImage image = draw(drawn, families, distorted, random);
        const QString file =
            QString("%1_%2.png").arg(named(drawn, options, flips)).arg(n, 5, 10, QChar('0'));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const std::string path = options.folder + "/" + file.toStdString();
        if (!sorvane::files::writeWholeFile(
                path, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                static_cast<std::size_t>(bytes.size()))) {
            std::fprintf(stderr, "make_captchas: cannot write %s\n", path.c_str());
            return 1;
        }
        truth += file.toStdString() + "\t" + drawn.toStdString() + "\t" +
                 (distorted ? "distorted" : "clean") + "\n";
    }
    if (!options.truth.empty() && !sorvane::files::writeWholeFile(options.truth, truth)) {
        std::fprintf(stderr, "make_captchas: cannot write %s\n", options.truth.c_str());
        return 1;
    }
    return 0;
}
