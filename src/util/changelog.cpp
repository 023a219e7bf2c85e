#include "util/changelog.h"

#include "i18n.h"
#include "model/repr.h"
#include "model/text.h"
#include "util/app_data.h"
#include "util/timefmt.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <stdexcept>
#include <system_error>

namespace cvn::util
{
namespace
{
// How much of the change-log a read takes in, from its end.
constexpr qint64 CHANGELOG_READ_CAP = qint64(256) << 20;

QString qt_path(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

json value_or_null(const std::optional<json>& value)
{
    return value ? *value : json(nullptr);
}

std::optional<json> value_of(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return *it;
}

std::optional<std::string> text_of(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return it->get<std::string>();
    return it->dump(-1, ' ', false, json::error_handler_t::replace);
}

// The file's last byte is read apart from the append, which cannot seek.
bool ends_without_line_feed(const std::filesystem::path& path)
{
    QFile file(qt_path(path));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size <= 0 || !file.seek(size - 1))
        return false;
    char last = '\n';
    return file.getChar(&last) && last != '\n';
}
} // namespace

json ChangeEntry::to_dict() const
{
    json object = json::object();
    object["ts"] = ts;
    object["source"] = source;
    object["setting"] = setting;
    object["kind"] = kind;
    object["oldValue"] = value_or_null(old_value);
    object["newValue"] = value_or_null(new_value);
    object["command"] = command;
    object["description"] = description;
    object["result"] = result;
    object["error"] = error ? json(*error) : json(nullptr);
    if (batch)
        object["batch"] = *batch;
    if (index)
        object["index"] = *index;
    if (changed)
        object["changed"] = *changed;
    if (reverts)
        object["reverts"] = *reverts;
    return object;
}

ChangeEntry ChangeEntry::from_dict(const json& object)
{
    ChangeEntry entry;
    if (!object.is_object())
        return entry;
    entry.ts = text_of(object, "ts").value_or("");
    entry.source = text_of(object, "source").value_or("");
    entry.setting = text_of(object, "setting").value_or("");
    entry.kind = text_of(object, "kind").value_or("");
    entry.old_value = value_of(object, "oldValue");
    entry.new_value = value_of(object, "newValue");
    entry.command = text_of(object, "command").value_or("");
    entry.description = text_of(object, "description").value_or("");
    entry.result = text_of(object, "result").value_or("");
    entry.error = text_of(object, "error");
    entry.batch = text_of(object, "batch");
    if (const auto index = object.find("index"); index != object.end() && index->is_number_integer())
        entry.index = index->get<std::int64_t>();
    if (const auto changed = object.find("changed"); changed != object.end() && changed->is_boolean())
        entry.changed = changed->get<bool>();
    if (const auto reverts = object.find("reverts"); reverts != object.end() && reverts->is_object())
        entry.reverts = *reverts;
    return entry;
}

std::filesystem::path changelog_path()
{
    return app_data_dir() / CHANGELOG_FILE;
}

ChangeEntry record(const LoggedAction& action, std::string_view result, const RecordOptions& options)
{
    if (result != RESULT_OK && result != RESULT_ERROR && result != RESULT_UNKNOWN && result != RESULT_UNCHANGED &&
        result != RESULT_SKIPPED && result != RESULT_NOT_EFFECTIVE)
        throw std::invalid_argument("change-log result must be 'ok', 'error', 'unknown', 'unchanged', 'skipped' or "
                                    "'not_effective', not " +
                                    model::repr_text(result));
    ChangeEntry entry{.ts = options.ts ? *options.ts : local_timestamp_now(),
                      .source = options.source,
                      .setting = action.setting,
                      .kind = action.kind,
                      .old_value = action.old_value,
                      .new_value = action.new_value,
                      .command = action.command,
                      .description = action.description,
                      .result = std::string(result),
                      .error = options.error,
                      .batch = options.batch,
                      .index = options.index,
                      .changed = options.changed,
                      .reverts = options.reverts};

    std::filesystem::path path;
    try
    {
        path = options.path ? *options.path : changelog_path();
        if (path.has_parent_path())
            std::filesystem::create_directories(path.parent_path());
    }
    catch (const std::filesystem::filesystem_error& error)
    {
        throw std::runtime_error("Could not write the change-log " +
                                 model::path_text(path.empty() ? error.path1() : path) + ": " + error.code().message());
    }

    std::string line;
    if (ends_without_line_feed(path))
        line.push_back('\n');
    line += entry.to_dict().dump(-1, ' ', false, json::error_handler_t::replace);
    line.push_back('\n');

    // Unbuffered: the whole line goes down in one write, so a reader sees it
    // complete or, after a crash, as a torn last line that reading skips.
    QFile file(qt_path(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw std::runtime_error("Could not write the change-log " + model::path_text(path) + ": " +
                                 file.errorString().toStdString());
    const qint64 size = static_cast<qint64>(line.size());
    if (file.write(line.data(), size) != size)
        throw std::runtime_error("Could not write the change-log " + model::path_text(path) + ": " +
                                 file.errorString().toStdString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Could not write the change-log " + model::path_text(path) + ": " +
                                 file.errorString().toStdString());
    return entry;
}

ChangeLog read_all(const std::optional<std::filesystem::path>& path)
{
    QFile file(qt_path(path ? *path : changelog_path()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Years of changes stay far below the cap; past it only the newest part is read (what history and undo
    // need), from the first whole line on.
    const bool cut = file.size() > CHANGELOG_READ_CAP;
    if (cut && !file.seek(file.size() - CHANGELOG_READ_CAP))
        return {};
    QByteArray content = file.read(CHANGELOG_READ_CAP);
    if (cut)
        content.remove(0, content.indexOf('\n') + 1);
    return parse_changelog(std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
}

ChangeLog parse_changelog(std::string_view content)
{
    ChangeLog log;
    const QByteArray bytes(content.data(), static_cast<qsizetype>(content.size()));
    const QList<QByteArray> raw_lines = bytes.split('\n');
    for (qsizetype i = 0; i < raw_lines.size(); ++i)
    {
        // Round trip through QString to replace invalid UTF-8 with U+FFFD.
        const QByteArray line = QString::fromUtf8(raw_lines[i]).toUtf8().trimmed();
        if (line.isEmpty())
            continue;
        const std::string_view text(line.constData(), static_cast<std::size_t>(line.size()));
        const std::optional<json> object = try_parse_json(text, JSON_CHANGELOG_LINE);
        if (object && object->is_object())
        {
            log.entries.push_back(ChangeEntry::from_dict(*object));
            continue;
        }
        // Only the text after the last line feed can be a write that stopped half-way; what parses as some other
        // JSON value was written whole, by someone else.
        const bool last_without_end = i + 1 == raw_lines.size();
        if (last_without_end && !object)
            log.damage.last_line_cut = true;
        else
            ++log.damage.unreadable_lines;
    }
    return log;
}

json ChangeLogDamage::to_dict() const
{
    return json{{"unreadable_lines", unreadable_lines}, {"last_line_cut", last_line_cut}};
}

std::vector<std::string> changelog_damage_notes(const ChangeLogDamage& damage)
{
    std::vector<std::string> notes;
    if (damage.unreadable_lines == 1)
        notes.push_back(i18n::tr("1 change-log line could not be read (damaged or not a change); it is left out "
                                 "here, and the file keeps it."));
    else if (damage.unreadable_lines > 1)
        notes.push_back(model::fill(i18n::tr("{n} change-log lines could not be read (damaged or not a change); "
                                             "they are left out here, and the file keeps them."),
                                    {{"n", std::to_string(damage.unreadable_lines)}}));
    if (damage.last_line_cut)
        notes.push_back(i18n::tr("The last change-log line was cut off, as when the program ended while writing it; "
                                 "it is left out here, and the file keeps it."));
    return notes;
}

std::vector<ChangeEntry> with_verdicts(std::vector<ChangeEntry> entries)
{
    std::vector<ChangeEntry> out;
    for (ChangeEntry& entry : entries)
    {
        if (entry.result != RESULT_NOT_EFFECTIVE)
        {
            out.push_back(std::move(entry));
            continue;
        }
        if (!entry.batch || !entry.index)
            continue;
        for (ChangeEntry& change : out)
        {
            if (change.batch == entry.batch && change.index == entry.index)
                change.result = std::string(RESULT_NOT_EFFECTIVE);
        }
    }
    return out;
}

ChangeLog with_verdicts(ChangeLog log)
{
    log.entries = with_verdicts(std::move(log.entries));
    return log;
}

ChangeLog tail(int n, const std::optional<std::filesystem::path>& path)
{
    if (n <= 0)
        return {};
    ChangeLog log = read_all(path);
    const std::size_t keep = static_cast<std::size_t>(n);
    if (log.entries.size() > keep)
        log.entries.erase(log.entries.begin(), log.entries.end() - static_cast<std::ptrdiff_t>(keep));
    return log;
}
} // namespace cvn::util
