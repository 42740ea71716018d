/*
 * Shows a floor plan as live widgets, a picture with controller icons and link areas on top, and
 * also draws the small door and design pixmaps and tests picture files. Mouse events leave the
 * widgets as signals, so whoever connects to them decides what a press or a drag means. The
 * picture widget lists its units in UnitIndex order, and FitToContents derives its size from the
 * picture and those units. A picture file has to pass PlanPictures::Check before it is loaded, and
 * a refused file leaves the plan as a bare area.
 */
#include "console/PlanObjects.h"

#include "platform/FileGuard.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

UnitDesign* PlanPicture = nullptr;

// ---- UnitDesign ----

UnitDesign::UnitDesign(QWidget* owner) : QLabel(owner) {
    setObjectName(QStringLiteral("PlanPicture"));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    move(0, 0);
}

UnitDesign::~UnitDesign() {
    // Another instance may be the registered one, and its pointer must outlive this object.
    if (PlanPicture == this)
        PlanPicture = nullptr;
}

bool UnitDesign::LoadPicture(const QString& fileName) {
    // The old picture goes first, so a failed load leaves a bare area and not the picture of the
    // previous plan.
    ClearPicture();
    const QImage image = PlanPictures::Read(fileName);
    if (image.isNull())
        return false;
    setPixmap(QPixmap::fromImage(image));
    m_pictureShown = true;
    FitToContents();
    return true;
}

void UnitDesign::ClearPicture() {
    clear();
    m_pictureShown = false;
    FitToContents();
}

void UnitDesign::ClearUnits() {
    // The list is emptied before the first delete, so code that looks at Units meanwhile finds no
    // pointer to a freed widget.
    const QList<QWidget*> units = std::exchange(Units, {});
    for (QWidget* u : units) {
        u->hide();
        delete u;
    }
}

QWidget* UnitDesign::UnitAt(int unitIndex) const {
    for (QWidget* u : Units)
        if (UnitIndexOf(u) == unitIndex)
            return u;
    return nullptr;
}

QWidget* UnitDesign::TakeUnit(int unitIndex) {
    QWidget* unit = UnitAt(unitIndex);
    if (!unit)
        return nullptr;
    // With units 1, 2, 3 and 4, taking 2 removes list place 1, and the former 3 and 4 become 2 and
    // 3. The taken widget keeps its own UnitIndex.
    const qsizetype place = Units.indexOf(unit);
    Units.removeAt(place);
    for (qsizetype i = place; i < Units.size(); ++i)
        SetUnitIndex(Units[i], UnitIndexOf(Units[i]) - 1);
    return unit;
}

int UnitDesign::UnitIndexOf(const QWidget* unit) {
    if (auto* c = qobject_cast<const TControllerUnit*>(unit))
        return c->UnitIndex;
    if (auto* l = qobject_cast<const LinkUnit*>(unit))
        return l->UnitIndex;
    return 0;
}

void UnitDesign::SetUnitIndex(QWidget* unit, int unitIndex) {
    if (auto* c = qobject_cast<TControllerUnit*>(unit))
        c->UnitIndex = unitIndex;
    else if (auto* l = qobject_cast<LinkUnit*>(unit))
        l->UnitIndex = unitIndex;
}

// An 800 by 600 picture with a unit 40 wide at x 780 gives a width of 820. TakeUnit and ClearUnits
// do not call this, so the area keeps its size until the caller does. With neither picture nor
// units it shrinks to 1 by 1.
void UnitDesign::FitToContents() {
    QSize size = m_pictureShown ? pixmap().size() : QSize(0, 0);
    for (const QWidget* u : std::as_const(Units))
        size = size.expandedTo(QSize(u->x() + u->width(), u->y() + u->height()));
    resize(size.expandedTo(QSize(1, 1)));
}

void UnitDesign::mousePressEvent(QMouseEvent* event) {
    emit mousePressed(event->button(), event->position().toPoint());
    QLabel::mousePressEvent(event);
}

void UnitDesign::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    // Qt's default double-click handler calls mousePressEvent, so doubleClicked is followed by a
    // mousePressed from the same event.
    QLabel::mouseDoubleClickEvent(event);
}

// ---- TControllerUnit ----

TControllerUnit::TControllerUnit(QWidget* owner) : QLabel(owner) {
    setObjectName(QStringLiteral("TControllerUnit"));
    setProperty("Tag", 0);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_AlwaysShowToolTips);
}

