#include "console/PlanObjects.h"

#include "common/SysLib.h"
#include "platform/FileGuard.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

UnitDesign* PlanPicture = nullptr;

namespace {

QString text(const QSqlQuery& q, const char* field) { return q.value(QLatin1String(field)).toString().trimmed(); }

int number(const QSqlQuery& q, const QString& field) {
    bool ok = false;
    const int v = q.value(field).toInt(&ok);
    return ok ? v : 0;
}
int number(const QSqlQuery& q, const char* field) { return number(q, QLatin1String(field)); }

bool fail(const QSqlQuery& q, QString* error) {
    if (error)
        *error = q.lastError().text();
    return false;
}

bool run(QSqlQuery& q, QString* error) {
    if (!q.exec())
        return fail(q, error);
    return true;
}

QSqlQuery workQuery() { return frmSysLib ? frmSysLib->adoDB() : QSqlQuery(); }

// Reads the parameter and time-zone rows of one controller into its record. A missing row
// leaves the values 0 or empty.
bool readSettings(TControllerRecord& c, QString* error) {
    QSqlQuery p = workQuery();
    p.setForwardOnly(true);
    p.prepare(QStringLiteral(" SELECT * FROM ControllerParameter  WHERE ControllerNo=:ControllerNo AND MapNo=:MapNo "));
    p.bindValue(QStringLiteral(":ControllerNo"), c.ControllerNo);
    p.bindValue(QStringLiteral(":MapNo"), c.MapNo);
    if (!run(p, error))
        return false;
    if (p.next()) {
        c.MasterCard1 = text(p, "MasterCard1");
        c.MasterPin1 = number(p, "MasterPin1");
        c.MasterCard2 = text(p, "MasterCard2");
        c.MasterPin2 = number(p, "MasterPin2");
        c.MasterCard3 = text(p, "MasterCard3");
        c.MasterPin3 = number(p, "MasterPin3");
        c.EnabledDuress = number(p, "EnabledDuress");
        for (int i = 0; i < 4; ++i)
            c.DuressPin[i] = number(p, QStringLiteral("DuressPin%1").arg(i + 1));
        for (int i = 0; i < 8; ++i)
            c.DI[i] = number(p, QStringLiteral("DI%1").arg(i + 1));
        for (int i = 0; i < 8; ++i)
            c.DIS[i] = number(p, QStringLiteral("DIS%1").arg(i + 1));
        for (int i = 0; i < 4; ++i)
            c.K[i] = number(p, QStringLiteral("K%1").arg(i + 1));
        for (int i = 0; i < 4; ++i)
            c.KT[i] = number(p, QStringLiteral("KT%1").arg(i + 1));
        c.StartHour = number(p, "StartHour");
        c.StartMinute = number(p, "StartMinute");
        c.EndHour = number(p, "EndHour");
        c.EndMinute = number(p, "EndMinute");
        for (int i = 0; i < 4; ++i) {
            c.StartHourN[i] = number(p, QStringLiteral("StartHour%1").arg(i + 1));
            c.StartMinuteN[i] = number(p, QStringLiteral("StartMinute%1").arg(i + 1));
            c.EndHourN[i] = number(p, QStringLiteral("EndHour%1").arg(i + 1));
            c.EndMinuteN[i] = number(p, QStringLiteral("EndMinute%1").arg(i + 1));
        }
    }
    p.finish();

    QSqlQuery t = workQuery();
    t.setForwardOnly(true);
    t.prepare(QStringLiteral(" SELECT * FROM ControllerTimeZoneGroup  WHERE ControllerNo=:ControllerNo AND MapNo=:MapNo "));
    t.bindValue(QStringLiteral(":ControllerNo"), c.ControllerNo);
    t.bindValue(QStringLiteral(":MapNo"), c.MapNo);
    if (!run(t, error))
        return false;
    if (t.next()) {
        for (int k = 0; k < 4; ++k) {
            const QString n = QString::number(k + 1);
            c.DoorAccess[k] = number(t, QStringLiteral("DoorAccess") + n);
            c.InTimer[k] = number(t, QStringLiteral("InTimer") + n);
            c.OutTimer[k] = number(t, QStringLiteral("OutTimer") + n);
            c.Week[k] = t.value(QStringLiteral("Week") + n).toString().trimmed();
            c.Holiday[k] = number(t, QStringLiteral("Holiday") + n);
        }
    }
    return true;
}

} // namespace

