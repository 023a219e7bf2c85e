#pragma once

#include "i18n.h"
#include "model/product.h"

#include <QString>

#include <string>
#include <string_view>

// The core speaks UTF-8 std::string, the widgets QString: the one crossing, and the product name as window
// titles show it.
namespace cvn::ui
{
inline QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// A translated core text.
inline QString qtr(std::string_view text)
{
    return q(i18n::tr(text));
}

inline QString product_title()
{
    return q(std::string(model::PRODUCT_NAME));
}
} // namespace cvn::ui
