#pragma once

#include <QPoint>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

class QAbstractItemView;
class QTableWidget;

// The one way the program builds tables, and how their column widths survive a refresh and a restart.
namespace cvn::ui
{
// A table without rows: columns resizable by dragging (the last one filling the width when stretch_last),
// not movable, read-only, whole-row selection, alternating row colours, no grid, no row numbers, rows 26
// pixels high, no word wrap; with a persist key, persist_columns(table, key).
QTableWidget* make_table(const QStringList& headers, bool stretch_last = true,
                         const std::optional<std::string>& persist_key = std::nullopt);

// For tables and trees: restores the widths stored under "columns.{key}" (each positive integer for an
// existing column, inside a restoring guard) and marks the view as sized; from then on each resize the user
// makes by dragging the header saves every column's width there. Layout, stretching and auto-sizing never
// save.
void persist_columns(QAbstractItemView* view, const std::string& key);

// Sizes every column to its contents, once per view (inside a restoring guard), so a later refresh never
// undoes what the user dragged.
void size_columns_once(QAbstractItemView* view);
// Whether persist_columns restored widths or size_columns_once ran for the view.
bool columns_sized(const QAbstractItemView* view);

// The rows a context-menu action acts on, ascending: every selected row when the clicked row is one of two or
// more selected rows, else the clicked row alone; none when the click (in viewport coordinates) hit no row.
std::vector<int> rows_to_act_on(const QAbstractItemView* view, const QPoint& position);
} // namespace cvn::ui
