#include "backend/powershell.h"

#include "model/repr.h"
#include "platform/process.h"

#include <QByteArray>
#include <QString>

#include <mutex>

namespace cvn::backend
{
namespace
{
std::string decode_utf8(const std::string& bytes)
{
    // Invalid sequences become U+FFFD rather than failing the whole read.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

class ChildProcessInvoker final : public RawInvoker
{
public:
    PSResult invoke(const std::vector<std::string>& argv, int timeout_s, const Environment& extra_env) override
    {
        try
        {
            platform::ChildOutput out = platform::run_child(argv, extra_env, timeout_s, current_cancel_flag().get());
            return PSResult{out.exit_code, decode_utf8(out.out), decode_utf8(out.err)};
        }
        catch (const platform::ChildCancelled&)
        {
            throw PowerShellCancelled(std::string(RUN_CANCELLED));
        }
        catch (const platform::ChildTimedOut& e)
        {
            throw PowerShellTimedOut(timeout_s, decode_utf8(e.partial().out));
        }
        catch (const platform::CommandLineTooLong&)
        {
            throw PowerShellError(std::string(COMMAND_LINE_TOO_LONG));
        }
        catch (const platform::ExecutableNotFound& e)
        {
            throw PowerShellNotAvailable(std::string("PowerShell executable not found: ") + e.what());
        }
    }
};

thread_local CancelFlagPtr t_cancel_flag;

std::mutex g_invoker_mutex;
std::shared_ptr<RawInvoker>& invoker_slot()
{
    static std::shared_ptr<RawInvoker> slot = std::make_shared<ChildProcessInvoker>();
    return slot;
}

bool valid_section_key(std::string_view key)
{
    if (key.empty() || key[0] < 'a' || key[0] > 'z')
        return false;
    for (char c : key)
    {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

void check_exit(const PSResult& result, std::string_view script)
{
    if (result.returncode != 0)
        throw PowerShellError("PowerShell exited with code " + std::to_string(result.returncode), result.returncode,
                              result.stderr_text, std::string(script));
}

std::string first_chars(std::string_view text, size_t n)
{
    // Counted in characters, not bytes, so a multi-byte character is never cut.
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return s.left(static_cast<qsizetype>(n)).toStdString();
}
} // namespace

std::string_view clean_output(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

PowerShellError::PowerShellError(const std::string& message, std::optional<int> returncode,
                                 std::optional<std::string> stderr_text, std::optional<std::string> script)
    : std::runtime_error(message), m_returncode(returncode), m_stderr(std::move(stderr_text)),
      m_script(std::move(script))
{}

PowerShellTimedOut::PowerShellTimedOut(int timeout_s, std::string partial_stdout)
    : PowerShellError("PowerShell timed out after " + std::to_string(timeout_s) + "s"), m_timeout_s(timeout_s),
      m_partial(std::move(partial_stdout))
{}

std::shared_ptr<RawInvoker> set_raw_invoker(std::shared_ptr<RawInvoker> invoker)
{
    std::lock_guard lock(g_invoker_mutex);
    auto previous = invoker_slot();
    invoker_slot() = invoker ? std::move(invoker) : std::make_shared<ChildProcessInvoker>();
    return previous;
}

std::shared_ptr<RawInvoker> raw_invoker()
{
    std::lock_guard lock(g_invoker_mutex);
    return invoker_slot();
}

CancelScope::CancelScope(CancelFlagPtr flag) : m_previous(std::move(t_cancel_flag))
{
    t_cancel_flag = std::move(flag);
}

CancelScope::~CancelScope()
{
    t_cancel_flag = std::move(m_previous);
}

const CancelFlagPtr& current_cancel_flag()
{
    return t_cancel_flag;
}

PSResult raw_invoke(const std::vector<std::string>& argv, int timeout_s, const Environment& extra_env)
{
    return raw_invoker()->invoke(argv, timeout_s, extra_env);
}

std::string powershell_exe()
{
    const std::optional<std::string> dir = platform::system_directory();
    if (!dir || dir->empty())
        throw PowerShellNotAvailable("GetSystemDirectory failed - cannot locate System32");
    std::string path = *dir;
    if (path.back() != '\\')
        path += '\\';
    return path + "WindowsPowerShell\\v1.0\\powershell.exe";
}

std::string encode_command(std::string_view script)
{
    const std::u16string utf16 =
        QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size())).toStdU16String();
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(utf16.size() * 2));
    for (char16_t unit : utf16)
    {
        bytes.append(static_cast<char>(unit & 0xFF));
        bytes.append(static_cast<char>((unit >> 8) & 0xFF));
    }
    return bytes.toBase64().toStdString();
}

std::string decode_command(std::string_view encoded)
{
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() % 2 != 0)
        throw std::invalid_argument("not a Base64 UTF-16LE command");
    std::u16string utf16;
    const QByteArray& b = decoded.decoded;
    for (qsizetype i = 0; i < b.size(); i += 2)
        utf16.push_back(
            static_cast<char16_t>(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8)));
    return QString::fromStdU16String(utf16).toStdString();
}

