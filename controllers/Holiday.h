#pragma once

#include "controllers/Holidays.h"

#include <QDialog>

#include <cstdint>

class EngineLink;

namespace Ui {
class TfrmHoliday;
}
class QStandardItemModel;
class TfrmHolidayReport;

// The holiday register: the site's list of up to 30 holidays, edited in edit mode, sent to every
// controller, read back from controller 001, renumbered in calendar order and printed.
class TfrmHoliday : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHoliday(QWidget* owner = nullptr);
    ~TfrmHoliday() override;

    // The engine its transfers go through (null: none, a transfer is refused with a message).
    void setEngine(EngineLink* engine) { m_engine = engine; }
    EngineLink* engine() const { return m_engine; }

    Ui::TfrmHoliday* ui;
    uint8_t CurrentRight = 0;
    bool EditMode = false;
    bool Changed = false; // one of the four edit fields changed since the row was shown

    void FormCreate();
    void FormShow();
    void FormClose();
    void btnEditClick();
    void btnAddClick();
    void btnDelClick();
    void btnDeleteClick();
    void btnSortClick();
    void dtSetClick();
    void edNameExit();
    void edYearChange();
    void btnPrintClick();
    void btnUploadClick();
    void btnDownloadClick();

    // The list as the grid shows it, and the selected holiday's row in it (-1: none).
    const QList<HolidayRow>& Rows() const { return m_rows; }
    int CurrentRow() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    // Reads the list again and selects the row (kept within the list).
    void openList(int row);
    // After a change: the list read again at the row, the click sound, or the message of a change
    // that was not stored.
    void showChange(int row, bool stored, const QString& error);
    void showSelected();
    void paintControls();
    void refreshButtons();
    void transfer(bool upload);
    // The error sound and a message box with the text; the register stays as it is.
    void refuse(const QString& text);
    bool needsEditMode();

    QStandardItemModel* m_model = nullptr;
    QList<HolidayRow> m_rows;
    bool m_loading = false;
    bool m_shown = false;
    bool m_transferring = false;
    EngineLink* m_engine = nullptr;
};

extern TfrmHoliday* frmHoliday;
