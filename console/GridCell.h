#pragma once

#include <QTableWidget>

// Sets one cell's text, making the cell when the grid has none there yet.
inline void SetGridCell(QTableWidget* grid, int row, int column, const QString& text) {
    if (QTableWidgetItem* item = grid->item(row, column))
        item->setText(text);
    else
        grid->setItem(row, column, new QTableWidgetItem(text));
}
