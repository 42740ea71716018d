#include "ui_AlarmType.h"
#include "ui_EmergencyGroup.h"
#include "ui_NameRegister.h"

#include "support/DriverRows.h"
#include "support/ModalDriver.h"
#include "support/PastedText.h"
#include "support/ProgramFixture.h"
#include "support/RecordingPlayer.h"

#include "common/Language.h"
#include "console/AlarmType.h"
#include "console/EmergencyGroup.h"
#include "console/NameRegister.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

QString stored(const QString& sql) {
    QSqlQuery q = frmSysLib->adoDB();
    return q.exec(sql) && q.next() ? q.value(0).toString().trimmed() : QStringLiteral("<none>");
}

// The editor the grid opened on index, with the keyboard focus in it.
QLineEdit* openEditor(QAbstractItemView* grid, const QModelIndex& index) {
    // A message box that was shown leaves no window active on a headless screen.
    grid->window()->activateWindow();
    if (!QTest::qWaitForWindowActive(grid->window()))
        return nullptr;
    grid->setFocus();
    grid->setCurrentIndex(index);
    grid->edit(index);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return editor && grid->isAncestorOf(editor) ? editor : nullptr;
}

} // namespace

// The alarm-type, site and area registers: what the operator types is stored however edit mode
// is left, a text is never cut in silence, a sound that cannot be played is refused, and a
// delete the database refuses is told.
class TestRegisters : public QObject {
    Q_OBJECT
    ProgramFixture m_program;
    RecordingPlayer* m_player = nullptr;
    std::unique_ptr<ModalDriver> m_driver;
    QStringList m_boxes;

    void prepare() {
        CurrentUserNo = 1; // the supervisor: every right
        SystemSound = 1;
        m_player = new RecordingPlayer;
        m_player->setParent(frmSysLib);
        frmSysLib->setPlayer(m_player);
        for (const char* table : {"Site", "Area"})
            QVERIFY(ProgramFixture::exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
        QVERIFY(ProgramFixture::exec(
            QStringLiteral("INSERT INTO Site (SiteNo, SiteName, Description) VALUES (1, 'North', '')")));
        QVERIFY(ProgramFixture::exec(
            QStringLiteral("INSERT INTO Area (AreaNo, AreaName, Description) VALUES (1, 'Hall', '')")));
        m_boxes.clear();
        m_driver = std::make_unique<ModalDriver>([this](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                m_boxes << box->text();
                box->accept();
            }
        });
    }

    static QString message(const char* key) { return GetMessageText(QLatin1String(key), CommonLanguageFile); }

    // The Site or Area register, by its table's name.
    static TfrmNameRegister* newRegister(const QString& form) {
        return form == QLatin1String("Site") ? static_cast<TfrmNameRegister*>(new TfrmSite)
                                             : static_cast<TfrmNameRegister*>(new TfrmArea);
    }
    // Rows "SQLite <form>" .. "MariaDB <form>": each form on both drivers.
    static void addFormRows(std::initializer_list<const char*> forms) {
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<QString>("form");
        for (const bool mysql : {false, true})
            for (const char* form : forms)
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(mysql ? "MariaDB" : "SQLite", form)))
                    << mysql << QString::fromLatin1(form);
    }
    // Both registers on both drivers.
    static void addRegisterRows() { addFormRows({"Site", "Area"}); }

    // A grid form ("AlarmType", "Site", "Area"), not yet shown: its grid, its Edit button and edit
    // mode, and the name cell the tests type into with where that name is stored.
    struct GridForm {
        std::unique_ptr<QDialog> dialog;
        QAbstractItemView* grid = nullptr;
        QPushButton* edit = nullptr;
        std::function<bool()> editing;
        int row = 0; // of the name cell
        QString column;
        QString from;
        QModelIndex cell() const { return grid->model()->index(row, 1); }
        QString sql() const { return QStringLiteral("SELECT %1 FROM %2").arg(column, from); }
    };
    static GridForm gridForm(const QString& form) {
        GridForm g;
        if (form == QLatin1String("AlarmType")) {
            auto* f = new TfrmAlarmType;
            g.dialog.reset(f);
            g.grid = f->ui->dgDB;
            g.edit = f->ui->btnEdit;
            g.editing = [f] { return f->EditMode; };
            g.row = 1;
            g.column = QStringLiteral("AlarmTypeName");
            g.from = QStringLiteral("AlarmType WHERE AlarmTypeNo = %1").arg(f->ui->dgDB->item(1, 0)->text());
        } else {
            auto* f = newRegister(form);
            g.dialog.reset(f);
            g.grid = f->ui->dgDB;
            g.edit = f->ui->btnEdit;
            g.editing = [f] { return f->EditMode == 1; };
            g.column = form + QStringLiteral("Name");
            g.from = QStringLiteral("%1 WHERE %1No = 1").arg(form);
        }
        return g;
    }

    // Presses the form's Edit button by its shortcut, as the keyboard does: the focus stays where
    // it is.
    static void altE(QWidget* focus) { QTest::keyClick(focus, Qt::Key_E, Qt::AltModifier); }

