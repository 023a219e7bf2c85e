#include "backend/elevation.h"

#include "backend/capability.h"
#include "backend/defender_backend.h"
#include "backend/powershell.h"
#include "backend/winsec.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"
#include "model/text.h"
#include "platform/durable_file.h"
#include "platform/shell.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

namespace cvn::backend
{
namespace
{
constexpr std::string_view CRLF = "\r\n";
constexpr std::string_view DECLINED = "Elevation was declined (UAC prompt cancelled) - no changes were made.";
constexpr std::string_view SKIPPED_MANAGED = "managed by policy - skipped";
// The per-rule ASR exclusion lists nest deepest: the result, its lists, a field, its entries.
constexpr int RESULT_JSON_DEPTH = 6;
constexpr std::string_view HIDDEN_LIST_ERROR =
    "Defender hides this list even from administrators (policy), so it was not restored.";

// A launch failure after which it is certain that no action ran.
class NothingRan : public PowerShellError
{
public:
    NothingRan(const std::string& message, int returncode = -1, std::string stderr_text = {}, bool declined = false)
        : PowerShellError(message, returncode, std::move(stderr_text)), declined(declined)
    {}
    bool declined;
};

std::string random_hex(int bytes)
{
    // A version-4 UUID from the secure source, written without hyphens.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    unsigned char b[16];
    for (int i = 0; i < 16; ++i)
        b[i] = static_cast<unsigned char>(words[i / 4] >> ((i % 4) * 8));
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i)
    {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 0x0F];
    }
    return out.substr(0, static_cast<size_t>(bytes) * 2);
}

void line(std::string& s, std::string_view text)
{
    s += text;
    s += CRLF;
}

