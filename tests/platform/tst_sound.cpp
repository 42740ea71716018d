// The sound player without an audio device: silent, never failing the caller, and saying so once.
#include "platform/SoundPlayer.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QtTest>

namespace {
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& text) { g_messages << text; }
} // namespace

class TestSound : public QObject {
    Q_OBJECT
private slots:
    void noAudioDeviceIsToldOnce() {
        if (!QMediaDevices::audioOutputs().isEmpty())
            QSKIP("this machine has an audio device");
        const QString wave = qEnvironmentVariable("ORVALE_PROGRAM_DIR") + QStringLiteral("/Click.wav");
        QVERIFY(QFileInfo::exists(wave));
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        QtSoundPlayer player;
        for (int i = 0; i < 20; ++i) {
            QVERIFY(player.open(wave));
            player.play();
            QVERIFY(!player.isPlaying());
            player.close();
        }
        // Whatever the players left to be told later is told before the messages are counted.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        qInstallMessageHandler(previous);
        int told = 0;
        for (const QString& m : std::as_const(g_messages))
            told += m.contains(QLatin1String("audio device"), Qt::CaseInsensitive) ? 1 : 0;
        QCOMPARE(told, 1);
    }
};

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
