// The card-holder register's add page, list functions and controller transfers.
#include "ui_CardHolder.h"
#include "holders/CardHolder.h"
// Before the program-wide values: a band kind shares a name with one of them.
#include "reports/FastReport.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "holders/BatchOperations.h"
#include "holders/CardGroup.h"
#include "holders/Departments.h"
#include "holders/HolderPhoto.h"
#include "holders/HoldersLog.h"

#include <QApplication>
#include <QMessageBox>
#include <QSqlQueryModel>

namespace {

// Looks the key up in the common language file. It fetches parts of a longer message that are
// handed to showMessage as its extra text.
QString msg(const QString& key) { return GetMessageText(key, CommonLanguageFile); }

// Turns the field that could not be encoded into the message key of the same complaint the add
// page uses. Any other value gives the general RecordNotSaved.
QString wireMessage(CardCodec::WireError e) {
    switch (e) {
    case CardCodec::WireError::CardNo: return QStringLiteral("CardNoOverFlow");
    case CardCodec::WireError::CardID: return QStringLiteral("CardIDError");
    case CardCodec::WireError::Pin: return QStringLiteral("PINError");
    default: return QStringLiteral("RecordNotSaved");
    }
}

} // namespace

// ---- the add page ----

void TfrmCardHolder::setAddDefaults(int n) {
    // Department, dates, PIN, position and photo are left as they stand. The holder name goes into
    // both the name field and edShowText2, so the two start equal and edAddHolderKeyUp can keep
    // them in step.
    const CardRecord d = CardStore::defaults(n);
    ui->edAddCardNo->setText(QString::number(n));
    ui->edAddStaff->setText(d.Staff);
    ui->edAddHolder->setText(d.Holder);
    ui->edAddDescription->setText(d.Description);
    ui->edShowText2->setText(d.Holder);
    ui->edAddCardID->setText(QStringLiteral("00000000"));
}

// Copies the name into edShowText2 on each key until ShowTextTyped is set; from then on that text
// is kept until an added card clears the flag.
void TfrmCardHolder::edAddHolderKeyUp() {
    if (!ShowTextTyped)
        ui->edShowText2->setText(ui->edAddHolder->text());
}

// An empty field passes here without a message, so the operator can leave it; addChecked still
// refuses it, because empty text does not convert to a number. Anything else must be a whole
// number from MinCardNo to MaxCardNo, or the field is emptied and Add is disabled.
void TfrmCardHolder::edAddCardNoExit() {
    const QString t = ui->edAddCardNo->text().trimmed();
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!t.isEmpty() && (!ok || n > CardCodec::MaxCardNo || n < CardCodec::MinCardNo)) {
        ui->edAddCardNo->clear();
        ui->btnAdd->setEnabled(false);
        PlayErrorSound();
        showMessage(QStringLiteral("CardNoOverFlow"));
        return;
    }
    // Add comes back only for a user whose rights contain the bit of value 2: rights 3 give 3 & 2
    // = 2 and enable it, rights 5 give 0 and do not.
    ui->btnAdd->setEnabled((CurrentUserRight & 2) != 0);
}

