#pragma once
#include <QStringList>

namespace dbctrls {

class DBGrid;

// Cell editors for grid columns the plain line edit serves badly. Set after setColumns; the
// column is found by its field name (case-free). Returns false when the grid shows no such field.

// A fixed list to choose from ("j", "n"): nothing else can be typed into the cell.
bool SetPickListColumn(DBGrid& grid, const QString& fieldName, const QStringList& items);

// A date column that stands for a whole month: shown and entered as month and year
// ("März 2024"), stored as the month's first day.
bool SetMonthColumn(DBGrid& grid, const QString& fieldName);

} // namespace dbctrls
