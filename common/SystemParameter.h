#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

namespace Ui {
class TfrmSystemParameter;
}

// Edits [System]: titles, supplier, automatic login, colours, purge, sound, clock, display and
// card-group settings. The automatic-login password is never put into the edit: a stand-in is
// shown masked and the stored (sealed) value is kept unless the operator types a new one.
class TfrmSystemParameter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSystemParameter(QWidget* owner = nullptr);
    ~TfrmSystemParameter() override;

    Ui::TfrmSystemParameter* ui;

    void FormShow();
    void btnOkClick();
    void btnEditColorClick();
    void btnViewColorClick();

    // The colours the two boxes stand for (settings form 0x00BBGGRR).
    uint32_t EditBoxColour() const { return m_editColour; }
    uint32_t ViewBoxColour() const { return m_viewColour; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void setBoxColour(QWidget* box, uint32_t* slot, uint32_t colour);
    bool pickColour(QWidget* box, uint32_t* slot);
    uint32_t m_editColour = 0;
    uint32_t m_viewColour = 0;
    QString m_storedPass; // [System] AutoLoginPass as the file holds it (sealed, or plain from before)
};

extern TfrmSystemParameter* frmSystemParameter;