// Fills the record from the add page and checks it, showing the matching message on a fault. On
// false the record may be partly filled and must not be stored; the caller plays the error sound.
bool TfrmCardHolder::addChecked(CardRecord* c) {
    bool ok = false;
    c->CardNo = ui->edAddCardNo->text().trimmed().toInt(&ok);
    if (!ok || c->CardNo < CardCodec::MinCardNo || c->CardNo > CardCodec::MaxCardNo) {
        showMessage(QStringLiteral("CardNoOverFlow"));
        return false;
    }
    c->Staff = ui->edAddStaff->text().trimmed();
    c->Holder = ui->edAddHolder->text().trimmed();
    c->CardID = ui->edAddCardID->text().trimmed().toUpper();
    c->PositionName = ui->edAddPosition->text().trimmed();
    c->UserDefinable1 = ui->edAddDefinable1->text().trimmed();
    c->UserDefinable2 = ui->edAddDefinable2->text().trimmed();
    c->Description = ui->edAddDescription->text().trimmed();
    // toInt yields 0 for text that is not a number, which would look like a typed 0. Such text, an
    // empty field included, becomes -1 instead, and check gets to judge that value.
    c->PIN = ui->edAddPIN->text().trimmed().toInt(&ok);
    if (!ok)
        c->PIN = -1;
    c->ShowText = ui->edShowText2->text().trimmed();
    c->Photo = ui->edAddPhoto->text();
    c->StartDate = ui->dtAddStartDate->date();
    c->ExpiredDate = ui->dtAddEndDate->date();
    // The tick box is only one input here: the rule also weighs both dates against today, so the
    // stored flag can differ from the tick.
    c->Enabled = CardStore::enabledByRule(c->StartDate, c->ExpiredDate, QDate::currentDate(),
                                          ui->chkAddEnabled->isChecked());
    c->DepartmentNo = AddDepartmentNo;
    c->Site.clear();
    c->Area.clear();
    switch (CardStore::check(*c)) {
    case CardStore::Fault::None: return true;
    case CardStore::Fault::CardNo: showMessage(QStringLiteral("CardNoOverFlow")); return false;
    case CardStore::Fault::CardID: showMessage(QStringLiteral("CardIDError")); return false;
    case CardStore::Fault::Pin: showMessage(QStringLiteral("PINError")); return false;
    case CardStore::Fault::Dates: showMessage(QStringLiteral("DateError")); return false;
    case CardStore::Fault::PhotoPath: showMessage(QStringLiteral("PhotoError")); return false;
    case CardStore::Fault::TextTooLong: showMessage(QStringLiteral("RecordNotSaved")); return false;
    }
    // Reached only if check returns a value with no case above; the card then counts as refused.
    return false;
}

// The add page comes to the front even when the click is refused, so a click in view mode still
// shows the page but adds nothing.
void TfrmCardHolder::btnAddClick() {
    ui->pcCard->setCurrentWidget(ui->tsAdd);
    if (FormMode != 2) {
        PlayErrorSound();
        return;
    }
    // The control panel stays disabled while the card is stored. Each return below has to enable
    // it again, or the form would be left without its buttons.
    ui->pnCtrl->setEnabled(false);
    edCardNoExit();
    CardRecord c;
    if (!addChecked(&c)) {
        PlayErrorSound();
        ui->pnCtrl->setEnabled(true);
        return;
    }
    bool taken = false;
    QString error;
    // insert reports a number already in use through taken, apart from other failures. That case
    // gets no message box: the search puts the existing card in the grid instead.
    if (!CardStore::insert(c, &taken, &error)) {
        PlayErrorSound();
        if (taken) {
            // The number is in use: the grid shows that card.
            m_query.search(HolderQuery::SearchBy::CardNo, QString::number(c.CardNo));
            openView(0);
        } else {
            qCWarning(lcHolders) << "card" << c.CardNo << "not added:" << error;
            showMessage(QStringLiteral("RecordNotSaved"));
        }
        ui->pnCtrl->setEnabled(true);
        return;
    }
    // A search or department filter still in force could hide the new card, so the query goes back
    // to its default before the grid is read and the card's row is looked up by number.
    m_query = HolderQuery();
    ui->cmbDept->setCurrentIndex(0);
    openView(0);
    for (int r = 0; r < m_view->rowCount(); ++r)
        if (m_view->index(r, 0).data().toInt() == c.CardNo)
            ui->dgCard->setCurrentIndex(m_view->index(r, 0));
    // The next number starts at 1 and stays so if the lookup fails without setting it.
    int next = 1;
    CardStore::firstFreeCardNo(&next, &error);
    PlayClickSound();
    // With AddTyped at 0 the listed fields return to their defaults. Otherwise only the number
    // moves on, and the typed texts stay for the next card.
    if (!AddTyped) {
        setAddDefaults(next);
    } else {
        ui->edAddCardNo->setText(QString::number(next));
    }
    AddTyped = 0;
    ShowTextTyped = 0;
    ui->pnCtrl->setEnabled(true);
}

