#pragma once

#include "json.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Defender events exported on another machine (wevtutil qe ... /f:xml), read
// through the program's own event XML reader.
namespace cvn::cli
{
// A file's bytes as UTF-8: UTF-16 with a byte-order mark (what Windows PowerShell's redirection writes) is
// converted, a UTF-8 byte-order mark dropped, anything else taken as UTF-8.
std::string utf8_text(const std::string& bytes);

// The largest exported event file read: far beyond what Defender's operational log holds.
inline constexpr std::size_t EVENT_XML_FILE_CAP = std::size_t(256) << 20;

// What the files held: the records of each family (keyed like the state's event lists) and one problem text
// per file or element that could not be read, naming its position.
struct XmlEvents
{
    json families = json::object(); // "events", "cfa_events", "detections", "np_events" -> records
    std::vector<std::string> problems;
    int other_ids = 0;       // events of ids no family reads
    std::size_t skipped = 0; // events that did not parse (each also named in problems)
};

// Adds the events of one file's bytes to result, problems named after `file`, as read_event_files does for
// each file it could read. Never throws.
void read_event_text(const std::string& file, const std::string& bytes, XmlEvents& result);

// Reads every file; a document carrying a DOCTYPE or larger than EVENT_XML_FILE_CAP is refused as a whole, an
// element that does not parse is reported and counted and the rest is still read (in time proportional to the
// file), as backend::parse_event_xml_sequence reads it.
// Problem texts are translated.
XmlEvents read_event_files(const std::vector<std::string>& files);
} // namespace cvn::cli
