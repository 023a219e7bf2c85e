// A scripted child process for the launcher and runner tests. It behaves as
// told by its arguments or, when started in place of PowerShell, by the
// CVN_CHILD_* environment variables (stdout/stderr bytes, exit code, sleep).
// With CVN_CHILD_RECORD set it writes its process id and argument vector
// there, one per line. Its output streams are binary on every system: the
// bytes it is told to write are the bytes that arrive.
//
//   --stdout-hex HEX, --stderr-hex HEX   write these bytes
//   --exit N, --sleep-ms N               exit code; sleep before writing
//   --sleep-after-ms N                   sleep after writing, before exiting
//                                        (CVN_CHILD_SLEEP_AFTER_MS)
//   --echo-args ARG...                   every later argument in hex, one a line
//   --print-env NAME                     the variable's value, or "<unset>"
//   --print-cwd                          the working directory
//   --bulk N                             N bytes on each stream, interleaved
//   --spawn-sleeper MS PIDFILE           start a copy that sleeps MS ms with
//                                        the same output streams, write its
//                                        process id to PIDFILE, go on
//   --set-event HANDLE                   (Windows) SetEvent on that handle value
//                                        and print "set" or "unreachable"
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>
extern char** environ;
#endif

namespace
{
std::string from_hex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

std::string to_hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes)
    {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xF]);
    }
    return out;
}

void write(std::FILE* stream, const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

long process_id()
{
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

#ifdef _WIN32
std::string narrow(const std::wstring& w)
{
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring widen(const std::string& s)
{
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}
#endif

// Opens a file named in UTF-8 for writing.
std::FILE* open_for_writing(const std::string& path)
{
#ifdef _WIN32
    return _wfopen(widen(path).c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

// Environment values as UTF-8 on every system (the narrow getenv on Windows
// would give the ANSI code page).
const char* env(const char* name)
{
#ifdef _WIN32
    // A deque keeps every earlier value where it is.
    static std::deque<std::string> kept;
    const wchar_t* v = _wgetenv(widen(name).c_str());
    if (v == nullptr || *v == L'\0')
        return nullptr;
    kept.push_back(narrow(v));
    return kept.back().c_str();
#else
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
#endif
}

std::string working_directory()
{
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    buffer.resize(n);
    return narrow(buffer);
#else
    return std::filesystem::current_path().string();
#endif
}

// Starts a copy of this program that sleeps, sharing this process's output
// streams, as a grandchild of the launcher. The process id, or -1.
long spawn_sleeper(const std::string& sleep_ms)
{
#ifdef _WIN32
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring line = L"\"" + self + L"\" --sleep-ms " + widen(sleep_ms);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(pi.dwProcessId);
#else
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    std::string flag = "--sleep-ms";
    std::string ms = sleep_ms;
    std::string name = self;
    char* args[] = {name.data(), flag.data(), ms.data(), nullptr};
    pid_t pid = -1;
    if (ec || ::posix_spawn(&pid, self.c_str(), nullptr, nullptr, args, environ) != 0)
        return -1;
    return static_cast<long>(pid);
#endif
}

int run(const std::vector<std::string>& args)
{
    std::string out;
    std::string err;
    if (const char* v = env("CVN_CHILD_STDOUT_HEX"))
        out = from_hex(v);
    if (const char* v = env("CVN_CHILD_STDERR_HEX"))
        err = from_hex(v);
    const char* exit_env = env("CVN_CHILD_EXIT");
    int exit_code = exit_env ? std::atoi(exit_env) : 0;
    const char* sleep_env = env("CVN_CHILD_SLEEP_MS");
    long sleep_ms = sleep_env ? std::atol(sleep_env) : 0;
    const char* after_env = env("CVN_CHILD_SLEEP_AFTER_MS");
    long sleep_after_ms = after_env ? std::atol(after_env) : 0;

    if (const char* record = env("CVN_CHILD_RECORD"))
    {
        if (std::FILE* f = open_for_writing(record))
        {
            std::fprintf(f, "pid=%ld\n", process_id());
            for (const std::string& a : args)
                std::fprintf(f, "%s\n", a.c_str());
            std::fclose(f);
        }
    }

    std::string report;
    long bulk = 0;
    for (size_t i = 1; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--echo-args")
        {
            for (size_t j = i + 1; j < args.size(); ++j)
                report += to_hex(args[j]) + "\n";
            break;
        }
        if (a == "--print-cwd")
            report += working_directory();
        else if (a == "--stdout-hex" && has_value)
            out = from_hex(args[++i]);
        else if (a == "--stderr-hex" && has_value)
            err = from_hex(args[++i]);
        else if (a == "--exit" && has_value)
            exit_code = std::atoi(args[++i].c_str());
        else if (a == "--sleep-ms" && has_value)
            sleep_ms = std::atol(args[++i].c_str());
        else if (a == "--sleep-after-ms" && has_value)
            sleep_after_ms = std::atol(args[++i].c_str());
        else if (a == "--print-env" && has_value)
        {
            const char* v = env(args[++i].c_str());
            report += v ? v : "<unset>";
        }
        else if (a == "--bulk" && has_value)
            bulk = std::atol(args[++i].c_str());
        else if (a == "--spawn-sleeper" && i + 2 < args.size())
        {
            const long pid = spawn_sleeper(args[i + 1]);
            if (std::FILE* f = open_for_writing(args[i + 2]))
            {
                std::fprintf(f, "%ld\n", pid);
                std::fclose(f);
            }
            i += 2;
        }
#ifdef _WIN32
        else if (a == "--set-event" && has_value)
        {
            const auto value = static_cast<std::uintptr_t>(std::strtoull(args[++i].c_str(), nullptr, 10));
            report += SetEvent(reinterpret_cast<HANDLE>(value)) ? "set" : "unreachable";
        }
#endif
    }

    if (sleep_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
    write(stdout, report);
    // Interleaved chunks: a launcher that reads one stream to its end before
    // the other would block this child on a full pipe.
    for (long done = 0; done < bulk;)
    {
        std::string chunk;
        for (long k = 0; k < 4096 && done < bulk; ++k, ++done)
            chunk.push_back(static_cast<char>(done % 251));
        write(stdout, chunk);
        write(stderr, chunk);
    }
    write(stdout, out);
    write(stderr, err);
    if (sleep_after_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(sleep_after_ms));
    return exit_code;
}
} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    // Text mode would turn every 0a into 0d 0a.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(narrow(argv[i]));
    return run(args);
}
#else
int main(int argc, char** argv)
{
    return run(std::vector<std::string>(argv, argv + argc));
}
#endif
