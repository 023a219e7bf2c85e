// The manual update check: the program's one network request, made only when asked.
#include "backend/update_check.h"
#include "cli/cli.h"
#include "cli/output.h"
#include "i18n.h"
#include "model/product.h"

namespace cvn::cli
{
using i18n::tr;

int cmd_check_update(const Invocation& inv)
{
    int latest = 0;
    bool newer = false;
    try
    {
        latest = backend::fetch_latest_version(backend::update_address(), backend::UPDATE_TIMEOUT,
                                               backend::update_extra_ca());
        newer = backend::is_newer(latest, model::PROGRAM_VERSION);
    }
    catch (const std::exception& e)
    {
        // Every failure is a failed check: nothing here may read as up to date.
        complain(i18n::tr(backend::UPDATE_CHECK_FAILED) + ": " + e.what());
        return EXIT_FAILED;
    }
    const std::string installed(model::PROGRAM_VERSION);
    if (inv.wants_json())
    {
        print_json(json{{"installed", installed},
                        {"latest", latest},
                        {"newer", newer},
                        {"download_page", newer ? json(std::string(backend::PRODUCT_PAGE_URL)) : json(nullptr)}});
        return EXIT_OK;
    }
    if (newer)
    {
        say(fill(tr("Version V{latest} is available (installed: V{installed})."),
                 {{"latest", std::to_string(latest)}, {"installed", installed}}));
        say(tr("Download page:") + " " + std::string(backend::PRODUCT_PAGE_URL));
    }
    else
        say(fill(tr("CVN is up to date - V{installed} is the latest published version."), {{"installed", installed}}));
    return EXIT_OK;
}
} // namespace cvn::cli
