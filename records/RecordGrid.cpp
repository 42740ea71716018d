/*
 * Gives the record grids the font named in the language file, reading its size leniently from
 * text.
 */
#include "records/RecordGrid.h"

#include "common/Globals.h"
#include "platform/IniFile.h"

#include <QHeaderView>
#include <QTableView>

int LeadingNumber(const QString& text) {
    const QString t = text.trimmed();
    qsizetype n = 0;
    // Stops after nine digits, since 999999999 still fits an int and a longer run could overflow
    // it.
    while (n < t.size() && n < 9 && t[n] >= u'0' && t[n] <= u'9')
        ++n;
    return t.left(n).toInt();
}

void ApplyRecordGridFont(QTableView* grid) {
    IniFile main(MainLanguageFile);
    const QString system = QStringLiteral("System");
    const QString name = main.readString(system, QStringLiteral("FontName"), QStringLiteral("Courier New"), 49);
    const int size = LeadingNumber(main.readString(system, QStringLiteral("ViewFontSize"), QStringLiteral("12"), 49));
    // Charset picks a Windows code page; Qt chooses glyphs per character, so only name and size apply.
    QFont font = grid->font();
    font.setFamily(name);
    // A size without leading digits reads as 0, which is no valid point size, so the grid keeps
    // its own.
    if (size > 0)
        font.setPointSize(size);
    grid->setFont(font);
    grid->horizontalHeader()->setFont(font);
    grid->verticalHeader()->setFont(font);
}
