// The command line's reader of exported event XML (cvn events --from-xml), as it reads one file's bytes.
#include "cli/events_xml.h"
#include "harness_main.h"

#include <string>

namespace
{
void event_xml(std::string_view bytes)
{
    cvn::cli::XmlEvents events;
    cvn::cli::read_event_text("fuzz.xml", std::string(bytes), events);
}
} // namespace

CVN_FUZZ_TARGET(event_xml)
