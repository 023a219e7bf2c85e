#include "ui/widgets/colored_tabs.h"

#include "ui/widgets/theme.h"

#include <QPainter>

#include <algorithm>

namespace cvn::ui
{
namespace
{
constexpr int STRIPE_HEIGHT = 3;
constexpr int MAX_INSET = 16;
} // namespace

ColoredTabBar::ColoredTabBar(std::vector<std::string> tab_ids, QWidget* parent)
    : QTabBar(parent), m_tab_ids(std::move(tab_ids))
{}

QRect ColoredTabBar::stripe_rect(int index) const
{
    if (index < 0 || index >= count() || static_cast<std::size_t>(index) >= m_tab_ids.size() ||
        m_tab_ids[static_cast<std::size_t>(index)].empty())
        return {};
    const QRect tab = tabRect(index);
    const int inset = index == currentIndex() ? 0 : std::min(MAX_INSET, tab.width() / 5);
    return {tab.left() + inset, tab.top(), tab.width() - 2 * inset, STRIPE_HEIGHT};
}

void ColoredTabBar::paintEvent(QPaintEvent* event)
{
    QTabBar::paintEvent(event);
    QPainter painter(this);
    for (int i = 0; i < count(); ++i)
    {
        const QRect stripe = stripe_rect(i);
        if (!stripe.isEmpty())
            painter.fillRect(stripe, QColor(tab_accent(m_tab_ids[static_cast<std::size_t>(i)])));
    }
}

ColoredTabWidget::ColoredTabWidget(std::vector<std::string> tab_ids, QWidget* parent)
    : QTabWidget(parent), m_bar(new ColoredTabBar(std::move(tab_ids)))
{
    setTabBar(m_bar);
    connect(this, &QTabWidget::currentChanged, m_bar, [this] { m_bar->update(); });
}
} // namespace cvn::ui
