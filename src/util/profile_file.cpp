#include "util/profile_file.h"

#include "model/text.h"
#include "util/atomic_file.h"

#include <stdexcept>
#include <system_error>

namespace cvn::util
{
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
