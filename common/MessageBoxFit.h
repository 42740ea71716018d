#pragma once

#include <QRect>

class QCoreApplication;
class QMessageBox;

// A message box never grows taller than the screen: when its text would, the box keeps the first
// line (held to the 99 characters of a message) and as many further lines as fit, and the whole
// text goes into the box's detailed text, which scrolls.
void FitMessageBox(QMessageBox* box, const QRect& available);

// Fits every message box of the program to its screen just before it is shown.
void InstallMessageBoxFit(QCoreApplication* app);
