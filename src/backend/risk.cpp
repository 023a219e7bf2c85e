#include "backend/risk.h"

#include "platform/folder_security.h"
#include "platform/known_folders.h"
#include "util/exclusion_check.h"
#include "util/paths.h"

#include <QString>

#include <algorithm>
#include <set>

namespace cvn::backend
{
namespace
{
QString qtext(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The form every root and every probe is compared in: resolved as Windows resolves it, lower case, and exactly
// one trailing separator so that a root matches only whole folder names.
std::string prefix_form(std::string_view text)
{
    QString s = qtext(util::normalize_windows_path(text)).trimmed().toLower();
    s.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!s.endsWith(QLatin1Char('\\')))
        s.append(QLatin1Char('\\'));
    return s.toStdString();
}

bool blank(std::string_view text)
{
    return qtext(text).trimmed().isEmpty();
}

std::optional<std::string> lookup(const Environment& upper_env, const char* name)
{
    const auto it = upper_env.find(name);
    if (it == upper_env.end() || blank(it->second))
        return std::nullopt;
    return it->second;
}

Environment upper_cased(const Environment& environment)
{
    Environment out;
    for (const auto& [name, value] : environment)
        out.emplace(qtext(name).toUpper().toStdString(), value);
    return out;
}

std::string joined(const std::string& folder, std::string_view child)
{
    std::string out = folder;
    while (!out.empty() && (out.back() == '\\' || out.back() == '/'))
        out.pop_back();
    out += '\\';
    out += child;
    return out;
}

void add_if(std::vector<std::string>& roots, const std::optional<std::string>& root)
{
    if (root && !blank(*root))
        roots.push_back(*root);
}

// The user's own staging areas, then the user-writable folders under the Windows folder.
std::vector<std::string> suspicious_roots(const std::optional<std::string>& temp, const std::optional<std::string>& tmp,
                                          const std::optional<std::string>& profile,
                                          const std::optional<std::string>& public_folder,
                                          const std::optional<std::string>& windows)
{
    std::vector<std::string> roots;
    add_if(roots, temp);
    add_if(roots, tmp);
    if (profile && !blank(*profile))
    {
        roots.push_back(joined(*profile, "Downloads"));
        roots.push_back(joined(*profile, "AppData\\Local\\Temp"));
    }
    add_if(roots, public_folder);
    if (windows && !blank(*windows))
    {
        for (std::string_view area : util::WINDOWS_USER_WRITABLE)
            roots.push_back(joined(*windows, area));
    }
    return roots;
}

bool under_any(const std::string& probe, const std::vector<std::string>& roots)
{
    for (const std::string& root : roots)
    {
        if (blank(root))
            continue;
        const std::string prefix = prefix_form(root);
        if (probe.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

// Fills in the records of the requested paths that the output names exactly; everything else stays as it is.
void apply_output(const json& output, const std::set<std::string>& requested,
                  std::map<std::string, SignatureRecord>& records)
{
    json value = output;
    if (value.is_string())
    {
        std::optional<json> parsed =
            try_parse_json(clean_output(value.get_ref<const std::string&>()), JSON_POWERSHELL_ANSWER);
        if (!parsed)
            return;
        value = std::move(*parsed);
    }
    if (value.is_object())
        value = json::array({value});
    if (!value.is_array())
        return;
    for (const json& row : value)
    {
        if (!row.is_object())
            continue;
        const auto path = row.find("Path");
        if (path == row.end() || !path->is_string() || !requested.count(path->get<std::string>()))
            continue;
        SignatureRecord record;
        record.status = map_signature_status(row.contains("Status") ? row["Status"] : json(nullptr));
        const auto signer = row.find("Signer");
        if (signer != row.end() && signer->is_string() && !signer->get<std::string>().empty())
            record.signer = signer->get<std::string>();
        records[path->get<std::string>()] = std::move(record);
    }
}

// The length of the command line Windows would be handed for argv, counting quotes and a separator for every
// argument (more than it needs, never less).
std::size_t command_line_length(const std::vector<std::string>& argv)
{
    std::size_t total = 0;
    for (const std::string& arg : argv)
        total += static_cast<std::size_t>(qtext(arg).size()) + 3;
    return total;
}

// Whether the batch for these paths can be started at all; the runner adds its prolog, as here.
bool fits_command_line(const std::vector<std::string>& paths)
{
    std::string full(PS_UTF8_PROLOG);
    full += signature_script(paths);
    // The limit counts the terminating null.
    return command_line_length(build_argv(full)) < WINDOWS_COMMAND_LINE_LIMIT;
}

// The paths in launch-sized groups, in order. A path too long to be checked even alone is left out: it keeps
// its fail-closed record.
std::vector<std::vector<std::string>> split_batches(const std::vector<std::string>& paths)
{
    std::vector<std::vector<std::string>> batches;
    std::vector<std::string> current;
    for (const std::string& path : paths)
    {
        current.push_back(path);
        if (fits_command_line(current))
            continue;
        current.pop_back();
        if (!current.empty())
            batches.push_back(std::move(current));
        current = {path};
        if (!fits_command_line(current))
            current.clear();
    }
    if (!current.empty())
        batches.push_back(std::move(current));
    return batches;
}
} // namespace

TrustRoots trust_roots_from_environment(const Environment& environment)
{
    const Environment env = upper_cased(environment);
    TrustRoots roots;
    roots.suspicious = suspicious_roots(lookup(env, "TEMP"), lookup(env, "TMP"), lookup(env, "USERPROFILE"),
                                        lookup(env, "PUBLIC"), lookup(env, "SYSTEMROOT"));
    for (const char* name : {"PROGRAMFILES", "PROGRAMFILES(X86)", "PROGRAMW6432", "SYSTEMROOT"})
        add_if(roots.trusted, lookup(env, name));
    return roots;
}

TrustRoots system_trust_roots()
{
    const platform::KnownFolders folders = platform::known_folders();
    TrustRoots roots;
    roots.suspicious =
        suspicious_roots(folders.temp, std::nullopt, folders.user_profile, folders.public_folder, folders.windows);
    add_if(roots.trusted, folders.program_files);
    add_if(roots.trusted, folders.program_files_x86);
    add_if(roots.trusted, folders.program_files_x64);
    add_if(roots.trusted, folders.windows);
    return roots;
}

std::string classify_path_trust(const std::optional<std::string>& path, const TrustRoots& roots)
{
    if (!path || blank(*path))
        return std::string(TRUST_NEUTRAL);
    const std::string probe = prefix_form(*path);
    // Suspicious first: a staging area inside an installation root (a TEMP under the Windows folder) wins.
    if (under_any(probe, roots.suspicious))
        return std::string(TRUST_SUSPICIOUS);
    if (under_any(probe, roots.trusted))
        return std::string(TRUST_TRUSTED);
    return std::string(TRUST_NEUTRAL);
}

std::string classify_path_trust(const std::optional<std::string>& path, const Environment& environment)
{
    return classify_path_trust(path, trust_roots_from_environment(environment));
}

std::string classify_path_trust(const std::optional<std::string>& path)
{
    return classify_path_trust(path, system_trust_roots());
}

std::string map_signature_status(const json& status)
{
    if (!status.is_string())
        return std::string(SIG_CHECK_FAILED);
    const QString s = qtext(status.get<std::string>()).trimmed().toLower();
    if (s == QLatin1String("valid"))
        return std::string(SIG_VALID);
    if (s == QLatin1String("notsigned"))
        return std::string(SIG_UNSIGNED);
    if (s == QLatin1String("missing"))
        return std::string(SIG_FILE_MISSING);
    return std::string(SIG_CHECK_FAILED);
}

std::string signature_script(const std::vector<std::string>& paths)
{
    std::string s(PSMODULEPATH_PIN);
    s += PS_UTF8_PROLOG;
    s += "$paths = @(";
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        if (i)
            s += ',';
        s += ps_quote(paths[i]);
    }
    s += ")\r\n";
    s += "$out = @()\r\n";
    s += "foreach ($p in $paths) {\r\n";
    s += "  if (-not (Test-Path -LiteralPath $p -PathType Leaf)) { $out += [ordered]@{ Path = $p; Status = "
         "'missing'; Signer = $null }; continue }\r\n";
    s += "  try {\r\n";
    s += "    $s = Get-AuthenticodeSignature -LiteralPath $p -ErrorAction Stop\r\n";
    s += "    $signer = $null; if ($s.SignerCertificate) { $signer = $s.SignerCertificate.Subject }\r\n";
    s += "    $out += [ordered]@{ Path = $p; Status = $s.Status.ToString(); Signer = $signer }\r\n";
    s += "  } catch { $out += [ordered]@{ Path = $p; Status = 'error'; Signer = $null } }\r\n";
    s += "}\r\n";
    s += "ConvertTo-Json @($out) -Depth 3\r\n";
    return s;
}

std::map<std::string, SignatureRecord> signature_statuses(const std::vector<std::string>& paths, const Raw& raw)
{
    std::set<std::string> distinct;
    for (const std::string& p : paths)
    {
        if (!p.empty())
            distinct.insert(p);
    }
    std::map<std::string, SignatureRecord> records;
    for (const std::string& p : distinct)
        records.emplace(p, SignatureRecord{});
    if (distinct.empty())
        return records;
    if (!is_fetch(raw))
    {
        apply_output(std::get<json>(raw), distinct, records);
        return records;
    }
    try
    {
        for (const std::vector<std::string>& batch : split_batches({distinct.begin(), distinct.end()}))
        {
            const std::string output = run_text(signature_script(batch));
            apply_output(json(output), std::set<std::string>(batch.begin(), batch.end()), records);
        }
    }
    catch (const PowerShellError&)
    {
        // A batch that failed leaves its paths, and all that were still to come, as check failed: a launch that
        // failed once (no PowerShell, a time-out) would only fail again, each time after a long wait.
    }
    return records;
}

std::string assess(std::string_view signature, std::string_view path_trust)
{
    if (path_trust == TRUST_SUSPICIOUS)
        return std::string(TIER_HIGH);
    if (signature == SIG_FILE_MISSING || signature == SIG_CHECK_FAILED)
        return std::string(TIER_HIGH);
    if (signature == SIG_VALID && path_trust == TRUST_TRUSTED)
        return std::string(TIER_LOW);
    return std::string(TIER_MEDIUM);
}

std::string assess_path(std::string_view signature, std::string_view path_trust, std::string_view path)
{
    if (util::is_code_runner(path))
        return std::string(TIER_HIGH);
    return assess(signature, path_trust);
}

std::string trust_with_folder_rights(std::string_view path_trust, std::string_view path)
{
    if (path_trust != TRUST_TRUSTED)
        return std::string(path_trust);
    const std::optional<std::string> folder = util::windows_parent_folder(util::normalize_windows_path(path));
    if (folder && platform::windows_folder_writable_by_others(*folder) == std::optional<bool>(true))
        return std::string(TRUST_NEUTRAL);
    return std::string(path_trust);
}
} // namespace cvn::backend
