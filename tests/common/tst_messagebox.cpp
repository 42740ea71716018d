#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/MessageBoxFit.h"
#include "console/Application.h"
#include "platform/IniFile.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Message boxes stay on the screen whatever detail a caller appends to a language-file message.
class TestMessageBox : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Holds copies, because the box may no longer exist once WarnMessage returns. An empty frame
    // means that no box was seen.
    struct Seen {
        QString text, detail;
        QRect frame;
    };

    // Shows a warning as the forms do and notes the box the operator would see.
    static Seen warn(const QString& key, const QString& detail) {
        Seen seen;
        auto* poll = new QTimer;
        // Early ticks find no visible box and just return. Capturing seen by reference works
        // because the timer is deleted before this function returns.
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            seen.text = box->text();
            seen.detail = box->detailedText();
            seen.frame = box->frameGeometry();
            poll->stop();
            box->accept();
        });
        poll->start(10);
        WarnMessage(nullptr, key, detail);
        delete poll;
        return seen;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("CommonTST.TXT"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Message]\nDesignSystem=System Message\nShort=Not saved\nLong=" +
                QByteArray("A language-file message far beyond its limit ").repeated(4).left(150) + "\n");
        f.close();
        IniFile::clearCache();
        CommonLanguageFile = path;
        // The fit comes from the program's own application object (see main below), not from here.
    }

    void shortMessageIsShownAsItIs() {
        const Seen seen = warn(QStringLiteral("Short"), QStringLiteral("Controller 001"));
        QCOMPARE(seen.text, QStringLiteral("Not saved\nController 001"));
        QCOMPARE(seen.detail, QString());
    }

    void longDetailListFitsTheScreen() {
        QStringList doors;
        // Both %1 marks take the number padded to three digits, so door 7 reads "007 Door of the
        // east wing number 007".
        for (int n = 1; n <= 400; ++n)
            doors << QStringLiteral("%1 Door of the east wing number %1").arg(n, 3, 10, QLatin1Char('0'));
        const Seen seen = warn(QStringLiteral("Long"), doors.join(u'\n'));
        QVERIFY(!seen.frame.isEmpty());
        QVERIFY2(seen.frame.height() <= 768, qPrintable(QString::number(seen.frame.height())));
        QVERIFY(seen.frame.height() <= QGuiApplication::primaryScreen()->availableGeometry().height());
        const QString language = seen.text.section(u'\n', 0, 0);
        QCOMPARE(language.size(), 99);
        QVERIFY(language.startsWith(QStringLiteral("A language-file message far beyond")));
        // Nothing is lost: every door is in the details.
        QVERIFY(seen.detail.contains(doors.first()));
        QVERIFY(seen.detail.contains(doors.last()));
    }

    // Passes the screen area directly, so the result doesn't depend on the real display. The box
    // is never shown, hence sizeHint instead of a frame.
    void fitsAGivenScreen() {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Caption"),
                        QString(150, u'x') + u'\n' + QStringLiteral("card 12345678\n").repeated(300));
        FitMessageBox(&box, QRect(0, 0, 1024, 768));
        QVERIFY(box.text().section(u'\n', 0, 0).size() <= 99);
        QVERIFY(box.detailedText().contains(QString(150, u'x')));
        QVERIFY(box.sizeHint().height() <= 768);
    }
};

// The application object the program starts with, so that its own start-up installs the fit.
int main(int argc, char** argv) {
    OrvaleApplication app(argc, argv);
    TestMessageBox test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_messagebox.moc"
