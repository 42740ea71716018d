#include "common/GridWheel.h"

#include "common/Settings.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableView>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include <algorithm>

namespace {

class GridWheelFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
        auto* model = view ? view->model() : nullptr;
        if (!model || model->rowCount() == 0)
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        m_delta += wheel->angleDelta().y();
        int row = view->currentIndex().isValid() ? view->currentIndex().row() : 0;
        while (m_delta >= 120) {
            row = qMax(0, row - 1);
            m_delta -= 120;
        }
        while (m_delta <= -120) {
            row = qMin(model->rowCount() - 1, row + 1);
            m_delta += 120;
        }
        const int column = view->currentIndex().isValid() ? view->currentIndex().column() : 0;
        view->setCurrentIndex(model->index(row, column));
        return true;
    }

private:
    int m_delta = 0;
};

} // namespace

void InstallGridWheel(QAbstractItemView* grid) {
    // The wheel reaches the viewport, not the view itself.
    grid->viewport()->installEventFilter(new GridWheelFilter(grid->viewport()));
}

void PaintControl(QWidget* control, uint32_t colour) {
    const QColor background = Settings::toQColor(colour);
    QPalette p = control->palette();
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Button, background);
    // View mode disables the data controls; the style's grey for disabled text all but vanishes
    // on the grey view colour, so the values are drawn dark (light on a dark colour) instead.
    const QColor text = background.lightness() >= 128 ? QColor(0x20, 0x20, 0x20) : QColor(0xF0, 0xF0, 0xF0);
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        p.setColor(QPalette::Disabled, role, text);
    control->setPalette(p);
}

bool DigitKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    if (text.size() != 1 || text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7f ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false; // editing and navigation keys pass
    if (m_typed)
        m_typed();
    const QChar c = text.at(0);
    const bool digit = c >= u'0' && c <= u'9';
    const bool upperHex = c >= u'A' && c <= u'F';
    const bool lowerHex = c >= u'a' && c <= u'f';
    if (digit || (m_hex && upperHex))
        return false;
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit)
        return false;
    edit->insert(m_hex && lowerHex ? QString(c.toUpper()) : QStringLiteral("0"));
    return true;
}

void CommitGridEdit(QAbstractItemView* grid) {
    if (!grid)
        return;
    // A cell editor is a child of the viewport, shown while the cell is edited.
    const QList<QWidget*> children = grid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    if (std::none_of(children.begin(), children.end(), [](const QWidget* w) { return w->isVisible(); }))
        return;
    // Leaving the current cell commits its editor (whatever has the focus); then back to it.
    const QModelIndex current = grid->currentIndex();
    grid->setCurrentIndex(QModelIndex());
    if (current.isValid() && current.model() == grid->model())
        grid->setCurrentIndex(current);
}

void SetupRecordGrid(QTableView* grid) {
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setStretchLastSection(true);
    InstallGridWheel(grid);
}