std::vector<std::string> build_argv(std::string_view script)
{
    std::string full(PSMODULEPATH_PIN);
    full += script;
    return {powershell_exe(), "-NoProfile",      "-NonInteractive",   "-ExecutionPolicy",
            "Bypass",         "-EncodedCommand", encode_command(full)};
}

std::string run_text(std::string_view script, int timeout, bool check)
{
    std::string full(PS_UTF8_PROLOG);
    full += script;
    const PSResult result = raw_invoke(build_argv(full), timeout);
    if (check)
        check_exit(result, script);
    return result.stdout_text;
}

json run_json(std::string_view script, const JsonOptions& options)
{
    std::string full(PS_UTF8_PROLOG);
    full += "$ErrorActionPreference='Stop'\r\n";
    full += "$__cvn = & {\r\n";
    full += script;
    full += "\r\n}\r\n";
    full +=
        "if ($null -ne $__cvn) { $__cvn | ConvertTo-Json -Depth " + std::to_string(options.depth) + " -Compress }\r\n";
    const PSResult result = raw_invoke(build_argv(full), options.timeout);
    if (options.check)
        check_exit(result, script);
    const std::string_view text = clean_output(result.stdout_text);
    if (text.empty())
        return options.as_list ? json::array() : options.default_value;
    json value;
    try
    {
        value = parse_json(text, JSON_POWERSHELL_ANSWER);
    }
    catch (const JsonReadError& e)
    {
        const std::string err = !result.stderr_text.empty() ? result.stderr_text : first_chars(result.stdout_text, 400);
        throw PowerShellError(std::string("Expected JSON from PowerShell but could not parse it: ") + e.what(),
                              result.returncode, err, std::string(script));
    }
    if (options.as_list)
    {
        if (value.is_null())
            return json::array();
        if (value.is_array())
            return value;
        return json::array({value});
    }
    return value;
}

json try_run_json(std::string_view script, const JsonOptions& options)
{
    try
    {
        return run_json(script, options);
    }
    catch (const PowerShellError&)
    {
        return options.default_value;
    }
}

std::string build_batch_script(const Sections& sections, int depth)
{
    for (const auto& [key, section_script] : sections)
    {
        if (!valid_section_key(key))
            throw std::invalid_argument("invalid batch section key: " + model::repr_text(key));
    }
    const std::string emit = "$__b | ConvertTo-Json -Depth " + std::to_string(depth) + " -Compress\r\n";
    std::string script(PS_UTF8_PROLOG);
    script += "# CVN-BULK-READ\r\n";
    script += "$ErrorActionPreference='Stop'\r\n";
    for (const auto& [key, section_script] : sections)
    {
        // One map per section, written when the section ends: what answered is on its way before the next
        // section starts, whatever that one does.
        script += "$__b = [ordered]@{}\r\n";
        script += "try { $__b['" + key + "'] = & {\r\n";
        script += section_script;
        script +=
            "\r\n} } catch { $__b['" + key + "'] = $null; $__b['" + key + "__error'] = $_.Exception.Message }\r\n";
        script += emit;
    }
    return script;
}