std::string header_lines()
{
    std::string s;
    line(s, "$results = New-Object System.Collections.ArrayList");
    line(s, "function Get-CvnLists { " + std::string(EXCLUSIONS_READ_SCRIPT) + " }");
    // The live value an undo expects: a preference by its parameter name, or an ASR rule's action code by its
    // GUID (a rule that is not listed is Disabled, 0).
    line(s, "function Get-CvnLive($check,$name){");
    line(s, "  $p = Get-MpPreference");
    line(s, "  if ($check -eq 'pref') { return $p.$name }");
    line(s, "  $live = 0");
    line(s, "  $ids = @($p.AttackSurfaceReductionRules_Ids)");
    line(s, "  $acts = @($p.AttackSurfaceReductionRules_Actions)");
    line(s, "  for ($i = 0; $i -lt $ids.Count; $i++) { if (('' + $ids[$i]).Trim('{}') -eq $name) { $live = "
            "$acts[$i] } }");
    line(s, "  return $live");
    line(s, "}");
    // A list action reports whether the lists read right before and right after it differ: observed, never
    // predicted. A read that fails leaves that unknown and never fails the action.
    line(s, "function Invoke-CvnAction($idx,$cmd,$list,$check,$name,$want){");
    line(s, "  $o=[ordered]@{ index=$idx; ok=$true; error=$null; changed=$null; moved=$false; live=$null }");
    line(s, "  if ($check) {");
    line(s, "    try { $live = Get-CvnLive $check $name } catch { $live = $null }");
    line(s, "    if (($null -eq $live) -or ($live -ne $want)) { $o.ok=$false; $o.moved=$true; $o.live=$live; "
            "[void]$results.Add([pscustomobject]$o); return }");
    line(s, "  }");
    line(s, "  $before = $null");
    line(s, "  if ($list) { try { $before = Get-CvnLists | ConvertTo-Json -Depth 4 -Compress } catch { $before = "
            "$null } }");
    line(s, "  try { & ([scriptblock]::Create($cmd)) | Out-Null }");
    line(s, "  catch { $o.ok=$false; $o.error=$_.Exception.Message }");
    line(s, "  if ($o.ok -and $null -ne $before) { try { $o.changed = ((Get-CvnLists | ConvertTo-Json -Depth 4 "
            "-Compress) -cne $before) } catch { } }");
    line(s, "  [void]$results.Add([pscustomobject]$o)");
    line(s, "}");
    // A rollback returns a list to a snapshot's entries; what to add and to remove is worked out here, where the
    // lists can be read. A list Defender hides even from administrators is left alone.
    line(s, "function Test-CvnHidden($values){ return @($values | Where-Object { ('' + $_) -like '*Must be "
            "an*administrator*' }).Count -gt 0 }");
    // $keep: entries the restore leaves as they stand, neither added nor removed.
    line(s, "function Invoke-CvnRestore($idx,$field,$want,$keep){");
    line(s, "  $o=[ordered]@{ index=$idx; ok=$true; error=$null; added=@(); removed=@() }");
    line(s, "  try {");
    line(s, "    $live = @((Get-MpPreference).$field | Where-Object { $null -ne $_ })");
    line(s, "    if (Test-CvnHidden $live) { throw " + ps_quote(HIDDEN_LIST_ERROR) + " }");
    line(s, "    foreach ($e in $live) { if ((@($want) -notcontains $e) -and (@($keep) -notcontains $e)) { $a = @{}; "
            "$a[$field] = $e; Remove-MpPreference @a; $o.removed += $e } }");
    line(s, "    foreach ($e in @($want)) { if ($live -notcontains $e) { $a = @{}; $a[$field] = $e; Add-MpPreference "
            "@a; $o.added += $e } }");
    line(s, "  } catch { $o.ok=$false; $o.error=$_.Exception.Message }");
    line(s, "  [void]$results.Add([pscustomobject]$o)");
    line(s, "}");
    line(s, "function Invoke-CvnRuleRestore($idx,$ids,$paths,$keep){");
    line(s, "  $o=[ordered]@{ index=$idx; ok=$true; error=$null; added=@(); removed=@() }");
    line(s, "  try {");
    line(s, "    $p = Get-MpPreference");
    line(s, "    $lid = @($p.AttackSurfaceReductionRules_RuleSpecificExclusions_Id | Where-Object { $null -ne $_ })");
    line(s, "    $lpath = @($p.AttackSurfaceReductionRules_RuleSpecificExclusions | Where-Object { $null -ne $_ })");
    line(s, "    if ((Test-CvnHidden $lid) -or (Test-CvnHidden $lpath)) { throw " + ps_quote(HIDDEN_LIST_ERROR) + " }");
    line(s, "    $want = @(); for ($i = 0; $i -lt @($ids).Count; $i++) { $want += ('' + @($ids)[$i]).Trim('{}') + "
            "'|' + @($paths)[$i] }");
    line(s, "    $have = @(); for ($i = 0; $i -lt [Math]::Min($lid.Count, $lpath.Count); $i++) { $have += ('' + "
            "$lid[$i]).Trim('{}') + '|' + $lpath[$i] }");
    line(s, "    foreach ($e in $have) { if (($want -notcontains $e) -and (@($keep) -notcontains $e)) { $g, $x = $e "
            "-split '\\|', 2; Remove-MpPreference "
            "-AttackSurfaceReductionRules_RuleSpecificExclusions_Id $g "
            "-AttackSurfaceReductionRules_RuleSpecificExclusions $x; $o.removed += $e } }");
    line(s, "    foreach ($e in $want) { if ($have -notcontains $e) { $g, $x = $e -split '\\|', 2; Add-MpPreference "
            "-AttackSurfaceReductionRules_RuleSpecificExclusions_Id $g "
            "-AttackSurfaceReductionRules_RuleSpecificExclusions $x; $o.added += $e } }");
    line(s, "  } catch { $o.ok=$false; $o.error=$_.Exception.Message }");
    line(s, "  [void]$results.Add([pscustomobject]$o)");
    line(s, "}");
    // The lists as they stand before the first action: what a rollback to this transaction's snapshot restores.
    line(s, "try {");
    line(s, "  $cvnLists = Get-CvnLists");
    line(s, "  $cvnListsAt = [DateTime]::Now.ToString('s')");
    line(s, "} catch {");
    line(s, "  $cvnLists = $null");
    line(s, "}");
    return s;
}

// The arguments after an action's command: the list switch for an add or remove of an admin-gated list, and
// for an undo the live value it expects. A value that cannot be expressed is expected as null, which nothing
// matches, so such an undo runs nothing.
std::string action_arguments(const Action& action)
{
    const bool list =
        (action.kind == KIND_ADD || action.kind == KIND_REMOVE) && !list_fields_of(action.setting_key).empty();
    std::string check;
    if (action.expects_old_value && (action.kind == KIND_SET || action.kind == KIND_ASR))
    {
        json want = nullptr;
        std::string name;
        if (action.kind == KIND_SET)
        {
            const model::Setting* setting = model::setting_by_key(action.setting_key);
            name = setting != nullptr ? std::string(setting->param) : action.setting_key;
            try
            {
                if (setting != nullptr && action.old_value)
                    want = model::desired_param_value(*setting, *action.old_value);
            }
            catch (const std::invalid_argument&)
            {}
        }
        else
        {
            const std::size_t colon = action.setting_key.find(':');
            name = colon == std::string::npos ? std::string() : action.setting_key.substr(colon + 1);
            try
            {
                if (action.old_value)
                {
                    if (const std::optional<int> code =
                            model::action_to_int(model::normalize_action(*action.old_value)))
                        want = *code;
                }
            }
            catch (const std::invalid_argument&)
            {}
        }
        check = " " + std::string(action.kind == KIND_SET ? "'pref'" : "'asr'") + " " + ps_quote(name) + " " +
                (want.is_null() ? std::string("$null") : ps_quote(want));
    }
    if (check.empty())
        return list ? " $true" : "";
    return std::string(list ? " $true" : " $false") + check;
}

