#pragma once

class QAbstractItemView;

// Grids move one record per mouse-wheel notch (not a page of rows).
void InstallGridWheel(QAbstractItemView* grid);
