#pragma once

#include "json.h"

#include <QString>

#include <array>
#include <string>
#include <string_view>

// The status badges: the severity of a settings row, and each severity's label and colour.
namespace cvn::ui
{
inline constexpr std::string_view SEVERITY_GOOD = "good";
inline constexpr std::string_view SEVERITY_AUDIT = "audit";
inline constexpr std::string_view SEVERITY_WARN = "warn";
inline constexpr std::string_view SEVERITY_BAD = "bad";
inline constexpr std::string_view SEVERITY_MANAGED = "managed";
inline constexpr std::string_view SEVERITY_UNSUPPORTED = "unsupported";
inline constexpr std::string_view SEVERITY_READONLY = "readonly";
// Counted as managed only because the policy could not be read: no policy may exist, so never "Managed".
inline constexpr std::string_view SEVERITY_POLICY_UNKNOWN = "policy_unknown";
inline constexpr std::array<std::string_view, 8> SEVERITIES{
    SEVERITY_GOOD,    SEVERITY_AUDIT,       SEVERITY_WARN,     SEVERITY_BAD,
    SEVERITY_MANAGED, SEVERITY_UNSUPPORTED, SEVERITY_READONLY, SEVERITY_POLICY_UNKNOWN};

// The row's state first (managed, or policy_unknown for a managed row when policy_unknown says the policy could
// not be read; unsupported; readonly, except a read-only row the state reader judges, which takes its posture
// "good" or "bad"), then readonly for a row without a recommendation, else its posture. A row without a posture
// (or a posture of another name) counts as warn: an unknown value is never good.
std::string severity_for_setting(const json& row, bool policy_unknown = false);
// "OK", "Audit", "Review", "Harden", "Managed", "N/A", "Info", "Policy unknown" in the active language; "?" for
// another name.
QString severity_label(std::string_view severity);
// The colour text of the severity for the current palette; "#777777" for another name.
QString severity_color(std::string_view severity);
QString severity_color(std::string_view severity, bool dark);
} // namespace cvn::ui
