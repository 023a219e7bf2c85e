// The Windows child-process launcher against the real test child: exit codes,
// both output streams byte for byte, environment, working directory, argument
// quoting, a missing executable, the time-out, cancellation, large output,
// grandchildren that outlive the child, and which handles a child can reach.
#include "check.h"
#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using cvn::platform::ChildOutput;
using cvn::platform::run_child;
using cvn::wintest::Checks;
using cvn::wintest::hex;
using cvn::wintest::lower;
using cvn::wintest::utf8;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
fs::path g_dir;

std::string child_exe()
{
    return utf8(cvn::platform::own_executable_dir() / "cvn-test-child.exe");
}

std::vector<std::string> child(std::vector<std::string> args)
{
    args.insert(args.begin(), child_exe());
    return args;
}

long long ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The number the child wrote into a file, or -1.
long read_number(const fs::path& path)
{
    std::ifstream in(path);
    long value = -1;
    in >> value;
    return value;
}

// Whether the process is still running; ends it when asked to.
bool process_alive(long pid, bool end_it = false)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid < 0 ? 0 : pid));
    if (process == nullptr)
        return false;
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    if (alive && end_it)
        TerminateProcess(process, 1);
    CloseHandle(process);
    return alive;
}

// Waits up to limit_ms for the process to end; the time it took, or -1.
long long wait_for_end(long pid, long long limit_ms)
{
    const auto start = Clock::now();
    while (process_alive(pid))
    {
        if (ms_since(start) > limit_ms)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ms_since(start);
}

void reports_exit_codes(Checks& t)
{
    for (const int code : {0, 1, 7, 255, 1223, 65535})
    {
        const ChildOutput r = run_child(child({"--exit", std::to_string(code)}), {}, 30);
        t.check(r.exit_code == code, "exit code " + std::to_string(code), std::to_string(r.exit_code));
    }
}

void passes_bytes_unchanged(Checks& t)
{
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"line feed stays one byte", "a\nb\n"},
        {"carriage return line feed", "a\r\nb"},
        {"lone carriage return", "\r"},
        {"NUL and Ctrl-Z", std::string("x\0\x1ay", 4)},
        {"UTF-8", "Gr\xc3\xbc\xc3\x9f"
                  "e \xe6\x97\xa5"},
        {"invalid UTF-8", "\xff\xfe\x80"},
        {"nothing", ""},
    };
    for (const auto& c : cases)
    {
        const std::string reversed(c.bytes.rbegin(), c.bytes.rend());
        const ChildOutput r = run_child(child({"--stdout-hex", hex(c.bytes), "--stderr-hex", hex(reversed)}), {}, 30);
        t.equal(hex(r.out), hex(c.bytes), std::string("standard output: ") + c.name);
        t.equal(hex(r.err), hex(reversed), std::string("standard error: ") + c.name);
    }
}

