#pragma once

#include "backend/actions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A few hardening changes, once they enforce, can stop this program from starting
// or from talking to Defender. The guard finds them in a batch, warns, and (only
// for the program's own packaged executable in a folder only administrators can
// write) puts a narrow self-exclusion in front of the batch.
namespace cvn::backend::self_guard
{
inline constexpr std::string_view SELF_EXCLUSION_NOTE = "added automatically so CVN does not block itself";
inline constexpr std::string_view SELF_PROTECTION_TAG = "self-protection";

struct SelfRisk
{
    std::string key;    // "asr-prevalence", "asr-obfuscated", "cfa-block", "cloud-block-level"
    std::string title;  // translated
    std::string detail; // translated
    std::optional<Action> mitigation;
};

// The full path of the program's own packaged executable; absent when a general-purpose launcher or a
// development build hosts it (the launcher must never be excluded).
std::optional<std::string> own_executable();

// One risk per triggering action, in action order. Uses only kind, setting key and new value.
std::vector<SelfRisk> assess(const std::vector<Action>& actions);
// One warning block (title, detail, closing sentence; line breaks) per risk.
std::vector<std::string> describe(const std::vector<SelfRisk>& risks);

struct Prepared
{
    std::vector<Action> actions; // self-exclusions first, then the incoming batch
    std::vector<std::string> warnings;
};
// The batch to send to the broker and the warnings for the confirmation.
Prepared prepare(const std::vector<Action>& actions);
} // namespace cvn::backend::self_guard
