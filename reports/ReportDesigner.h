#pragma once

#include "reports/ReportTemplate.h"

#include <QDialog>

class QGraphicsScene;
class TReportDataSources;
namespace Ui {
class TfrmReportDesigner;
}

// The template designer of the report tool: the bands and objects of a template on a page
// canvas. Objects are selected, moved and resized with the mouse; text, field, line, rectangle
// and picture objects and bands are added and deleted; the panel on the right edits the selected
// object's and band's properties; Preview shows the template over the current data; Save writes
// the template whole (a failed write is reported and leaves the file as it was).
class TfrmReportDesigner : public QDialog {
    Q_OBJECT
public:
    explicit TfrmReportDesigner(QWidget* owner = nullptr);
    ~TfrmReportDesigner() override;

    Ui::TfrmReportDesigner* ui;
    TReportTemplate Template;
    QString FileName;
    bool Modified = false;

    // The template to edit, the file Save writes and the data sources the field list and the
    // preview read (nullptr: none).
    void SetTemplate(const TReportTemplate& report, const QString& fileName, const TReportDataSources* sources);

    int SelectedBand() const { return m_band; }
    int SelectedObject() const { return m_object; }
    void Select(int band, int object);

    // Adds an object to the selected band (the master band, or the first, when none is) and
    // selects it; false when the template has no band.
    bool AddObject(TReportObjectKind kind, const QString& text = QString());
    void AddBand(TReportBandKind kind);
    void DeleteSelected();
    // Places the selected object; a centre that falls on another band moves it there.
    void PlaceSelected(const QRectF& sceneRect);

    // The fields offered by the field list: [source."Field"] and the built-in values.
    QStringList FieldChoices() const { return m_fields; }

    bool SaveTemplate(); // false after a message
    void PreviewTemplate();

    void btnAddTextClick();
    void btnAddFieldClick();
    void btnAddLineClick();
    void btnAddRectClick();
    void btnAddPictureClick();
    void btnAddBandClick();
    void btnDeleteClick();
    void btnPreviewClick();
    void btnSaveClick();
    void btnInsertFieldClick();

    // Where a band starts on the canvas (mm from the top of the page canvas).
    double BandTop(int band) const;
    static constexpr double BandGap = 5; // mm between bands on the canvas

protected:
    void showEvent(QShowEvent* event) override;
    // Closing with unsaved changes asks whether to save them.
    void done(int r) override;

private:
    void rebuildScene();
    void showProperties();
    void applyObjectProperties();
    void applyBandProperties();
    void readFields();
    TReportBand* selectedBand();
    TReportObject* selectedObject();

    QGraphicsScene* m_scene = nullptr;
    const TReportDataSources* m_sources = nullptr;
    QStringList m_fields;
    int m_band = -1;
    int m_object = -1;
    bool m_loading = false;
};

extern TfrmReportDesigner* frmReportDesigner;
