#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QSplitter;
class QTextBrowser;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

namespace cvn::help
{
class Registry;
}

namespace cvn::ui
{
// The viewer of the built-in help: table of contents, the page, ranked search, back and forward, internal
// cvn-help: links, and documentation links that open in the browser only when clicked (https only). A
// top-level window without a parent, so it stays usable above modal dialogs; hidden, never destroyed, by
// Escape or closing.
class HelpCenter : public QWidget
{
    Q_OBJECT

public:
    // The scheme of links between help pages: "cvn-help:" and the page id.
    static constexpr const char* LINK_SCHEME = "cvn-help";

    // The registry must outlive the window (get_registry's do).
    explicit HelpCenter(const help::Registry& registry);

    // Opens the page for the id (aliases apply); an id without a page searches for its text.
    void open_page(const std::string& help_id);
    // Shows the ranked results for the query; a blank query does nothing.
    void open_search(const QString& query);
    void back();
    void forward();
    // Whether anything has been shown yet.
    bool has_history() const { return !m_history.empty(); }
    // The entry on screen: kind "page" or "search" and its value; absent before the first.
    struct Entry
    {
        QString kind;
        QString value;
        bool operator==(const Entry&) const = default;
    };
    std::optional<Entry> current() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void push(Entry entry);
    void render();
    void render_page(const std::string& id);
    void render_search(const QString& query);
    void update_buttons();
    void follow_link(const QUrl& url);
    void tree_selection_changed();
    void restore_view();
    void set_browser_markdown(const std::string& markdown);
    std::string link_to(const std::string& id, const std::string& title) const;

    const help::Registry& m_registry;
    QToolButton* m_back;
    QToolButton* m_forward;
    QLineEdit* m_search;
    QSplitter* m_splitter;
    QTreeWidget* m_tree;
    QTextBrowser* m_browser;
    std::vector<Entry> m_history;
    int m_position = -1;
    bool m_arm_scheduled = false;
    bool m_saving_armed = false;
};

// The one Help Center of the process (created on first use with the active language's registry): opens the
// page for the id, or, without one, the welcome page when nothing has been shown yet; then shows, raises and
// activates the window.
HelpCenter* show_help(const std::optional<std::string>& help_id = std::nullopt);
} // namespace cvn::ui
