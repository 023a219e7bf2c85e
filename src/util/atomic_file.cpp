#include "util/atomic_file.h"

#include "platform/durable_file.h"

#include <QRandomGenerator>

#include <system_error>

namespace cvn::util
{
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string suffix = ".";
    for (quint64 r = QRandomGenerator::system()->generate64(), i = 0; i < 16; ++i, r >>= 4)
        suffix += DIGITS[r & 0xF];
    suffix += ".tmp";
    std::filesystem::path temporary = path;
    temporary += suffix;
    try
    {
        platform::write_file_synced(temporary, bytes, platform::CreateMode::new_only);
        platform::replace_file(temporary, path);
    }
    catch (...)
    {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}
} // namespace cvn::util
