#pragma once

#include "console/PlanDialog.h"
#include <QPointer>

namespace Ui {
class TfrmMap;
}
class UnitDesign;

// The floor-plan dialog: name, description and picture of a plan. OK writes them into the plan
// picture it was made for (DialogResult 1); the caller stores them.
class TfrmMap : public TPlanDialog {
    Q_OBJECT
public:
    explicit TfrmMap(UnitDesign* plan);
    explicit TfrmMap(QWidget* owner = nullptr);
    ~TfrmMap() override;

    Ui::TfrmMap* ui;
    QString PictureFile;

    void FormShow() override;
    void FormClose() override;
    void btnPictureClick();
    void btnClearClick();
    void btnOkClick();
    // Takes a picture file as btnPicture does after the file dialog; false (with the message
    // shown) when it is refused.
    bool TakePicture(const QString& fileName);

private:
    void build();
    QPointer<UnitDesign> Plan;
};

extern TfrmMap* frmMap;