namespace PlanStore {

bool ReadMap(int mapNo, TMapRecord* map, bool* found, QString* error) {
    *found = false;
    QSqlQuery q = workQuery();
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(" SELECT * FROM MapData WHERE MapNo=:MapNo "));
    q.bindValue(QStringLiteral(":MapNo"), mapNo);
    if (!run(q, error))
        return false;
    if (!q.next())
        return true;
    *found = true;
    map->MapNo = number(q, "MapNo");
    map->MapFile = text(q, "MapFile");
    map->MapName = text(q, "MapName");
    map->Description = text(q, "Description");
    return true;
}

bool ReadControllers(int mapNo, bool withSettings, QList<TControllerRecord>* out, QString* error) {
    out->clear();
    QSqlQuery q = workQuery();
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(" SELECT * FROM ControllerUnit  WHERE MapNo=:MapNo Order By ControllerNo "));
    q.bindValue(QStringLiteral(":MapNo"), mapNo);
    if (!run(q, error))
        return false;
    int index = 1;
    while (q.next()) {
        TControllerRecord c;
        c.MapNo = mapNo;
        c.UnitIndex = index++;
        c.ControllerNo = number(q, "ControllerNo");
        c.ControllerName = text(q, "ControllerName");
        c.Activate = number(q, "Activate");
        c.ControllerEnabled = number(q, "ControllerEnabled");
        c.ControllerID = number(q, "ControllerID");
        c.ControllerSERIAL = text(q, "ControllerSERIAL");
        c.EmergencyGroupFlag = text(q, "EmergencyGroupFlag");
        c.Site = text(q, "Site");
        c.ShowLeft = number(q, "ShowLeft");
        c.ShowTop = number(q, "ShowTop");
        c.Description = text(q, "Description");
        c.Conmode = number(q, "Conmode");
        c.Convalue = text(q, "Convalue");
        out->append(c);
    }
    q.finish();
    if (withSettings) {
        for (TControllerRecord& c : *out)
            if (!readSettings(c, error))
                return false;
    }
    return true;
}

bool ReadLinks(int mapNo, int firstIndex, QList<TLinkRecord>* out, QString* error) {
    out->clear();
    QSqlQuery q = workQuery();
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(" SELECT * FROM LinkUnit  WHERE MapNo=:MapNo Order By LinkNo "));
    q.bindValue(QStringLiteral(":MapNo"), mapNo);
    if (!run(q, error))
        return false;
    int index = firstIndex;
    while (q.next()) {
        TLinkRecord l;
        l.MapNo = mapNo;
        l.UnitIndex = index++;
        l.LinkNo = number(q, "LinkNo");
        l.LinkName = text(q, "LinkName");
        l.LinkMapNo = number(q, "LinkMapNo");
        l.ShowLeft = number(q, "ShowLeft");
        l.ShowTop = number(q, "ShowTop");
        l.ShowWidth = number(q, "ShowWidth");
        l.ShowHeight = number(q, "ShowHeight");
        l.Description = text(q, "Description");
        out->append(l);
    }
    return true;
}

bool ReadPlanList(QList<QPair<int, QString>>* out, QString* error) {
    out->clear();
    QSqlQuery q = workQuery();
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(" SELECT MapNo, MapName FROM MapData Order By MapNo ")))
        return fail(q, error);
    while (q.next())
        out->append({number(q, "MapNo"), text(q, "MapName")});
    return true;
}

QString PlanListItem(int mapNo, const QString& mapName) {
    return QStringLiteral("(") + QString::number(mapNo) + QStringLiteral("):") + mapName.trimmed();
}

} // namespace PlanStore

// ---- UnitDesign ----

UnitDesign::UnitDesign(QWidget* owner) : QLabel(owner) {
    setObjectName(QStringLiteral("PlanPicture"));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    move(0, 0);
}

UnitDesign::~UnitDesign() {
    if (PlanPicture == this)
        PlanPicture = nullptr;
}

bool UnitDesign::LoadPicture(const QString& fileName) {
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
    QLabel::mouseDoubleClickEvent(event);
}

// ---- TControllerUnit ----

TControllerUnit::TControllerUnit(QWidget* owner) : QLabel(owner) {
    setObjectName(QStringLiteral("TControllerUnit"));
    setProperty("Tag", 0);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_AlwaysShowToolTips);
}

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
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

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
    if (size.width() > MaxSide || size.height() > MaxSide)
        return Verdict::TooLarge;
    if (!size.isValid() && reader.read().isNull()) // a header that tells no size: the picture must read
        return Verdict::NotImage;
    return Verdict::Ok;
}

QImage Read(const QString& fileName) {
    if (Check(fileName) != Verdict::Ok)
        return {};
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
