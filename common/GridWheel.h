#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

class QAbstractItemView;
class QTableView;
class QWidget;

// Helpers of the register forms.

// Grids move one record per mouse-wheel notch (not a page of rows).
void InstallGridWheel(QAbstractItemView* grid);

// A register's list grid: one whole row selected at a time, nothing edited in place, the last
// column taking the rest of the width, the wheel moving one record.
void SetupRecordGrid(QTableView* grid);

// A cell still open in its editor is written to the grid's model and the editor closed. A
// button pressed with the mouse takes the focus from the editor, which writes the cell; its
// keyboard shortcut (Alt+E) does not, so a handler that ends editing calls this first.
void CommitGridEdit(QAbstractItemView* grid);

// An edit control or grid in the [System] EditColor or ViewColor (a BGR colour value).
void PaintControl(QWidget* control, uint32_t colour);

// Digit fields turn any other typed character into "0"; card-ID fields (hex) take hexadecimal
// digits and write a-f as capitals. typed, when set, is called for every typed character.
//     edit->installEventFilter(new DigitKeyFilter(form, false));
class DigitKeyFilter : public QObject {
public:
    DigitKeyFilter(QObject* parent, bool hex, std::function<void()> typed = {})
        : QObject(parent), m_hex(hex), m_typed(std::move(typed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_hex;
    std::function<void()> m_typed;
};
