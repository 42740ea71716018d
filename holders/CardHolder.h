#pragma once

#include "comm/EngineLink.h"
#include "holders/CardStore.h"
#include "holders/CardTransfer.h"
#include "holders/HolderQuery.h"

#include <QDate>
#include <QDialog>
#include <QHash>

#include <cstdint>
#include <functional>

namespace Ui {
class TfrmCardHolder;
}
class CardReaderLamp;
class QLabel;
class QLineEdit;
class QPushButton;
class QSqlQueryModel;

// The card-holder register: the grid of holders with its search and department filter, the
// edit page of the selected holder, the add page, and the transfers of the selected card to and
// from the controllers. The grid is read-only; every write goes through the pages and buttons.
class TfrmCardHolder : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCardHolder(QWidget* owner = nullptr);
    ~TfrmCardHolder() override;

    Ui::TfrmCardHolder* ui;

    // Form state.
    int FormMode = 1; // 1 view, 2 edit
    uint8_t RecordChanged = 0;
    uint8_t EditLogged = 0;
    uint8_t AddTyped = 0;
    uint8_t ShowTextTyped = 0;
    int AddDepartmentNo = 1;
    // Set by the desktop card reader when it has stored a card ID since its scan began.
    uint8_t CardIDUpdated = 0;

    // Where other parts of the program attach. Each may be left empty: its button then sounds
    // the error and says the function is not in this version.
    struct Hooks {
        // The desktop card reader: a click of btnMT650_1 / btnMT650_2, and the stop at closing.
        std::function<void(TfrmCardHolder*, QPushButton* button)> readerClick;
        std::function<void(TfrmCardHolder*)> readerStop;
        // In place of the report layer (tests): the SQL of the rows in force and its bound values.
        std::function<bool(TfrmCardHolder*, const QString& sql, const QVariantList& binds)> print;
        // The picture dialog; returns the chosen file or an empty text.
        std::function<QString(QWidget* parent)> pickPhoto;
    };
    static Hooks hooks;

    // The engine its transfers and the desktop reader go through (null: none, every transfer fails).
    void setEngine(EngineLink* engine) { m_engine = engine; }
    EngineLink* engine() const { return m_engine; }

    // The card shown on the edit page (0: none).
    int currentCardNo() const { return m_card.CardNo; }
    const CardRecord& currentCard() const { return m_card; }
    const HolderQuery& holderQuery() const { return m_query; }
    bool cardWritable() const { return m_writable; }
    // Re-reads the grid (after a batch or a reader write) and keeps the row position.
    void refreshView();
    // The desktop card reader stored this ID into the current card: the edit page holds it from
    // now on, so that writing the page back keeps it.
    void cardIdStored(const QString& cardId);
    // The message line of the progress panel while a transfer runs.
    QString processMessage() const;

    // What the desktop card reader's scan (attached through hooks.readerClick) shows here: the
    // scan asks, the register alone touches its widgets.

    // The edit page is the one showing: a card read goes into the current holder's row.
    bool readerOnEditPage() const;
    // The search begins: panels disabled, the status line "Scaning MT650", the read-only card-ID
    // field over edCardID (edit page) or the focus in edAddCardID (add page).
    void readerSearchBegins();
    // The text beside the indicator while the scan runs (nothing once it has ended).
    void readerStatus(const QString& text);
    // The reader answered: its indicator, "please punch card", the buttons read Stop.
    void readerFound();
    // One reading cycle's blink of the indicator.
    void readerBlink(bool on);
    // The scan is being stopped: the panels wait disabled until it has ended.
    void readerStopping();
    // The scan has ended: indicator and status line go, the mode shows again, the buttons read
    // MT650, the overlay field goes and the grid is re-read when a card ID was stored.
    void readerEnded();
    // A card read on the add page goes into the new holder's card-ID field.
    void readerAddCardId(const QString& cardId);

    // Handlers.
    void FormShow();
    void btnEditClick();
    void btnAddClick();
    void btnDelClick();
    void btnPrintClick();
    void btnBatchClick();
    void btnGroupClick();
    void btnDepartmentClick();
    void btnPhotoClick();
    void btnClearPhotoClick();
    void btnAddPhotoClick();
    void btnClearAddPhotoClick();
    void btnSearchClick();
    void btnDownloadClick();
    void btnUploadClick();
    void btnMT650Click(QPushButton* button);
    void cmbDeptCloseUp();
    void dgCardTitleClick(int column);
    void adoViewAfterScroll();
    void edCardNoChange();
    void edCardNoExit();
    void dtStartDateExit();
    void dtEndDateExit();
    void chkEnabledClick();
    void edAddCardNoExit();
    void edAddDepartmentChange();
    void edAddHolderKeyUp();
    void ShowCurrentHolder();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void openView(int keepRow);
    int gridRow() const;
    void loadCurrentCard();
    void showCard();
    void noteShown();
    void setWritable(bool on);
    void fillDepartments();
    void setAddDefaults(int cardNo);
    void writeBack(bool datesByRule);
    void showMessage(const QString& key, const QString& extra = QString(), bool transfer = false);
    QString controllerList(const QList<int>& ids) const;
    void transferStarted(bool showPanel);
    void transferEnded();
    bool addChecked(CardRecord* card);
    void setPhotoField(QLineEdit* field, class QLabel* image, const QString& path);

    QSqlQueryModel* m_view = nullptr;
    HolderQuery m_query;
    CardRecord m_card;
    bool m_hasCard = false;
    bool m_writable = false;
    EngineLink* m_engine = nullptr;
    bool m_loading = false;
    bool m_shownOnce = false;
    bool m_closing = false;
    // What the edit page showed when the card was loaded: a field is written back only when the
    // operator changed it from this, so what is stored stays unless that field was edited.
    QHash<const QObject*, QString> m_shownText;
    QDate m_shownStart;
    QDate m_shownEnd;
    int m_shownDepartment = -1;
    // The reader's indicator and status line on sbMain while it scans.
    CardReaderLamp* m_readerLamp = nullptr;
    QLabel* m_readerStatus = nullptr;
};

extern TfrmCardHolder* frmCardHolder;
