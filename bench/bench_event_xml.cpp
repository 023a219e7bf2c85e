// Times the event XML readers on one export of many events: the reader of `cvn events --from-xml` and the reader
// of the live log's section ({Xml: the export}), each whole, with one broken event in the middle and with control
// characters in one event's command line. Both read event by event, in time proportional to the export, so the
// figures of one reader stay close.
//
//   bench_event_xml [events]
#include "backend/events.h"
#include "cli/events_xml.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
std::string event(int i)
{
    return "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System><Provider "
           "Name='Microsoft-Windows-Windows Defender'/><EventID>1121</EventID><TimeCreated "
           "SystemTime='2026-07-11T20:56:00.000Z'/><EventRecordID>" +
           std::to_string(i) +
           "</EventRecordID><Computer>PC</Computer></System><EventData><Data Name='ID'>"
           "d4f940ab-401b-4efc-aadc-ad5f3c50688a</Data><Data Name='Path'>C:\\Users\\u\\a" +
           std::to_string(i) +
           ".docm</Data><Data Name='Process Name'>C:\\Program Files\\Office\\WINWORD.EXE</Data></EventData></Event>\n";
}

double section_ms(const std::string& bytes, std::size_t& records, std::size_t& problems)
{
    static constexpr int IDS[]{1121, 1122};
    QElapsedTimer clock;
    clock.start();
    const cvn::backend::EventRead read = cvn::backend::read_operational_events(IDS, 200, cvn::json{{"Xml", bytes}});
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    records = read.events.size();
    problems = read.skipped;
    return ms;
}

double read_ms(const std::string& bytes, std::size_t& records, std::size_t& problems)
{
    QElapsedTimer clock;
    clock.start();
    cvn::cli::XmlEvents events;
    cvn::cli::read_event_text("bench.xml", bytes, events);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    records = 0;
    for (const auto& [family, list] : events.families.items())
        records += list.size();
    problems = events.problems.size();
    return ms;
}
} // namespace

int main(int argc, char** argv)
{
    setenv("CVN_LANG", "en", 1);
    const int count = argc > 1 ? std::atoi(argv[1]) : 8000;
    std::string whole;
    std::string broken;
    std::string damaged;
    for (int i = 0; i < count; ++i)
    {
        whole += event(i);
        std::string e = event(i);
        std::string d = e;
        if (i == count / 2)
        {
            e.erase(e.find("</EventData>"), 12);
            d.insert(d.find("</EventData>"), "<Data Name='Target Commandline'>a\x01b&#x1b;[2J</Data>");
        }
        broken += e;
        damaged += d;
    }
    std::size_t records = 0;
    std::size_t problems = 0;
    for (const auto& [name, bytes] : {std::pair<const char*, const std::string*>{"whole file:      ", &whole},
                                      {"one broken:      ", &broken},
                                      {"one damaged:     ", &damaged}})
    {
        const double file_ms = read_ms(*bytes, records, problems);
        std::printf("%d events, %s --from-xml %9.1f ms (%zu records, %zu problems)\n", count, name, file_ms, records,
                    problems);
        const double live_ms = section_ms(*bytes, records, problems);
        std::printf("%d events, %s live log   %9.1f ms (%zu records, %zu skipped)\n", count, name, live_ms, records,
                    problems);
    }
    return 0;
}
