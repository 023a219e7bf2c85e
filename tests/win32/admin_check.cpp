#include "admin_check.h"

#include "backend/winsec.h"

namespace cvn::wintest
{
std::string admin_authored_refusal(const platform::SecurityDescription& description)
{
    try
    {
        backend::check_admin_authored(description.owner, description.dacl);
        return {};
    }
    catch (const backend::FileIntegrityError& error)
    {
        return error.what();
    }
}
} // namespace cvn::wintest
