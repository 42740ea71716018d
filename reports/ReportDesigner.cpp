/*
 * Edits a report template on a canvas laid out in millimetres, with a panel of controls for the
 * selected band or object. SetTemplate takes a copy of a template; edits are written to that copy,
 * after which rebuildScene discards the canvas and draws it again from the copy. The selection is
 * kept as two indexes, m_band and m_object, so it outlives the canvas items. While m_loading is
 * set, change signals from the canvas and the controls are ignored and cannot write back into the
 * template. Modified marks unsaved edits until SaveTemplate succeeds, and done asks about them on
 * closing.
 */
#include "ui_ReportDesigner.h"

#include "reports/ReportDesigner.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "reports/FastReport.h"
#include "reports/ReportEngine.h"
#include "reports/ReportLog.h"
#include "reports/ReportPreview.h"
#include "reports/ReportText.h"

#include <QApplication>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

TfrmReportDesigner* frmReportDesigner = nullptr;

namespace {

constexpr double Snap = 0.5;     // mm
constexpr double HandleSize = 2; // mm: the corner that resizes an object
// Lower limit for a size set by dragging and for the height of a new text or rectangle.
constexpr double MinObject = 1;  // mm
// Pixels per mm at 96 dpi, about 3.78. The view is scaled by it, so one scene unit is one mm.
constexpr double ScreenMm = 96 / 25.4;

// Rounds to the nearest grid step: 7.3 / 0.5 is 14.6, which rounds to 15 and gives 7.5.
double snapped(double v) {
    return std::round(v / Snap) * Snap;
}

// An object as the canvas draws it: at its own origin, a picture without a frame outlined in grey.
TPageItem pageItemOf(const TReportObject& o) {
    TPageItem i = PageItemOf(o);
    // The position of the canvas item already holds the offset within the band; leaving it in the
    // rectangle would count it twice.
    i.rect = QRectF(QPointF(0, 0), o.rect.size());
    // The grey frame goes on the drawn copy alone, so the template's picture stays frameless.
    if (o.kind == TReportObjectKind::Picture && o.frame == FrameNone) {
        i.frame = FrameAll;
        i.color = QColor(Qt::gray);
    }
    return i;
}

// One object on the canvas, in mm. Dragging moves it; dragging its bottom-right corner resizes it.
class ObjectItem : public QGraphicsItem {
public:
    // Holds a copy of the object, so a change in the template shows only after rebuildScene has
    // made a new item. The size is kept apart from the copy because a drag changes it before the
    // template knows of it.
    ObjectItem(TfrmReportDesigner* designer, const TReportObject& object)
        : m_designer(designer), m_object(object), m_size(object.rect.size()) {
        setFlags(ItemIsSelectable | ItemIsMovable);
        setCursor(Qt::SizeAllCursor);
    }
    // Half a mm is added on each side: a line of 50 x 0 gets a box of 51 x 1 that starts at -0.5,
    // -0.5.
    QRectF boundingRect() const override {
        // Lines of no height or width still get a grip.
        return QRectF(-0.5, -0.5, std::max(m_size.width(), 0.0) + 1, std::max(m_size.height(), 0.0) + 1);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->save();
        // Draw in device-like units so that point sizes come out as on paper.
        painter->scale(1 / ScreenMm, 1 / ScreenMm);
        TPageItem item = pageItemOf(m_object);
        // The size being dragged replaces the stored one, so the object is redrawn at its new size
        // during a resize.
        item.rect.setSize(m_size);
        DrawPageItem(*painter, item, ScreenMm);
        painter->restore();
        // Pen width 0 is a cosmetic pen: one pixel wide at any scale, where width 1 would be a
        // whole mm here.
        QPen outline(isSelected() ? QColor(0, 90, 200) : QColor(180, 180, 180), 0, Qt::DashLine);
        painter->setPen(outline);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(QPointF(0, 0), m_size));
        if (isSelected())
            painter->fillRect(QRectF(m_size.width() - HandleSize, m_size.height() - HandleSize, HandleSize, HandleSize),
                              QColor(0, 90, 200));
    }

protected:
    // Remembers the size and the scene position at the press; a resize is worked out from these
    // two until the button is released.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override {
        const QPointF p = event->pos();
        // Tested before the base class handles the press, since that may select the item. The
        // first click on the corner of an unselected object therefore selects or moves it, and the
        // corner resizes from the next press on.
        m_resizing = isSelected() && p.x() >= m_size.width() - HandleSize && p.y() >= m_size.height() - HandleSize;
        m_pressSize = m_size;
        m_pressPos = event->scenePos();
        QGraphicsItem::mousePressEvent(event);
    }
    // A resize bypasses the base class, which would move the item as well.
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override {
        if (!m_resizing) {
            QGraphicsItem::mouseMoveEvent(event);
            return;
        }
        // Must come before m_size changes: boundingRect depends on it, and the scene has to drop
        // the old area from its index first.
        prepareGeometryChange();
        const QPointF d = event->scenePos() - m_pressPos;
        // Counted from the size at the press, not from the last step, so rounding does not add up:
        // 40 mm dragged by 3.3 is 43.3 and snaps to 43.5.
        m_size = QSizeF(std::max(MinObject, snapped(m_pressSize.width() + d.x())),
                        std::max(MinObject, snapped(m_pressSize.height() + d.y())));
        update();
    }
    // The call is queued because PlaceSelected rebuilds the canvas and so deletes this item, which
    // must not happen while its own event handler runs. The lambda captures copies and not this,
    // for the same reason. With the designer as context object, the call is dropped if the
    // designer is destroyed first.
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override {
        QGraphicsItem::mouseReleaseEvent(event);
        // The item has no parent, so pos() is already in scene coordinates.
        const QRectF placed(pos(), m_size);
        TfrmReportDesigner* designer = m_designer;
        // The canvas is rebuilt from the template afterwards; this item goes with it.
        QMetaObject::invokeMethod(
            designer, [designer, placed] { designer->PlaceSelected(placed); }, Qt::QueuedConnection);
    }

