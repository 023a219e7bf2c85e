// cvn-test-label: gui
// The Help Center driven as a user drives it: show_help from the entry points, the tree, the search field,
// the back and forward buttons, links clicked in the page, the keyboard, and the remembered size.
#include "ui/help_center.h"
#include "ui/ui_state.h"

#include "cvn_test.h"
#include "help/help.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>

#include <fstream>
#include <memory>

using namespace cvn;
using help::HelpPage;

namespace
{
// Converts a std::string (here the text of a json dump) into a QString so QCOMPARE can show both
// sides when a saved value differs.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Builds the help registry that open_window and most tests use, once per process, from a
// function-local static. Every test that uses it therefore sees the same pages, ids and sections.
const help::Registry& test_registry()
{
    // a.page and b.page link to each other. a.page also carries one external link for each scheme
    // the https-only test checks. d.long is made long enough that the browser has to scroll.
    static const help::Registry registry = help::build_registry({
        HelpPage("start.welcome", "Welcome", "start", "Start here. Next: [[a.page]]."),
        HelpPage("ui.cli", "Command line", "ui", "The widget command line."),
        HelpPage("a.page", "Alpha widget", "concepts",
                 "Links: [[b.page]], [Docs](https://learn.microsoft.com/en-us/defender-endpoint/x), "
                 "[Plain](http://example.com/plain), [Local](file:///etc/passwd), [Script](javascript:alert(1)), "
                 "[Custom](ms-settings:windowsdefender)."),
        HelpPage("b.page", "Beta", "concepts", "Second page about a widget. Back to [[a.page]]."),
        HelpPage("c.page", "Gamma", "howto", "Third."),
        HelpPage("d.long", "Delta", "howto",
                 [] {
                     // Sixty paragraphs, each separated by a blank line and each linking back to
                     // a.page, so some link to a.page stays in view after scrolling to any depth.
                     std::string body;
                     for (int i = 0; i < 60; ++i)
                         body += "Paragraph " + std::to_string(i) +
                                 " of a page longer than the window, see [[a.page]].\n\n";
                     return body;
                 }()),
    });
    return registry;
}

// The point in the browser's viewport over the first link to href that is in view.
std::optional<QPoint> link_point(QTextBrowser* browser, const QString& href)
{
    QTextDocument* document = browser->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    {
        for (auto it = block.begin(); !it.atEnd(); ++it)
        {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() == href && fragment.length() >= 2)
            {
                QTextCursor cursor(document);
                cursor.setPosition(fragment.position() + 1);
                if (const QPoint point = browser->cursorRect(cursor).center();
                    browser->viewport()->rect().contains(point))
                    return point;
            }
        }
    }
    return std::nullopt;
}

// Lists the distinct hrefs in document order. Repeats are dropped, so d.long's sixty links to
// a.page give one entry; the order matters because tests compare whole lists.
QStringList anchors(QTextBrowser* browser)
{
    QStringList out;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
    {
        for (auto it = block.begin(); !it.atEnd(); ++it)
        {
            const QString href = it.fragment().charFormat().anchorHref();
            if (!href.isEmpty() && !out.contains(href))
                out << href;
        }
    }
    return out;
}

// Looks only at the second level of the tree, the page rows under each section heading, matching
// the id kept in column 0 under Qt::UserRole. Returns nullptr when no page row has that id.
QTreeWidgetItem* tree_item(QTreeWidget* tree, const QString& id)
{
    for (int s = 0; s < tree->topLevelItemCount(); ++s)
    {
        for (int p = 0; p < tree->topLevelItem(s)->childCount(); ++p)
        {
            QTreeWidgetItem* item = tree->topLevelItem(s)->child(p);
            if (item->data(0, Qt::UserRole).toString() == id)
                return item;
        }
    }
    return nullptr;
}

// Binary mode keeps the bytes exactly as given. The temporary stream is closed at the end of the
// statement, so the file is complete before anything reads it.
void write_config(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
} // namespace

