// LocalSystem's environment as Defender expands exclusion entries with it, read from the registry with the
// documented registry functions and never from this process's own environment block, which carries the
// signed-in user's variables. No Qt here.
#include "platform/system_environment.h"

#include "platform/win32/wide_text.h"

#include <windows.h>

#include <string>
#include <vector>

namespace cvn::platform
{
namespace
{
using Variables = std::vector<std::pair<std::wstring, std::wstring>>;

constexpr const wchar_t* SESSION_ENVIRONMENT_KEY = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr const wchar_t* CURRENT_VERSION_KEY = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const wchar_t* PROFILE_LIST_KEY = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr const wchar_t* LOCAL_SYSTEM_PROFILE_KEY =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-18";

bool same_name(const std::wstring& a, const std::wstring& b)
{
    // Environment variable names compare ordinally without letter case.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

const std::wstring* find(const Variables& variables, const std::wstring& name)
{
    for (const auto& [n, v] : variables)
    {
        if (same_name(n, name))
            return &v;
    }
    return nullptr;
}

void put(Variables& variables, const std::wstring& name, const std::wstring& value)
{
    if (name.empty() || value.empty())
        return;
    for (auto& [n, v] : variables)
    {
        if (same_name(n, name))
        {
            v = value;
            return;
        }
    }
    variables.emplace_back(name, value);
}

// %NAME% replaced by the value among `variables`; an unknown name stays as written, like
// ExpandEnvironmentStringsW does, but without ever consulting this process's environment.
std::wstring expand(const std::wstring& text, const Variables& variables)
{
    std::wstring out;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        const std::size_t open = text.find(L'%', pos);
        if (open == std::wstring::npos)
            break;
        const std::size_t close = text.find(L'%', open + 1);
        if (close == std::wstring::npos)
            break;
        out.append(text, pos, open - pos);
        const std::wstring name = text.substr(open + 1, close - open - 1);
        if (const std::wstring* value = name.empty() ? nullptr : find(variables, name))
        {
            out += *value;
            pos = close + 1;
        }
        else
        {
            // Keep the first '%' and look for a name from the second one on.
            out += L'%';
            pos = open + 1;
        }
    }
    out.append(text, pos, std::wstring::npos);
    return out;
}

// A string value with its type, unexpanded; false when it is missing or not a string.
bool read_string(HKEY root, const wchar_t* subkey, const wchar_t* name, std::wstring& value, DWORD& type)
{
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    DWORD bytes = 0;
    if (RegGetValueW(root, subkey, name, flags, &type, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0)
        return false;
    // The size can grow between the two calls; try a few times.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        const LSTATUS status = RegGetValueW(root, subkey, name, flags, &type, buffer.data(), &size);
        if (status == ERROR_MORE_DATA)
        {
            bytes = size;
            continue;
        }
        if (status != ERROR_SUCCESS)
            return false;
        // RegGetValueW terminates strings it returns; the size counts the terminator.
        value.assign(buffer.data());
        return true;
    }
    return false;
}

void put_registry_value(Variables& variables, const wchar_t* subkey, const wchar_t* value_name,
                        const std::wstring& variable)
{
    std::wstring value;
    DWORD type = 0;
    if (read_string(HKEY_LOCAL_MACHINE, subkey, value_name, value, type))
        put(variables, variable, type == REG_EXPAND_SZ ? expand(value, variables) : value);
}

// Every string value of the machine's environment key, in the key's order.
void put_session_environment(Variables& variables)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SESSION_ENVIRONMENT_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    DWORD count = 0;
    DWORD longest_name = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest_name, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
    {
        RegCloseKey(key);
        return;
    }
    Variables raw;
    std::vector<DWORD> types;
    for (DWORD index = 0; index < count; ++index)
    {
        std::vector<wchar_t> name(longest_name + 1, L'\0');
        DWORD name_length = static_cast<DWORD>(name.size());
        if (RegEnumValueW(key, index, name.data(), &name_length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        const std::wstring value_name(name.data(), name_length);
        std::wstring value;
        DWORD type = 0;
        if (!read_string(key, nullptr, value_name.c_str(), value, type))
            continue;
        raw.emplace_back(value_name, value);
        types.push_back(type);
    }
    RegCloseKey(key);
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        // The Windows folder is the system's own fact, not the key's.
        if (same_name(raw[i].first, L"SystemRoot") || same_name(raw[i].first, L"SystemDrive"))
            continue;
        put(variables, raw[i].first, types[i] == REG_EXPAND_SZ ? expand(raw[i].second, variables) : raw[i].second);
    }
}

} // namespace

std::vector<std::pair<std::string, std::string>> system_environment()
{
    std::vector<std::pair<std::string, std::string>> out;
    try
    {
        Variables variables;
        wchar_t windows[MAX_PATH + 1];
        const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
        if (n > 0 && n <= MAX_PATH)
        {
            const std::wstring folder(windows, n);
            put(variables, L"SystemRoot", folder);
            put(variables, L"windir", folder);
            if (folder.size() >= 2 && folder[1] == L':')
                put(variables, L"SystemDrive", folder.substr(0, 2));
        }
        put_session_environment(variables);

        put_registry_value(variables, CURRENT_VERSION_KEY, L"ProgramFilesDir", L"ProgramFiles");
        put_registry_value(variables, CURRENT_VERSION_KEY, L"ProgramFilesDir (x86)", L"ProgramFiles(x86)");
        put_registry_value(variables, CURRENT_VERSION_KEY, L"ProgramW6432Dir", L"ProgramW6432");
        put_registry_value(variables, CURRENT_VERSION_KEY, L"CommonFilesDir", L"CommonProgramFiles");
        put_registry_value(variables, CURRENT_VERSION_KEY, L"CommonFilesDir (x86)", L"CommonProgramFiles(x86)");
        put_registry_value(variables, CURRENT_VERSION_KEY, L"CommonW6432Dir", L"CommonProgramW6432");
        put_registry_value(variables, PROFILE_LIST_KEY, L"ProgramData", L"ProgramData");
        put_registry_value(variables, PROFILE_LIST_KEY, L"ProgramData", L"ALLUSERSPROFILE");
        put_registry_value(variables, PROFILE_LIST_KEY, L"Public", L"PUBLIC");

        // LocalSystem's own profile (normally %SystemRoot%\System32\config\systemprofile).
        put_registry_value(variables, LOCAL_SYSTEM_PROFILE_KEY, L"ProfileImagePath", L"USERPROFILE");
        if (const std::wstring* profile = find(variables, L"USERPROFILE"))
        {
            const std::wstring base = *profile;
            put(variables, L"APPDATA", base + L"\\AppData\\Roaming");
            put(variables, L"LOCALAPPDATA", base + L"\\AppData\\Local");
        }

        wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
        DWORD computer_length = MAX_COMPUTERNAME_LENGTH + 1;
        if (GetComputerNameW(computer, &computer_length))
            put(variables, L"COMPUTERNAME", std::wstring(computer, computer_length));

        for (const auto& [name, value] : variables)
        {
            std::string n8 = win32::narrow(name);
            std::string v8 = win32::narrow(value);
            if (!n8.empty() && !v8.empty())
                out.emplace_back(std::move(n8), std::move(v8));
        }
    }
    catch (...)
    {
        out.clear();
    }
    return out;
}
} // namespace cvn::platform