// The caller knows each action's key and description from the index, so a line carries only what the
// elevated side needs: a batch of hundreds of actions stays small.
std::string body_lines(const std::vector<Action>& actions)
{
    std::string s;
    for (size_t i = 0; i < actions.size(); ++i)
    {
        const Action& a = actions[i];
        if (a.kind == KIND_RESTORE)
            line(s, std::string(a.setting_key == KEY_ASR_RULE_EXCLUSIONS ? "Invoke-CvnRuleRestore "
                                                                         : "Invoke-CvnRestore ") +
                        std::to_string(i) + " " + a.command);
        else
            line(s, "Invoke-CvnAction " + std::to_string(i) + " " + ps_quote(a.command) + action_arguments(a));
    }
    return s;
}

std::string deadline_line(std::int64_t ticks)
{
    return "if ([DateTime]::UtcNow.Ticks -gt " + std::to_string(ticks) +
           ") { [Console]::Error.WriteLine('CVN-BROKER-EXPIRED'); exit " + std::to_string(BROKER_EXIT_EXPIRED) + " }";
}

std::string sha256_hex(std::string_view bytes)
{
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Creates the per-run folder and the result file, each owned by
// Administrators with inheritance cut, and leaves the file open as $fs. The
// folder gets its access list in the call that creates it, so it never exists
// with the Windows temp folder's inherited rights. That call also returns a
// folder someone else made in the meantime, so an existing folder is refused
// first and the owner is proved afterwards; FileMode CreateNew refuses an
// existing file.
std::string secure_prepare_lines(std::string_view result_path, std::string_view caller_sid)
{
    std::string s;
    line(s, "$rp = " + ps_quote(result_path));
    line(s, "$dir = Split-Path -Parent $rp");
    line(s, "$admins = New-Object System.Security.Principal.SecurityIdentifier("
            "[System.Security.Principal.WellKnownSidType]::BuiltinAdministratorsSid, $null)");
    line(s, "$system = New-Object System.Security.Principal.SecurityIdentifier("
            "[System.Security.Principal.WellKnownSidType]::LocalSystemSid, $null)");
    line(s, "$caller = New-Object System.Security.Principal.SecurityIdentifier(" + ps_quote(caller_sid) + ")");
    line(s, "$full = [System.Security.AccessControl.FileSystemRights]::FullControl");
    line(s, "$read = [System.Security.AccessControl.FileSystemRights]::Read");
    line(s,
         "$drw = [System.Security.AccessControl.FileSystemRights]'ReadAndExecute,Delete,DeleteSubdirectoriesAndFiles'");
    line(s, "$allow = [System.Security.AccessControl.AccessControlType]::Allow");
    line(s, "$dsec = New-Object System.Security.AccessControl.DirectorySecurity");
    line(s, "$dsec.SetOwner($admins)");
    line(s, "$dsec.SetAccessRuleProtection($true,$false)");
    line(s,
         "$dsec.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($admins,$full,$allow)))");
    line(s,
         "$dsec.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($system,$full,$allow)))");
    line(s,
         "$dsec.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($caller,$drw,$allow)))");
    line(s, "if (Test-Path -LiteralPath $dir) { throw 'CVN result directory already exists' }");
    line(s, "$di = [System.IO.Directory]::CreateDirectory($dir,$dsec)");
    line(s, "if ($di.Attributes -band [System.IO.FileAttributes]::ReparsePoint) { throw 'CVN result directory is a "
            "reparse point' }");
    line(s, "if ((Get-Acl -LiteralPath $dir).GetOwner([System.Security.Principal.SecurityIdentifier]) -ne $admins) { "
            "throw 'CVN result directory was not created by this run' }");
    line(s, "$fsec = New-Object System.Security.AccessControl.FileSecurity");
    line(s, "$fsec.SetOwner($admins)");
    line(s, "$fsec.SetAccessRuleProtection($true,$false)");
    line(s,
         "$fsec.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($admins,$full,$allow)))");
    line(s,
         "$fsec.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($system,$full,$allow)))");
    line(s,
         "$fsec.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($caller,$read,$allow)))");
    line(s, "$fs = New-Object System.IO.FileStream($rp,[System.IO.FileMode]::CreateNew,"
            "[System.Security.AccessControl.FileSystemRights]::Write,[System.IO.FileShare]::None,4096,"
            "[System.IO.FileOptions]::None,$fsec)");
    return s;
}

std::string secure_write_tail()
{
    std::string s;
    line(s, "$bytes = [System.Text.Encoding]::UTF8.GetBytes($json)");
    line(s, "try { $fs.Write($bytes,0,$bytes.Length) } finally { $fs.Dispose() }");
    return s;
}

std::string ps_prolog()
{
    std::string s(PSMODULEPATH_PIN);
    s += PS_UTF8_PROLOG;
    line(s, "$ErrorActionPreference='Stop'");
    return s;
}

std::string caller_sid_or_users()
{
    try
    {
        return current_user_sid();
    }
    catch (const FileIntegrityError&)
    {
        return std::string(SID_BUILTIN_USERS);
    }
}

std::string launcher_script()
{
    std::string s;
    line(s, "try {");
    line(s, "  $enc = $env:CVN_BROKER_ENCODED");
    line(s, "  $eargs = @('-NoProfile','-NonInteractive','-WindowStyle','Hidden','-ExecutionPolicy','Bypass',"
            "'-EncodedCommand',$enc)");
    line(s, "  $p = Start-Process -FilePath " + ps_quote(powershell_exe()) +
                " -ArgumentList $eargs -Verb RunAs -WindowStyle Hidden -PassThru -Wait -ErrorAction Stop");
    line(s, "  exit $p.ExitCode");
    line(s, "} catch {");
    line(s, "  [Console]::Error.WriteLine('CVN-ELEVATION-CANCELLED:' + $_.Exception.Message)");
    line(s, "  exit 1223");
    line(s, "}");
    return s;
}

std::vector<std::string> direct_argv(const std::string& encoded)
{
    return {powershell_exe(),   "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
            "-ExecutionPolicy", "Bypass",     "-EncodedCommand", encoded};
}

// Windows refuses a longer command line or environment variable; a launch
// over the limit would be misread as a declined prompt.
bool fits_windows_limits(const std::string& encoded)
{
    std::size_t command_line = 0;
    for (const std::string& arg : direct_argv(encoded))
        command_line += static_cast<std::size_t>(QString::fromStdString(arg).size()) + 3; // quotes and separator
    return command_line <= WINDOWS_COMMAND_LINE_LIMIT &&
           encoded.size() + BROKER_ENV.size() + 1 <= WINDOWS_COMMAND_LINE_LIMIT;
}

void check_windows_limits(const std::string& encoded)
{
    if (!fits_windows_limits(encoded))
        throw NothingRan(std::string(COMMAND_LINE_TOO_LONG));
}

// The script of a large transaction in the user's own temporary folder: written whole and synced before the
// launch, under a fresh name no other file has, and removed after the run.
struct PayloadFile
{
    std::filesystem::path path;
    explicit PayloadFile(const std::string& body)
        : path(std::filesystem::temp_directory_path() / ("cvn-payload-" + random_hex(8) + ".ps1"))
    {
        // On failure nothing is removed: the name may belong to a file this program did not create, and a
        // partial file of ours never runs (its hash cannot match).
        platform::write_file_synced(path, body, platform::CreateMode::new_only);
    }
    ~PayloadFile() { remove(); }
    PayloadFile(const PayloadFile&) = delete;
    PayloadFile& operator=(const PayloadFile&) = delete;

private:
    void remove() noexcept
    {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

void judge_exit(const PSResult& r)
{
    if (r.returncode == 0)
        return;
    if (r.returncode == BROKER_EXIT_PREPARE_FAILED)
        throw NothingRan("The elevated side could not create its result folder - no changes were made.", r.returncode,
                         r.stderr_text);
    if (r.returncode == BROKER_EXIT_EXPIRED)
        throw NothingRan("The elevated run started after the program had stopped waiting - no changes were "
                         "made.",
                         r.returncode, r.stderr_text);
    if (r.returncode == BROKER_EXIT_PAYLOAD_MISMATCH)
        throw NothingRan("The transaction's script file was changed after it was written - nothing was run and no "
                         "changes were made.",
                         r.returncode, r.stderr_text);
}

// Runs the encoded script elevated, directly when this process already is.
// Throws PowerShellError as the launch outcome demands; result_present tells
// whether a result file exists, in which case a failing exit code is left to
// the result file to judge.
void launch(const std::string& encoded, int timeout, bool elevated, const std::filesystem::path& result_path)
{
    check_windows_limits(encoded);
    std::error_code ec;
    if (elevated)
    {
        const PSResult r = raw_invoke(direct_argv(encoded), timeout);
        if (r.returncode != 0 && !std::filesystem::exists(result_path, ec))
        {
            judge_exit(r);
            throw PowerShellError("Broker failed (exit " + std::to_string(r.returncode) + ")", r.returncode,
                                  r.stderr_text);
        }
        return;
    }
    const PSResult r = raw_invoke(build_argv(launcher_script()), timeout, {{std::string(BROKER_ENV), encoded}});
    if (r.returncode == 0 || std::filesystem::exists(result_path, ec))
        return;
    QString err = QString::fromStdString(r.stderr_text).toLower();
    if (r.returncode == 1223 || r.stderr_text.find("CVN-ELEVATION-CANCELLED") != std::string::npos ||
        err.contains(QStringLiteral("canceled by the user")) || err.contains(QStringLiteral("abgebrochen")))
        throw NothingRan(std::string(DECLINED), r.returncode, r.stderr_text, true);
    judge_exit(r);
    throw PowerShellError("Elevation returned exit code " + std::to_string(r.returncode) +
                              " - the change may be incomplete; review via history/rollback.",
                          r.returncode, r.stderr_text);
}

// Drops a byte-order mark and surrounding white space. Strict decoding
// refuses invalid UTF-8; lenient decoding replaces it with U+FFFD.
std::string clean_text(const std::string& bytes, bool strict)
{
    std::string_view text(bytes);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (strict && decoder.hasError())
        throw std::runtime_error("result file is not valid UTF-8");
    return decoded.trimmed().toStdString();
}

const char* type_name(const json& v)
{
    switch (v.type())
    {
    case json::value_t::object:
        return "dict";
    case json::value_t::array:
        return "list";
    case json::value_t::string:
        return "str";
    case json::value_t::boolean:
        return "bool";
    case json::value_t::number_float:
        return "float";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "int";
    default:
        return "NoneType";
    }
}

bool truthy(const json& v)
{
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0.0;
    if (v.is_string() || v.is_array() || v.is_object())
        return !v.empty();
    return false;
}

// The lists of a verified result, cleaned; absent when the elevated read failed or gave no map.
std::optional<json> result_lists(const json& value)
{
    const auto lists = value.find("lists");
    if (lists == value.end() || !lists->is_object())
        return std::nullopt;
    return parse_exclusion_prefs(*lists);
}

// Whether every list field the action changes was read: otherwise an unchanged list says nothing.
bool lists_seen(const std::optional<json>& lists, const Action& action)
{
    const std::vector<std::string_view> fields = list_fields_of(action.setting_key);
    return lists && !fields.empty() &&
           std::all_of(fields.begin(), fields.end(), [&](std::string_view f) { return list_readable(*lists, f); });
}

// The verified rows of a transaction's result file. A row names its action by index only; the key and the
// description come from the action itself, so the file cannot relabel what ran. Rows for an index outside the
// batch, or for one already reported, are ignored. The lists the result carries go into `into`.
std::vector<ActionResult> read_results(const std::filesystem::path& path, const std::string& nonce,
                                       const std::vector<Action>& applied, TransactionResult& into)
{
    const std::optional<std::string> bytes = read_admin_authored(path, RESULT_READ_CAP + 1);
    if (!bytes)
        throw std::runtime_error("result file not written: " + model::path_text(path));
    const std::string text = clean_text(*bytes, true);
    if (text.empty())
        return {};
    json value;
    try
    {
        value = parse_json(text, JSON_BROKER_RESULT);
    }
    catch (const JsonReadError& e)
    {
        throw std::runtime_error(std::string("broker result is not valid JSON: ") + e.what());
    }
    if (!value.is_object() || !value.contains("nonce") || value["nonce"] != json(nonce))
        throw std::runtime_error("broker result nonce mismatch (possible tampering)");
    into.lists = result_lists(value);
    const json at = value.value("lists_at", json(nullptr));
    if (into.lists && at.is_string())
        into.lists_read_at = at.get<std::string>();
    json rows = value.contains("results") ? value["results"] : json(nullptr);
    if (rows.is_null())
        return {};
    if (rows.is_object())
        rows = json::array({rows});
    if (!rows.is_array())
        throw std::runtime_error(std::string("unexpected broker result (not a JSON array): ") + type_name(rows));
    std::vector<ActionResult> out;
    std::set<std::int64_t> seen;
    for (const json& row : rows)
    {
        if (!row.is_object())
            continue;
        const json idx = row.value("index", json(-1));
        if (!idx.is_number_integer())
            continue;
        const std::int64_t index = idx.get<std::int64_t>();
        if (index < 0 || static_cast<std::uint64_t>(index) >= applied.size() || !seen.insert(index).second)
            continue;
        const Action& action = applied[static_cast<std::size_t>(index)];
        ActionResult r;
        r.index = static_cast<int>(index);
        r.setting_key = action.setting_key;
        r.description = action.description;
        r.ok = truthy(row.value("ok", json(false)));
        const json err = row.value("error", json(nullptr));
        if (err.is_string())
            r.error = err.get<std::string>();
        else if (!err.is_null())
            r.error = err.dump();
        r.moved_on = action.expects_old_value && truthy(row.value("moved", json(false)));
        if (r.moved_on)
        {
            r.ok = false;
            r.live = row.value("live", json(nullptr));
        }
        for (const auto& [key, into_list] :
             {std::pair<const char*, std::vector<std::string>*>{"added", &r.added}, {"removed", &r.removed}})
        {
            const json entries = row.value(key, json::array());
            for (const json& e : entries.is_array() ? entries : json::array({entries}))
            {
                if (e.is_string())
                    into_list->push_back(e.get<std::string>());
            }
        }
        const json changed = row.value("changed", json(nullptr));
        if (r.ok && changed.is_boolean() && lists_seen(into.lists, action))
            r.changed = changed.get<bool>();
        // A list undo that found nothing to do met a list that moved on: the entry it would remove is gone, or
        // the one it would add back is there again. Its live value is whether the entry is in the list now.
        if (action.expects_old_value && r.changed == false)
        {
            r.ok = false;
            r.moved_on = true;
            r.live = action.kind == KIND_ADD;
            r.changed.reset();
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::int64_t ticks_after(int seconds)
{
    // .NET ticks: 100 ns since 0001-01-01 UTC.
    constexpr std::int64_t EPOCH_TICKS = 621355968000000000LL;
    const std::int64_t ms = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() + std::int64_t{seconds} * 1000;
    return EPOCH_TICKS + ms * 10000;
}

struct RunFolder
{
    std::filesystem::path dir;
    ~RunFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
} // namespace

bool TransactionResult::ok() const
{
    if (error)
        return false;
    for (const ActionResult& r : results)
    {
        if (!r.skipped && !r.ok)
            return false;
    }
    return true;
}

std::vector<ActionResult> TransactionResult::failures() const
{
    std::vector<ActionResult> out;
    for (const ActionResult& r : results)
    {
        if (!r.ok && !r.skipped && !r.moved_on)
            out.push_back(r);
    }
    return out;
}

std::string new_run_folder_name()
{
    return "cvn-" + random_hex(8);
}

std::string new_nonce()
{
    return random_hex(16);
}

std::string new_batch_id()
{
    return random_hex(8);
}

std::string render_script(const std::vector<Action>& actions, std::string_view result_path,
                          const RenderOptions& options)
{
    std::string s = ps_prolog();
    if (!options.nonce)
    {
        s += header_lines();
        s += body_lines(actions);
        line(s, "([ordered]@{ lists=$cvnLists; lists_at=$cvnListsAt; results=$results }) | ConvertTo-Json -Depth " +
                    std::to_string(RESULT_JSON_DEPTH) + " | Set-Content -LiteralPath " + ps_quote(result_path) +
                    " -Encoding UTF8");
        return s;
    }
    // The executed form refuses to start late and claims its result folder
    // before anything changes, so a failure here leaves the machine untouched.
    if (options.deadline_ticks)
        line(s, deadline_line(*options.deadline_ticks));
    line(s, "$cvnNonce = " + ps_quote(*options.nonce));
    s += render_transaction_body(actions, result_path, options.caller_sid.value_or(std::string(SID_BUILTIN_USERS)));
    return s;
}

std::string render_transaction_body(const std::vector<Action>& actions, std::string_view result_path,
                                    std::string_view caller_sid)
{
    std::string s;
    line(s, "try {");
    s += secure_prepare_lines(result_path, caller_sid);
    line(s, "} catch {");
    line(s, "  [Console]::Error.WriteLine('CVN-BROKER-PREPARE-FAILED:' + $_.Exception.Message)");
    line(s, "  exit " + std::to_string(BROKER_EXIT_PREPARE_FAILED));
    line(s, "}");
    s += header_lines();
    s += body_lines(actions);
    line(s, "$json = ([ordered]@{ nonce=$cvnNonce; lists=$cvnLists; lists_at=$cvnListsAt; results=$results }) | "
            "ConvertTo-Json -Depth " +
                std::to_string(RESULT_JSON_DEPTH));
    s += secure_write_tail();
    return s;
}

std::string render_payload_launch(std::string_view payload_path, std::string_view payload_sha256,
                                  std::string_view nonce, std::int64_t deadline_ticks)
{
    std::string s = ps_prolog();
    line(s, deadline_line(deadline_ticks));
    line(s, "$cvnNonce = " + ps_quote(nonce));
    // One read into memory; the hash and the decoding work on exactly those bytes, and only the decoded text
    // runs, so a file swapped after the read cannot change what runs.
    line(s, "$cvnBytes = [System.IO.File]::ReadAllBytes(" + ps_quote(payload_path) + ")");
    line(s, "$cvnHash = -join ([System.Security.Cryptography.SHA256]::Create().ComputeHash($cvnBytes) | "
            "ForEach-Object { $_.ToString('x2') })");
    line(s, "if ($cvnHash -ne " + ps_quote(payload_sha256) +
                ") { [Console]::Error.WriteLine('CVN-BROKER-PAYLOAD-"
                "MISMATCH'); exit " +
                std::to_string(BROKER_EXIT_PAYLOAD_MISMATCH) + " }");
    line(s, "$cvnScript = (New-Object System.Text.UTF8Encoding($false,$true)).GetString($cvnBytes)");
    line(s, ". ([scriptblock]::Create($cvnScript))");
    return s;
}

int transaction_bound(std::size_t actions, int prompt_bound)
{
    const std::size_t extra = actions * static_cast<std::size_t>(TRANSACTION_SECONDS_PER_ACTION);
    return prompt_bound + static_cast<int>(std::min<std::size_t>(extra, 24u * 3600u));
}

TransactionResult run_transaction(const std::vector<Action>& actions, const TransactionOptions& options)
{
    TransactionResult result;
    for (const Action& a : actions)
        (a.managed ? result.skipped : result.applied).push_back(a);
    for (const Action& a : result.skipped)
        result.results.push_back({-1, a.setting_key, a.description, true, std::string(SKIPPED_MANAGED), true});

    if (options.dry_run)
    {
        result.dry_run = true;
        result.script = render_script(result.applied, DRY_RUN_RESULT_PATH);
        return result;
    }
    if (result.applied.empty())
        return result;

    const std::string nonce = new_nonce();
    RunFolder folder{windows_temp_dir() / new_run_folder_name()};
    const std::filesystem::path result_path = folder.dir / "txn.result.json";
    const std::string caller = caller_sid_or_users();
    // The elevated side must start before the prompt's bound; once started, it gets time per action.
    const std::int64_t deadline = ticks_after(options.timeout);
    const int wait = transaction_bound(result.applied.size(), options.timeout);
    result.script = render_script(result.applied, model::path_text(result_path));
    std::string encoded =
        encode_command(render_script(result.applied, model::path_text(result_path),
                                     {.nonce = nonce, .caller_sid = caller, .deadline_ticks = deadline}));
    // What does not fit one Windows command line travels in a file that the command line pins by its hash.
    std::optional<PayloadFile> payload;
    if (!fits_windows_limits(encoded))
    {
        const std::string body = render_transaction_body(result.applied, model::path_text(result_path), caller);
        try
        {
            payload.emplace(body);
        }
        catch (const std::exception& e)
        {
            result.error =
                std::string("Could not write the transaction's script file - no changes were made: ") + e.what();
            return result;
        }
        encoded =
            encode_command(render_payload_launch(model::path_text(payload->path), sha256_hex(body), nonce, deadline));
    }

    result.elevated_run = capability::is_elevated();
    // Ending the launcher would not end the elevated side, only our knowledge of what it did: a
    // transaction is waited for to its bound, whatever cancellation the calling thread carries.
    const CancelScope not_cancellable(nullptr);
    try
    {
        launch(encoded, wait, result.elevated_run, result_path);
        result.launched = true;
    }
    catch (const PowerShellNotAvailable& e)
    {
        result.error = e.what();
    }
    catch (const NothingRan& e)
    {
        result.error = e.what();
        result.declined = e.declined;
    }
    catch (const PowerShellError& e)
    {
        // Timed out or failed after the start: the elevated side may have run some actions.
        result.error = e.what();
        result.outcome_unknown = true;
    }

    std::error_code ec;
    std::set<int> reported;
    // Whatever the launch said, a result file that exists tells what ran.
    if (result.launched || std::filesystem::exists(result_path, ec))
    {
        try
        {
            for (ActionResult& r : read_results(result_path, nonce, result.applied, result))
            {
                reported.insert(r.index);
                result.results.push_back(std::move(r));
            }
            if (!result.launched)
            {
                result.launched = true;
                result.error.reset();
                result.outcome_unknown = false;
            }
        }
        catch (const std::exception& e)
        {
            if (result.launched)
            {
                result.error = std::string("Could not read broker result: ") + e.what();
                result.outcome_unknown = true;
            }
        }
    }
    // Every action without a verified outcome is reported as failed, never as done or as not run.
    if (result.launched || result.outcome_unknown)
    {
        for (size_t i = 0; i < result.applied.size(); ++i)
        {
            if (!reported.count(static_cast<int>(i)))
                result.results.push_back({static_cast<int>(i), result.applied[i].setting_key,
                                          result.applied[i].description, false, std::string(NO_RESULT_ERROR), false});
        }
    }
    return result;
}

std::string render_exclusions_read_script(std::string_view result_path, std::string_view nonce,
                                          std::string_view caller_sid, std::optional<std::int64_t> deadline_ticks)
{
    std::string s(PSMODULEPATH_PIN);
    line(s, "$ErrorActionPreference='Stop'");
    // A prompt approved after the program gave up must not leave the lists in the temporary folder.
    if (deadline_ticks)
        line(s, deadline_line(*deadline_ticks));
    line(s, "try {");
    line(s, "  $data = " + std::string(EXCLUSIONS_READ_SCRIPT));
    line(s, "  $payload = [ordered]@{ nonce=" + ps_quote(nonce) + "; ok=$true; prefs=$data }");
    line(s, "} catch {");
    line(s, "  $payload = [ordered]@{ nonce=" + ps_quote(nonce) + "; ok=$false; error=$_.Exception.Message }");
    line(s, "}");
    line(s, "$json = $payload | ConvertTo-Json -Depth 6");
    s += secure_prepare_lines(result_path, caller_sid);
    s += secure_write_tail();
    return s;
}

json read_exclusions_elevated(int timeout)
{
    const std::string nonce = new_nonce();
    const std::string caller = current_user_sid();
    RunFolder folder{windows_temp_dir() / new_run_folder_name()};
    const std::filesystem::path result_path = folder.dir / "exread.result.json";
    const std::string script =
        render_exclusions_read_script(model::path_text(result_path), nonce, caller, ticks_after(timeout));
    // The pin is already the script's first line, so the launch bypasses build_argv's own.
    const std::string encoded = encode_command(script);
    try
    {
        // A read that starts just before its deadline still finishes inside the wait.
        launch(encoded, timeout + EXCLUSION_READ_GRACE, capability::is_elevated(), result_path);
    }
    catch (const PowerShellError&)
    {
        std::error_code ec;
        if (!std::filesystem::exists(result_path, ec))
            throw;
    }
    const std::optional<std::string> bytes = read_admin_authored(result_path, RESULT_READ_CAP + 1);
    if (!bytes)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "elevated read wrote no result file: " + model::path_text(result_path));
    const std::optional<json> parsed = try_parse_json(clean_text(*bytes, false), JSON_BROKER_RESULT);
    if (!parsed)
        throw std::runtime_error("elevated read result is not valid JSON");
    const json& value = *parsed;
    if (!value.is_object() || !value.contains("nonce") || value["nonce"] != json(nonce))
        throw std::runtime_error("elevated read result nonce mismatch (possible tampering)");
    if (!truthy(value.value("ok", json(false))))
    {
        const json err = value.value("error", json(nullptr));
        const std::string msg =
            err.is_string() && !err.get<std::string>().empty() ? err.get<std::string>() : std::string("unknown error");
        throw PowerShellError("Elevated exclusion read failed: " + msg);
    }
    const json prefs = value.value("prefs", json(nullptr));
    if (!prefs.is_object())
        throw std::runtime_error("elevated read result carries no preference object");
    return prefs;
}

Relaunch relaunch_elevated(const std::vector<std::string>& arguments)
{
    try
    {
        if (capability::is_elevated())
            return Relaunch::already_elevated;
        switch (platform::relaunch_self_elevated(arguments))
        {
        case platform::SelfElevation::started:
            return Relaunch::started;
        case platform::SelfElevation::declined:
            return Relaunch::declined;
        case platform::SelfElevation::unsupported:
            return Relaunch::unsupported;
        case platform::SelfElevation::failed:
            break;
        }
        return Relaunch::failed;
    }
    catch (...)
    {
        return Relaunch::failed;
    }
}
} // namespace cvn::backend
