// Writes the program's sounds and pictures into the program folder: short generated tones and
// simple drawings, so that nothing is copied from elsewhere.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// One stretch of sound: freq in hertz, where zero or less means silence, lasting ms milliseconds.
struct Tone {
    double freq;
    int ms;
};

// Builds the whole file in memory, with the tones end to end as 16-bit mono samples, because the
// header needs the data size before the first sample is written. An existing file at path is
// overwritten. False when the file cannot be opened or takes fewer bytes than were built.
bool writeWave(const QString& path, const std::vector<Tone>& tones) {
    const int rate = 22050;
    std::vector<qint16> samples;
    for (const Tone& t : tones) {
        // Whole samples only: 70 ms gives 22050 * 70 / 1000 = 1543. The product is an int, so a
        // single tone must stay under about 97 seconds.
        const int n = rate * t.ms / 1000;
        for (int i = 0; i < n; ++i) {
            // A short fade at both ends keeps the tone free of clicks.
            const double fade = std::min({1.0, i / 200.0, (n - i) / 200.0});
            // The phase starts again at zero for each tone, and the fade brings the level down at
            // the joins. The factor 0.4 limits the peak to about 13106 of 32767.
            const double v = t.freq > 0 ? std::sin(2 * M_PI * t.freq * i / rate) * 0.4 * fade : 0;
            samples.push_back(qint16(v * 32767));
        }
    }
    QByteArray data;
    // The value is swapped in the lambda's own copy, so the bytes appended are little-endian, as
    // WAVE requires, on any host.
    auto put32 = [&](quint32 v) { v = qToLittleEndian(v); data.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](quint16 v) { v = qToLittleEndian(v); data.append(reinterpret_cast<const char*>(&v), 2); };
    const quint32 bytes = quint32(samples.size() * 2);
    data.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples.
    put32(36 + bytes);
    data.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    // Bytes per second, 44100 here. This, the 2 bytes per frame and the 16 bits below must change
    // together with the sample type or channel count.
    put32(rate * 2);
    put16(2);
    put16(16);
    data.append("data");
    put32(bytes);
    for (qint16 s : samples)
        put16(quint16(s));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QImage canvas(int w, int h, QColor fill) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

QImage noPhoto() {
    QImage img = canvas(120, 150, QColor(0xE8, 0xE8, 0xE8));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xA0, 0xA8, 0xB0));
    p.drawEllipse(QRectF(35, 22, 50, 55));
    // The shoulders reach down to y 155, so the 150 high picture cuts off their lower edge.
    p.drawRoundedRect(QRectF(18, 85, 84, 70), 30, 30);
    p.setPen(QPen(QColor(0xC0, 0x30, 0x30), 6));
    p.drawLine(12, 138, 108, 12);
    return img;
}

QImage logo(const QString& text) {
    QImage img = canvas(400, 120, QColor(0x10, 0x30, 0x60));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xF0, 0xC0, 0x30), 4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(16, 20, 80, 80), 12, 12);
    p.drawEllipse(QRectF(44, 40, 24, 24));
    p.drawLine(56, 64, 56, 86);
    QFont f(QStringLiteral("Sans"), 26, QFont::Bold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(110, 20, 280, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ORVALE"));
    // The painter keeps its own copy of the font, so the changed one has to be set again.
    f.setPointSize(11);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(110, 68, 280, 30), Qt::AlignLeft | Qt::AlignVCenter, text);
    return img;
}

QImage samplePlan() {
    QImage img = canvas(1000, 600, Qt::white);
    QPainter p(&img);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 6));
    p.drawRect(20, 20, 960, 560);
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 3));
    p.drawLine(400, 20, 400, 380);
    p.drawLine(20, 380, 980, 380);
    p.drawLine(700, 20, 700, 380);
    // White strokes wider than the 3 pixel walls cut the door openings, so they must come after
    // the walls.
    p.setPen(QPen(Qt::white, 8));
    p.drawLine(400, 150, 400, 210);
    p.drawLine(700, 250, 700, 310);
    p.drawLine(540, 380, 600, 380);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setFont(QFont(QStringLiteral("Sans"), 14));
    p.drawText(QRect(40, 40, 340, 40), QStringLiteral("Office"));
    p.drawText(QRect(420, 40, 260, 40), QStringLiteral("Server room"));
    p.drawText(QRect(720, 40, 240, 40), QStringLiteral("Store"));
    p.drawText(QRect(40, 400, 900, 40), QStringLiteral("Hall"));
    return img;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is built, so this must come first; it lets
    // the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: makeassets PROGRAM_FOLDER\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    auto at = [&](const char* name) { return dir + u'/' + QLatin1String(name); };
    bool ok = true;
    // &= does not short-circuit: after a failure the remaining files are still written, and the
    // exit code reports it at the end.
    ok &= writeWave(at("Open.wav"), {{660, 70}, {880, 90}});
    ok &= writeWave(at("Close.wav"), {{880, 70}, {660, 90}});
    ok &= writeWave(at("Click.wav"), {{1500, 25}});
    // The zero frequency entry is a 40 ms pause, 882 silent samples.
    ok &= writeWave(at("Question.wav"), {{700, 120}, {0, 40}, {900, 160}});
    ok &= writeWave(at("Error.wav"), {{220, 180}, {0, 50}, {220, 180}});
    ok &= writeWave(at("Ok.wav"), {{784, 90}, {1047, 160}});
    ok &= writeWave(at("Start.wav"), {{523, 80}, {659, 80}, {784, 120}});
    ok &= writeWave(at("Alarm1.wav"), {{950, 250}, {650, 250}});
    ok &= writeWave(at("Alarm2.wav"), {{1200, 150}, {0, 100}});
    ok &= writeWave(at("Alarm3.wav"), {{880, 180}, {1320, 180}});
    ok &= noPhoto().save(at("NoPhoto.bmp"), "BMP");
    ok &= samplePlan().save(at("sample.bmp"), "BMP");
    ok &= logo(QStringLiteral("Access Control System")).save(at("LogoENG.jpg"), "JPG", 90);
    ok &= logo(QStringLiteral("Access Control System")).save(at("Logo.jpg"), "JPG", 90);
    if (!ok) {
        std::fprintf(stderr, "makeassets: could not write every file into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