// ---- delete ----

void TfrmCardHolder::btnDelClick() {
    if (FormMode != 2 || !m_writable) {
        PlayErrorSound();
        return;
    }
    ui->pnCtrl->setEnabled(false);
    const int row = gridRow();
    if (m_view->rowCount() == 0 || !m_hasCard) {
        PlayErrorSound();
        ui->pnCtrl->setEnabled(true);
        return;
    }
    // Copied now because reopening the grid below may make another card current, while the log
    // line must name the one that was to be deleted.
    const int cardNo = m_card.CardNo;
    transferStarted(false);
    CardTransfer transfer(EngineOrNone(m_engine));
    const CardTransfer::DeleteOutcome result = transfer.deleteCard(cardNo);
    transferEnded();
    // The grid is read again whatever the outcome, before a message opens, so the operator sees
    // the stored state behind it. Passing the old row keeps the position near the deleted card.
    openView(row);
    if (!result.ok) {
        qCWarning(lcHolders) << "card" << cardNo << "not deleted:" << result.error;
        PlayErrorSound();
        showMessage(QStringLiteral("RecordNotSaved"));
    } else if (result.kept) {
        // These controllers may still let the card through: it stays, disabled, for a retry.
        PlayErrorSound();
        showMessage(QStringLiteral("CardMayRemain"), controllerList(result.controllers), true);
    } else {
        PlayClickSound();
    }
    ui->pnCtrl->setEnabled(true);
}

// ---- transfers ----

void TfrmCardHolder::transferStarted(bool showPanel) {
    // Must be paired with transferEnded: the card panel stays disabled and the wait cursor stays
    // on Qt's cursor stack until then. The events are processed at the end so that the changed
    // look is painted before the transfer occupies the thread.
    ui->pnCard->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (showPanel) {
        ui->pbProcess->setRange(0, 10);
        ui->pbProcess->setValue(1);
        ui->pnMsg->clear();
        ui->pnProcess->show();
    }
    QCoreApplication::processEvents();
}

// Serves both kinds of start; hiding the progress panel does nothing when transferStarted was told
// not to show it.
void TfrmCardHolder::transferEnded() {
    ui->pbProcess->setValue(ui->pbProcess->maximum());
    ui->pnProcess->hide();
    ui->pnCard->setEnabled(true);
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
}

QString TfrmCardHolder::processMessage() const { return ui->pnMsg->text(); }

