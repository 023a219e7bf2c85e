// Writes large snapshots in an endless loop so a test can kill it at any
// moment of a write. Arguments: the target paths to write in turn; each
// snapshot's prefs carry the depth of their nested list so a reader can tell
// a whole file from a torn one.
#include "util/snapshots.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Within the depth a snapshot reader accepts.
constexpr int NEST_DEPTH = 48;
// Padding for a file of a few hundred kilobytes: most of the writer's time is spent writing it, and a round
// still ends well within the time the test lets a writer run.
constexpr int PADDING_LINES = 4000;
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> targets;
    for (int i = 1; i < argc; ++i)
        targets.emplace_back(argv[i]);
    if (targets.empty())
    {
        std::fputs("usage: cvn-snapshot-writer TARGET...\n", stderr);
        return 2;
    }
    try
    {
        // A long list makes the text large while it stays cheap to serialise, so most of the writer's time is
        // spent writing the file, where a kill hurts; the nesting lets a reader tell a whole file from a torn one.
        cvn::json nest = "bottom";
        for (int level = 0; level < NEST_DEPTH; ++level)
            nest = cvn::json::array({std::move(nest)});
        cvn::json padding = cvn::json::array();
        for (int line = 0; line < PADDING_LINES; ++line)
            padding.push_back("padding line " + std::to_string(line) +
                              " of a snapshot large enough to be torn by a kill");
        cvn::json state = cvn::json::object();
        state["generated_at"] = "2026-07-11T20:56:00";
        state["prefs"] = {{"Round", 0},
                          {"Depth", NEST_DEPTH},
                          {"Nest", std::move(nest)},
                          {"Padding", std::move(padding)},
                          {"Label", "Schütz – ✓"}};
        for (long long round = 0;; ++round)
        {
            state["prefs"]["Round"] = round;
            for (const std::filesystem::path& target : targets)
                cvn::util::create_snapshot(state, std::nullopt, target);
            if (round == 0)
            {
                std::fputs("written\n", stdout);
                std::fflush(stdout);
            }
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
