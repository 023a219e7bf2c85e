#pragma once

// Machines whose judgment both front ends must tell alike: Tamper Protection on, off and unknown, and a policy
// registry that could not be read. The command line's test and the Overview's test run the same rows, so the
// two cannot drift apart.
#include "json.h"

#include <functional>
#include <string>
#include <vector>

namespace cvn::test
{
// The error the stand-in gives for the failing policy read.
inline constexpr const char* POLICY_READ_ERROR = "Requested registry access is not allowed.";

struct JudgmentCase
{
    std::string name;
    std::function<void(json&)> edit; // applied to the demo machine file
    // The posture of the Tamper Protection row: "good", "bad", or empty when it is not judged.
    std::string tamper_posture;
    // Whether the policy read fails: every settable row then counts as managed, and says why.
    bool policy_failed = false;
};

inline const std::vector<JudgmentCase>& judgment_cases()
{
    static const std::vector<JudgmentCase> cases{
        {"Tamper Protection on", [](json&) {}, "good", false},
        {"Tamper Protection off", [](json& m) { m["defender"]["status"]["IsTamperProtected"] = false; }, "bad", false},
        // A machine whose Defender reports no Tamper Protection at all: neither counted nor shown as off.
        {"Tamper Protection not reported", [](json& m) { m["defender"]["status"].erase("IsTamperProtected"); }, "",
         false},
        {"policy read failed",
         [](json& m) {
             m["faults"]["failing_sections"] = json{{"policy", POLICY_READ_ERROR}};
         },
         "good", true},
    };
    return cases;
}

// The words a managed row shows when the policy could not be read, in English.
inline std::string policy_unknown_words()
{
    return std::string("policy state unknown (the policy read failed: ") + POLICY_READ_ERROR + ") - not written";
}

// The text with every run of white space made one blank: wrapped output compares as one line.
inline std::string flat(const std::string& text)
{
    std::string out;
    bool blank = false;
    for (const char c : text)
    {
        const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (space && !blank && !out.empty())
            out += ' ';
        else if (!space)
            out += c;
        blank = space;
    }
    return out;
}
} // namespace cvn::test
