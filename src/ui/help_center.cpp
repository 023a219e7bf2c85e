#include "ui/help_center.h"

#include "help/help.h"
#include "i18n.h"
#include "model/product.h"
#include "model/text.h"
#include "ui/qt_text.h"
#include "ui/ui_state.h"
#include "util/logging.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTextBrowser>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace cvn::ui
{
namespace
{
constexpr int DEFAULT_WIDTH = 980;
constexpr int DEFAULT_HEIGHT = 700;
constexpr int TREE_WIDTH = 300;
constexpr int PAGE_WIDTH = 680;
constexpr int MIN_WIDTH = 400;
constexpr int MIN_HEIGHT = 300;
constexpr int SEARCH_LIMIT = 20;
constexpr const char* SIZE_KEY = "help.size";
constexpr const char* SPLITTER_KEY = "help.splitter";
constexpr const char* KIND_PAGE = "page";
constexpr const char* KIND_SEARCH = "search";

// Gives each table-of-contents row the height its title needs once wrapped at the column's width (the tree
// itself sizes rows for one line and elides the rest).
class WrappingDelegate : public QStyledItemDelegate
{
public:
    explicit WrappingDelegate(QTreeView* view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        int depth = m_view->rootIsDecorated() ? 1 : 0;
        for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
            ++depth;
        // Given the cell's width, the style wraps the text inside it (after the stylesheet's item padding)
        // exactly as painting does.
        const int width = m_view->header()->sectionSize(0) - depth * m_view->indentation();
        if (width <= 0)
            return QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem cell = option;
        cell.rect = QRect(0, 0, width, std::max(1, option.rect.height()));
        return QStyledItemDelegate::sizeHint(cell, index);
    }

private:
    QTreeView* m_view;
};

// A pair of integers from the view state, when that is what is stored; a number beyond any screen is damage.
std::optional<std::pair<int, int>> int_pair(const json& value)
{
    constexpr std::int64_t MAX_PIXELS = 100000;
    const auto usable = [](const json& v) {
        return v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= MAX_PIXELS;
    };
    if (!value.is_array() || value.size() != 2 || !usable(value[0]) || !usable(value[1]))
        return std::nullopt;
    return std::pair{static_cast<int>(value[0].get<std::int64_t>()), static_cast<int>(value[1].get<std::int64_t>())};
}
} // namespace

HelpCenter::HelpCenter(const help::Registry& registry)
    : QWidget(nullptr), m_registry(registry), m_back(new QToolButton), m_forward(new QToolButton),
      m_search(new QLineEdit), m_splitter(new QSplitter(Qt::Horizontal)), m_tree(new QTreeWidget),
      m_browser(new QTextBrowser)
{
    // Closing the help never ends the program; the window only hides.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(q(model::fill(i18n::tr("{app} - Help"), {{"app", std::string(model::PRODUCT_NAME)}})));
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);

    m_back->setObjectName(QStringLiteral("cvn-help-back"));
    m_back->setText(QStringLiteral("←"));
    m_back->setToolTip(q(i18n::tr("Back")));
    m_forward->setObjectName(QStringLiteral("cvn-help-forward"));
    m_forward->setText(QStringLiteral("→"));
    m_forward->setToolTip(q(i18n::tr("Forward")));
    m_search->setObjectName(QStringLiteral("cvn-help-search"));
    m_search->setClearButtonEnabled(true);
    m_search->setPlaceholderText(q(i18n::tr("Search all help pages (press Enter) ...")));

    auto* top = new QHBoxLayout;
    top->addWidget(m_back);
    top->addWidget(m_forward);
    top->addWidget(m_search, 1);

    m_tree->setObjectName(QStringLiteral("cvn-help-toc"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    // Long titles (German rule names above all) wrap instead of ending in "...".
    m_tree->setWordWrap(true);
    m_tree->setTextElideMode(Qt::ElideNone);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tree->header()->setStretchLastSection(true);
    // Row heights follow the width the titles wrap at.
    m_tree->setItemDelegate(new WrappingDelegate(m_tree));
    connect(m_tree->header(), &QHeaderView::sectionResized, m_tree, [this] { m_tree->doItemsLayout(); });
    for (const help::Section& section : m_registry.sections)
    {
        auto* item = new QTreeWidgetItem(m_tree, QStringList{q(section.title)});
        QFont bold = item->font(0);
        bold.setBold(true);
        item->setFont(0, bold);
        item->setToolTip(0, q(section.blurb));
        for (const help::HelpPage& page : section.pages)
        {
            auto* child = new QTreeWidgetItem(item, QStringList{q(page.title)});
            child->setData(0, Qt::UserRole, q(page.id));
            child->setToolTip(0, q(page.title));
        }
    }
    m_tree->expandAll();

    m_browser->setObjectName(QStringLiteral("cvn-help-browser"));
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    m_browser->document()->setDocumentMargin(10);

    m_splitter->setObjectName(QStringLiteral("cvn-help-splitter"));
    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(m_browser);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({TREE_WIDTH, PAGE_WIDTH});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_splitter, 1);

    connect(m_back, &QToolButton::clicked, this, &HelpCenter::back);
    connect(m_forward, &QToolButton::clicked, this, &HelpCenter::forward);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { open_search(m_search->text()); });
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpCenter::follow_link);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &HelpCenter::tree_selection_changed);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        if (m_saving_armed)
        {
            const QList<int> sizes = m_splitter->sizes();
            ui_state().save(SPLITTER_KEY, json::array({sizes.value(0), sizes.value(1)}));
        }
    });

    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    auto* hide_window = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(hide_window, &QShortcut::activated, this, &QWidget::hide);
    auto* go_back = new QShortcut(QKeySequence::Back, this);
    connect(go_back, &QShortcut::activated, this, &HelpCenter::back);
    auto* go_forward = new QShortcut(QKeySequence::Forward, this);
    connect(go_forward, &QShortcut::activated, this, &HelpCenter::forward);

    restore_view();
    update_buttons();
}

