#pragma once

class QString;
class QTableView;

// The font of the record grids (record views and newest-event windows): [System] Charset,
// ViewFontSize and FontName of the Main language file, for the cells and the titles alike.
void ApplyRecordGridFont(QTableView* grid);

// The leading decimal digits of a text as a number; 0 when it starts with none ("12pt" is 12).
int LeadingNumber(const QString& text);