// The base handler is not called, so the event stays accepted and does not travel on to the parent
// widget as a second press there.
void TControllerUnit::mousePressEvent(QMouseEvent* event) {
    emit mousePressed(event->button(), event->position().toPoint());
}

void TControllerUnit::mouseMoveEvent(QMouseEvent* event) { emit mouseMoved(event->position().toPoint()); }

void TControllerUnit::mouseReleaseEvent(QMouseEvent* event) { emit mouseReleased(event->button()); }

void TControllerUnit::mouseDoubleClickEvent(QMouseEvent* event) {
    Q_UNUSED(event);
    emit doubleClicked();
}

// ---- LinkUnit ----

LinkUnit::LinkUnit(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("LinkUnit"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_AlwaysShowToolTips);
}

void LinkUnit::setDesignLook(bool design) {
    m_design = design;
    update();
}

void LinkUnit::setLeadsNowhere(bool nowhere) {
    m_nowhere = nowhere;
    update();
}

void LinkUnit::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    if (!m_design)
        return; // an invisible area over the picture that still takes the mouse
    QPainter painter(this);
    painter.setBrush(QBrush(m_nowhere ? Qt::gray : Qt::blue, Qt::DiagCrossPattern));
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    // A one pixel pen draws the right and bottom lines one pixel outside the given rectangle;
    // without the adjustment they would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// There is no double-click override here, so Qt's default turns the second press of a double click
// into another mousePressed.
void LinkUnit::mousePressEvent(QMouseEvent* event) {
    emit mousePressed(event->button(), event->position().toPoint());
}

void LinkUnit::mouseMoveEvent(QMouseEvent* event) { emit mouseMoved(event->position().toPoint()); }

void LinkUnit::mouseReleaseEvent(QMouseEvent* event) { emit mouseReleased(event->button()); }

// ---- pictures ----

namespace PlanPictures {
namespace {
QPixmap door(const QColor& frame, bool open) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(frame);
    p.drawRect(6, 2, 20, 28);
    p.setBrush(open ? QColor(Qt::white) : QColor(120, 70, 20));
    if (open)
        p.drawPolygon(QPolygon({QPoint(8, 4), QPoint(16, 8), QPoint(16, 30), QPoint(8, 28)}));
    else
        p.drawRect(8, 4, 16, 24);
    p.setBrush(Qt::yellow);
    p.drawEllipse(QPoint(open ? 14 : 21, 17), 2, 2);
    return pm;
}
} // namespace

QPixmap DoorClosed() { return door(QColor(200, 40, 40), false); }
QPixmap DoorOpen() { return door(QColor(40, 170, 40), true); }
QPixmap DesignController() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(90, 90, 200));
    p.drawRect(3, 3, 25, 25);
    p.setBrush(QColor(40, 200, 40));
    p.drawRect(8, 8, 15, 8);
    p.setBrush(Qt::lightGray);
    for (int i = 0; i < 3; ++i)
        p.drawRect(8 + i * 6, 20, 3, 3);
    return pm;
}
// The tests run from cheap to costly: text length, file, byte size, image header, and a full
// decode only when the header gives no size.
Verdict Check(const QString& fileName, int maxPathLength) {
    if (maxPathLength > 0 && fileName.size() > maxPathLength)
        return Verdict::PathTooLong;
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.isFile() || !FileGuard::ownedFile(fileName).isEmpty())
        return Verdict::Missing;
    if (info.size() > MaxFileBytes)
        return Verdict::TooLarge;
    QImageReader reader(fileName);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return Verdict::NotImage;
    const QSize size = reader.size();
    // An unknown size is -1 by -1, which passes this test and is settled by the trial read below.
    if (size.width() > MaxSide || size.height() > MaxSide)
        return Verdict::TooLarge;
    if (!size.isValid() && reader.read().isNull()) // a header that tells no size: the picture must read
        return Verdict::NotImage;
    return Verdict::Ok;
}

QImage Read(const QString& fileName) {
    if (Check(fileName) != Verdict::Ok)
        return {};
    // A fresh reader is needed because the one in Check is local to it and may already have
    // consumed the image.
    QImageReader reader(fileName);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

QPixmap AddLink() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setBrush(QBrush(Qt::blue, Qt::DiagCrossPattern));
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(2, 8, 27, 16);
    return pm;
}
} // namespace PlanPictures