void HelpCenter::restore_view()
{
    const UiState::Restoring guard(ui_state());
    if (const auto size = int_pair(ui_state().get(SIZE_KEY));
        size && size->first >= MIN_WIDTH && size->second >= MIN_HEIGHT)
    {
        // A size larger than the screen (another monitor, a damaged file) shrinks to what is available.
        QSize wanted(size->first, size->second);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            wanted = wanted.boundedTo(screen->availableGeometry().size());
        resize(wanted);
    }
    if (const auto sizes = int_pair(ui_state().get(SPLITTER_KEY)); sizes && sizes->first > 0 && sizes->second > 0)
        m_splitter->setSizes({sizes->first, sizes->second});
}

void HelpCenter::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_arm_scheduled)
    {
        // Sizes applied while the window first appears are the window manager's, not the user's.
        m_arm_scheduled = true;
        QTimer::singleShot(0, this, [this] { m_saving_armed = true; });
    }
}

void HelpCenter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_saving_armed)
        ui_state().save(SIZE_KEY, json::array({width(), height()}));
}

void HelpCenter::open_page(const std::string& help_id)
{
    const help::HelpPage* page = m_registry.page(help_id);
    if (page == nullptr)
    {
        open_search(q(help_id));
        return;
    }
    push({QString::fromLatin1(KIND_PAGE), q(page->id)});
}

void HelpCenter::open_search(const QString& query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return;
    push({QString::fromLatin1(KIND_SEARCH), trimmed});
}

void HelpCenter::push(Entry entry)
{
    if (m_position >= 0 && m_history[static_cast<std::size_t>(m_position)] == entry)
        return;
    m_history.resize(static_cast<std::size_t>(m_position + 1));
    m_history.push_back(std::move(entry));
    m_position = static_cast<int>(m_history.size()) - 1;
    render();
}

void HelpCenter::back()
{
    if (m_position > 0)
    {
        --m_position;
        render();
    }
}

void HelpCenter::forward()
{
    if (m_position + 1 < static_cast<int>(m_history.size()))
    {
        ++m_position;
        render();
    }
}

std::optional<HelpCenter::Entry> HelpCenter::current() const
{
    if (m_position < 0)
        return std::nullopt;
    return m_history[static_cast<std::size_t>(m_position)];
}

void HelpCenter::render()
{
    const Entry& entry = m_history[static_cast<std::size_t>(m_position)];
    if (entry.kind == QLatin1String(KIND_PAGE))
        render_page(entry.value.toStdString());
    else
        render_search(entry.value);
    update_buttons();
}

std::string HelpCenter::link_to(const std::string& id, const std::string& title) const
{
    return "[" + help::markdown_escape(title) + "](" + LINK_SCHEME + ":" + id + ")";
}

