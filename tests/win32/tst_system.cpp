// The Win32 facts and files of the platform layer: system folders, known
// folders, the device map, the UI language, the process image, the synced
// writer and the atomic replace, and the single-instance mutex probe.
#include "check.h"
#include "platform/dos_devices.h"
#include "platform/durable_file.h"
#include "platform/elevation.h"
#include "platform/file_security.h"
#include "platform/instance_mutex.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/process_image.h"
#include "platform/ui_language.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>

using cvn::wintest::Checks;
using cvn::wintest::lower;
namespace fs = std::filesystem;
namespace platform = cvn::platform;

namespace
{
// This is a byte-wise comparison. The callers lowercase the text first, so case doesn't matter.
bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Builds the path from UTF-8 code units, so non-ASCII folder names aren't read in the ANSI code
// page. The text function is the inverse.
fs::path from_utf8(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string text(const fs::path& path)
{
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

// Binary mode and the iterator pair keep every byte, including NUL bytes and carriage returns.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void reads_folders(Checks& t)
{
    const std::optional<std::string> system_dir = platform::system_directory();
    if (!t.check(system_dir.has_value(), "system directory"))
        return;
    t.check(ends_with(lower(*system_dir), ":\\windows\\system32"), "system directory is ...\\Windows\\System32",
            *system_dir);

    const platform::KnownFolders folders = platform::known_folders();
    // Each entry refers to a member of folders, which outlives the loop. The expected tails are
    // lowercase because the values are lowercased before comparison.
    const struct
    {
        const char* name;
        const std::optional<std::string>& value;
        const char* tail;
    } expected[] = {
        {"Program Files", folders.program_files, "\\program files"},
        {"Program Files (x86)", folders.program_files_x86, "\\program files (x86)"},
        {"Program Files of a 64-bit process", folders.program_files_x64, "\\program files"},
        {"Windows", folders.windows, "\\windows"},
        {"Public", folders.public_folder, "\\public"},
    };
    for (const auto& e : expected)
        if (t.check(e.value.has_value(), std::string("known folder ") + e.name))
            t.check(ends_with(lower(*e.value), e.tail), std::string("known folder ") + e.name + " path", *e.value);
    // Windows plus \system32 must equal the system directory, ignoring case.
    if (folders.windows)
        t.equal(lower(*folders.windows + "\\system32"), lower(*system_dir), "system directory lies in Windows");
    // The user's own folders: the profile exists, the temporary folder is the one this process uses.
    if (t.check(folders.user_profile.has_value(), "known folder user profile"))
        t.check(fs::is_directory(from_utf8(*folders.user_profile)), "user profile exists", *folders.user_profile);
    if (t.check(folders.temp.has_value(), "temporary folder"))
    {
        t.check(folders.temp->back() != '\\', "temporary folder without a trailing backslash", *folders.temp);
        // GetTempPathW returns the path with a trailing backslash. One extra character leaves room
        // for it.
        wchar_t own[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, own);
        std::wstring expected(own);
        if (expected.size() > 3 && expected.back() == L'\\')
            expected.pop_back();
        t.equal(lower(*folders.temp), lower(text(fs::path(expected))), "temporary folder is the process's own");
    }
}

void reads_device_map(Checks& t)
{
    const auto devices = platform::query_dos_devices();
    t.check(!devices.empty(), "device map has drives");
    std::set<std::string> seen;
    std::string previous;
    bool has_c = false;
    for (const auto& [target, drive] : devices)
    {
        // Each drive is an uppercase letter and a colon, such as C:.
        t.check(drive.size() == 2 && drive[0] >= 'A' && drive[0] <= 'Z' && drive[1] == ':', "drive name form", drive);
        // previous starts empty, and every name sorts after the empty string. Because each name
        // must be strictly greater than the one before, this also proves there are no duplicates.
        t.check(drive > previous, "drives in A-to-Z order, each once", drive);
        t.check(!target.empty() && target[0] == '\\', "device target is an NT path", drive + " -> " + target);
        previous = drive;
        has_c = has_c || drive == "C:";
    }
    t.check(has_c, "drive C: is mapped");
}

void reads_process_facts(Checks& t)
{
    const std::optional<unsigned short> language = platform::user_default_ui_language();
    if (t.check(language.has_value(), "UI language"))
        t.check((*language & 0x3FF) != 0, "UI language has a primary language", std::to_string(*language));

    const std::optional<fs::path> image = platform::process_image_path();
    if (t.check(image.has_value(), "process image path"))
    {
        t.check(image->is_absolute(), "process image path is absolute", image->string());
        // The name must match this test's own executable.
        t.equal(lower(image->filename().string()), "tst_system.exe", "process image is this program");
        // fs::equivalent compares the folders as file-system objects, so a difference in spelling
        // or case doesn't matter.
        t.check(fs::equivalent(image->parent_path(), platform::own_executable_dir()),
                "own folder is the image's folder");
    }
    // Only called: Wine has no UAC, so what it answers says nothing.
    platform::is_elevated();
}

void writes_durably(Checks& t, const fs::path& dir)
{
    const fs::path target = dir / L"state \u00fc.json";
    // The explicit length of 8 keeps the NUL and the x after "first\n". A bare string literal
    // would stop at the NUL.
    platform::write_file_synced(target, std::string("first\n\0x", 8));
    t.equal(slurp(target), std::string("first\n\0x", 8), "synced writer writes the bytes unchanged");
    // A shorter write over the same name must leave only the new byte, with no tail of the old
    // content.
    platform::write_file_synced(target, "2");
    t.equal(slurp(target), "2", "synced writer truncates an existing file");
    platform::write_file_synced(dir / L"empty", "");
    t.check(fs::exists(dir / L"empty") && fs::file_size(dir / L"empty") == 0, "synced writer writes an empty file");

    platform::write_file_synced(dir / L"new.json", "once", platform::CreateMode::new_only);
    t.equal(slurp(dir / L"new.json"), "once", "new-only writer creates a file");

    const fs::path temp = dir / L"state.json.tmp";
    platform::write_file_synced(temp, "new");
    // The target exists here, so this is the overwriting replace. The next replace covers a name
    // that doesn't exist yet.
    platform::replace_file(temp, target);
    t.equal(slurp(target), "new", "replace puts the new content in place");
    t.check(!fs::exists(temp), "replace leaves no source behind");
    platform::write_file_synced(temp, "fresh");
    platform::replace_file(temp, dir / L"fresh.json");
    t.equal(slurp(dir / L"fresh.json"), "fresh", "replace onto a new name");

    struct Failure
    {
        const char* name;
        // A plain function pointer: the lambdas capture nothing, so they convert to it.
        void (*run)(const fs::path&);
        // A file name that the exception text must contain.
        const char* names;
    };
    const Failure failures[] = {
        {"writer into a missing folder",
         [](const fs::path& d) { platform::write_file_synced(d / L"missing" / L"x.json", "x"); }, "x.json"},
        {"new-only writer onto an existing name",
         [](const fs::path& d) {
             platform::write_file_synced(d / L"new.json", "twice", platform::CreateMode::new_only);
         },
         "new.json"},
        {"replace of a missing source",
         [](const fs::path& d) { platform::replace_file(d / L"absent.tmp", d / L"fresh.json"); }, "absent.tmp"},
    };
    for (const Failure& f : failures)
    {
        try
        {
            f.run(dir);
            t.check(false, std::string(f.name) + " fails");
        }
        catch (const std::system_error& e)
        {
            t.check(std::string(e.what()).find(f.names) != std::string::npos,
                    std::string(f.name) + " fails naming the path", e.what());
        }
    }
    // The failed replace named fresh.json as its target, so this shows that the target kept its
    // earlier content.
    t.equal(slurp(dir / L"fresh.json"), "fresh", "a failed replace leaves the target alone");
    t.equal(slurp(dir / L"new.json"), "once", "a refused new-only write leaves the file alone");
}

void probes_instance_mutex(Checks& t)
{
    // A name of this run only, so parallel runs cannot meet.
    const std::string key = "Corvane.test." + std::to_string(GetCurrentProcessId());
    platform::InstanceMutex first;
    // Probing again on the holder must keep the mutex rather than report it as owned by someone
    // else.
    t.check(first.probe(key) == platform::MutexProbe::held, "first probe takes the mutex");
    t.check(first.probe(key) == platform::MutexProbe::held, "a second probe of the holder stays held");

    platform::InstanceMutex second;
    t.check(second.probe(key) == platform::MutexProbe::exists, "another holder's mutex exists");
    t.check(second.probe(key) == platform::MutexProbe::exists, "and keeps existing while it is held");

    // The move must carry the handle with it. Otherwise the second holder would see the mutex as
    // free.
    platform::InstanceMutex moved = std::move(first);
    t.check(second.probe(key) == platform::MutexProbe::exists, "a moved holder still holds it");
    moved.close();
    // Once the only holder has closed, the second object's next probe acquires the mutex.
    t.check(second.probe(key) == platform::MutexProbe::held, "after close the next probe takes it");
    // A second close on an already closed holder is expected to do nothing harmful.
    moved.close();

    // The first scope decides when it can: the mutex lives in Global.
    const std::wstring global = L"Global\\" + std::wstring(key.begin(), key.end());
    const HANDLE existing = OpenMutexW(SYNCHRONIZE, FALSE, global.c_str());
    t.check(existing != nullptr, "the mutex is named in the Global scope");
    if (existing != nullptr)
        CloseHandle(existing);

    // The names are made per user and logon session: the user's SID, a dot and this process's session.
    DWORD session = 0;
    t.check(ProcessIdToSessionId(GetCurrentProcessId(), &session) != 0, "the session id is readable");
    // For example, a user SID with session 1 gives the SID followed by ".1".
    t.equal(platform::instance_scope(), platform::current_user_sid() + "." + std::to_string(session),
            "the instance scope is the user's SID and the session");
}
} // namespace

int main()
{
    Checks t;
    // The process id keeps parallel runs apart. The removal with an error code clears any leftover
    // folder, and does not fail when there is none.
    const fs::path dir = fs::temp_directory_path() / (L"cvn-win-system-" + std::to_wstring(GetCurrentProcessId()));
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    t.group("folders", reads_folders);
    t.group("device map", reads_device_map);
    t.group("process facts", reads_process_facts);
    t.group("durable files", [&](Checks& c) { writes_durably(c, dir); });
    // The mutex group needs no folder, so it is passed as a plain function.
    t.group("instance mutex", probes_instance_mutex);
    fs::remove_all(dir, ec);
    return t.finish();
}
