#pragma once

#include "json.h"
#include "util/exclusion_check.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::backend
{
inline constexpr std::string_view KIND_SET = "set";
inline constexpr std::string_view KIND_ADD = "add";
inline constexpr std::string_view KIND_REMOVE = "remove";
inline constexpr std::string_view KIND_ASR = "asr";
inline constexpr std::string_view KIND_SCAN = "scan";
inline constexpr std::string_view KIND_SIGNATURE = "signature";
// A rollback's return of one admin-gated list to a snapshot's entries, worked out on the elevated side. It is
// never logged itself: each entry it adds or removes becomes an ordinary add or remove line.
inline constexpr std::string_view KIND_RESTORE = "restore";

// setting_key vocabulary shared by builders, the change-log and undo.
inline constexpr std::string_view KEY_NP_SERVER_OPTIN = "np:server_optin";
inline constexpr std::string_view KEY_ASR_PREFIX = "asr:";
inline constexpr std::string_view KEY_ASR_EXCLUSION_GLOBAL = "asr:exclusion:global";
inline constexpr std::string_view KEY_ASR_EXCLUSION_PREFIX = "asr:exclusion:";
inline constexpr std::string_view KEY_EXCLUSION_PREFIX = "exclusion:";
inline constexpr std::string_view KEY_CFA_ALLOWED_APP = "cfa:allowed_app";
inline constexpr std::string_view KEY_CFA_PROTECTED_FOLDER = "cfa:protected_folder";
// The per-rule ASR exclusions of every rule at once (a restore).
inline constexpr std::string_view KEY_ASR_RULE_EXCLUSIONS = "asr:exclusion:per-rule";
inline constexpr std::string_view KEY_SIGNATURES_UPDATE = "signatures:update";
inline constexpr std::string_view KEY_SCAN_PREFIX = "scan:";

// One reversible write step. Builders create it; later steps may change
// description, note, tags and managed in place. An absent value is
// std::nullopt; a present one is any JSON value (null is never used for "absent").
struct Action
{
    std::string description;
    std::string command;
    std::string setting_key;
    std::string kind = std::string(KIND_SET);
    std::optional<json> old_value;
    std::optional<json> new_value;
    bool managed = false;
    std::string note;
    std::vector<std::string> tags;
    // An undo: the elevated side runs it only while the live value is still old_value, the value the reverted
    // change left; a list undo that changes nothing counts as the same mismatch.
    bool expects_old_value = false;
    // An undo: the change-log line it reverts, {"batch", "index"}; absent when that line names no batch.
    std::optional<json> reverts;
    // A restore: {"entries": the list it returns to, "kept": entries it leaves as they stand, "adds" and
    // "removes": what it changes compared with the live list the plan saw, null when that list could not be
    // read (the elevated side then compares), "risky": the entries it may add that the exclusion check warns
    // about}. Absent for every other action.
    std::optional<json> restore_plan;

    // The one-line text for the confirmation dialog:
    // "desc  [old -> new]  (note)  [MANAGED - will be skipped]", parts as present.
    std::string summary() const;
    // The action as a JSON object with its fields in declaration order; an
    // absent value is written as null. The undo fields appear only when set.
    json to_dict() const;
};
// Appends a note to the action's note ("; " between notes).
void add_note(Action& action, std::string_view note);

// Marks the action of a warned exclusion: the tag util::RISKY_EXCLUSION_TAG and the named risk in its note,
// so the plan and the confirmation show it and every front end asks for a conscious confirmation. Nothing
// for any other verdict.
void mark_risky_exclusion(Action& action, const util::ExclusionVerdict& verdict);

// Whether the action adds an exclusion the check warned about.
bool is_risky_exclusion(const Action& action);

// One warning per such action: its description and the risk it carries. Translated.
std::vector<std::string> risky_exclusion_warnings(const std::vector<Action>& actions);
} // namespace cvn::backend
