// Times the event XML reader of `cvn events --from-xml` on one exported file of many events, whole and with one
// broken event in the middle: the recovery path reads the rest one by one, in time proportional to the file,
// so the two figures stay close.
//
//   bench_event_xml [events]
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
    for (int i = 0; i < count; ++i)
    {
        whole += event(i);
        std::string e = event(i);
        if (i == count / 2)
            e.erase(e.find("</EventData>"), 12);
        broken += e;
    }
    std::size_t records = 0;
    std::size_t problems = 0;
    const double whole_ms = read_ms(whole, records, problems);
    std::printf("%d events, whole file:     %9.1f ms (%zu records, %zu problems)\n", count, whole_ms, records,
                problems);
    const double broken_ms = read_ms(broken, records, problems);
    std::printf("%d events, one broken:     %9.1f ms (%zu records, %zu problems)\n", count, broken_ms, records,
                problems);
    return 0;
}
