#include "util/snapshots.h"

#include "model/repr.h"
#include "model/text.h"
#include "platform/durable_file.h"
#include "util/app_data.h"
#include "util/timefmt.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <tuple>

namespace cvn::util
{
namespace
{
constexpr std::string_view BACKUPS_FOLDER = "backups";

std::string name_stamp(const std::optional<std::string>& stamp)
{
    if (!stamp)
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    static const QRegularExpression name_form(QStringLiteral("^[0-9]{8}-[0-9]{6}$"));
    const QString text = QString::fromStdString(*stamp).trimmed();
    if (name_form.match(text).hasMatch())
        return text.toStdString();
    const std::optional<QDateTime> parsed = parse_timestamp(std::string_view(*stamp));
    if (!parsed)
        throw std::invalid_argument("snapshot time stamp is not a date-time: " + model::repr_text(*stamp));
    const QDateTime local = parsed->timeSpec() == Qt::LocalTime ? *parsed : parsed->toLocalTime();
    return local.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
}

std::string random_suffix()
{
    // QUuid draws version 4 UUIDs from the system's secure generator.
    return QUuid::createUuid().toString(QUuid::Id128).left(6).toLower().toStdString();
}

bool has_snapshot_name(const std::string& name)
{
    return name.size() >= SNAPSHOT_PREFIX.size() + SNAPSHOT_SUFFIX.size() && name.starts_with(SNAPSHOT_PREFIX) &&
           name.ends_with(SNAPSHOT_SUFFIX);
}
} // namespace

std::filesystem::path backup_dir()
{
    std::filesystem::path dir;
    try
    {
        dir = app_data_dir() / BACKUPS_FOLDER;
        std::filesystem::create_directories(dir);
    }
    catch (const std::filesystem::filesystem_error& error)
    {
        throw std::runtime_error("Could not create the snapshot folder " +
                                 model::path_text(dir.empty() ? error.path1() : dir) + ": " + error.code().message());
    }
    return dir;
}

bool is_usable_snapshot_state(const json& state)
{
    if (!state.is_object())
        return false;
    const auto prefs = state.find("prefs");
    return prefs != state.end() && prefs->is_object() && !prefs->empty();
}

std::filesystem::path create_snapshot(const json& state, const std::optional<std::string>& stamp,
                                      const std::optional<std::filesystem::path>& target, const SnapshotMeta& meta)
{
    // A snapshot of a failed read would make rollback "restore" nothing and
    // would hide the last good snapshot; stop the write before it starts.
    if (!is_usable_snapshot_state(state))
        throw std::runtime_error("Refusing to create a snapshot: the Defender preferences could not be read, "
                                 "so the state holds no settings to return to.");

    std::filesystem::path path;
    if (target)
    {
        path = *target;
        if (path.has_parent_path())
        {
            std::error_code error;
            std::filesystem::create_directories(path.parent_path(), error);
            if (error)
                throw std::runtime_error("Could not create the snapshot folder " +
                                         model::path_text(path.parent_path()) + ": " + error.message());
        }
    }
    else
    {
        const std::string name =
            std::string(SNAPSHOT_PREFIX) + name_stamp(stamp) + "-" + random_suffix() + std::string(SNAPSHOT_SUFFIX);
        path = backup_dir() / name;
    }

    json payload = json::object();
    payload["kind"] = SNAPSHOT_KIND;
    payload["created"] = meta.created.value_or(local_timestamp_now());
    if (meta.label)
        payload["label"] = *meta.label;
    if (meta.batch)
        payload["batch"] = *meta.batch;
    if (meta.changes)
        payload["changes"] = *meta.changes;
    if (meta.outcome)
        payload["outcome"] = *meta.outcome;
    if (meta.lists_read_elevated)
    {
        payload["lists_read_at"] = meta.lists_read_at ? json(*meta.lists_read_at) : json(nullptr);
        payload["lists_read_elevated"] = true;
    }
    payload["state"] = state;
    const std::string text = payload.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    std::filesystem::path tmp = path;
    tmp += std::string(SNAPSHOT_TMP_SUFFIX);
    try
    {
        platform::write_file_synced(tmp, text);
        platform::replace_file(tmp, path);
    }
    catch (const std::system_error& error)
    {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        throw std::runtime_error("Could not write the snapshot " + model::path_text(path) + ": " + error.what());
    }
    return path;
}

std::vector<std::filesystem::path> list_snapshots()
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    std::filesystem::path dir;
    try
    {
        dir = app_data_dir() / BACKUPS_FOLDER;
    }
    catch (const std::filesystem::filesystem_error&)
    {
        return found;
    }
    std::filesystem::directory_iterator it(dir, error);
    if (error)
        return found;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error))
    {
        if (error)
            break;
        const std::u8string name8 = it->path().filename().u8string();
        const std::string name(name8.begin(), name8.end());
        std::error_code type_error;
        if (has_snapshot_name(name) && !it->is_directory(type_error))
            found.push_back(it->path());
    }
    // The name starts with the time to the second; within one second the random part says nothing about
    // order, so the file's write time decides there (a rollback right after an apply must find the newer one).
    struct Listed
    {
        std::u8string stamp;
        std::filesystem::file_time_type written;
        std::u8string name;
        std::filesystem::path path;
    };
    std::vector<Listed> listed;
    listed.reserve(found.size());
    for (std::filesystem::path& path : found)
    {
        std::u8string name = path.filename().u8string();
        std::error_code time_error;
        const auto written = std::filesystem::last_write_time(path, time_error);
        listed.push_back({name.substr(0, SNAPSHOT_PREFIX.size() + 15),
                          time_error ? std::filesystem::file_time_type::min() : written, std::move(name),
                          std::move(path)});
    }
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.stamp, a.written, a.name) > std::tie(b.stamp, b.written, b.name);
    });
    found.clear();
    for (Listed& item : listed)
        found.push_back(std::move(item.path));
    return found;
}

