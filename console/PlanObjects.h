#pragma once

#include <QLabel>
#include <QList>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "console/PlanRecords.h"

#include <cstdint>

// The shown floor plan: the plan picture (UnitDesign), controller icons (TControllerUnit) and
// link rectangles (LinkUnit). The values each object carries are the plain records of
// PlanRecords.h; the database side (PlanStore, PlanSave, PlanRows) works on those alone.

class TControllerUnit;
class LinkUnit;

// The plan picture: one instance for the run. It owns the units of the shown plan; Units is
// the plan's unit list in UnitIndex order (position 1 first).
class UnitDesign : public QLabel {
    Q_OBJECT
public:
    explicit UnitDesign(QWidget* owner = nullptr);
    ~UnitDesign() override;

    int32_t MapNo = 0;
    QString Description;
    QString MapName;
    QString MapFile;

    QList<QWidget*> Units;

    // Loads the picture file; false (and no picture) when it is missing or unreadable. Without
    // a picture the plan stays visible as a bare area so that its units remain usable.
    bool LoadPicture(const QString& fileName);
    void ClearPicture();
    bool PictureShown() const { return m_pictureShown; }
    // Frees every unit.
    void ClearUnits();
    // The first unit in list order whose UnitIndex is unitIndex; null when none.
    QWidget* UnitAt(int unitIndex) const;
    // Takes that unit out of the list (the caller frees it); every later unit moves up one place.
    QWidget* TakeUnit(int unitIndex);
    // The UnitIndex of a controller icon or link rectangle; 0 for anything else.
    static int UnitIndexOf(const QWidget* unit);
    static void SetUnitIndex(QWidget* unit, int unitIndex);
    // Fits the area to the picture and the units.
    void FitToContents();

signals:
    void mousePressed(Qt::MouseButton button, QPoint pos);
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool m_pictureShown = false;
};

// A controller icon on the plan. Left and Top are its position in plan coordinates; Tag is the
// door picture of run mode (0 after loading, 11 open, 10 closed).
class TControllerUnit : public QLabel, public TControllerRecord {
    Q_OBJECT
public:
    explicit TControllerUnit(QWidget* owner = nullptr);

signals:
    void mousePressed(Qt::MouseButton button, QPoint pos);
    void mouseMoved(QPoint pos);
    void mouseReleased(Qt::MouseButton button);
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A link rectangle leading to another plan: invisible over the picture in run mode, a hatched
// blue rectangle in design mode.
class LinkUnit : public QWidget, public TLinkRecord {
    Q_OBJECT
public:
    explicit LinkUnit(QWidget* owner = nullptr);

    void setDesignLook(bool design);
    bool designLook() const { return m_design; }
    // A link whose plan does not exist leads nowhere: drawn grey in design mode, and a press on
    // it in run mode does nothing.
    void setLeadsNowhere(bool nowhere);
    bool leadsNowhere() const { return m_nowhere; }

signals:
    void mousePressed(Qt::MouseButton button, QPoint pos);
    void mouseMoved(QPoint pos);
    void mouseReleased(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_design = false;
    bool m_nowhere = false;
};

// The pictures of the plan: the closed and open door of run mode and the design-mode icon.
namespace PlanPictures {
QPixmap DoorClosed();
QPixmap DoorOpen();
QPixmap DesignController();
QPixmap AddLink();

// Plan pictures larger than this are refused: the plan is drawn from the whole picture.
constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;
constexpr int MaxSide = 16384;
enum class Verdict { Ok, Missing, NotImage, TooLarge, PathTooLong };
// Whether a file can be a plan's picture; maxPathLength is the width of the column that keeps its
// name (0: no limit).
Verdict Check(const QString& fileName, int maxPathLength = 0);
// The picture of a file that passes Check; a null image otherwise.
QImage Read(const QString& fileName);
} // namespace PlanPictures

extern UnitDesign* PlanPicture;
