// The Windows child-process launcher and system-directory lookup. Plain Win32,
// no Qt: it stays small so it can be compiled and exercised on its own.
//
// The child gets exactly three handles (its two pipe ends and NUL as standard
// input) through PROC_THREAD_ATTRIBUTE_HANDLE_LIST, so two launches at the
// same moment never pass each other's pipes on; and it runs in a job object,
// so a time-out ends whatever it started as well. Each pipe is read on a
// thread of its own; once the child has exited only what is already on its
// way is read, because a grandchild that inherited the pipes could hold them
// open for its whole life.
#include "platform/process.h"

#include "platform/win32/command_line.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

namespace cvn::platform
{
namespace
{
using win32::Handle;
using win32::narrow;
using win32::widen;

// How long the output may stay silent after the child exited before the
// reads are ended.
constexpr DWORD DRAIN_QUIET_MS = 50;
// How often a wait looks at the cancel flag.
constexpr ULONGLONG CANCEL_SLICE_MS = 50;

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

[[noreturn]] void throw_last_error(const char* what)
{
    const DWORD code = GetLastError();
    throw std::system_error(static_cast<int>(code), std::system_category(), what);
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

// The attribute list that limits what the child inherits to the given
// handles; they must stay open and in place until the child is created.
class InheritList
{
public:
    explicit InheritList(std::vector<HANDLE> handles) : m_handles(std::move(handles))
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize(size / sizeof(std::uint64_t) + 1);
        if (!InitializeProcThreadAttributeList(get(), 1, 0, &size))
            throw_last_error("InitializeProcThreadAttributeList");
        m_initialized = true;
        if (!UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                       m_handles.size() * sizeof(HANDLE), nullptr, nullptr))
            throw_last_error("UpdateProcThreadAttribute");
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    ~InheritList()
    {
        if (m_initialized)
            DeleteProcThreadAttributeList(get());
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data()); }

private:
    std::vector<HANDLE> m_handles;
    std::vector<std::uint64_t> m_storage;
    bool m_initialized = false;
};

// Reads one pipe on its own thread until the pipe closes or stop() ends the
// read. Neither copied nor moved: the thread works on this object.
class PipeReader
{
public:
    explicit PipeReader(HANDLE pipe) : m_pipe(pipe) {}
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() { stop(); }

    void start()
    {
        *m_thread.out() = CreateThread(nullptr, 0, &PipeReader::run, this, 0, nullptr);
        if (m_thread.get() == nullptr)
            throw_last_error("CreateThread");
    }

    HANDLE thread() const { return m_thread.get(); }
    std::uint64_t reads() const { return m_reads.load(); }

    // Ends the thread, also when its read would wait for a writer that never
    // writes: the read is cancelled until the thread notices.
    void stop() noexcept
    {
        if (m_thread.get() == nullptr)
            return;
        m_stop.store(true);
        while (WaitForSingleObject(m_thread.get(), 0) == WAIT_TIMEOUT)
        {
            CancelSynchronousIo(m_thread.get());
            WaitForSingleObject(m_thread.get(), 10);
        }
        m_thread.reset();
    }

    // What was read; only once the thread has ended.
    std::string take()
    {
        stop();
        return std::move(m_data);
    }

private:
    static DWORD WINAPI run(LPVOID self)
    {
        auto* reader = static_cast<PipeReader*>(self);
        char buf[65536];
        while (!reader->m_stop.load())
        {
            DWORD got = 0;
            if (!ReadFile(reader->m_pipe, buf, sizeof buf, &got, nullptr) || got == 0)
                break;
            reader->m_data.append(buf, got);
            reader->m_reads.fetch_add(1);
        }
        return 0;
    }