private:
    TfrmReportDesigner* m_designer;
    TReportObject m_object;
    // The size as shown now; the template keeps the old one until PlaceSelected stores the new.
    QSizeF m_size;
    QSizeF m_pressSize;
    QPointF m_pressPos;
    bool m_resizing = false;
};

// The index must be 0 to 2; it is not checked. The order has to match the index mapping in
// showProperties and the array h in applyObjectProperties.
QString alignName(int index) {
    static const char* names[] = {"Left", "Center", "Right"};
    return QString::fromLatin1(names[index]);
}

} // namespace

TfrmReportDesigner::TfrmReportDesigner(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmReportDesigner) {
    ui->setupUi(this);
    m_scene = new QGraphicsScene(this);
    ui->pgCanvas->setScene(m_scene);
    ui->pgCanvas->setRenderHint(QPainter::Antialiasing);
    ui->pgCanvas->setBackgroundBrush(QColor(128, 128, 128));
    ui->pgCanvas->scale(ScreenMm, ScreenMm);
    // Relies on the band kinds being numbered without gaps from 0 up to PageFooter. The number is
    // stored as item data, and btnAddBandClick turns it back into a kind.
    for (int k = 0; k <= int(TReportBandKind::PageFooter); ++k)
        ui->cmbBandKind->addItem(BandKindName(TReportBandKind(k)), k);
    for (int i = 0; i < 3; ++i)
        ui->cmbAlign->addItem(alignName(i));
    // Same order as the array v in applyObjectProperties.
    ui->cmbVAlign->addItems({QStringLiteral("Top"), QStringLiteral("Middle"), QStringLiteral("Bottom")});

    connect(ui->btnAddText, &QToolButton::clicked, this, &TfrmReportDesigner::btnAddTextClick);
    connect(ui->btnAddField, &QToolButton::clicked, this, &TfrmReportDesigner::btnAddFieldClick);
    connect(ui->btnAddLine, &QToolButton::clicked, this, &TfrmReportDesigner::btnAddLineClick);
    connect(ui->btnAddRect, &QToolButton::clicked, this, &TfrmReportDesigner::btnAddRectClick);
    connect(ui->btnAddPicture, &QToolButton::clicked, this, &TfrmReportDesigner::btnAddPictureClick);
    connect(ui->btnAddBand, &QToolButton::clicked, this, &TfrmReportDesigner::btnAddBandClick);
    connect(ui->btnDelete, &QToolButton::clicked, this, &TfrmReportDesigner::btnDeleteClick);
    connect(ui->btnPreview, &QToolButton::clicked, this, &TfrmReportDesigner::btnPreviewClick);
    connect(ui->btnSave, &QToolButton::clicked, this, &TfrmReportDesigner::btnSaveClick);
    connect(ui->btnInsertField, &QToolButton::clicked, this, &TfrmReportDesigner::btnInsertFieldClick);
    connect(ui->btnClose, &QToolButton::clicked, this, &QDialog::accept);
    // Takes the selection over from the canvas. rebuildScene also sets off this signal when it
    // clears and selects items, hence the m_loading test. An empty selection leaves the indexes
    // alone, so the panel goes on editing the last object or band. The canvas is not rebuilt here:
    // the signal may come from within an item's mouse press, and that item would be deleted.
    connect(m_scene, &QGraphicsScene::selectionChanged, this, [this] {
        if (m_loading)
            return;
        const QList<QGraphicsItem*> items = m_scene->selectedItems();
        if (items.isEmpty())
            return;
        // Key 0 holds the band index and key 1 the object index, -1 for the band itself, as set in
        // rebuildScene. Of several selected items the first in the list counts.
        const QVariant band = items.first()->data(0), object = items.first()->data(1);
        m_band = band.toInt();
        m_object = object.toInt();
        showProperties();
    });

    // textEdited reports typing and not setText, but valueChanged, toggled and the combo box
    // signals also fire when showProperties fills the controls. For those the m_loading test in
    // applyObjectProperties is essential.
    auto objectChanged = [this] { applyObjectProperties(); };
    connect(ui->edText, &QLineEdit::textEdited, this, objectChanged);
    connect(ui->edDateFormat, &QLineEdit::textEdited, this, objectChanged);
    connect(ui->cmbFont, &QFontComboBox::currentFontChanged, this, objectChanged);
    for (QDoubleSpinBox* s : {ui->edSize, ui->edX, ui->edY, ui->edWidth, ui->edHeight})
        connect(s, &QDoubleSpinBox::valueChanged, this, objectChanged);
    connect(ui->edDecimals, &QSpinBox::valueChanged, this, objectChanged);
    for (QCheckBox* c : {ui->chkBold, ui->chkItalic, ui->chkUnderline, ui->chkWrap, ui->chkFrameLeft, ui->chkFrameTop,
                         ui->chkFrameRight, ui->chkFrameBottom})
        connect(c, &QCheckBox::toggled, this, objectChanged);
    connect(ui->cmbAlign, &QComboBox::currentIndexChanged, this, objectChanged);
    connect(ui->cmbVAlign, &QComboBox::currentIndexChanged, this, objectChanged);
    auto bandChanged = [this] { applyBandProperties(); };
    connect(ui->edBandHeight, &QDoubleSpinBox::valueChanged, this, bandChanged);
    connect(ui->cmbDataSource, &QComboBox::currentTextChanged, this, bandChanged);
    connect(ui->edCondition, &QLineEdit::textEdited, this, bandChanged);
    connect(ui->chkNewPage, &QCheckBox::toggled, this, bandChanged);
}