std::optional<std::filesystem::path> latest_snapshot()
{
    for (const std::filesystem::path& path : list_snapshots())
    {
        if (is_usable_snapshot_state(load_snapshot(path)))
            return path;
    }
    return std::nullopt;
}

namespace
{
// The state a parsed snapshot document holds, as snapshot_state_of describes it.
json state_of_document(json doc)
{
    if (!doc.is_object())
        return json::object();
    const auto kind = doc.find("kind");
    if (kind != doc.end() && kind->is_string() && kind->get<std::string>() == SNAPSHOT_KIND)
    {
        const auto state = doc.find("state");
        if (state != doc.end() && state->is_object())
            return std::move(*state);
        return json::object();
    }
    return doc;
}

// The metadata of a parsed snapshot document; all absent for anything but a snapshot.
SnapshotMeta meta_of_document(const json& doc)
{
    SnapshotMeta meta;
    if (!doc.is_object() || doc.value("kind", json(nullptr)) != json(SNAPSHOT_KIND))
        return meta;
    const auto text_of = [&doc](const char* key) -> std::optional<std::string> {
        const auto it = doc.find(key);
        return it != doc.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
    };
    meta.created = text_of("created");
    meta.label = text_of("label");
    meta.batch = text_of("batch");
    if (const auto changes = doc.find("changes"); changes != doc.end() && changes->is_number_integer())
        meta.changes = changes->get<std::int64_t>();
    meta.outcome = text_of("outcome");
    meta.lists_read_at = text_of("lists_read_at");
    meta.lists_read_elevated = doc.value("lists_read_elevated", json(false)) == json(true);
    return meta;
}

// The document of a snapshot file, null when it cannot be read or parsed within the bounds.
json document_of(const std::filesystem::path& path)
{
    // A vanished file or a folder must not stop a rollback; a file over the bounds (one planted in the backups
    // folder, say) reads like a damaged one. The parser refuses invalid UTF-8, so a decoding error is a parse
    // error here.
    const std::optional<std::string> text = read_capped_file(path, JSON_SNAPSHOT);
    std::optional<json> parsed = text ? try_parse_json(*text, JSON_SNAPSHOT) : std::nullopt;
    return parsed ? std::move(*parsed) : json(nullptr);
}
} // namespace

json load_snapshot(const std::filesystem::path& path)
{
    return state_of_document(document_of(path));
}

json snapshot_state_of(std::string_view text)
{
    std::optional<json> parsed = try_parse_json(text, JSON_SNAPSHOT);
    return parsed ? state_of_document(std::move(*parsed)) : json::object();
}

SnapshotMeta load_snapshot_meta(const std::filesystem::path& path)
{
    try
    {
        return meta_of_document(document_of(path));
    }
    catch (const std::exception&)
    {
        // A damaged or vanished file says nothing about itself.
        return {};
    }
}

SnapshotFile read_snapshot_file(const std::filesystem::path& path)
{
    try
    {
        json doc = document_of(path);
        SnapshotMeta meta = meta_of_document(doc);
        return {state_of_document(std::move(doc)), std::move(meta)};
    }
    catch (const std::exception&)
    {
        return {json::object(), {}};
    }
}
} // namespace cvn::util
