#include "ui/widgets/tables.h"

#include "ui/ui_state.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTreeView>

#include <algorithm>
#include <set>

namespace cvn::ui
{
namespace
{
constexpr const char* SIZED_PROPERTY = "cvn_columns_sized";
// Wider than any screen: a stored value above it is damage, not a width.
constexpr std::int64_t MAX_COLUMN_WIDTH = 20000;

QHeaderView* header_of(const QAbstractItemView* view)
{
    if (const auto* table = qobject_cast<const QTableView*>(view))
        return table->horizontalHeader();
    if (const auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->header();
    return nullptr;
}

void mark_sized(QAbstractItemView* view)
{
    view->setProperty(SIZED_PROPERTY, true);
}

// Tells a drag on the header from every other resize: the header's own viewport sees the press and the
// release of the left button. (QCursor::pos() is no witness: synthetic input on offscreen or Xvfb does
// not move it.)
class ColumnSaver : public QObject
{
public:
    ColumnSaver(QHeaderView* header, std::string key) : QObject(header), m_header(header), m_key(std::move(key))
    {
        header->viewport()->installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, [this] { on_resized(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_header->viewport())
        {
            const QEvent::Type type = event->type();
            if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
                m_dragging = m_dragging || static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            else if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                m_dragging = false;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void on_resized()
    {
        if (!m_dragging || ui_state().is_restoring())
            return;
        json widths = json::array();
        for (int i = 0; i < m_header->count(); ++i)
            widths.push_back(m_header->sectionSize(i));
        ui_state().save("columns." + m_key, std::move(widths));
    }

    QHeaderView* m_header;
    std::string m_key;
    bool m_dragging = false;
};
} // namespace

QTableWidget* make_table(const QStringList& headers, bool stretch_last, const std::optional<std::string>& persist_key)
{
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(stretch_last);
    header->setSectionsMovable(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setMinimumSectionSize(26);
    table->verticalHeader()->setDefaultSectionSize(26);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->setWordWrap(false);
    if (persist_key)
        persist_columns(table, *persist_key);
    return table;
}

void persist_columns(QAbstractItemView* view, const std::string& key)
{
    QHeaderView* header = header_of(view);
    if (header == nullptr)
        return;
    const json stored = ui_state().get("columns." + key);
    if (stored.is_array() && !stored.empty())
    {
        const UiState::Restoring guard(ui_state());
        for (std::size_t i = 0; i < stored.size() && i < static_cast<std::size_t>(header->count()); ++i)
        {
            const json& width = stored[i];
            if (width.is_number_integer() && width.get<std::int64_t>() > 0 &&
                width.get<std::int64_t>() <= MAX_COLUMN_WIDTH)
                header->resizeSection(static_cast<int>(i), static_cast<int>(width.get<std::int64_t>()));
        }
        mark_sized(view);
    }
    new ColumnSaver(header, key);
}

void size_columns_once(QAbstractItemView* view)
{
    QHeaderView* header = header_of(view);
    if (header == nullptr || columns_sized(view))
        return;
    const UiState::Restoring guard(ui_state());
    header->resizeSections(QHeaderView::ResizeToContents);
    mark_sized(view);
}

bool columns_sized(const QAbstractItemView* view)
{
    return view->property(SIZED_PROPERTY).toBool();
}

std::vector<int> rows_to_act_on(const QAbstractItemView* view, const QPoint& position)
{
    const QModelIndex clicked = view->indexAt(position);
    if (!clicked.isValid())
        return {};
    std::set<int> selected;
    if (const QItemSelectionModel* selection = view->selectionModel())
    {
        for (const QModelIndex& index : selection->selectedIndexes())
            selected.insert(index.row());
    }
    if (selected.size() >= 2 && selected.count(clicked.row()) != 0)
        return {selected.begin(), selected.end()};
    return {clicked.row()};
}
} // namespace cvn::ui
