#pragma once

#include "console/PlanDialog.h"

#include <cstdint>

namespace Ui {
class TfrmNameRegister;
}
class QSqlTableModel;

// A register of numbered names (sites, areas): a grid over the table that is read-only until Edit
// is pressed; Add appends the first free number with a default name, Del removes the selected
// row. The number is the row's key and is not typed over.
class TfrmNameRegister : public TPlanDialog {
    Q_OBJECT
public:
    struct Kind {
        const char* formName;   // "frmSite": the language section
        const char* table;      // "Site"
        const char* numberName; // "SiteNo"
        const char* nameName;   // "SiteName"
        const char* right;      // "Site": right column and operator-log name
        const char* message;    // "Site": the default name's message
    };
    TfrmNameRegister(const Kind& kind, QWidget* owner);
    ~TfrmNameRegister() override;

    Ui::TfrmNameRegister* ui;
    uint8_t EditMode = 0;
    uint8_t Adding = 0;
    int CurrentRight = 0;

    void FormShow() override;
    void FormClose() override;
    void btnEditClick();
    void btnAddClick();
    void btnDelClick();
    // The number of the selected row; 0 without one.
    int CurrentNumber() const;
    int RowCount() const;

    // The first number from 1 up that is not in numbers (which are in ascending order).
    static int FirstFreeNumber(const QList<int>& numbers);

private:
    // tellFailure false: the caller already told the operator what went wrong.
    void reopen(int selectNumber, bool tellFailure = true);
    void commitEdit();
    void refuse(const QString& key, const QString& detail);
    void tellRefusal();
    QString m_refusedKey;
    QString m_refusedDetail;
    Kind m_kind;
    QSqlTableModel* m_db = nullptr; // adoDB
};

// The site register.
class TfrmSite : public TfrmNameRegister {
    Q_OBJECT
public:
    explicit TfrmSite(QWidget* owner = nullptr);
};

// The area register.
class TfrmArea : public TfrmNameRegister {
    Q_OBJECT
public:
    explicit TfrmArea(QWidget* owner = nullptr);
};

extern TfrmSite* frmSite;
extern TfrmArea* frmArea;