namespace
{
// Merges the section lines of a batch's output into run.sections. A line that does not parse as an object
// makes the run failed (when it finished) and is dropped; with cut_short the last line may be incomplete and
// is dropped without a word, as the run's ending already says why.
void take_section_lines(std::string_view text, BatchRun& run, bool cut_short)
{
    std::optional<std::string> bad;
    bool any = false;
    std::size_t at = 0;
    while (at < text.size())
    {
        std::size_t end = text.find('\n', at);
        const bool last = end == std::string_view::npos;
        if (last)
            end = text.size();
        const std::string_view line = clean_output(text.substr(at, end - at));
        at = end + 1;
        if (line.empty())
            continue;
        std::optional<json> value;
        std::string why;
        try
        {
            value = parse_json(line, JSON_POWERSHELL_ANSWER);
        }
        catch (const JsonReadError& e)
        {
            why = e.what();
        }
        if (value && value->is_object())
        {
            any = true;
            for (auto& [key, section] : value->items())
                run.sections[key] = std::move(section);
            continue;
        }
        if (cut_short && last)
            break;
        if (!bad)
            bad = value ? std::string("the output holds a JSON value that is not an object") : why;
    }
    if (run.ending != BatchEnding::finished)
        return;
    if (bad)
    {
        run.ending = BatchEnding::failed;
        run.error = "Expected JSON from PowerShell but could not parse it: " + *bad;
    }
    else if (!any)
    {
        run.ending = BatchEnding::failed;
        run.error = "PowerShell wrote no output";
    }
}
} // namespace

BatchRun run_batch(const Sections& sections, int depth, int timeout)
{
    BatchRun run;
    run.timeout_s = timeout;
    if (sections.empty())
        return run;
    const std::string script = build_batch_script(sections, depth);
    try
    {
        const PSResult result = raw_invoke(build_argv(script), timeout);
        if (result.returncode != 0)
        {
            run.ending = BatchEnding::failed;
            run.error = "PowerShell exited with code " + std::to_string(result.returncode);
        }
        take_section_lines(result.stdout_text, run, false);
    }
    catch (const PowerShellTimedOut& e)
    {
        run.ending = BatchEnding::timed_out;
        run.error = e.what();
        take_section_lines(e.partial_stdout(), run, true);
    }
    catch (const PowerShellCancelled& e)
    {
        run.ending = BatchEnding::cancelled;
        run.error = e.what();
    }
    catch (const PowerShellNotAvailable& e)
    {
        run.ending = BatchEnding::not_available;
        run.error = e.what();
    }
    catch (const PowerShellError& e)
    {
        run.ending = BatchEnding::failed;
        run.error = e.what();
    }
    return run;
}

json try_run_batch(const Sections& sections, int depth, int timeout)
{
    BatchRun run = run_batch(sections, depth, timeout);
    if (run.ending != BatchEnding::finished)
        return json::object();
    return std::move(run.sections);
}

std::string sq_escape(std::string_view text)
{
    static constexpr std::string_view quotes[] = {"\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B"};
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();)
    {
        if (text[i] == '\'')
        {
            out += "''";
            ++i;
            continue;
        }
        bool matched = false;
        for (std::string_view q : quotes)
        {
            if (text.substr(i, q.size()) == q)
            {
                out += q;
                out += q;
                i += q.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            out += text[i++];
    }
    return out;
}

std::string ps_quote(bool value)
{
    return value ? "$true" : "$false";
}

std::string ps_quote(std::int64_t value)
{
    return std::to_string(value);
}

std::string ps_quote(int value)
{
    return std::to_string(value);
}

std::string ps_quote(std::string_view text)
{
    return "'" + sq_escape(text) + "'";
}

std::string ps_quote(const std::string& text)
{
    return ps_quote(std::string_view(text));
}

std::string ps_quote(const char* text)
{
    return ps_quote(std::string_view(text ? text : ""));
}

std::string ps_quote(const json& value)
{
    if (value.is_boolean())
        return ps_quote(value.get<bool>());
    if (value.is_number_integer())
    {
        if (value.is_number_unsigned())
            return std::to_string(value.get<std::uint64_t>());
        return ps_quote(value.get<std::int64_t>());
    }
    if (value.is_string())
        return ps_quote(value.get_ref<const std::string&>());
    return ps_quote(model::repr(value));
}
} // namespace cvn::backend