void HelpCenter::set_browser_markdown(const std::string& markdown)
{
    // Page bodies are the program's own; raw HTML is still refused so no text can smuggle markup in.
    const auto features =
        QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) | QTextDocument::MarkdownNoHTML;
    m_browser->document()->setMarkdown(q(markdown), features);
    // Markdown tables come without cell padding and with doubled borders; give them a plain grid.
    for (QTextFrame* frame : m_browser->document()->rootFrame()->childFrames())
    {
        if (auto* table = qobject_cast<QTextTable*>(frame))
        {
            QTextTableFormat format = table->format();
            format.setBorder(1);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderBrush(palette().color(QPalette::Mid));
            format.setCellSpacing(0);
            format.setCellPadding(4);
            table->setFormat(format);
        }
    }
    // The browser keeps its (invisible) text cursor in view whenever it lays the page out anew, as on the
    // first show at the real width: the cursor goes to the top with the view.
    m_browser->moveCursor(QTextCursor::Start);
    m_browser->verticalScrollBar()->setValue(0);
}

void HelpCenter::render_page(const std::string& id)
{
    const help::HelpPage* page = m_registry.page(id);
    if (page == nullptr)
        return;
    const std::string body = m_registry.render_links(
        page->body_md, [this](const std::string& target, const std::string& title) { return link_to(target, title); });
    set_browser_markdown("*" + help::markdown_escape(m_registry.section_title(page->section)) + "*\n\n# " +
                         help::markdown_escape(page->title) + "\n\n" + body);

    const QSignalBlocker blocker(m_tree);
    m_tree->clearSelection();
    for (int s = 0; s < m_tree->topLevelItemCount(); ++s)
    {
        QTreeWidgetItem* section = m_tree->topLevelItem(s);
        for (int p = 0; p < section->childCount(); ++p)
        {
            QTreeWidgetItem* item = section->child(p);
            if (item->data(0, Qt::UserRole).toString() == q(page->id))
            {
                // A page out of view comes to the middle, with its neighbours around it; one in view stays put
                // (the user may just have clicked it).
                const bool in_view = m_tree->viewport()->rect().contains(m_tree->visualItemRect(item));
                m_tree->setCurrentItem(item);
                if (!in_view)
                    m_tree->scrollToItem(item, QAbstractItemView::PositionAtCenter);
            }
        }
    }
}

void HelpCenter::render_search(const QString& query)
{
    const std::string text = query.toStdString();
    const std::vector<const help::HelpPage*> hits = m_registry.search(text, SEARCH_LIMIT);
    std::string markdown =
        model::fill(i18n::tr("# Search: {query}"), {{"query", help::markdown_escape(text)}}) + "\n\n";
    if (hits.empty())
    {
        markdown += i18n::tr("No page matches. Try a different term - or browse the table of contents on the left.");
    }
    else
    {
        markdown += model::fill(i18n::tr("{n} page(s) match:"), {{"n", std::to_string(hits.size())}}) + "\n\n";
        for (const help::HelpPage* hit : hits)
            markdown += "- " + link_to(hit->id, hit->title) + " *(" +
                        help::markdown_escape(m_registry.section_title(hit->section)) + ")*\n";
    }
    set_browser_markdown(markdown);
    const QSignalBlocker blocker(m_tree);
    m_tree->clearSelection();
    m_tree->setCurrentItem(nullptr);
}

void HelpCenter::update_buttons()
{
    m_back->setEnabled(m_position > 0);
    m_forward->setEnabled(m_position + 1 < static_cast<int>(m_history.size()));
}

void HelpCenter::follow_link(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(LINK_SCHEME))
    {
        QString id = url.path();
        if (id.isEmpty())
            id = url.toString().section(QLatin1Char(':'), 1);
        open_page(id.toStdString());
        return;
    }
    // Only the documentation's own https addresses leave the program; anything else (http, file:,
    // javascript:, an application scheme) could hand the click to a handler nobody meant to start.
    if (scheme == QLatin1String("https") && url.isValid() && !url.host().isEmpty())
    {
        QDesktopServices::openUrl(url);
        return;
    }
    util::get_logger("cvn.ui").warning("help: ignored a link that is not https: " +
                                       url.toDisplayString().toStdString());
}

void HelpCenter::tree_selection_changed()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    if (selected.isEmpty())
        return;
    const QString id = selected.front()->data(0, Qt::UserRole).toString();
    if (!id.isEmpty())
        open_page(id.toStdString());
}

HelpCenter* show_help(const std::optional<std::string>& help_id)
{
    static QPointer<HelpCenter> instance;
    if (instance.isNull())
        instance = new HelpCenter(help::get_registry());
    if (help_id)
        instance->open_page(*help_id);
    else if (!instance->has_history())
        instance->open_page("start.welcome");
    instance->show();
    instance->raise();
    instance->activateWindow();
    return instance.data();
}
} // namespace cvn::ui