void merges_environment(Checks& t)
{
    SetEnvironmentVariableW(L"CVN_WIN_INHERITED", L"from parent");
    SetEnvironmentVariableW(L"CVN_WIN_MIXED_CASE", L"old");
    const struct
    {
        const char* name;
        std::map<std::string, std::string> extra;
        const char* variable;
        const char* want;
    } cases[] = {
        {"inherited without extra entries", {}, "CVN_WIN_INHERITED", "from parent"},
        {"inherited beside extra entries", {{"CVN_WIN_ADDED", "1"}}, "CVN_WIN_INHERITED", "from parent"},
        {"added", {{"CVN_WIN_ADDED", "added value"}}, "CVN_WIN_ADDED", "added value"},
        {"overridden", {{"CVN_WIN_INHERITED", "from extra"}}, "CVN_WIN_INHERITED", "from extra"},
        {"overridden in another letter case", {{"cvn_win_mixed_case", "new"}}, "CVN_WIN_MIXED_CASE", "new"},
        {"UTF-8 value",
         {{"CVN_WIN_ADDED", "Gr\xc3\xbc\xc3\x9f"
                            "e \xe6\x97\xa5"}},
         "CVN_WIN_ADDED",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe6\x97\xa5"},
        {"unset stays unset", {{"CVN_WIN_ADDED", "1"}}, "CVN_WIN_NEVER_SET", "<unset>"},
    };
    for (const auto& c : cases)
    {
        const ChildOutput r = run_child(child({"--print-env", c.variable}), c.extra, 30);
        t.equal(r.out, c.want, std::string("environment: ") + c.name);
    }
    // The parent's own environment is not touched by a launch.
    wchar_t value[64] = {};
    GetEnvironmentVariableW(L"CVN_WIN_ADDED", value, 64);
    t.check(value[0] == L'\0', "extra entries stay out of the parent");
}

void starts_in_system_directory(Checks& t)
{
    const ChildOutput r = run_child(child({"--print-cwd"}), {}, 30);
    t.equal(lower(r.out), lower(cvn::platform::system_directory().value_or("?")),
            "working directory is the system directory");
}

void quotes_arguments(Checks& t)
{
    const std::vector<std::string> args = {
        "plain",
        "with space",
        "",
        "\t",
        "tab\tinside",
        "new\nline",
        "\"",
        "say \"hi\"",
        "back\\slash",
        "trailing\\",
        "trailing two\\\\",
        "space and trailing \\",
        "\\\"",
        "\\\\\"quoted\"\\\\",
        "C:\\Program Files\\x\\",
        "\\\\server\\share\\",
        "-EncodedCommand",
        "Gr\xc3\xbc\xc3\x9f"
        "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
        "%PATH%",
        "a^b&c|d<e>f",
        "'single'",
    };
    std::vector<std::string> all = {"--echo-args"};
    all.insert(all.end(), args.begin(), args.end());
    const ChildOutput r = run_child(child(all), {}, 30);
    std::string want;
    for (const std::string& a : args)
        want += hex(a) + "\n";
    t.equal(r.out, want, "every argument arrives unchanged in one call");
    for (const std::string& a : args)
    {
        const ChildOutput one = run_child(child({"--echo-args", a}), {}, 30);
        t.equal(one.out, hex(a) + "\n", "argument round trip of '" + a + "'");
    }
}

void reports_missing_executable(Checks& t)
{
    const struct
    {
        const char* name;
        std::string exe;
    } cases[] = {
        {"missing file", utf8(g_dir / "missing.exe")},
        {"missing folder", utf8(g_dir / "no-folder" / "missing.exe")},
    };
    for (const auto& c : cases)
    {
        try
        {
            run_child({c.exe}, {}, 30);
            t.check(false, std::string(c.name) + " is not found");
        }
        catch (const cvn::platform::ExecutableNotFound& e)
        {
            t.check(std::string(e.what()).rfind("[WinError ", 0) == 0, std::string(c.name) + " is not found", e.what());
        }
    }
    try
    {
        run_child({}, {}, 30);
        t.check(false, "empty argument vector refused");
    }
    catch (const std::invalid_argument&)
    {
        t.check(true, "empty argument vector refused");
    }
}

void times_out(Checks& t)
{
    const fs::path record = g_dir / "timeout-record.txt";
    const auto start = Clock::now();
    try
    {
        // "early\n" written at once, then silence: what arrived comes with the time-out.
        run_child(child({"--stdout-hex", "6561726c790a", "--sleep-after-ms", "60000"}),
                  {{"CVN_CHILD_RECORD", utf8(record)}}, 2);
        t.check(false, "time-out raised");
    }
    catch (const cvn::platform::ChildTimedOut& e)
    {
        const long long took = ms_since(start);
        Checks::figure("time-out of 2 s raised after " + std::to_string(took) + " ms");
        t.check(took >= 1900 && took < 10000, "time-out raised in time", std::to_string(took) + " ms");
        t.check(e.partial().out == "early\n", "time-out carries the output written before it", e.partial().out);
    }
    std::ifstream in(record);
    std::string line;
    std::getline(in, line);
    const long pid = line.rfind("pid=", 0) == 0 ? std::stol(line.substr(4)) : -1;
    t.check(pid > 0, "child recorded its process id", line);
    t.check(!process_alive(pid, true), "timed-out child has ended");
}

// A flag raised on another thread ends the child and what it started; a
// raised flag keeps a later call from starting anything.
void cancels_from_another_thread(Checks& t)
{
    const fs::path pid_file = g_dir / "grandchild-cancel.txt";
    cvn::platform::CancelFlag flag;
    const auto start = Clock::now();
    {
        std::jthread canceller([&flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            flag.cancel();
        });
        try
        {
            run_child(child({"--spawn-sleeper", "60000", utf8(pid_file), "--sleep-ms", "60000"}), {}, 20, &flag);
            t.check(false, "cancelled call raises ChildCancelled");
        }
        catch (const cvn::platform::ChildCancelled&)
        {
            const long long took = ms_since(start);
            Checks::figure("cancel raised 1500 ms in: call ended after " + std::to_string(took) + " ms");
            t.check(took >= 1400 && took < 5000, "cancelled call ends soon after the flag",
                    std::to_string(took) + " ms");
        }
        catch (const std::exception& e)
        {
            t.check(false, "cancelled call raises ChildCancelled",
                    std::string(e.what()) + " after " + std::to_string(ms_since(start)) + " ms");
        }
    }
    const long grandchild = read_number(pid_file);
    if (t.check(grandchild > 0, "grandchild started before the cancel"))
    {
        t.check(wait_for_end(grandchild, 5000) >= 0, "grandchild ended with the cancelled child");
        process_alive(grandchild, true);
    }

    const fs::path record = g_dir / "after-cancel.txt";
    try
    {
        run_child(child({}), {{"CVN_CHILD_RECORD", utf8(record)}}, 30, &flag);
        t.check(false, "raised flag refuses a later call");
    }
    catch (const cvn::platform::ChildCancelled&)
    {
        t.check(!fs::exists(record), "raised flag starts no child");
    }

    cvn::platform::CancelFlag quiet;
    const ChildOutput r = run_child(child({"--stdout-hex", hex("ok")}), {}, 30, &quiet);
    t.equal(r.out, "ok", "a flag never raised changes nothing");
}

void carries_large_output(Checks& t)
{
    constexpr long BYTES = 4 * 1024 * 1024;
    const auto start = Clock::now();
    const ChildOutput r = run_child(child({"--bulk", std::to_string(BYTES)}), {}, 60);
    Checks::figure("4 MiB on each stream in " + std::to_string(ms_since(start)) + " ms");
    bool same = r.out.size() == static_cast<std::size_t>(BYTES) && r.out == r.err;
    for (std::size_t i = 0; same && i < r.out.size(); i += 4093)
        same = static_cast<unsigned char>(r.out[i]) == i % 251;
    t.check(same, "4 MiB on both streams arrive whole",
            std::to_string(r.out.size()) + " and " + std::to_string(r.err.size()) + " bytes");
}

// A grandchild that inherited the output streams must neither hold the call
// after the child exits nor survive the child's time-out.
void bounds_grandchildren(Checks& t)
{
    {
        const fs::path pid_file = g_dir / "grandchild-exit.txt";
        const auto start = Clock::now();
        const ChildOutput r =
            run_child(child({"--spawn-sleeper", "20000", utf8(pid_file), "--stdout-hex", hex("child done")}), {}, 60);
        const long long took = ms_since(start);
        const long grandchild = read_number(pid_file);
        Checks::figure("child exited, grandchild living 20 s holds its output: call returned after " +
                       std::to_string(took) + " ms");
        t.check(grandchild > 0, "grandchild started");
        t.check(took < 5000, "call returns soon after the child exits", std::to_string(took) + " ms");
        t.equal(r.out, "child done", "child's output complete");
        t.check(process_alive(grandchild, true), "grandchild left running after a normal exit");
    }
    {
        const fs::path pid_file = g_dir / "grandchild-timeout.txt";
        const auto start = Clock::now();
        try
        {
            run_child(child({"--spawn-sleeper", "60000", utf8(pid_file), "--sleep-ms", "60000"}), {}, 4);
            t.check(false, "time-out with a grandchild raised");
        }
        catch (const cvn::platform::ChildTimedOut&)
        {
            t.check(ms_since(start) < 15000, "time-out with a grandchild raised in time",
                    std::to_string(ms_since(start)) + " ms");
        }
        const long grandchild = read_number(pid_file);
        if (t.check(grandchild > 0, "grandchild started before the time-out"))
        {
            const long long ended = wait_for_end(grandchild, 5000);
            Checks::figure("grandchild after the time-out: " + (ended < 0
                                                                    ? std::string("still running 5 s later")
                                                                    : "ended " + std::to_string(ended) + " ms later"));
            t.check(ended >= 0, "grandchild ended with the timed-out child");
            process_alive(grandchild, true);
        }
    }
}

// A handle the parent made inheritable for something else must not reach the
// child: the child is told its value and tries to use it.
void isolates_handles(Checks& t)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    if (!t.check(event != nullptr, "inheritable event created"))
        return;
    const auto value = reinterpret_cast<std::uintptr_t>(event);
    const ChildOutput r = run_child(child({"--set-event", std::to_string(value)}), {}, 30);
    t.equal(r.out, "unreachable", "child cannot use the parent's inheritable handle");
    t.check(WaitForSingleObject(event, 0) == WAIT_TIMEOUT, "parent's event untouched by the child");
    CloseHandle(event);
}