TfrmReportDesigner::~TfrmReportDesigner() {
    // Another designer may have been put in the global pointer meanwhile; that one must stay.
    if (frmReportDesigner == this)
        frmReportDesigner = nullptr;
    delete ui;
}

// Accepting, rejecting and closing the window all end up here, so the question is asked in one
// place. Yes closes only if the save succeeded, No drops the edits, and Cancel returns to the
// designer.
void TfrmReportDesigner::done(int r) {
    if (Modified) {
        const auto answer =
            QMessageBox::question(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                                  ReportMessage("ReportSaveChanges", QFileInfo(FileName).fileName()),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !SaveTemplate()))
            return; // stays open: nothing is lost
    }
    QDialog::done(r);
}

void TfrmReportDesigner::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    if (!FileName.isEmpty())
        setWindowTitle(windowTitle() + QStringLiteral(" - ") + QFileInfo(FileName).fileName());
}

// The template is copied, but sources is kept as a pointer: it must outlive its use here, as
// readFields and PreviewTemplate read through it. Null is allowed and leaves just the built-in
// fields. readFields has to run before showProperties, which picks the band's source from the list
// filled there.
void TfrmReportDesigner::SetTemplate(const TReportTemplate& report, const QString& fileName,
                                     const TReportDataSources* sources) {
    Template = report;
    FileName = fileName;
    m_sources = sources;
    Modified = false;
    m_band = Template.bands.isEmpty() ? -1 : 0;
    m_object = -1;
    readFields();
    rebuildScene();
    showProperties();
}

