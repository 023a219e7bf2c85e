#include "ui/widgets/badges.h"

#include "backend/capability.h"
#include "i18n.h"
#include "ui/widgets/theme.h"

namespace cvn::ui
{
std::string severity_for_setting(const json& row, bool policy_unknown)
{
    const std::string state =
        row.is_object() && row.value("state", json()).is_string() ? row["state"].get<std::string>() : std::string();
    if (state == backend::STATE_READONLY)
    {
        // Tamper Protection is judged although it is never written; unknown stays information, never "off".
        const json posture = row.value("posture", json());
        const bool judged = row.value("recommended", json()) != json() &&
                            (posture == json(SEVERITY_GOOD) || posture == json(SEVERITY_BAD));
        return judged ? posture.get<std::string>() : std::string(SEVERITY_READONLY);
    }
    if (state == backend::STATE_MANAGED)
        return std::string(policy_unknown ? SEVERITY_POLICY_UNKNOWN : SEVERITY_MANAGED);
    if (state == backend::STATE_UNSUPPORTED)
        return std::string(SEVERITY_UNSUPPORTED);
    if (!row.is_object() || !row.contains("recommended") || row["recommended"].is_null())
        return std::string(SEVERITY_READONLY);
    const json posture = row.value("posture", json());
    if (posture.is_string())
    {
        for (std::string_view known : {SEVERITY_GOOD, SEVERITY_AUDIT, SEVERITY_BAD, SEVERITY_WARN})
        {
            if (posture.get<std::string>() == known)
                return std::string(known);
        }
    }
    return std::string(SEVERITY_WARN);
}

QString severity_label(std::string_view severity)
{
    const auto q = [](const std::string& text) { return QString::fromStdString(text); };
    if (severity == SEVERITY_GOOD)
        return q(i18n::tr("OK"));
    if (severity == SEVERITY_AUDIT)
        return q(i18n::tr("Audit"));
    if (severity == SEVERITY_WARN)
        return q(i18n::tr("Review"));
    if (severity == SEVERITY_BAD)
        return q(i18n::tr("Harden"));
    if (severity == SEVERITY_MANAGED)
        return q(i18n::tr("Managed"));
    if (severity == SEVERITY_UNSUPPORTED)
        return q(i18n::tr("N/A"));
    if (severity == SEVERITY_READONLY)
        return q(i18n::tr("Info"));
    if (severity == SEVERITY_POLICY_UNKNOWN)
        return q(i18n::tr("Policy unknown"));
    return QStringLiteral("?");
}

QString severity_color(std::string_view severity, bool dark)
{
    if (severity == SEVERITY_GOOD)
        return accent(ACCENT_SETTINGS, dark);
    if (severity == SEVERITY_AUDIT || severity == SEVERITY_WARN || severity == SEVERITY_POLICY_UNKNOWN)
        return accent(ACCENT_ACTIONS, dark);
    if (severity == SEVERITY_BAD)
        return accent(ACCENT_DANGER, dark);
    if (severity == SEVERITY_MANAGED)
        return accent(ACCENT_INFO, dark);
    if (severity == SEVERITY_READONLY)
        return QStringLiteral("#5f6368");
    return QStringLiteral("#777777");
}

QString severity_color(std::string_view severity)
{
    return severity_color(severity, is_dark());
}
} // namespace cvn::ui