// Two calls at the same moment: the quick one must not wait for the slow
// one's child, which would happen if that child held the quick call's pipes.
void isolates_concurrent_calls(Checks& t)
{
    constexpr int ROUNDS = 10;
    // A held quick call lasts about as long as the slow child sleeps; a free
    // one, even on a loaded machine, well under the margin below that.
    constexpr long long SLOW_MS = 2500;
    constexpr long long HELD_MS = SLOW_MS - 500;
    int waited = 0;
    long long longest = 0;
    for (int round = 0; round < ROUNDS; ++round)
    {
        std::atomic<int> ready{0};
        long long quick_ms = 0;
        std::string slow_failure;
        std::string quick_failure;
        auto go = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();
        };
        std::jthread slow([&] {
            go();
            try
            {
                run_child(child({"--sleep-ms", std::to_string(SLOW_MS)}), {}, 60);
            }
            catch (const std::exception& e)
            {
                slow_failure = e.what();
            }
        });
        go();
        const auto start = Clock::now();
        try
        {
            run_child(child({"--stdout-hex", hex("quick")}), {}, 60);
        }
        catch (const std::exception& e)
        {
            quick_failure = e.what();
        }
        quick_ms = ms_since(start);
        slow.join();
        t.check(slow_failure.empty() && quick_failure.empty(), "concurrent calls succeed",
                slow_failure + quick_failure);
        longest = std::max(longest, quick_ms);
        if (quick_ms >= HELD_MS)
            ++waited;
    }
    Checks::figure("race: " + std::to_string(waited) + " of " + std::to_string(ROUNDS) +
                   " quick calls waited for the other call's child (longest quick call " + std::to_string(longest) +
                   " ms)");
    t.check(waited == 0, "no quick call waited for the other call's child", std::to_string(waited));
}
} // namespace

int main()
{
    Checks t;
    g_dir = fs::temp_directory_path() / (L"cvn-win-process-" + std::to_wstring(GetCurrentProcessId()));
    std::error_code ec;
    fs::remove_all(g_dir, ec);
    fs::create_directories(g_dir);
    t.group("exit codes", reports_exit_codes);
    t.group("output bytes", passes_bytes_unchanged);
    t.group("environment", merges_environment);
    t.group("working directory", starts_in_system_directory);
    t.group("argument quoting", quotes_arguments);
    t.group("missing executable", reports_missing_executable);
    t.group("time-out", times_out);
    t.group("cancellation", cancels_from_another_thread);
    t.group("large output", carries_large_output);
    t.group("grandchildren", bounds_grandchildren);
    t.group("handle isolation", isolates_handles);
    t.group("concurrent calls", isolates_concurrent_calls);
    fs::remove_all(g_dir, ec);
    return t.finish();
}