// Drives the Help Center through its widgets, which are found by object name. Each test gets a
// fresh data folder from init, and cleanup tears the state down in order: the window is destroyed,
// then the shared ui state is reset, then the folder is removed. External links never leave the
// process, because initTestCase routes their schemes to open_url, which records them in m_opened.
class TestHelpCenter : public QObject
{
    Q_OBJECT

private:
    // Recreated by init for every test; config_file resolves under it.
    std::unique_ptr<test::DataFolder> m_folder;
    test::TmpDir m_tmp;
    std::unique_ptr<ui::HelpCenter> m_help;
    // Addresses handed to QDesktopServices during the current test, in the order they arrived.
    QList<QUrl> m_opened;

    // The file the ui state is read from and flushed to; the size and splitter tests write it and
    // read it back.
    std::filesystem::path config_file() const { return m_folder->path() / "Corvane" / "config.json"; }

    // Replaces any earlier window, then shows and activates the new one. Activation is needed so
    // key clicks reach the focused widget. Returns nullptr if the window never becomes active, so
    // QVERIFY(open_window()) fails the test.
    ui::HelpCenter* open_window()
    {
        m_help = std::make_unique<ui::HelpCenter>(test_registry());
        m_help->show();
        m_help->activateWindow();
        if (!QTest::qWaitForWindowActive(m_help.get()))
            return nullptr;
        return m_help.get();
    }
    // Returns nullptr when no descendant of the current window has that object name and type.
    template <class T> T* child(const char* name) const { return m_help->findChild<T*>(QString::fromLatin1(name)); }
    QTextBrowser* browser() const { return child<QTextBrowser>("cvn-help-browser"); }
    // Empty when the window has no current entry, so comparisons fail instead of dereferencing
    // null.
    QString current_value() const { return m_help->current() ? m_help->current()->value : QString(); }

