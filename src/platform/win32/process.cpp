// The Windows child-process launcher and system-directory lookup. Plain Win32,
// no Qt: it stays small so it can be compiled and exercised on its own.
#include "platform/process.h"

#include <windows.h>

#include <system_error>
#include <thread>

namespace cvn::platform
{
namespace
{
std::wstring widen(const std::string& s)
{
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w)
{
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string system_message(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring msg = n ? std::wstring(text, n) : L"error " + std::to_wstring(code);
    if (text)
        LocalFree(text);
    while (!msg.empty() && (msg.back() == L'\r' || msg.back() == L'\n' || msg.back() == L' '))
        msg.pop_back();
    return "[WinError " + std::to_string(code) + "] " + narrow(msg);
}

// Quotes one argument by the rules CommandLineToArgvW and the C runtime use.
void append_quoted(std::wstring& line, const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it)
    {
        size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\')
        {
            ++it;
            ++backslashes;
        }
        if (it == arg.end())
        {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"')
        {
            line.append(backslashes * 2 + 1, L'\\');
            line += L'"';
        }
        else
        {
            line.append(backslashes, L'\\');
            line += *it;
        }
    }
    line += L'"';
}

std::wstring environment_block(const std::map<std::string, std::string>& extra)
{
    std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> vars(
        [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; p && *p; p += wcslen(p) + 1)
    {
        const std::wstring entry(p);
        const size_t eq = entry.find(L'=', 1); // entries like "=C:=C:\" start with '='
        if (eq == std::wstring::npos)
            continue;
        vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    if (block)
        FreeEnvironmentStringsW(block);
    for (const auto& [name, value] : extra)
        vars[widen(name)] = widen(value);
    std::wstring out;
    for (const auto& [name, value] : vars)
    {
        out += name;
        out += L'=';
        out += value;
        out += L'\0';
    }
    out += L'\0';
    return out;
}

struct Handle
{
    HANDLE h = nullptr;
    ~Handle() { reset(); }
    void reset()
    {
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        h = nullptr;
    }
};

void drain(HANDLE pipe, std::string* sink)
{
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0)
        sink->append(buf, got);
}
} // namespace

std::string launch_target(const std::string& argv0)
{
    return argv0;
}

std::optional<std::string> system_directory()
{
    wchar_t buf[260];
    const UINT n = GetSystemDirectoryW(buf, 260);
    if (n == 0 || n >= 260)
        return std::nullopt;
    return narrow(std::wstring(buf, n));
}

std::filesystem::path own_executable_dir()
{
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    buf.resize(n);
    return std::filesystem::path(buf).parent_path();
}

ChildOutput run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra_env,
                      int timeout_s, const CancelFlag* cancel)
{
    if (cancel != nullptr && cancel->cancelled())
        throw ChildCancelled("cancelled");
    if (argv.empty())
        throw std::invalid_argument("empty argument vector");
    std::wstring line;
    for (size_t i = 0; i < argv.size(); ++i)
    {
        if (i)
            line += L' ';
        append_quoted(line, widen(argv[i]));
    }
    const std::wstring exe = widen(argv[0]);
    const std::optional<std::string> sysdir = system_directory();
    const std::wstring cwd = sysdir ? widen(*sysdir) : std::wstring();

    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out_r, out_w, err_r, err_w;
    if (!CreatePipe(&out_r.h, &out_w.h, &sa, 0) || !CreatePipe(&err_r.h, &err_w.h, &sa, 0))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreatePipe");
    SetHandleInformation(out_r.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_r.h, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = out_w.h;
    si.hStdError = err_w.h;
    PROCESS_INFORMATION pi{};
    std::wstring env;
    if (!extra_env.empty())
        env = environment_block(extra_env);
    std::wstring cmdline = line; // CreateProcessW may modify its buffer
    const BOOL ok = CreateProcessW(exe.c_str(), cmdline.data(), nullptr, nullptr, TRUE,
                                   CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, env.empty() ? nullptr : env.data(),
                                   cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    if (!ok)
    {
        const DWORD code = GetLastError();
        if (code == ERROR_FILENAME_EXCED_RANGE)
            throw CommandLineTooLong(system_message(code));
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            throw ExecutableNotFound(system_message(code));
        throw std::system_error(static_cast<int>(code), std::system_category(), system_message(code));
    }
    Handle process{pi.hProcess}, thread{pi.hThread};
    out_w.reset();
    err_w.reset();

    ChildOutput result;
    std::thread out_reader(drain, out_r.h, &result.out);
    std::thread err_reader(drain, err_r.h, &result.err);
    const DWORD wait = WaitForSingleObject(process.h, static_cast<DWORD>(timeout_s) * 1000u);
    if (wait != WAIT_OBJECT_0)
    {
        TerminateProcess(process.h, 1);
        WaitForSingleObject(process.h, INFINITE);
        CancelSynchronousIo(out_reader.native_handle());
        CancelSynchronousIo(err_reader.native_handle());
        out_r.reset();
        err_r.reset();
        out_reader.join();
        err_reader.join();
        throw ChildTimedOut("timed out");
    }
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    result.exit_code = static_cast<int>(code);
    return result;
}
} // namespace cvn::platform