    HANDLE m_pipe;
    Handle m_thread;
    std::string m_data;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_reads{0};
};

// Lets both readers finish what is on its way after the child exited: until
// both pipes close, the output stays quiet for a moment, or the deadline.
void drain(PipeReader& out, PipeReader& err, ULONGLONG deadline)
{
    std::uint64_t seen = out.reads() + err.reads();
    for (;;)
    {
        const HANDLE threads[2] = {out.thread(), err.thread()};
        if (WaitForMultipleObjects(2, threads, TRUE, DRAIN_QUIET_MS) != WAIT_TIMEOUT)
            return;
        const std::uint64_t now = out.reads() + err.reads();
        if (now == seen || GetTickCount64() >= deadline)
            return;
        seen = now;
    }
}

enum class Ending
{
    exited,
    timed_out,
    cancelled,
    failed
};

// Waits for the child to exit, looking at the cancel flag between slices.
Ending wait_for_exit(HANDLE process, ULONGLONG deadline, const CancelFlag* cancel)
{
    for (;;)
    {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return WaitForSingleObject(process, 0) == WAIT_OBJECT_0 ? Ending::exited : Ending::timed_out;
        const ULONGLONG slice = std::min<ULONGLONG>(deadline - now, cancel != nullptr ? CANCEL_SLICE_MS : INFINITE - 1);
        const DWORD wait = WaitForSingleObject(process, static_cast<DWORD>(slice));
        if (wait == WAIT_OBJECT_0)
            return Ending::exited;
        if (wait != WAIT_TIMEOUT)
            return Ending::failed;
        if (cancel != nullptr && cancel->cancelled())
            return Ending::cancelled;
    }
}

// Ends the child and everything it started, and waits for the child.
void end_tree(HANDLE job, HANDLE process)
{
    if (job != nullptr)
        TerminateJobObject(job, 1);
    // Also reaches a child that could not be put in the job.
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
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
    return narrow(std::wstring_view(buf, n));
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
    const std::wstring line = win32::quoted_arguments(argv);
    const std::wstring exe = widen(argv[0]);
    const std::optional<std::string> sysdir = system_directory();
    const std::wstring cwd = sysdir ? widen(*sysdir) : std::wstring();
    const ULONGLONG timeout_ms = timeout_s > 0 ? static_cast<ULONGLONG>(timeout_s) * 1000u : 0;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;

    // Created uninheritable; only the child's ends become inheritable, and
    // only the handle list passes them on.
    Handle out_r, out_w, err_r, err_w;
    if (!CreatePipe(out_r.out(), out_w.out(), nullptr, 0) || !CreatePipe(err_r.out(), err_w.out(), nullptr, 0))
        throw_last_error("CreatePipe");
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_in(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!null_in.valid())
        throw_last_error("CreateFile NUL");
    if (!SetHandleInformation(out_w.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ||
        !SetHandleInformation(err_w.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        throw_last_error("SetHandleInformation");
    InheritList inherit({null_in.get(), out_w.get(), err_w.get()});

    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (job.get() == nullptr)
        throw_last_error("CreateJobObject");

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = null_in.get();
    si.StartupInfo.hStdOutput = out_w.get();
    si.StartupInfo.hStdError = err_w.get();
    si.lpAttributeList = inherit.get();
    PROCESS_INFORMATION pi{};
    std::wstring env;
    if (!extra_env.empty())
        env = environment_block(extra_env);
    std::wstring cmdline = line; // CreateProcessW may modify its buffer
    // Suspended until it is in the job, so nothing it starts escapes the job.
    const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
    if (!CreateProcessW(exe.c_str(), cmdline.data(), nullptr, nullptr, TRUE, flags, env.empty() ? nullptr : env.data(),
                        cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi))
    {
        const DWORD code = GetLastError();
        if (code == ERROR_FILENAME_EXCED_RANGE)
            throw CommandLineTooLong(system_message(code));
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            throw ExecutableNotFound(system_message(code));
        throw std::system_error(static_cast<int>(code), std::system_category(), system_message(code));
    }
    Handle process(pi.hProcess), thread(pi.hThread);
    // Without the job a time-out still ends the child itself (end_tree).
    if (!AssignProcessToJobObject(job.get(), process.get()))
        job.reset();
    out_w.reset();
    err_w.reset();
    null_in.reset();

    PipeReader out(out_r.get()), err(err_r.get());
    try
    {
        out.start();
        err.start();
    }
    catch (...)
    {
        end_tree(job.get(), process.get());
        throw;
    }
    ResumeThread(thread.get());

    const Ending ending = wait_for_exit(process.get(), deadline, cancel);
    if (ending != Ending::exited)
    {
        const DWORD code = GetLastError();
        end_tree(job.get(), process.get());
        out.stop();
        err.stop();
        if (ending == Ending::timed_out)
            throw ChildTimedOut("timed out", ChildOutput{0, out.take(), err.take()});
        if (ending == Ending::cancelled)
            throw ChildCancelled("cancelled");
        throw std::system_error(static_cast<int>(code), std::system_category(), "WaitForSingleObject");
    }
    drain(out, err, deadline);

    ChildOutput result;
    result.out = out.take();
    result.err = err.take();
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    result.exit_code = static_cast<int>(code);
    return result;
}
} // namespace cvn::platform