void TfrmCardHolder::btnDownloadClick() {
    if (!m_writable || !m_hasCard) {
        PlayErrorSound();
        return;
    }
    edCardNoExit();
    // The desktop reader has stored a card ID since its scan began, so m_card is read again before
    // its number is used.
    if (CardIDUpdated)
        loadCurrentCard();
    const int cardNo = m_card.CardNo;
    CurrentCardNo = cardNo;
    QList<CardTarget> targets;
    QString error;
    // The list only proves that there is a controller to send to; download gets the card number
    // alone. A failed read and an empty list both end here with just the error sound.
    if (!enabledControllers(&targets, &error) || targets.isEmpty()) {
        PlayErrorSound();
        return;
    }
    transferStarted(true);
    CardTransfer transfer(EngineOrNone(m_engine));
    // True until the first call that names a controller. The callback changes it by reference,
    // which holds because download is called while this variable is still in scope.
    bool settling = true;
    transfer.setProgress([this, &settling](int step, int total, int controllerID, int failures) {
        // Before a controller is named, the bar moves on the 0 to 10 scale of transferStarted, and
        // qMin stops it at 10 however many steps come.
        if (controllerID == 0 && settling) {
            ui->pbProcess->setValue(qMin(step + 1, 10));
            ui->pnMsg->clear();
        } else {
            if (settling) {
                settling = false;
                // The scale changes once, to one more than the total. With 3 controllers the range
                // is 0 to 4: step 0 shows 1, step 2 shows 3, and transferEnded fills the rest.
                ui->pbProcess->setRange(0, total + 1);
            }
            ui->pbProcess->setValue(step + 1);
            QString text = QStringLiteral("ID:") + QString::number(controllerID);
            if (failures > 0)
                text += QStringLiteral("  Error:") + QString::number(failures);
            ui->pnMsg->setText(text);
        }
        // The transfer runs inside this click, so the bar and the message line are repainted only
        // if events are processed here.
        QCoreApplication::processEvents();
    });
    const CardTransferResult r = transfer.download(cardNo);
    transferEnded();
    using O = CardTransferResult::Outcome;
    switch (r.outcome) {
    case O::Done: PlayOkSound(); break;
    case O::BadRecord:
        PlayErrorSound();
        showMessage(wireMessage(r.wireError));
        break;
    case O::CommunicationError:
        PlayErrorSound();
        showMessage(QStringLiteral("CommunicationError"),
                    msg(QStringLiteral("CardNotConfirmed")) + QLatin1Char('\n') + controllerList(r.controllers), true);
        break;
    // The remaining outcomes give the error sound; only a failed database read also gets a
    // message.
    default:
        PlayErrorSound();
        if (r.outcome == O::DatabaseError)
            showMessage(QStringLiteral("DatabaseReadError"));
        break;
    }
}

void TfrmCardHolder::btnUploadClick() {
    if (!m_writable || !m_hasCard) {
        PlayErrorSound();
        return;
    }
    edCardNoExit();
    const int cardNo = ui->edCardNo->text().trimmed().toInt();
    transferStarted(false);
    CardTransfer transfer(EngineOrNone(m_engine));
    const CardTransferResult r = transfer.upload(cardNo);
    transferEnded();
    using O = CardTransferResult::Outcome;
    switch (r.outcome) {
    case O::Done:
        PlayOkSound();
        // Reads the grid again on the same row so that it shows what the transfer stored. The
        // Unchanged outcome has nothing new to show and skips this.
        openView(gridRow());
        break;
    case O::Unchanged: PlayOkSound(); break;
    // A controller that answered with no card in the slot is told apart from a failed exchange by
    // the extra text; both say that the card was not changed.
    case O::EmptySlot:
        PlayErrorSound();
        showMessage(QStringLiteral("CommunicationError"),
                    msg(QStringLiteral("CardSlotEmpty")) + QLatin1Char('\n') + msg(QStringLiteral("CardNotChanged")),
                    true);
        break;
    case O::DatabaseError:
        PlayErrorSound();
        showMessage(QStringLiteral("RecordNotSaved"));
        break;
    default:
        PlayErrorSound();
        showMessage(QStringLiteral("CommunicationError"), msg(QStringLiteral("CardNotChanged")), true);
        break;
    }
}

// ---- search, filter, sort, print ----

void TfrmCardHolder::btnSearchClick() {
    using S = HolderQuery::SearchBy;
    // All stays in force when none of the other buttons is checked.
    S by = S::All;
    if (ui->rabHolder->isChecked())
        by = S::Holder;
    else if (ui->rabCardNo->isChecked())
        by = S::CardNo;
    else if (ui->rabCardID->isChecked())
        by = S::CardID;
    else if (ui->rabStaff->isChecked())
        by = S::Staff;
    else if (ui->rabEnable->isChecked())
        by = S::Enabled;
    else if (ui->rabDisable->isChecked())
        by = S::Disabled;
    edCardNoExit();
    // When the query refuses the key, everything falls back to the default list: the radio button,
    // the query and the department box. A search that merely finds nothing is different: it stays
    // in force and leaves the grid empty.
    if (!m_query.search(by, ui->edtKey->text())) {
        PlayErrorSound();
        showMessage(QStringLiteral("FillTheKeyValue"));
        ui->rabAll->setChecked(true);
        m_query = HolderQuery();
        ui->cmbDept->setCurrentIndex(0);
        openView(0);
        return;
    }
    openView(0);
    if (m_view->rowCount() == 0) {
        PlayErrorSound();
        showMessage(QStringLiteral("EmptyResultFounud"));
    }
}

