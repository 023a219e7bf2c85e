// The Win32 file-security calls: open a file so that no one else can change it
// while it is read, read its owner and DACL from that handle, and the facts
// about the process user and the Windows temp folder. No Qt here.
#include "platform/file_security.h"

#include "platform/win32/handle.h"
#include "platform/win32/security_walk.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

namespace cvn::platform
{
namespace
{
HANDLE to_handle(std::intptr_t handle) noexcept
{
    return reinterpret_cast<HANDLE>(handle);
}

std::string path_text(const std::filesystem::path& path)
{
    return win32::narrow(path.native());
}

[[noreturn]] void throw_last_error(const std::string& what)
{
    const DWORD error = GetLastError();
    throw std::system_error(static_cast<int>(error), std::system_category(), what);
}
} // namespace

std::optional<OpenFile> OpenFile::open(const std::filesystem::path& path)
{
    // Share-read only: while this handle is open no one can write, rename or
    // delete the file. GENERIC_READ includes READ_CONTROL for GetSecurityInfo.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return std::nullopt;
        throw std::system_error(static_cast<int>(error), std::system_category(), "could not open " + path_text(path));
    }
    OpenFile file(reinterpret_cast<std::intptr_t>(handle));
    if (GetFileType(handle) != FILE_TYPE_DISK)
        throw std::system_error(ERROR_INVALID_PARAMETER, std::system_category(),
                                "not a regular file: " + path_text(path));
    return file;
}

OpenFile::OpenFile(OpenFile&& other) noexcept : m_handle(other.m_handle)
{
    other.m_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept
{
    if (this != &other)
    {
        close();
        m_handle = other.m_handle;
        other.m_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    }
    return *this;
}

OpenFile::~OpenFile()
{
    close();
}

void OpenFile::close() noexcept
{
    if (to_handle(m_handle) != INVALID_HANDLE_VALUE)
        CloseHandle(to_handle(m_handle));
    m_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

std::string OpenFile::read(std::size_t max_bytes)
{
    constexpr std::size_t CHUNK = 65536;
    std::string out;
    while (out.size() < max_bytes)
    {
        const std::size_t want = std::min(max_bytes - out.size(), CHUNK);
        const std::size_t old_size = out.size();
        out.resize(old_size + want);
        DWORD got = 0;
        if (!ReadFile(to_handle(m_handle), out.data() + old_size, static_cast<DWORD>(want), &got, nullptr))
            throw_last_error("could not read file");
        out.resize(old_size + got);
        if (got == 0)
            break;
    }
    return out;
}

SecurityDescription OpenFile::security() const
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status =
        GetSecurityInfo(to_handle(m_handle), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, nullptr, nullptr, &descriptor);
    // Released on every path; the walk reads owner and DACL from inside it.
    const std::unique_ptr<void, win32::LocalFreeDeleter> guard(descriptor);
    if (status != ERROR_SUCCESS)
        throw SecurityError("GetSecurityInfo failed (Win32 error " + std::to_string(status) + ")");
    return win32::describe_security(descriptor);
}

std::string current_user_sid()
{
    win32::Handle owned;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, owned.out()))
        throw SecurityError("OpenProcessToken failed");
    const HANDLE token = owned.get();

    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        throw SecurityError("GetTokenInformation returned no size");
    // Whole 64-bit words keep the TOKEN_USER (which starts with a pointer) aligned.
    std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        throw SecurityError("GetTokenInformation(TokenUser) failed");
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    if (user->User.Sid == nullptr)
        throw SecurityError("token carries no user SID");
    const std::optional<std::string> sid = win32::sid_string(user->User.Sid);
    if (!sid)
        throw SecurityError("ConvertSidToStringSidW failed");
    return *sid;
}

std::filesystem::path windows_temp_dir()
{
    constexpr UINT CAPACITY = 260;
    wchar_t buffer[CAPACITY] = {};
    const UINT length = GetSystemDirectoryW(buffer, CAPACITY);
    if (length == 0 || length >= CAPACITY)
        throw SecurityError("GetSystemDirectory failed");
    std::wstring system_dir(buffer, length);
    while (system_dir.size() > 3 && system_dir.back() == L'\\')
        system_dir.pop_back();
    return std::filesystem::path(system_dir).parent_path() / L"Temp";
}
} // namespace cvn::platform
