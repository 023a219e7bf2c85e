#pragma once

#include "backend/actions.h"
#include "util/exclusion_check.h"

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
// The rule: the running process image (its absolute path from the operating system, never argv[0] or the
// working folder) counts as packaged when its file name, in any case and with or without ".exe", is one of
// the program's own executables "corvane" or "cvn". A debugger, test runner or interpreter hosting the code
// has another name. Never throws.
std::optional<std::string> own_executable();
// The program file as Defender names it (platform::windows_path_text) when own_executable() and its folder
// can be changed only by administrators, so an exclusion of that path cannot be used to run something else;
// absent otherwise. Never throws.
std::optional<std::string> excludable_executable();

// One risk per triggering action, in action order; its mitigation is built only for an excludable_executable().
// Uses only kind, setting key and new value, never the command text.
std::vector<SelfRisk> assess(const std::vector<Action>& actions);
// One warning block (title, detail, closing sentence; line breaks) per risk.
std::vector<std::string> describe(const std::vector<SelfRisk>& risks);

struct Prepared
{
    std::vector<Action> actions; // self-exclusions first, then the incoming batch
    std::vector<std::string> warnings;
};
// The batch to send to the broker and the warnings for the confirmation. Self-exclusions are added only for
// an excludable_executable(); two triggers of one rule add one exclusion. Warnings come whenever a risk exists.
Prepared prepare(const std::vector<Action>& actions);

// The program's own self-exclusions as they stand in Defender's lists: what a display marks as the program's own
// and what never leaves this machine (a fleet script, an exported profile), since it names this machine's path.
struct OwnEntries
{
    // The program's executables as Defender names them (platform::windows_path_text): the running one and its
    // sibling, since the desktop program and the command line ship in one folder and each adds itself.
    std::vector<std::string> paths;
    // How the lists' entries are read: this machine's LocalSystem environment for their variables.
    util::ExclusionContext context;
};
// This machine's own entries; no paths while the program does not run as its packaged executable (then the
// guard has added none either). Reads the machine's exclusion context once. Never throws.
OwnEntries own_entries();

// Whether the lists with this setting key are ones the guard writes its self-exclusions to (path exclusions,
// CFA allowed apps, global ASR exclusions).
bool is_guard_list(std::string_view setting_key);

// The one recognition of a self-lockout entry: `entry` of the list with `setting_key` is the program's own when
// the list is a guard list and the entry names one of own.paths as Defender reads it (variables expanded, the
// notation and dots undone, in any letter case, trailing separators ignored). A path that only shares a prefix
// is not. Never throws; thread-safe.
bool is_self_guard_entry(std::string_view setting_key, std::string_view entry, const OwnEntries& own);

// The mitigation as a self-exclusion: SELF_EXCLUSION_NOTE after any existing note ("; " between), and the
// SELF_PROTECTION_TAG unless it is already there.
Action mark_self_exclusion(Action mitigation);
} // namespace cvn::backend::self_guard