// Builds the field list from the built-in fields and the columns of each source that can be read.
// Reading a source may run its query; the rows are dropped with the local table and just the names
// are kept.
void TfrmReportDesigner::readFields() {
    m_fields = {QStringLiteral("[Page#]"), QStringLiteral("[TotalPages]"), QStringLiteral("[Date]"),
                QStringLiteral("[Time]"),  QStringLiteral("[Author]"),     QStringLiteral("[Line#]")};
    QStringList sources;
    if (m_sources) {
        for (const QString& name : m_sources->Names()) {
            TReportTable table;
            QString error;
            if (!m_sources->Read(name, &table, &error)) {
                qCInfo(lcReports) << "designer: fields of" << name << "not read:" << error;
                continue; // a dataset not set up yet offers no fields
            }
            sources << name;
            // A field Name of the source frDSCard becomes [frDSCard."Name"], ready to be put into
            // an object's text.
            for (const QString& f : table.fields)
                m_fields << QStringLiteral("[%1.\"%2\"]").arg(name, f);
        }
    }
    ui->cmbField->clear();
    ui->cmbField->addItems(m_fields);
    // m_loading is not set here and SetTemplate has already selected a band, so without the block
    // clearing the list would run applyBandProperties and overwrite that band's data source.
    ui->cmbDataSource->blockSignals(true);
    ui->cmbDataSource->clear();
    ui->cmbDataSource->addItem(QString());
    ui->cmbDataSource->addItems(sources);
    ui->cmbDataSource->blockSignals(false);
}

// Top edge of a band on the canvas, not on paper: the bands are spread by BandGap, and one lower
// than 2 mm takes up 2. With a page top of 10 and heights 6 and 1, band 2 starts at 10 + 6 + 2
// plus two gaps. An index equal to the number of bands gives the end of the last band and its gap.
double TfrmReportDesigner::BandTop(int band) const {
    double y = Template.page.top;
    for (int b = 0; b < band && b < Template.bands.size(); ++b)
        y += std::max(Template.bands[b].height, 2.0) + BandGap;
    return y;
}

