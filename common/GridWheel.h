#pragma once

#include <cstdint>

class QAbstractItemView;
class QWidget;

// Helpers of the register forms.

// Grids move one record per mouse-wheel notch (not a page of rows).
void InstallGridWheel(QAbstractItemView* grid);

// An edit control or grid in the [System] EditColor or ViewColor (a BGR colour value).
void PaintControl(QWidget* control, uint32_t colour);