    // Clicks the first in-view link with this href. A missing link fails inside this helper,
    // before any click is sent.
    void click_link(const QString& href)
    {
        const auto point = link_point(browser(), href);
        QVERIFY2(point.has_value(), qPrintable(href));
        QTest::mouseClick(browser()->viewport(), Qt::LeftButton, {}, *point);
    }

public Q_SLOTS:
    // Stands in for the desktop's browser: every address the program hands over lands here.
    void open_url(const QUrl& url) { m_opened << url; }

private Q_SLOTS:
    // Pins the language to English so the text comparisons match. Registers a handler for each of
    // the five schemes used by a.page, so any of them that is handed to the desktop is recorded by
    // open_url.
    void initTestCase()
    {
        qputenv("CVN_LANG", "en");
        for (const char* scheme : {"https", "http", "file", "javascript", "ms-settings"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open_url");
    }
    // Removes exactly the handlers that initTestCase registered.
    void cleanupTestCase()
    {
        for (const char* scheme : {"https", "http", "file", "javascript", "ms-settings"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // A fresh data folder per test keeps remembered sizes from carrying over. m_opened is cleared
    // so each test counts only its own URLs.
    void init()
    {
        m_folder = std::make_unique<test::DataFolder>();
        m_opened.clear();
    }
    void cleanup()
    {
        m_help.reset();
        ui::ui_state().reset();
        m_folder.reset();
    }

    // The ids used here are not in test_registry, so this test works with the window and pages
    // that show_help itself provides. The unique_ptr owns the window from here on so cleanup does
    // not leak it.
    void show_help_keeps_one_window_and_its_page()
    {
        ui::HelpCenter* first = ui::show_help();
        QVERIFY(first != nullptr);
        const std::unique_ptr<ui::HelpCenter> owner(first);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QVERIFY(first->isVisible());
        QVERIFY(first->parentWidget() == nullptr);
        QVERIFY(!first->testAttribute(Qt::WA_QuitOnClose));
        QCOMPARE(first->windowTitle(), QStringLiteral("Corvane - Help"));
        QCOMPARE(first->current()->value, QStringLiteral("start.welcome"));

        // The user reads another page; the Help menu's "Help center" keeps it.
        auto* tree = first->findChild<QTreeWidget*>(QStringLiteral("cvn-help-toc"));
        // The row may lie below the visible area. Scrolling it into view first makes its
        // visualItemRect a point the click can reach.
        QTreeWidgetItem* about = tree_item(tree, QStringLiteral("glossary.about"));
        tree->scrollToItem(about);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(about).center());
        QCOMPARE(first->current()->value, QStringLiteral("glossary.about"));
        first->hide();
        // A second call with no id must return the same window, and the page read before hiding
        // must still be current.
        QCOMPARE(ui::show_help(), first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->current()->value, QStringLiteral("glossary.about"));

        // An entry point with an id opens it; back returns to the page before.
        QCOMPARE(ui::show_help(std::string("ui.tab-asr")), first);
        QCOMPARE(first->current()->value, QStringLiteral("ui.tab-asr"));
        // Opening ui.tab-asr added a history entry, so one Back click returns to glossary.about.
        QTest::mouseClick(first->findChild<QToolButton*>(QStringLiteral("cvn-help-back")), Qt::LeftButton);
        QCOMPARE(first->current()->value, QStringLiteral("glossary.about"));
        // An alias opens its target.
        ui::show_help(std::string("cli"));
        QCOMPARE(first->current()->value, QStringLiteral("ui.cli"));
    }

    // Covers two cases: the first layout at real width after show, and going back to a page that
    // was left while scrolled down.
    void a_page_starts_at_its_top()
    {
        // Opened before the window first shows, as show_help does: laying the page out at the real width
        // must not scroll it.
        m_help = std::make_unique<ui::HelpCenter>(test_registry());
        m_help->open_page("d.long");
        m_help->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_help.get()));
        QScrollBar* scroll = browser()->verticalScrollBar();
        // A non-zero maximum shows d.long really overflows; otherwise the value 0 below would
        // prove nothing.
        QVERIFY(scroll->maximum() > 0);
        QCOMPARE(scroll->value(), 0);
        // A page opened from further down another one starts at its top too, and so does the way back.
        scroll->setValue(scroll->maximum());
        click_link(QStringLiteral("cvn-help:a.page"));
        QCOMPARE(current_value(), QStringLiteral("a.page"));
        QTest::mouseClick(child<QToolButton>("cvn-help-back"), Qt::LeftButton);
        QCOMPARE(current_value(), QStringLiteral("d.long"));
        // The way back lands at the top, not at the bottom position the page was left at.
        QCOMPARE(scroll->value(), 0);
    }

    // Trace: a, a again (still one entry), b, c give [a,b,c]. Back twice reaches a with Forward
    // enabled, and Forward goes to b. Opening start.welcome from b drops c, giving [a,b,start], so
    // Back, Back reaches a.
    void history_with_the_buttons()
    {
        QVERIFY(open_window());
        auto* back = child<QToolButton>("cvn-help-back");
        auto* forward = child<QToolButton>("cvn-help-forward");
        QCOMPARE(back->text(), QStringLiteral("←"));
        QCOMPARE(back->toolTip(), QStringLiteral("Back"));
        QCOMPARE(forward->toolTip(), QStringLiteral("Forward"));
        // With no page opened yet, neither button can act.
        QVERIFY(!back->isEnabled() && !forward->isEnabled());

        m_help->open_page("a.page");
        m_help->open_page("a.page");
        QVERIFY(!back->isEnabled()); // the same page twice is one entry
        m_help->open_page("b.page");
        m_help->open_page("c.page");
        QTest::mouseClick(back, Qt::LeftButton);
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(current_value(), QStringLiteral("a.page"));
        QVERIFY(!back->isEnabled() && forward->isEnabled());
        QTest::mouseClick(forward, Qt::LeftButton);
        QCOMPARE(current_value(), QStringLiteral("b.page"));
        // A new page after going back drops what lay ahead.
        m_help->open_page("start.welcome");
        QVERIFY(!forward->isEnabled());
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(current_value(), QStringLiteral("b.page"));
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(current_value(), QStringLiteral("a.page"));
    }

    // Expected text: the section name, then the title, then the body. [[b.page]] is shown as
    // b.page's title "Beta" with href cvn-help:b.page. All six links are rendered as anchors;
    // which of them may open is decided only on click, as the next tests show.
    void the_page_is_rendered_with_its_section_and_links()
    {
        QVERIFY(open_window());
        m_help->open_page("a.page");
        const QString text = browser()->toPlainText();
        QVERIFY2(text.startsWith(QStringLiteral("Concepts\nAlpha widget\nLinks: Beta, Docs")), qPrintable(text));
        QCOMPARE(anchors(browser()),
                 (QStringList{"cvn-help:b.page", "https://learn.microsoft.com/en-us/defender-endpoint/x",
                              "http://example.com/plain", "file:///etc/passwd", "javascript:alert(1)",
                              "ms-settings:windowsdefender"}));
        // Rendering selected the page in the tree without opening it again.
        auto* tree = child<QTreeWidget>("cvn-help-toc");
        // The tree row follows the open page. Back stays disabled, showing that selecting the row
        // did not add a second history entry.
        QCOMPARE(tree->currentItem()->data(0, Qt::UserRole).toString(), QStringLiteral("a.page"));
        QVERIFY(!child<QToolButton>("cvn-help-back")->isEnabled());
    }

    // Clicking internal links moves between pages inside the window; m_opened stays empty, so none
    // of them was handed to the desktop.
    void an_internal_link_opens_its_page()
    {
        QVERIFY(open_window());
        m_help->open_page("a.page");
        click_link(QStringLiteral("cvn-help:b.page"));
        QCOMPARE(current_value(), QStringLiteral("b.page"));
        click_link(QStringLiteral("cvn-help:a.page"));
        QCOMPARE(current_value(), QStringLiteral("a.page"));
        QVERIFY(m_opened.isEmpty());
    }

    // One row per scheme on a.page; only the https row expects an open.
    void only_a_clicked_https_link_reaches_the_browser_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("opens");
        QTest::addRow("https") << "https://learn.microsoft.com/en-us/defender-endpoint/x" << true;
        QTest::addRow("http") << "http://example.com/plain" << false;
        QTest::addRow("file") << "file:///etc/passwd" << false;
        QTest::addRow("javascript") << "javascript:alert(1)" << false;
        QTest::addRow("another scheme") << "ms-settings:windowsdefender" << false;
    }
    // Each row starts with a fresh window on a.page and checks two stages: hover first, then
    // click.
    void only_a_clicked_https_link_reaches_the_browser()
    {
        QFETCH(QString, href);
        QFETCH(bool, opens);
        QVERIFY(open_window());
        m_help->open_page("a.page");
        // Showing and hovering opens nothing.
        if (const auto point = link_point(browser(), href))
            QTest::mouseMove(browser()->viewport(), *point);
        QVERIFY(m_opened.isEmpty());
        click_link(href);
        // Exactly one URL for https and none for the other schemes, and the open page never
        // changes either way.
        QCOMPARE(m_opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(m_opened.front(), QUrl(href));
        QCOMPARE(current_value(), QStringLiteral("a.page"));
    }

    // The typed text has surrounding spaces and upper case. Only Enter searches; the entry value
    // is the trimmed text "WIDGET" with its case kept.
    void search_on_enter()
    {
        QVERIFY(open_window());
        m_help->open_page("c.page");
        auto* search = child<QLineEdit>("cvn-help-search");
        QCOMPARE(search->placeholderText(), QStringLiteral("Search all help pages (press Enter) ..."));
        QVERIFY(search->isClearButtonEnabled());
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("  WIDGET "));
        QCOMPARE(current_value(), QStringLiteral("c.page")); // typing alone does not search
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(m_help->current()->kind, QStringLiteral("search"));
        QCOMPARE(current_value(), QStringLiteral("WIDGET"));
        const QString text = browser()->toPlainText();
        // Three pages match: a.page through its title "Alpha widget", and b.page and ui.cli
        // through their bodies. The test pages use lower case, so the match ignores case. Results
        // are listed as title plus section.
        QVERIFY2(text.startsWith(QStringLiteral("Search: WIDGET\n3 page(s) match:\nAlpha widget (Concepts)\n")),
                 qPrintable(text));
        QCOMPARE(anchors(browser()), (QStringList{"cvn-help:a.page", "cvn-help:b.page", "cvn-help:ui.cli"}));
        // A results view has no tree row of its own, so the selection is cleared.
        QVERIFY(child<QTreeWidget>("cvn-help-toc")->selectedItems().isEmpty());
        // A result opens with a click; back returns to the results.
        click_link(QStringLiteral("cvn-help:b.page"));
        QCOMPARE(current_value(), QStringLiteral("b.page"));
        QTest::mouseClick(child<QToolButton>("cvn-help-back"), Qt::LeftButton);
        // The search is a history entry like a page, so Back from a result returns to it.
        QCOMPARE(current_value(), QStringLiteral("WIDGET"));
        // A blank search does nothing.
        search->clear();
        // Whitespace-only input trims to nothing. Enter then leaves the current entry unchanged
        // and adds no history.
        QTest::keyClicks(search, QStringLiteral("   "));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(current_value(), QStringLiteral("WIDGET"));
    }

    // An id the registry lacks is not an error: the whole string becomes a search query, and with
    // no matches the fixed hint text is shown.
    void an_unknown_id_searches_for_its_text()
    {
        QVERIFY(open_window());
        m_help->open_page("no such thing");
        QCOMPARE(m_help->current()->kind, QStringLiteral("search"));
        QCOMPARE(browser()->toPlainText(),
                 QStringLiteral("Search: no such thing\nNo page matches. Try a different term - or browse the table "
                                "of contents on the left."));
    }

    // The query holds HTML tags, a markdown link, bold markers and a bare URL. None of them turns
    // into an anchor, and the text is echoed exactly after "Search: ".
    void typed_markup_stays_text()
    {
        QVERIFY(open_window());
        const QString hostile = QStringLiteral("<b>x</b> [go](https://evil.example) **y** https://evil.example/z");
        m_help->open_search(hostile);
        QVERIFY(anchors(browser()).isEmpty());
        QVERIFY2(browser()->toPlainText().startsWith(QStringLiteral("Search: ") + hostile),
                 qPrintable(browser()->toPlainText()));
    }

    // Checks the headings: the second one is Concepts, shown bold with a tooltip and expanded.
    // Clicking a heading adds no history entry.
    void the_tree_opens_pages_not_sections()
    {
        QVERIFY(open_window());
        auto* tree = child<QTreeWidget>("cvn-help-toc");
        QCOMPARE(tree->topLevelItemCount(), 9);
        QTreeWidgetItem* section = tree->topLevelItem(1);
        QCOMPARE(section->text(0), QStringLiteral("Concepts"));
        QVERIFY(section->font(0).bold());
        QCOMPARE(section->toolTip(0), QStringLiteral("How Microsoft Defender's protection layers work and interact."));
        QVERIFY(section->isExpanded());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(section).center());
        QVERIFY(!m_help->has_history());
        QTreeWidgetItem* beta = tree_item(tree, QStringLiteral("b.page"));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(beta).center());
        QCOMPARE(current_value(), QStringLiteral("b.page"));
        // Keyboard navigation in the tree opens the page it lands on.
        QTest::keyClick(tree, Qt::Key_Up);
        QCOMPARE(current_value(), QStringLiteral("a.page"));
    }

    // Starts with history [a,b], the focus in the browser, and old text in the search field.
    void keyboard_shortcuts()
    {
        QVERIFY(open_window());
        m_help->open_page("a.page");
        m_help->open_page("b.page");
        auto* search = child<QLineEdit>("cvn-help-search");
        search->setText(QStringLiteral("previous words"));
        browser()->setFocus();

        // Ctrl+F is sent to the window, not the field. It moves the focus to the field and selects
        // the existing text, so new typing replaces it.
        QTest::keyClick(m_help.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(search->hasFocus());
        QCOMPARE(search->selectedText(), QStringLiteral("previous words"));

        // The platform's Back and Forward keys, also while the focus is in the search field.
        const QKeySequence back_key = QKeySequence::keyBindings(QKeySequence::Back).value(0);
        const QKeySequence forward_key = QKeySequence::keyBindings(QKeySequence::Forward).value(0);
        QVERIFY(!back_key.isEmpty() && !forward_key.isEmpty());
        // Back works while the search field has the focus, and the field keeps its text.
        QTest::keySequence(search, back_key);
        QCOMPARE(current_value(), QStringLiteral("a.page"));
        QCOMPARE(search->text(), QStringLiteral("previous words"));
        browser()->setFocus();
        QTest::keySequence(browser(), forward_key);
        QCOMPARE(current_value(), QStringLiteral("b.page"));

        // Escape from the search field hides the window.
        QTest::keyClick(search, Qt::Key_Escape);
        QVERIFY(!m_help->isVisible());
        // Hidden, not destroyed: the history is still there.
        ui::HelpCenter* window = m_help.get();
        window->show();
        QCOMPARE(current_value(), QStringLiteral("b.page"));
    }

    // Each row sets the stored "ui" section and the size and tree width the new window should
    // take. The defaults are 980x700 and 300. Values that are too small, a zero pane, a string or
    // fractional number, or anything other than a two-number array all fall back to the defaults.
    void remembered_size_and_splitter_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("tree_width");
        QTest::addRow("nothing stored") << "{}" << QSize(980, 700) << 300;
        QTest::addRow("sound values") << "{\"help.size\": [640, 480], \"help.splitter\": [200, 400]}" << QSize(640, 480)
                                      << 200;
        QTest::addRow("too small, zero pane")
            << "{\"help.size\": [300, 200], \"help.splitter\": [0, 500]}" << QSize(980, 700) << 300;
        QTest::addRow("wrong types") << "{\"help.size\": [\"640\", 480], \"help.splitter\": [200.5, 400]}"
                                     << QSize(980, 700) << 300;
        QTest::addRow("not pairs") << "{\"help.size\": [640, 480, 1], \"help.splitter\": 5}" << QSize(980, 700) << 300;
    }
    void remembered_size_and_splitter()
    {
        QFETCH(QString, stored);
        QFETCH(QSize, size);
        QFETCH(int, tree_width);
        // The config is written before the window is constructed, because the size is read there;
        // it is checked before show.
        write_config(config_file(), "{\"language\": \"en\", \"ui\": " + stored.toStdString() + "}");
        const std::string before = test::read_file(config_file());
        ui::HelpCenter window(test_registry());
        QCOMPARE(window.size(), size);
        QCOMPARE(window.findChild<QSplitter*>(QStringLiteral("cvn-help-splitter"))->sizes().value(0), tree_width);
        // Opening and showing the window alone writes nothing.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Gives any deferred save a chance to run. flush then writes whatever is pending, and a
        // byte-for-byte equal file proves that construction, show and layout saved nothing.
        QTest::qWait(50);
        QVERIFY(ui::ui_state().flush());
        QCOMPARE(test::read_file(config_file()), before);
    }

    void resizing_and_the_splitter_are_saved()
    {
        QVERIFY(open_window());
        QTest::qWait(20); // saving is armed one turn after the first show
        m_help->resize(700, 520);
        auto* splitter = child<QSplitter>("cvn-help-splitter");
        // Handle 0 of a QSplitter is never shown, so index 1 is the grip between the tree and the
        // page.
        QSplitterHandle* handle = splitter->handle(1);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(40, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(40, 0));
        // flush makes the pending save land in the file now, without waiting for any delay.
        QVERIFY(ui::ui_state().flush());
        const json ui_section = json::parse(test::read_file(config_file()))["ui"];
        QCOMPARE(q(ui_section["help.size"].dump()), QStringLiteral("[700,520]"));
        const QList<int> sizes = splitter->sizes();
        // The saved splitter pair must equal the live sizes, whatever layout made of the 40-pixel
        // drag.
        QCOMPARE(q(ui_section["help.splitter"].dump()), QStringLiteral("[%1,%2]").arg(sizes[0]).arg(sizes[1]));
        // The tree pane grew past its default width of 300, so the drag itself was saved.
        QVERIFY(sizes[0] > 300);
    }

    // Uses the German registry, where asr.rule-13 has a long title and settings.hvci a short one.
    // The short row's height serves as the height of one line.
    void long_titles_wrap_in_the_contents()
    {
        ui::HelpCenter window(help::get_registry("de"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("cvn-help-toc"));
        QTreeWidgetItem* short_title = tree_item(tree, QStringLiteral("settings.hvci"));
        QTreeWidgetItem* long_title = tree_item(tree, QStringLiteral("asr.rule-13"));
        const int one_line = tree->visualItemRect(short_title).height();
        QVERIFY(one_line > 0);
        // Four lines or more at the default width, where a single line would end in "...".
        QVERIFY2(tree->visualItemRect(long_title).height() >= 3 * one_line,
                 qPrintable(QString::number(tree->visualItemRect(long_title).height())));
        // Wider panes need fewer lines.
        auto* splitter = window.findChild<QSplitter*>(QStringLiteral("cvn-help-splitter"));
        const int before = tree->visualItemRect(long_title).height();
        splitter->setSizes({700, 280});
        // Resizing the panes relayouts the rows later, so QTRY_VERIFY polls until the long row
        // gets shorter.
        QTRY_VERIFY(tree->visualItemRect(long_title).height() < before);
    }

    // Uses the full English registry, so asr.rule-10 starts below the visible part of the tree.
    void the_contents_bring_the_open_page_into_view()
    {
        ui::HelpCenter window(help::get_registry("en"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("cvn-help-toc"));
        QTreeWidgetItem* rule = tree_item(tree, QStringLiteral("asr.rule-10"));
        QVERIFY(!tree->viewport()->rect().contains(tree->visualItemRect(rule)));
        window.open_page("asr.rule-10");
        // In the middle, not at an edge where its section's heading and neighbours are out of view.
        const QRect shown = tree->visualItemRect(rule);
        QVERIFY(tree->viewport()->rect().contains(shown));
        // The row's centre must lie within one row height of the viewport's centre.
        QVERIFY2(std::abs(shown.center().y() - tree->viewport()->rect().center().y()) < shown.height(),
                 qPrintable(QStringLiteral("%1 in %2").arg(shown.center().y()).arg(tree->viewport()->height())));
        // A page already in view does not move the list.
        const int scrolled = tree->verticalScrollBar()->value();
        // asr.rule-11 is already in view after the previous scroll, so the scroll value must stay
        // the same.
        window.open_page("asr.rule-11");
        QCOMPARE(tree->verticalScrollBar()->value(), scrolled);
    }

    // CVN_LANG is read when the window is built and again when results are rendered. It is set to
    // de only around those two calls and restored to en at once, so a failing check cannot leave
    // German in place for later tests.
    void german_texts()
    {
        qputenv("CVN_LANG", "de");
        ui::HelpCenter window(help::get_registry());
        qputenv("CVN_LANG", "en");
        QCOMPARE(window.windowTitle(), QStringLiteral("Corvane - Hilfe"));
        QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("cvn-help-search"))->placeholderText(),
                 QStringLiteral("Alle Hilfeseiten durchsuchen (Eingabetaste drücken) ..."));
        qputenv("CVN_LANG", "de");
        // The upper-case query still finds the German page whose title has different case.
        window.open_search(QStringLiteral("ÜBERWACHTER"));
        const QString text = window.findChild<QTextBrowser*>(QStringLiteral("cvn-help-browser"))->toPlainText();
        qputenv("CVN_LANG", "en");
        QVERIFY2(text.startsWith(QStringLiteral("Suche: ÜBERWACHTER\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Seite(n) gefunden:\nÜberwachter Ordnerzugriff (CFA) "
                                              "(Einstellungs-Referenz)")),
                 qPrintable(text));
    }
};

// QTEST_MAIN provides main and the application object. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestHelpCenter)
#include "tst_help_center.moc"