// Deletes every canvas item, so it must not be called from an item's own event handler, and no
// item pointer may be kept across it. The selection is restored from m_band and m_object.
void TfrmReportDesigner::rebuildScene() {
    m_loading = true;
    m_scene->clear();
    const TReportPageSetup& p = Template.page;
    const double bottom = BandTop(int(Template.bands.size())) + p.bottom;
    // The sheet grows beyond the paper height when the spread-out bands need more room.
    const double height = std::max(p.paperHeight(), bottom);
    // Stacking order: sheet at -2, bands at -1, objects at the default 0, so that a click meets
    // the object before its band.
    m_scene->addRect(QRectF(0, 0, p.paperWidth(), height), QPen(Qt::black, 0), QBrush(Qt::white))->setZValue(-2);
    const double inner = p.paperWidth() - p.left - p.right;
    for (int b = 0; b < Template.bands.size(); ++b) {
        const TReportBand& band = Template.bands[b];
        const double top = BandTop(b);
        auto* rect = m_scene->addRect(QRectF(p.left, top, inner, std::max(band.height, 2.0)),
                                      QPen(QColor(120, 160, 220), 0, Qt::DotLine), QBrush(QColor(240, 246, 255)));
        rect->setZValue(-1);
        // Must precede setSelected, which has no effect on an item that is not selectable.
        rect->setFlag(QGraphicsItem::ItemIsSelectable);
        rect->setData(0, b);
        rect->setData(1, -1);
        rect->setSelected(b == m_band && m_object < 0);
        auto* label = m_scene->addSimpleText(
            BandKindName(band.kind) + (band.dataSource.isEmpty() ? QString() : QStringLiteral(": ") + band.dataSource));
        QFont f = label->font();
        // The font is laid out in scene units, which are mm here: 2.5 pt at 96 dpi is about 3.3
        // mm, which fits the 3.5 mm the label is raised above its band.
        f.setPointSizeF(2.5);
        label->setFont(f);
        label->setBrush(QColor(90, 120, 170));
        label->setPos(p.left, top - 3.5);
        for (int o = 0; o < band.objects.size(); ++o) {
            auto* item = new ObjectItem(this, band.objects[o]);
            item->setPos(p.left + band.objects[o].rect.x(), top + band.objects[o].rect.y());
            item->setData(0, b);
            item->setData(1, o);
            m_scene->addItem(item);
            item->setSelected(b == m_band && o == m_object);
        }
    }
    m_scene->setSceneRect(QRectF(-5, -5, p.paperWidth() + 10, height + 10));
    m_loading = false;
}

// Null when m_band is -1 or out of range. The pointer goes into the template's list and is valid
// only until bands are added or removed.
TReportBand* TfrmReportDesigner::selectedBand() {
    return m_band >= 0 && m_band < Template.bands.size() ? &Template.bands[m_band] : nullptr;
}

// Null when no band is selected or the band itself is. Adding or removing objects or bands makes
// the pointer invalid.
TReportObject* TfrmReportDesigner::selectedObject() {
    TReportBand* b = selectedBand();
    return b && m_object >= 0 && m_object < b->objects.size() ? &b->objects[m_object] : nullptr;
}

// Indexes out of range do no harm: selectedBand and selectedObject then return null and the panel
// is disabled. Pass -1 as object to select the band itself.
void TfrmReportDesigner::Select(int band, int object) {
    m_band = band;
    m_object = object;
    rebuildScene();
    showProperties();
}

