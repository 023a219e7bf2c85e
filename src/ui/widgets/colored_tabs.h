#pragma once

#include <QTabBar>
#include <QTabWidget>

#include <string>
#include <vector>

namespace cvn::ui
{
// A tab bar that paints a 3-pixel stripe in each tab's accent along its top: the full width for the current
// tab, inset by the smaller of 16 pixels and a fifth of the width for the others. Tabs beyond the ids, or
// with an empty id, get none.
class ColoredTabBar : public QTabBar
{
public:
    explicit ColoredTabBar(std::vector<std::string> tab_ids, QWidget* parent = nullptr);

    const std::vector<std::string>& tab_ids() const { return m_tab_ids; }
    // The stripe of tab i in bar coordinates; empty for a tab without one.
    QRect stripe_rect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::string> m_tab_ids;
};

// A tab widget with a ColoredTabBar that repaints its stripes when the current tab changes.
class ColoredTabWidget : public QTabWidget
{
public:
    explicit ColoredTabWidget(std::vector<std::string> tab_ids, QWidget* parent = nullptr);

    ColoredTabBar* colored_bar() const { return m_bar; }

private:
    ColoredTabBar* m_bar;
};
} // namespace cvn::ui
