// The open SQLite database is opened by nothing but its connection: after a file dialog on the
// program folder (or a card file, photo, sound or profile read aimed at the database), an
// outside reader must not find the database unlocked. If it did, it would remove the live
// write-ahead log, and a row written after it would be lost when the program is killed.
//
// The program runs as a child process of the test (this same executable with --child), so that
// it can be killed like a crashed station and the test's own connection is an outside reader.
#include "common/FileDialogs.h"
#include "common/Globals.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "holders/CardFile.h"
#include "holders/HolderPhoto.h"
#include "platform/FileGuard.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SecretSeal.h"
#include "platform/WaveFile.h"
#include "reports/ReportExport.h"
#include "reports/ReportPage.h"
#include "reports/ReportTemplate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

bool insertRow(const QString& text) {
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("INSERT INTO T (A) VALUES (?)"));
    q.addBindValue(text);
    return q.exec();
}

// Shows one file dialog on the folder and closes it once its list has been painted (icons and
// type names fetched for every file).
void showDialogOn(const QString& folder, bool stock = false) {
    int painted = 0;
    QTimer closer;
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        bool listed = false;
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
            if (view->model() && view->model()->rowCount(view->rootIndex()) > 0)
                listed = true;
        if (!listed)
            return;
        dialog->grab(); // paints the list: every visible row's icon and type
        if (++painted >= 6)
            dialog->reject();
    });
    closer.start();
    if (stock) {
        // As Qt's own dialogs build one (the print dialog's output file): nothing of ours set.
        QFileDialog dialog(nullptr, QString(), folder, QStringLiteral("Pictures(*.bmp *.jpg)"));
        dialog.exec();
    } else {
        FileDialogs::OpenFileName(nullptr, folder, QStringLiteral("Pictures(*.bmp *.jpg)"));
    }
}

// The program side: opens its connection, writes row "before", takes the step, reports "ready",
// waits for the word, writes row "after", reports "written" and waits to be killed.
int child(const QString& folder, const QString& step) {
    Paths::setProgramFolderForTests(folder);
    SecretSeal::setKeyFolderForTests(folder + QStringLiteral("/key"));
    Settings::SetPathValues(folder);
    frmSysLib = new TfrmSysLib;
    QString error;
    if (!frmSysLib->OpenConnection(0, QStringLiteral("Data Source=ORVALE.db"), &error)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(error));
        return 2;
    }
    QSqlQuery create = frmSysLib->adoDB();
    if (!create.exec(QStringLiteral("CREATE TABLE T (A VARCHAR(20))")) || !insertRow(QStringLiteral("before")))
        return 3;
    const QString db = folder + QStringLiteral("/ORVALE.db");
    FileDialogs::GuardAllDialogs(); // as the program's entry does
    if (step == QLatin1String("dialog")) {
        showDialogOn(folder);
    } else if (step == QLatin1String("stockdialog")) {
        showDialogOn(folder, true);
    } else if (step == QLatin1String("cardfile")) {
        CardFile::importCards(db, 1, 20);
        CardFile::exportCards(db + QStringLiteral("-wal"), 1, 20);
    } else if (step == QLatin1String("photo")) {
        HolderPhoto::check(db);
        HolderPhoto::picture(db, QSize(100, 100));
    } else if (step == QLatin1String("sound")) {
        CheckWaveFile(db, nullptr);
        PlaySoundFile(db);
    } else if (step == QLatin1String("report")) {
        QString why;
        TReportTemplate().LoadFromFile(db, &why);
        TPreparedReport().LoadFromFile(db + QStringLiteral("-wal"), &why);
        TReportTemplate().SaveToFile(db, &why);
        ExportPreparedReport(TPreparedReport(), db, TReportExportFormat::Pdf, &why);
    } else if (step == QLatin1String("profile")) {
        IniFile(db).readString(QStringLiteral("Card"), QStringLiteral("FORMAT"));
        IniFile(db + QStringLiteral("-shm")).sections();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char word[64] = {};
    if (!std::fgets(word, sizeof word, stdin))
        return 4;
    if (!insertRow(QStringLiteral("after")))
        return 5;
    std::printf("written\n");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

bool waitForLine(QProcess& p, const QByteArray& line, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (p.canReadLine() && p.readLine().trimmed() == line)
            return true;
        if (!p.canReadLine() && !p.waitForReadyRead(200) && p.state() != QProcess::Running)
            return false;
    }
    return false;
}

// What an outside reader (a backup script, the sqlite3 shell) does: open, read, close.
QStringList readRows(const QString& file, const QString& name) {
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT A FROM T ORDER BY A")))
                while (q.next())
                    rows << q.value(0).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

} // namespace

class TestFileSafety : public QObject {
    Q_OBJECT

private slots:
    void rowsSurviveAKillAfterTheStep_data() {
        QTest::addColumn<QString>("step");
        QTest::newRow("file dialog") << "dialog";
        QTest::newRow("a file dialog Qt builds itself") << "stockdialog";
        QTest::newRow("card file onto the database") << "cardfile";
        QTest::newRow("photo onto the database") << "photo";
        QTest::newRow("sound onto the database") << "sound";
        QTest::newRow("profile read of the database") << "profile";
        QTest::newRow("report files onto the database") << "report";
    }
    void rowsSurviveAKillAfterTheStep() {
        QFETCH(QString, step);
        QTemporaryDir dir;
        for (const char* name : {"plan.bmp", "Alarm.wav", "Card.txt", "notes"}) {
            QFile f(dir.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir.path(), step});
        QVERIFY(program.waitForStarted());
        QVERIFY2(waitForLine(program, "ready"), "the program did not take its step");

        const QString db = dir.filePath(QStringLiteral("ORVALE.db"));
        QCOMPARE(readRows(db, QStringLiteral("reader1")), QStringList{"before"});
        // The live log must still be there: the program's locks kept the reader from removing it.
        QVERIFY(QFile::exists(db + QStringLiteral("-wal")));

        program.write("write\n");
        QVERIFY2(waitForLine(program, "written"), "the program did not write its second row");
        program.kill();
        QVERIFY(program.waitForFinished(10000));

        const QStringList rows = readRows(db, QStringLiteral("reader2"));
        QCOMPARE(rows, (QStringList{"after", "before"}));
    }
};

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0) {
        QApplication app(argc, argv);
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QApplication app(argc, argv);
    TestFileSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filesafety.moc"