// Fills the panel from the template. m_loading stays set throughout, as the first setter that
// fires would otherwise write the controls not yet filled back into the object.
void TfrmReportDesigner::showProperties() {
    m_loading = true;
    const TReportObject* o = selectedObject();
    ui->gbObject->setEnabled(o != nullptr);
    // Without an object the controls show the defaults of a new one instead of the values of the
    // last.
    const TReportObject shown = o ? *o : TReportObject();
    ui->edText->setText(shown.text);
    ui->cmbFont->setCurrentFont(QFont(shown.font.family));
    ui->edSize->setValue(shown.font.size);
    ui->chkBold->setChecked(shown.font.bold);
    ui->chkItalic->setChecked(shown.font.italic);
    ui->chkUnderline->setChecked(shown.font.underline);
    // Left is the fallback here and Middle in the next line, for an alignment without the tested
    // flags. AlignRight with AlignBottom gives index 2 in both.
    ui->cmbAlign->setCurrentIndex(shown.align & Qt::AlignHCenter ? 1 : shown.align & Qt::AlignRight ? 2 : 0);
    ui->cmbVAlign->setCurrentIndex(shown.align & Qt::AlignTop ? 0 : shown.align & Qt::AlignBottom ? 2 : 1);
    ui->chkWrap->setChecked(shown.wordWrap);
    ui->chkFrameLeft->setChecked(shown.frame & FrameLeft);
    ui->chkFrameTop->setChecked(shown.frame & FrameTop);
    ui->chkFrameRight->setChecked(shown.frame & FrameRight);
    ui->chkFrameBottom->setChecked(shown.frame & FrameBottom);
    ui->edX->setValue(shown.rect.x());
    ui->edY->setValue(shown.rect.y());
    ui->edWidth->setValue(shown.rect.width());
    ui->edHeight->setValue(shown.rect.height());
    ui->edDecimals->setValue(shown.decimals);
    ui->edDateFormat->setText(shown.dateFormat);
    const TReportBand* b = selectedBand();
    ui->gbBand->setEnabled(b != nullptr);
    ui->lblBandKind->setText(b ? BandKindName(b->kind) : QString());
    ui->edBandHeight->setValue(b ? b->height : 0);
    ui->cmbDataSource->setCurrentText(b ? b->dataSource : QString());
    ui->edCondition->setText(b ? b->condition : QString());
    ui->chkNewPage->setChecked(b && b->newPageAfter);
    m_loading = false;
}