void TfrmCardHolder::cmbDeptCloseUp() {
    edCardNoExit();
    // The number is worked out from the item's text, not from its position in the box.
    m_query.filterDepartment(Departments::numberOfFilterItem(ui->cmbDept->currentText()));
    openView(0);
}

void TfrmCardHolder::dgCardTitleClick(int column) {
    const QStringList& fields = HolderQuery::gridFields();
    if (column < 0 || column >= fields.size())
        return;
    edCardNoExit();
    // Sorting reopens the grid at row 0, so the card number is kept and its row found again in
    // column 0. If it is not found, the selection stays where openView put it.
    const int cardNo = m_card.CardNo;
    m_query.sortBy(fields.at(column));
    openView(0);
    for (int r = 0; r < m_view->rowCount(); ++r)
        if (m_view->index(r, 0).data().toInt() == cardNo)
            ui->dgCard->setCurrentIndex(m_view->index(r, 0));
}

void TfrmCardHolder::btnPrintClick() {
    PlayClickSound();
    edCardNoExit();
    // An attached print hook replaces the report layer entirely; false from it only gives the
    // error sound.
    if (hooks.print) {
        if (!hooks.print(this, m_query.printSql(), m_query.binds()))
            PlayErrorSound();
        return;
    }
    if (!frmFastReportData) {
        PlayErrorSound();
        showMessage(QStringLiteral("NotBuilt"));
        return;
    }
    // The list holds the rows of the search or filter in force, with the same bound values.
    TReportQuery& dataset = frmFastReportData->adoCard;
    dataset.SQL = m_query.printSql();
    // The dataset is shared with the report module, so values left by an earlier print are removed
    // first. The new ones must follow the order of binds, which belongs to the SQL set above.
    dataset.Parameters.clear();
    for (const QVariant& value : m_query.binds())
        dataset.Parameters.append({QString(), value});
    dataset.Close();
    PrintReportTemplate(QStringLiteral("CardHolder.frf"), true); // it reports its own failures
}

// ---- other forms ----

void TfrmCardHolder::btnGroupClick() {
    if (!m_writable || !m_hasCard) {
        PlayErrorSound();
        return;
    }
    edCardNoExit();
    PlayClickSound();
    // The group dialog gets no card through its constructor; the number is left in this global,
    // which must be set before the dialog is created.
    CurrentCardNo = m_card.CardNo;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    frmCardGroup = new TfrmCardGroup(nullptr);
    frmCardGroup->exec();
    delete frmCardGroup;
    frmCardGroup = nullptr;
    QApplication::restoreOverrideCursor();
}

// A non-null frmBatchOperations means the dialog is already open, so a second click is refused.
// The pointer must therefore return to null after exec, or the button would stay refused.
void TfrmCardHolder::btnBatchClick() {
    if (!m_writable || m_view->rowCount() == 0 || frmBatchOperations) {
        PlayErrorSound();
        return;
    }
    edCardNoExit();
    frmBatchOperations = new TfrmBatchOperations(nullptr);
    frmBatchOperations->setEngine(m_engine);
    frmBatchOperations->exec();
    delete frmBatchOperations;
    frmBatchOperations = nullptr;
    accept(); // the register closes itself after a batch
}

void TfrmCardHolder::btnMT650Click(QPushButton* button) {
    // An empty std::function throws when called, so the hook is tested first.
    if (!hooks.readerClick) {
        PlayErrorSound();
        showMessage(QStringLiteral("NotBuilt"));
        return;
    }
    hooks.readerClick(this, button);
}