private slots:
    void cleanup() {
        m_driver.reset();
        m_program.close();
    }

    void typedCellStoredByShortcut_data() { addFormRows({"AlarmType", "Site", "Area"}); }
    // A name typed into a cell and left with Alt+E is stored, as it is when Edit is clicked.
    void typedCellStoredByShortcut() {
        QFETCH(bool, mysql);
        QFETCH(QString, form);
        OPEN_PROGRAM_FIXTURE(m_program, mysql);
        prepare();
        if (QTest::currentTestFailed())
            return;
        const GridForm g = gridForm(form);
        QDialog* const dialog = g.dialog.get();
        QAbstractItemView* const grid = g.grid;
        QPushButton* const edit = g.edit;
        const QString sql = g.sql();
        const std::function<bool()>& editing = g.editing;
        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QVERIFY(edit->isEnabled());
        edit->click();
        QVERIFY(editing());
        const QModelIndex cell = g.cell();
        QLineEdit* editor = openEditor(grid, cell);
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Typed by hand"));
        altE(editor);
        QTRY_VERIFY(!editing()); // the shortcut ran Edit (a shortcut clicks its button a moment later)
        QCOMPARE(stored(sql), QStringLiteral("Typed by hand"));
        QCOMPARE(grid->model()->index(cell.row(), 1).data().toString().trimmed(), QStringLiteral("Typed by hand"));
        QVERIFY(m_boxes.isEmpty());
        // Typed again and the form closed by its shortcut: stored as well.
        edit->click();
        editor = openEditor(grid, cell);
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Typed again"));
        QTest::keyClick(editor, Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(stored(sql), QStringLiteral("Typed again"));
    }

    void nameLongerThanItsColumn_data() { addRegisterRows(); }
    // A pasted name one past the column is refused whole, with the message an alarm-type name
    // gets; one that fills the column is stored.
    void nameLongerThanItsColumn() {
        QFETCH(bool, mysql);
        QFETCH(QString, form);
        OPEN_PROGRAM_FIXTURE(m_program, mysql);
        prepare();
        if (QTest::currentTestFailed())
            return;
        std::unique_ptr<TfrmNameRegister> f(newRegister(form));
        f->show();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        f->btnEditClick();
        const QString sql = QStringLiteral("SELECT %1Name FROM %1 WHERE %1No = 1").arg(form);
        QAbstractItemView* grid = f->ui->dgDB;
        const QModelIndex cell = grid->model()->index(0, 1);
        QLineEdit* editor = openEditor(grid, cell);
        QVERIFY(editor);
        editor->setText(QString(21, u'w'));   // pasted
        QTest::keyClick(editor, Qt::Key_Tab); // on to the description: the cell is left
        QTRY_COMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].startsWith(message("TextTooLong")));
        QVERIFY(m_boxes[0].contains(QStringLiteral("20")));
        QTRY_VERIFY(m_player->opened.contains(QStringLiteral("Error.wav")));
        QCOMPARE(stored(sql), form == QLatin1String("Site") ? QStringLiteral("North") : QStringLiteral("Hall"));
        QCOMPARE(grid->model()->index(0, 1).data().toString().trimmed(), stored(sql));
        editor = openEditor(grid, grid->model()->index(0, 1)); // the list was read again
        QVERIFY(editor);
        editor->setText(QString(20, u'w'));
        QTest::keyClick(editor, Qt::Key_Tab);
        QCOMPARE(stored(sql), QString(20, u'w'));
        QCOMPARE(m_boxes.size(), 1);
    }

    void halfCharacterIsNotStored_data() { addFormRows({"Site", "Area", "AlarmType", "EmergencyGroup"}); }
    // A name that ends in half an emoji (the group's name field, 20 wide, leaves one of a longer
    // paste; the grids' cells take a text so cut elsewhere) is stored as the whole characters
    // before it, without a message.
    void halfCharacterIsNotStored() {
        QFETCH(bool, mysql);
        QFETCH(QString, form);
        OPEN_PROGRAM_FIXTURE(m_program, mysql);
        prepare();
        if (QTest::currentTestFailed())
            return;
        using namespace PastedText;
        if (form == QLatin1String("EmergencyGroup")) {
            TfrmEmergencyGroup f;
            f.show();
            f.btnEditClick();
            paste(f.ui->edName, acrossLimit(20));
            QCOMPARE(f.ui->edName->text(), cutAtLimit(20));
            f.pnGClick(2); // the shown group is stored as another is chosen
            QCOMPARE(PastedText::stored(QStringLiteral("EmergencyGroupName"),
                                        QStringLiteral("EmergencyGroup WHERE EmergencyGroupNo = 1")),
                     wholeWithin(20));
        } else {
            const GridForm g = gridForm(form);
            g.dialog->show();
            QVERIFY(QTest::qWaitForWindowActive(g.dialog.get()));
            g.edit->click();
            QLineEdit* editor = openEditor(g.grid, g.cell());
            QVERIFY(editor);
            editor->setText(cutAtLimit(20));
            QTest::keyClick(editor, Qt::Key_Tab); // the cell is left
            QCOMPARE(PastedText::stored(g.column, g.from), wholeWithin(20));
        }
        QCOMPARE(m_boxes, QStringList());
    }

    void failedDeleteIsTold_data() { addRegisterRows(); }
    // A delete the database refuses: its text with the error sound, not the click.
    void failedDeleteIsTold() {
        QFETCH(bool, mysql);
        QFETCH(QString, form);
        OPEN_PROGRAM_FIXTURE(m_program, mysql);
        prepare();
        if (QTest::currentTestFailed())
            return;
        std::unique_ptr<TfrmNameRegister> f(newRegister(form));
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        f->btnEditClick();
        QCOMPARE(f->RowCount(), 1);
        // The table is taken away under the form (a server that refuses, a lost table).
        QVERIFY(ProgramFixture::exec(QStringLiteral("ALTER TABLE %1 RENAME TO %1Gone").arg(form)));
        m_player->opened.clear();
        f->btnDelClick();
        QTRY_COMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].startsWith(message("RecordNotDeleted")));
        // The database's own text follows, naming the table it missed.
        QVERIFY(m_boxes[0].mid(message("RecordNotDeleted").size()).contains(form, Qt::CaseInsensitive));
        QVERIFY(m_player->opened.contains(QStringLiteral("Error.wav")));
        QVERIFY(!m_player->opened.contains(QStringLiteral("Click.wav")));
        QVERIFY(ProgramFixture::exec(QStringLiteral("ALTER TABLE %1Gone RENAME TO %1").arg(form)));
        // A delete that works clicks and tells nothing.
        f.reset(newRegister(form));
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        f->btnEditClick();
        QCOMPARE(f->RowCount(), 1);
        m_player->opened.clear();
        f->btnDelClick();
        QCOMPARE(f->RowCount(), 0);
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(form)), 0);
        QVERIFY(m_player->opened.contains(QStringLiteral("Click.wav")));
        QVERIFY(!m_player->opened.contains(QStringLiteral("Error.wav")));
        QCOMPARE(m_boxes.size(), 1);
    }

    void alarmSoundMustBeAWave_data() { AddDriverRows(); }
    // A sound that is not a wave file is refused as the emergency-group chooser refuses it; a
    // wave file and no sound at all are stored.
    void alarmSoundMustBeAWave() {
        QFETCH(bool, mysql);
        OPEN_PROGRAM_FIXTURE(m_program, mysql);
        prepare();
        if (QTest::currentTestFailed())
            return;
        QFile bad(m_program.dir->filePath(QStringLiteral("Noise.wav")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a wave file at all");
        bad.close();
        QVERIFY(QFile::copy(qEnvironmentVariable("ORVALE_PROGRAM_DIR") + QStringLiteral("/Alarm3.wav"),
                            m_program.dir->filePath(QStringLiteral("Alarm3.wav"))));
        TfrmAlarmType f;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QTableWidget* grid = f.ui->dgDB;
        const QString no = grid->item(1, 0)->text();
        const QString sql = QStringLiteral("SELECT AlarmTypeSound FROM AlarmType WHERE AlarmTypeNo = %1").arg(no);
        const QString before = stored(sql);
        f.btnEditClick();
        grid->item(1, 2)->setText(QStringLiteral("Noise.wav"));
        QTRY_COMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].startsWith(message("SoundFileError")));
        QVERIFY(m_boxes[0].contains(QStringLiteral("Noise.wav")));
        QCOMPARE(stored(sql), before);
        QCOMPARE(grid->item(1, 2)->text(), before);
        grid->item(1, 2)->setText(QStringLiteral("Missing.wav")); // not there at all
        QTRY_COMPARE(m_boxes.size(), 2);
        QCOMPARE(stored(sql), before);
        grid->item(1, 2)->setText(QStringLiteral("Alarm3.wav"));
        QCOMPARE(stored(sql), QStringLiteral("Alarm3.wav"));
        grid->item(1, 2)->setText(QString());
        QCOMPARE(stored(sql), QString());
        QCOMPARE(m_boxes.size(), 2);
        f.close();
    }
};

QTEST_MAIN(TestRegisters)
#include "tst_registers.moc"