// Writes the whole panel into the object, whichever control changed; this relies on showProperties
// having filled it for the current selection.
void TfrmReportDesigner::applyObjectProperties() {
    TReportObject* o = selectedObject();
    if (m_loading || !o)
        return;
    o->text = ui->edText->text();
    o->font.family = ui->cmbFont->currentFont().family();
    o->font.size = ui->edSize->value();
    o->font.bold = ui->chkBold->isChecked();
    o->font.italic = ui->chkItalic->isChecked();
    o->font.underline = ui->chkUnderline->isChecked();
    static const int h[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    static const int v[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    // An empty combo box selection is index -1, which is taken as 0. Indexes 2 and 1 give
    // AlignRight | AlignVCenter.
    o->align = h[std::max(0, ui->cmbAlign->currentIndex())] | v[std::max(0, ui->cmbVAlign->currentIndex())];
    o->wordWrap = ui->chkWrap->isChecked();
    o->frame = (ui->chkFrameLeft->isChecked() ? FrameLeft : 0) | (ui->chkFrameTop->isChecked() ? FrameTop : 0) |
               (ui->chkFrameRight->isChecked() ? FrameRight : 0) | (ui->chkFrameBottom->isChecked() ? FrameBottom : 0);
    o->rect = QRectF(ui->edX->value(), ui->edY->value(), ui->edWidth->value(), ui->edHeight->value());
    o->decimals = ui->edDecimals->value();
    o->dateFormat = ui->edDateFormat->text();
    Modified = true;
    rebuildScene();
}

// Counterpart of applyObjectProperties for the band. It also acts while an object is selected, on
// the band that holds it.
void TfrmReportDesigner::applyBandProperties() {
    TReportBand* b = selectedBand();
    if (m_loading || !b)
        return;
    b->height = ui->edBandHeight->value();
    b->dataSource = ui->cmbDataSource->currentText().trimmed();
    b->condition = ui->edCondition->text();
    b->newPageAfter = ui->chkNewPage->isChecked();
    Modified = true;
    rebuildScene();
}

// Adds the object to the selected band and selects it; false if the template has no bands. With no
// band selected it goes to the first MasterData band, or to band 0 if there is none.
bool TfrmReportDesigner::AddObject(TReportObjectKind kind, const QString& text) {
    if (Template.bands.isEmpty())
        return false;
    if (!selectedBand()) {
        m_band = 0;
        for (int b = 0; b < Template.bands.size(); ++b)
            if (Template.bands[b].kind == TReportBandKind::MasterData) {
                m_band = b;
                break;
            }
    }
    TReportBand& band = Template.bands[m_band];
    TReportObject o;
    o.kind = kind;
    o.text = text;
    // Leaves 1 mm of the band free, within 1 to 6 mm: a band of 6 gives 5, one of 20 gives 6 and
    // one of 0.5 gives 1.
    const double h = std::clamp(band.height - 1, MinObject, 6.0);
    switch (kind) {
    case TReportObjectKind::Line:
        o.rect = QRectF(0, 0.5, 50, 0);
        break;
    case TReportObjectKind::Picture:
        // h is never above 6, so a picture starts 10 mm high even in a lower band.
        o.rect = QRectF(1, 0.5, 25, std::max(h, 10.0));
        break;
    default:
        o.rect = QRectF(1, 0.5, 40, h);
        break;
    }
    band.objects.append(o);
    m_object = int(band.objects.size()) - 1;
    Modified = true;
    rebuildScene();
    showProperties();
    return true;
}

void TfrmReportDesigner::AddBand(TReportBandKind kind) {
    TReportBand b;
    b.kind = kind;
    b.height = kind == TReportBandKind::MasterData ? 6 : 10;
    // Bands stand in print order: after the last band whose kind comes before the new one.
    int at = 0;
    // Equal kinds count too, so a new band goes behind those of its own kind: with kinds 0, 2, 5 a
    // new 2 is inserted at index 2. A kind lower than all others goes to index 0.
    for (int i = 0; i < Template.bands.size(); ++i)
        if (int(Template.bands[i].kind) <= int(kind))
            at = i + 1;
    Template.bands.insert(at, b);
    m_band = at;
    m_object = -1;
    Modified = true;
    rebuildScene();
    showProperties();
}

// Removes the object if one is selected, otherwise the band with all its objects. After an object
// is removed its band is selected, so a second call removes the band.
void TfrmReportDesigner::DeleteSelected() {
    TReportBand* b = selectedBand();
    if (!b) {
        PlayErrorSound();
        return;
    }
    if (selectedObject())
        b->objects.removeAt(m_object);
    else
        Template.bands.removeAt(m_band);
    m_object = -1;
    // Removing the last of three bands leaves m_band at 2 with two bands, so it becomes 1;
    // removing the only band makes it -1, no selection.
    if (m_band >= Template.bands.size())
        m_band = int(Template.bands.size()) - 1;
    Modified = true;
    rebuildScene();
    showProperties();
}

// Turns the canvas rectangle of a dragged object back into a position within a band. It acts on
// the current selection, which the mouse press has set to the dragged object.
void TfrmReportDesigner::PlaceSelected(const QRectF& sceneRect) {
    TReportObject* o = selectedObject();
    if (!o)
        return;
    // The band under the object's centre takes it.
    int target = m_band;
    const double cy = sceneRect.center().y();
    // Each band is widened by half a gap above and below, so the ranges meet without holes. A
    // centre above the first or below the last band leaves the object in its own.
    for (int b = 0; b < Template.bands.size(); ++b)
        if (cy >= BandTop(b) - BandGap / 2 && cy < BandTop(b) + std::max(Template.bands[b].height, 2.0) + BandGap / 2)
            target = b;
    // A copy, because removeAt below makes o invalid when the object changes bands.
    TReportObject moved = *o;
    const double top = BandTop(target);
    const QPointF was(Template.page.left + o->rect.x(), BandTop(m_band) + o->rect.y());
    // Less than 0.05 mm counts as not moved. An object at 3.2 that is only resized stays at 3.2,
    // while one dragged by 1 lands at 4.2 and snaps to 4.0.
    const bool sameSpot = target == m_band && QLineF(was, sceneRect.topLeft()).length() < 0.05;
    // Only a moved object snaps to the grid; a resize keeps its corner where it was.
    moved.rect = QRectF(sameSpot ? o->rect.topLeft()
                                 : QPointF(std::max(0.0, snapped(sceneRect.x() - Template.page.left)),
                                           std::max(0.0, snapped(sceneRect.y() - top))),
                        QSizeF(std::max(0.0, sceneRect.width()), std::max(0.0, sceneRect.height())));
    // Dragging the corner gives at least MinObject both ways, so a line of 50 x 0 may arrive as 60
    // x 1; it is stored as 60 x 0.
    if (moved.kind == TReportObjectKind::Line) // a line keeps its direction's zero extent
        moved.rect.setSize(
            QSizeF(o->rect.width() == 0 ? 0 : moved.rect.width(), o->rect.height() == 0 ? 0 : moved.rect.height()));
    // The object goes to the end of the other band's list, and the selection follows it there.
    if (target != m_band) {
        Template.bands[m_band].objects.removeAt(m_object);
        Template.bands[target].objects.append(moved);
        m_band = target;
        m_object = int(Template.bands[target].objects.size()) - 1;
    } else {
        *o = moved;
    }
    Modified = true;
    rebuildScene();
    showProperties();
}

// Shows the error itself, so callers need only the result; done keeps the dialog open on false.
// Modified is cleared only after a successful write.
bool TfrmReportDesigner::SaveTemplate() {
    QString error;
    // With no file name nothing is written and error stays empty, so the general message is shown
    // instead.
    if (FileName.isEmpty() || !Template.SaveToFile(FileName, &error)) {
        ShowReportError(this, error.isEmpty() ? ReportMessage("ReportFileNotSaved", FileName) : error);
        return false;
    }
    Modified = false;
    PlayOkSound();
    return true;
}

// Prepares a copy of the template as edited, so unsaved changes show and the file is not touched.
void TfrmReportDesigner::PreviewTemplate() {
    TReportEngine engine;
    engine.Template = Template;
    if (m_sources)
        engine.SetDataSources(const_cast<TReportDataSources*>(m_sources));
    TPreparedReport pages;
    QString error;
    if (!engine.Prepare(&pages, &error)) {
        ShowReportError(this, error);
        return;
    }
    // The dialog lives on the stack and exec blocks until it is closed; layout and view are its
    // children and are deleted with it.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgDesignPreview"));
    dialog.setWindowTitle(windowTitle());
    dialog.resize(900, 700);
    auto* layout = new QVBoxLayout(&dialog);
    auto* view = new TReportPreview(&dialog);
    layout->addWidget(view);
    // pages is moved from here and must not be used afterwards.
    view->SetReport(std::move(pages));
    view->ZoomPageWidth();
    dialog.exec();
}

void TfrmReportDesigner::btnAddTextClick() {
    AddObject(TReportObjectKind::Text, QStringLiteral("Text"));
}
// A field is an ordinary text object whose text is the reference, such as [Page#].
void TfrmReportDesigner::btnAddFieldClick() {
    AddObject(TReportObjectKind::Text, ui->cmbField->currentText());
}
void TfrmReportDesigner::btnAddLineClick() {
    AddObject(TReportObjectKind::Line);
}
void TfrmReportDesigner::btnAddRectClick() {
    AddObject(TReportObjectKind::Rect);
}
void TfrmReportDesigner::btnAddPictureClick() {
    AddObject(TReportObjectKind::Picture);
}
void TfrmReportDesigner::btnAddBandClick() {
    AddBand(TReportBandKind(ui->cmbBandKind->currentData().toInt()));
}
void TfrmReportDesigner::btnDeleteClick() {
    DeleteSelected();
}
void TfrmReportDesigner::btnPreviewClick() {
    PreviewTemplate();
}
void TfrmReportDesigner::btnSaveClick() {
    SaveTemplate();
}

// Lines and rectangles are refused, but a picture is accepted and takes the field as its text.
void TfrmReportDesigner::btnInsertFieldClick() {
    if (!selectedObject() || selectedObject()->kind == TReportObjectKind::Line ||
        selectedObject()->kind == TReportObjectKind::Rect) {
        PlayErrorSound();
        return;
    }
    // Inserted at the cursor in place of any selected text, so a field can be set in the middle of
    // other words.
    ui->edText->insert(ui->cmbField->currentText());
    applyObjectProperties();
}
