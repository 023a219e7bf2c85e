#include "util/profile_file.h"

#include "i18n.h"
#include "model/text.h"
#include "util/atomic_file.h"

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace cvn::util
{
namespace
{
using i18n::tr;
using model::fill;

std::string errno_text(int error)
{
    if (error == 0)
        return tr("the file could not be opened");
    return std::error_code(error, std::generic_category()).message();
}

std::string form_name(model::TextForm form)
{
    return form == model::TextForm::utf16be ? "UTF-16 BE" : "UTF-16 LE";
}

// Why the decoded text cannot be trusted, or empty when it can.
std::string flaw_message(const model::FileText& decoded)
{
    const std::string at = std::to_string(decoded.flaw_at);
    switch (decoded.flaw)
    {
    case model::TextFlaw::none:
        return {};
    case model::TextFlaw::invalid_utf8:
        return fill(tr("not valid UTF-8 (byte {n})"), {{"n", at}});
    case model::TextFlaw::lone_surrogate:
        return fill(tr("not valid {encoding} text: an unpaired surrogate (byte {n})"),
                    {{"encoding", form_name(decoded.form)}, {"n", at}});
    case model::TextFlaw::odd_length:
        return fill(tr("not valid {encoding} text: an odd number of bytes (the last character is cut off)"),
                    {{"encoding", form_name(decoded.form)}});
    }
    return {};
}
} // namespace

model::Profile profile_from_bytes(std::string_view bytes)
{
    // A file past the cap cannot hold a text within the bound: the parser refuses it by size, unread.
    std::string decoded_text;
    std::string_view text = bytes;
    if (bytes.size() <= PROFILE_FILE_MAX_BYTES)
    {
        model::FileText decoded = model::decode_file_text(bytes);
        if (decoded.text.size() <= JSON_PROFILE.max_bytes)
        {
            if (const std::string flaw = flaw_message(decoded); !flaw.empty())
                throw std::invalid_argument(flaw);
        }
        decoded_text = std::move(decoded.text);
        text = decoded_text;
    }
    json document;
    try
    {
        document = parse_json(text, JSON_PROFILE);
    }
    catch (const JsonReadError& error)
    {
        throw std::invalid_argument(fill(tr("not valid JSON ({error})"), {{"error", error.what()}}));
    }
    try
    {
        return model::Profile::from_json_dict(document);
    }
    catch (const model::UnknownProfileVersion& error)
    {
        throw std::invalid_argument(
            fill(i18n::tr(model::PROFILE_VERSION_REFUSED),
                 {{"version", error.version()}, {"supported", std::to_string(model::PROFILE_VERSION)}}));
    }
}

model::Profile load_profile(const std::filesystem::path& path)
{
    const std::string shown = model::path_text(path);
    const auto cannot_read = [&shown](const std::string& reason) {
        return std::runtime_error(fill(tr("Cannot read {file}: {reason}"), {{"file", shown}, {"reason", reason}}));
    };
    std::error_code status_error;
    if (std::filesystem::is_directory(path, status_error))
        throw cannot_read(tr("it is a folder, not a file"));

    // One chunk more than a profile may have at most, so an oversized file is refused without being read whole.
    std::string bytes;
    {
        errno = 0;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw cannot_read(errno_text(errno));
        char buffer[65536];
        while (bytes.size() <= PROFILE_FILE_MAX_BYTES && (in.read(buffer, sizeof buffer) || in.gcount() > 0))
            bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (in.bad())
            throw cannot_read(errno_text(errno));
    }

    try
    {
        return profile_from_bytes(bytes);
    }
    catch (const std::invalid_argument& error)
    {
        throw std::runtime_error(shown + ": " + error.what());
    }
}

std::filesystem::path save_profile(const model::Profile& profile, const std::filesystem::path& path)
{
    const std::string shown = model::path_text(path);
    try
    {
        write_file_atomic(path, profile.to_file_text());
    }
    catch (const std::system_error& error)
    {
        throw std::runtime_error("Cannot write " + shown + ": " + error.code().message());
    }
    catch (const std::invalid_argument& error)
    {
        throw std::runtime_error("Cannot write " + shown + ": " + error.what());
    }
    return path;
}
} // namespace cvn::util
