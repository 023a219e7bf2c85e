// cvn-test-label: unit
#include "model/settings_schema.h"

#include "cvn_test.h"
#include "model/repr.h"

#include <QSet>
#include <QStringList>
#include <QTest>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using cvn::json;
using namespace cvn::model;

namespace
{
// A JSON value from its text; "nan", "inf" and "-inf" stand for the floats JSON cannot spell.
json value_of(const QString& text)
{
    if (text == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    return json::parse(text.toStdString());
}

QString text_of(const json& value)
{
    return QString::fromStdString(value.dump());
}

const Setting& row(const QString& key)
{
    const Setting* found = setting_by_key(key.toStdString());
    if (!found)
        throw std::logic_error("no catalog row " + key.toStdString());
    return *found;
}

// Runs `call` and gives its result as JSON text, or "error: <message>" when it throws a value error.
template <typename Call> QString outcome(Call call)
{
    try
    {
        return text_of(call());
    }
    catch (const std::invalid_argument& error)
    {
        return QStringLiteral("error: ") + QString::fromStdString(error.what());
    }
}

QString optional_text(const std::optional<bool>& value)
{
    if (!value)
        return QStringLiteral("absent");
    return *value ? QStringLiteral("true") : QStringLiteral("false");
}

// Made-up rows for the validator and for upgrade_order; static so the spans stay valid.
constexpr EnumValue FOUR_MODES[] = {{0, "Disabled"}, {1, "Block"}, {2, "Audit"}, {6, "Warn"}};
constexpr EnumValue WARN_NOT_AUDIT[] = {{0, "Disabled"}, {1, "Block"}, {6, "Warn"}};
constexpr EnumValue TWO_LEVELS[] = {{0, "Off"}, {1, "On"}};

Setting made_up_enum(std::span<const EnumValue> values, std::int64_t recommended = 1)
{
    return Setting{SettingFields{.key = "made_up",
                                 .label = "Made up",
                                 .category = CAT_CLOUD,
                                 .kind = KIND_ENUM,
                                 .msdocs_url = "https://learn.microsoft.com/en-us/powershell/module/defender/"
                                               "set-mppreference#-madeup",
                                 .param = "MadeUp",
                                 .pref_key = "MadeUp",
                                 .values = values,
                                 .recommended = recommended}};
}

SettingFields fields_of(const Setting& setting)
{
    return SettingFields{.key = setting.key,
                         .label = setting.label,
                         .category = setting.category,
                         .kind = setting.kind,
                         .msdocs_url = setting.msdocs_url,
                         .source = setting.source,
                         .param = setting.param,
                         .pref_key = setting.pref_key,
                         .values = setting.values,
                         .display_values = setting.display_values,
                         .int_min = setting.int_min,
                         .int_max = setting.int_max,
                         .hardness = setting.hardness,
                         .recommended = setting.recommended,
                         .min_platform = setting.min_platform,
                         .note = setting.note};
}

// The rows one validator case checks, by case name.
std::vector<Setting> validator_rows(const QString& name)
{
    const Setting& flag = row(QStringLiteral("realtime_monitoring"));
    SettingFields fields = fields_of(flag);
    if (name == QLatin1String("sound real row"))
        return {flag};
    if (name == QLatin1String("link anchored elsewhere"))
    {
        fields.msdocs_url = "https://learn.microsoft.com/en-us/powershell/module/defender/"
                            "set-mppreference#-disablebehaviormonitoring";
        return {Setting{fields}};
    }
    if (name == QLatin1String("link off Microsoft Learn"))
    {
        fields.msdocs_url = "https://example.com/set-mppreference#-disablerealtimemonitoring";
        return {Setting{fields}};
    }
    if (name == QLatin1String("link in another language"))
    {
        fields.msdocs_url = "https://learn.microsoft.com/de-de/powershell/module/defender/"
                            "set-mppreference#-disablerealtimemonitoring";
        return {Setting{fields}};
    }
    if (name == QLatin1String("key without German label"))
    {
        fields.key = "made_up_flag";
        return {Setting{fields}};
    }
    if (name == QLatin1String("key twice"))
        return {flag, flag};
    if (name == QLatin1String("parameter twice"))
    {
        fields.key = "behavior_monitoring";
        return {flag, Setting{fields}};
    }
    if (name == QLatin1String("recommendation undocumented"))
        return {made_up_enum(TWO_LEVELS, 9)};
    if (name == QLatin1String("read-only row with recommendation"))
    {
        SettingFields status = fields_of(row(QStringLiteral("tamper_protection")));
        status.recommended = true;
        return {Setting{status}};
    }
    if (name == QLatin1String("flag row without parameter"))
    {
        fields.param = {};
        return {Setting{fields}};
    }
    if (name == QLatin1String("key not lower snake"))
    {
        fields.key = "RealtimeMonitoring";
        return {Setting{fields}};
    }
    throw std::logic_error("unknown validator case");
}
} // namespace

class TestSettingsSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void strict_flag_reading_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::addRow("true") << "true"
                              << "true";
        QTest::addRow("false") << "false"
                               << "false";
        QTest::addRow("integer 1") << "1"
                                   << "true";
        QTest::addRow("integer 0") << "0"
                                   << "false";
        QTest::addRow("float 1.0") << "1.0"
                                   << "true";
        QTest::addRow("float -0.0") << "-0.0"
                                    << "false";
        QTest::addRow("text True") << "\"True\""
                                   << "true";
        QTest::addRow("text FALSE") << "\"FALSE\""
                                    << "false";
        QTest::addRow("text yes padded") << "\" yes \""
                                         << "true";
        QTest::addRow("text On") << "\"On\""
                                 << "true";
        QTest::addRow("text off") << "\"off\""
                                  << "false";
        QTest::addRow("text no") << "\"no\""
                                 << "false";
        QTest::addRow("text 1") << "\"1\""
                                << "true";
        QTest::addRow("text 0 with tab") << "\"0\\t\""
                                         << "false";
        QTest::addRow("empty text") << "\"\""
                                    << "false";
        QTest::addRow("absent") << "null"
                                << "error: cannot interpret None as a boolean flag value";
        QTest::addRow("integer 2") << "2"
                                   << "error: cannot interpret 2 as a boolean flag value";
        QTest::addRow("integer -1") << "-1"
                                    << "error: cannot interpret -1 as a boolean flag value";
        QTest::addRow("float 0.5") << "0.5"
                                   << "error: cannot interpret 0.5 as a boolean flag value";
        QTest::addRow("nan") << "nan"
                             << "error: cannot interpret nan as a boolean flag value";
        QTest::addRow("text maybe") << "\"maybe\""
                                    << "error: cannot interpret 'maybe' as a boolean flag value";
        QTest::addRow("text 2") << "\"2\""
                                << "error: cannot interpret '2' as a boolean flag value";
        QTest::addRow("text prefix of true") << "\"tru\""
                                             << "error: cannot interpret 'tru' as a boolean flag value";
        QTest::addRow("list") << "[true]"
                              << "error: cannot interpret [True] as a boolean flag value";
        QTest::addRow("map") << "{}"
                             << "error: cannot interpret {} as a boolean flag value";
    }
    void strict_flag_reading()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const json input = value_of(value);
        QCOMPARE(outcome([&] { return json(strict_bool(input)); }), expected);
        // A stored Disable... value means the opposite feature state, and only a JSON boolean stands for one:
        // what the strict reading lets pass as a word or a number is refused there.
        const QString stored = outcome(
            [&] { return cvn::model::param_value_to_feature_state(row(QStringLiteral("script_scanning")), input); });
        if (input.is_boolean())
            QCOMPARE(stored, input.get<bool>() ? QStringLiteral("false") : QStringLiteral("true"));
        else
            QCOMPARE(stored, QStringLiteral("error: DisableScriptScanning: expected a JSON boolean (true or false), "
                                            "got ") +
                                 QString::fromStdString(cvn::model::repr(input)));
    }

    void integer_conversion_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::addRow("integer") << "-5"
                                 << "-5";
        QTest::addRow("true counts 1") << "true"
                                       << "1";
        QTest::addRow("false counts 0") << "false"
                                        << "0";
        QTest::addRow("integral float") << "2.0"
                                        << "2";
        QTest::addRow("negative zero") << "-0.0"
                                       << "0";
        QTest::addRow("largest integer") << "9223372036854775807"
                                         << "9223372036854775807";
        QTest::addRow("smallest integer") << "-9223372036854775808"
                                          << "-9223372036854775808";
        QTest::addRow("smallest as float") << "-9.223372036854775808e18"
                                           << "-9223372036854775808";
        QTest::addRow("text padded") << "\" 42 \""
                                     << "42";
        QTest::addRow("text plus sign") << "\"+7\""
                                        << "7";
        QTest::addRow("text minus sign") << "\"-7\""
                                         << "-7";
        QTest::addRow("text minus zero") << "\"-0\""
                                         << "0";
        QTest::addRow("text smallest") << "\"-9223372036854775808\""
                                       << "-9223372036854775808";
        QTest::addRow("non-integral float") << "2.9"
                                            << "none";
        QTest::addRow("negative non-integral float") << "-2.5"
                                                     << "none";
        QTest::addRow("nan") << "nan"
                             << "none";
        QTest::addRow("infinity") << "inf"
                                  << "none";
        QTest::addRow("float past range") << "9.223372036854775807e18"
                                          << "none";
        QTest::addRow("huge float") << "1e300"
                                    << "none";
        QTest::addRow("unsigned past range") << "9223372036854775808"
                                             << "none";
        QTest::addRow("largest unsigned") << "18446744073709551615"
                                          << "none";
        QTest::addRow("text past range") << "\"9223372036854775808\""
                                         << "none";
        QTest::addRow("text below range") << "\"-9223372036854775809\""
                                          << "none";
        QTest::addRow("text overflowing") << "\"184467440737095516160\""
                                          << "none";
        QTest::addRow("text decimal point") << "\"2.5\""
                                            << "none";
        QTest::addRow("text integral decimal") << "\"2.0\""
                                               << "none";
        QTest::addRow("text exponent") << "\"1e3\""
                                       << "none";
        QTest::addRow("text hexadecimal") << "\"0x10\""
                                          << "none";
        QTest::addRow("text underscore") << "\"1_000\""
                                         << "none";
        QTest::addRow("text inner space") << "\"1 2\""
                                          << "none";
        QTest::addRow("text sign only") << "\"-\""
                                        << "none";
        QTest::addRow("text double sign") << "\"+-1\""
                                          << "none";
        QTest::addRow("text word") << "\"abc\""
                                   << "none";
        QTest::addRow("empty text") << "\"\""
                                    << "none";
        QTest::addRow("blank text") << "\"  \""
                                    << "none";
        QTest::addRow("non-ASCII digit") << "\"\\u0663\""
                                         << "none";
        QTest::addRow("absent") << "null"
                                << "none";
        QTest::addRow("list") << "[1]"
                              << "none";
        QTest::addRow("map") << "{\"a\": 1}"
                             << "none";
    }
    void integer_conversion()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const auto converted = convert_to_integer(value_of(value));
        QCOMPARE(converted ? QString::number(*converted) : QStringLiteral("none"), expected);
    }

    void desired_param_value_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("desired");
        QTest::addColumn<QString>("expected");
        QTest::addRow("flag on") << "realtime_monitoring"
                                 << "true"
                                 << "false";
        QTest::addRow("flag off") << "realtime_monitoring"
                                  << "false"
                                  << "true";
        QTest::addRow("flag zero") << "realtime_monitoring"
                                   << "0"
                                   << "true";
        QTest::addRow("flag non-zero number") << "archive_scanning"
                                              << "2"
                                              << "false";
        QTest::addRow("flag text false is off") << "archive_scanning"
                                                << "\"false\""
                                                << "true";
        QTest::addRow("flag text on") << "archive_scanning"
                                      << "\"on\""
                                      << "false";
        QTest::addRow("flag absent") << "realtime_monitoring"
                                     << "null"
                                     << "error: cannot interpret None as a boolean flag value";
        QTest::addRow("flag word") << "realtime_monitoring"
                                   << "\"maybe\""
                                   << "error: cannot interpret 'maybe' as a boolean flag value";
        QTest::addRow("flag list") << "realtime_monitoring"
                                   << "[]"
                                   << "error: cannot interpret [] as a boolean flag value";
        QTest::addRow("flag nan") << "realtime_monitoring"
                                  << "nan"
                                  << "error: cannot interpret nan as a boolean flag value";
        QTest::addRow("enum bool true") << "maps_reporting"
                                        << "true"
                                        << "error: maps_reporting: expected an integer value, got bool True";
        QTest::addRow("enum bool false") << "pua_protection"
                                         << "false"
                                         << "error: pua_protection: expected an integer value, got bool False";
        QTest::addRow("enum undocumented") << "maps_reporting"
                                           << "3"
                                           << "error: maps_reporting: 3 is not an allowed value";
        QTest::addRow("enum text") << "maps_reporting"
                                   << "\"2\""
                                   << "2";
        QTest::addRow("enum integral float") << "maps_reporting"
                                             << "2.0"
                                             << "2";
        QTest::addRow("enum non-integral float") << "maps_reporting"
                                                 << "2.9"
                                                 << "error: maps_reporting: expected an integer value, got 2.9";
        QTest::addRow("enum word") << "maps_reporting"
                                   << "\"abc\""
                                   << "error: maps_reporting: expected an integer value, got 'abc'";
        QTest::addRow("enum absent") << "maps_reporting"
                                     << "null"
                                     << "error: maps_reporting: expected an integer value, got None";
        QTest::addRow("enum overflowing") << "maps_reporting"
                                          << "18446744073709551615"
                                          << "error: maps_reporting: expected an integer value, got "
                                             "18446744073709551615";
        QTest::addRow("sample submission all") << "submit_samples_consent"
                                               << "3"
                                               << "3";
        QTest::addRow("cloud block moderate") << "cloud_block_level"
                                              << "1"
                                              << "1";
        QTest::addRow("cloud block undocumented") << "cloud_block_level"
                                                  << "3"
                                                  << "error: cloud_block_level: 3 is not an allowed value";
        QTest::addRow("cfa audit") << "controlled_folder_access"
                                   << "2"
                                   << "2";
        QTest::addRow("cfa disk block not writable") << "controlled_folder_access"
                                                     << "3"
                                                     << "error: controlled_folder_access: 3 is not an allowed value";
        QTest::addRow("cfa disk audit not writable") << "controlled_folder_access"
                                                     << "4"
                                                     << "error: controlled_folder_access: 4 is not an allowed value";
        QTest::addRow("range top") << "cloud_extended_timeout"
                                   << "\"50\""
                                   << "50";
        QTest::addRow("range bottom") << "cloud_extended_timeout"
                                      << "0"
                                      << "0";
        QTest::addRow("range above") << "cloud_extended_timeout"
                                     << "51"
                                     << "error: cloud_extended_timeout: 51 > max 50";
        QTest::addRow("range below") << "cloud_extended_timeout"
                                     << "-1"
                                     << "error: cloud_extended_timeout: -1 < min 0";
        QTest::addRow("range bool") << "cloud_extended_timeout"
                                    << "true"
                                    << "error: cloud_extended_timeout: expected an integer value, got bool True";
        QTest::addRow("range huge float") << "cloud_extended_timeout"
                                          << "1e20"
                                          << "error: cloud_extended_timeout: expected an integer value, got 1e+20";
        QTest::addRow("read-only row") << "tamper_protection"
                                       << "true"
                                       << "error: tamper_protection: not a settable kind (readonly)";
        QTest::addRow("read-only row with values") << "smart_app_control"
                                                   << "1"
                                                   << "error: smart_app_control: not a settable kind (readonly)";
    }
    void desired_param_value()
    {
        QFETCH(QString, key);
        QFETCH(QString, desired);
        QFETCH(QString, expected);
        const json input = value_of(desired);
        QCOMPARE(outcome([&] { return cvn::model::desired_param_value(row(key), input); }), expected);
    }

    void param_value_to_feature_state_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addRow("enum bool") << "network_protection"
                                   << "true"
                                   << "error: network_protection: expected an integer value, got bool True";
        QTest::addRow("range bool") << "cloud_extended_timeout"
                                    << "false"
                                    << "error: cloud_extended_timeout: expected an integer value, got bool False";
        QTest::addRow("enum text") << "network_protection"
                                   << "\" 2\""
                                   << "2";
        QTest::addRow("enum non-integral kept") << "network_protection"
                                                << "2.9"
                                                << "2.9";
        QTest::addRow("enum word kept") << "network_protection"
                                        << "\"abc\""
                                        << "\"abc\"";
        QTest::addRow("undocumented value kept") << "cloud_block_level"
                                                 << "3"
                                                 << "3";
    }
    void param_value_to_feature_state()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const json input = value_of(stored);
        QCOMPARE(outcome([&] { return cvn::model::param_value_to_feature_state(row(key), input); }), expected);
    }

    void current_feature_state_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        QTest::addRow("flag absent") << "realtime_monitoring"
                                     << "null"
                                     << "null";
        QTest::addRow("flag false is on") << "realtime_monitoring"
                                          << "false"
                                          << "true";
        QTest::addRow("flag true is off") << "realtime_monitoring"
                                          << "true"
                                          << "false";
        QTest::addRow("flag text False") << "email_scanning"
                                         << "\"False\""
                                         << "true";
        QTest::addRow("flag text yes") << "email_scanning"
                                       << "\"yes\""
                                       << "false";
        QTest::addRow("flag number 2") << "email_scanning"
                                       << "2"
                                       << "false";
        QTest::addRow("flag word") << "email_scanning"
                                   << "\"maybe\""
                                   << "false";
        QTest::addRow("flag empty text") << "email_scanning"
                                         << "\"\""
                                         << "null";
        QTest::addRow("flag blank text") << "email_scanning"
                                         << "\" \""
                                         << "null";
        QTest::addRow("flag empty list") << "email_scanning"
                                         << "[]"
                                         << "null";
        QTest::addRow("flag list of false") << "email_scanning"
                                            << "[false]"
                                            << "null";
        QTest::addRow("flag map") << "email_scanning"
                                  << "{\"value\": false}"
                                  << "null";
        QTest::addRow("enum absent") << "cloud_block_level"
                                     << "null"
                                     << "null";
        QTest::addRow("enum text") << "cloud_block_level"
                                   << "\"4\""
                                   << "4";
        QTest::addRow("enum word kept") << "cloud_block_level"
                                        << "\"High\""
                                        << "\"High\"";
        QTest::addRow("range non-integral kept") << "cloud_extended_timeout"
                                                 << "2.9"
                                                 << "2.9";
        QTest::addRow("read-only bool") << "tamper_protection"
                                        << "true"
                                        << "true";
        QTest::addRow("read-only text") << "am_running_mode"
                                        << "\"Passive Mode\""
                                        << "\"Passive Mode\"";
        QTest::addRow("read-only integer text kept") << "smart_app_control"
                                                     << "\"1\""
                                                     << "\"1\"";
    }
    void current_feature_state()
    {
        QFETCH(QString, key);
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        QCOMPARE(text_of(cvn::model::current_feature_state(row(key), value_of(raw))), expected);
    }

    // The posture and the recommendation check for one current feature state.
    void feature_state_sameness_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::addRow("absent both") << "null"
                                     << "null" << true;
        QTest::addRow("absent vs false") << "null"
                                         << "false" << false;
        QTest::addRow("absent vs 0") << "0"
                                     << "null" << false;
        QTest::addRow("true vs 1") << "true"
                                   << "1" << false;
        QTest::addRow("1 vs true") << "1"
                                   << "true" << false;
        QTest::addRow("true vs true") << "true"
                                      << "true" << true;
        QTest::addRow("false vs true") << "false"
                                       << "true" << false;
        QTest::addRow("1 vs 1.0") << "1"
                                  << "1.0" << true;
        QTest::addRow("2 vs 2.5 not cut") << "2"
                                          << "2.5" << false;
        QTest::addRow("text 2 vs 2") << "\"2\""
                                     << "2" << true;
        QTest::addRow("text 2 padded vs 2") << "\" 2 \""
                                            << "2" << true;
        QTest::addRow("text 2.5 vs 2.5") << "\"2.5\""
                                         << "2.5" << false;
        QTest::addRow("mode names equal") << "\"AuditMode\""
                                          << "\"AuditMode\"" << true;
        QTest::addRow("mode names differ") << "\"AuditMode\""
                                           << "\"Enabled\"" << false;
        QTest::addRow("text true vs true") << "\"true\""
                                           << "true" << false;
        QTest::addRow("unsigned vs negative") << "18446744073709551615"
                                              << "-1" << false;
        QTest::addRow("unsigned vs signed equal") << "5"
                                                  << "5" << true;
    }

    void feature_state_sameness()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(same_feature_state(value_of(a), value_of(b)), same);
        QCOMPARE(same_feature_state(value_of(b), value_of(a)), same);
    }

    void posture_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("posture");
        QTest::addColumn<QString>("meets");
        QTest::addRow("cloud block default") << "cloud_block_level"
                                             << "0"
                                             << "bad"
                                             << "false";
        QTest::addRow("cloud block moderate below high") << "cloud_block_level"
                                                         << "1"
                                                         << "bad"
                                                         << "false";
        QTest::addRow("cloud block high") << "cloud_block_level"
                                          << "2"
                                          << "good"
                                          << "true";
        QTest::addRow("cloud block high plus") << "cloud_block_level"
                                               << "4"
                                               << "good"
                                               << "true";
        QTest::addRow("cloud block zero tolerance") << "cloud_block_level"
                                                    << "6"
                                                    << "good"
                                                    << "true";
        QTest::addRow("cloud block undocumented") << "cloud_block_level"
                                                  << "3"
                                                  << "bad"
                                                  << "false";
        QTest::addRow("cloud block unreadable") << "cloud_block_level"
                                                << "\"High\""
                                                << "bad"
                                                << "absent";
        QTest::addRow("cloud block unknown") << "cloud_block_level"
                                             << "null"
                                             << "warn"
                                             << "absent";
        QTest::addRow("cfa block") << "controlled_folder_access"
                                   << "1"
                                   << "good"
                                   << "true";
        QTest::addRow("cfa audit") << "controlled_folder_access"
                                   << "2"
                                   << "audit"
                                   << "false";
        QTest::addRow("cfa off") << "controlled_folder_access"
                                 << "0"
                                 << "bad"
                                 << "false";
        QTest::addRow("cfa disk block only") << "controlled_folder_access"
                                             << "3"
                                             << "bad"
                                             << "false";
        QTest::addRow("cfa disk audit only is no audit") << "controlled_folder_access"
                                                         << "4"
                                                         << "bad"
                                                         << "false";
        QTest::addRow("pua audit") << "pua_protection"
                                   << "2"
                                   << "audit"
                                   << "false";
        QTest::addRow("pua off") << "pua_protection"
                                 << "0"
                                 << "bad"
                                 << "false";
        QTest::addRow("network audit") << "network_protection"
                                       << "2"
                                       << "audit"
                                       << "false";
        QTest::addRow("network block") << "network_protection"
                                       << "1"
                                       << "good"
                                       << "true";
        QTest::addRow("maps basic") << "maps_reporting"
                                    << "1"
                                    << "bad"
                                    << "false";
        QTest::addRow("maps advanced") << "maps_reporting"
                                       << "2"
                                       << "good"
                                       << "true";
        QTest::addRow("samples all is not safe") << "submit_samples_consent"
                                                 << "3"
                                                 << "bad"
                                                 << "false";
        QTest::addRow("samples safe") << "submit_samples_consent"
                                      << "1"
                                      << "good"
                                      << "true";
        QTest::addRow("timeout 50") << "cloud_extended_timeout"
                                    << "50"
                                    << "good"
                                    << "true";
        QTest::addRow("timeout 49") << "cloud_extended_timeout"
                                    << "49"
                                    << "bad"
                                    << "false";
        QTest::addRow("timeout unreadable") << "cloud_extended_timeout"
                                            << "\"long\""
                                            << "bad"
                                            << "absent";
        QTest::addRow("flag on") << "block_at_first_seen"
                                 << "true"
                                 << "good"
                                 << "true";
        QTest::addRow("flag off") << "block_at_first_seen"
                                  << "false"
                                  << "bad"
                                  << "false";
        QTest::addRow("flag number is no flag state") << "block_at_first_seen"
                                                      << "1"
                                                      << "bad"
                                                      << "false";
        QTest::addRow("flag unknown") << "block_at_first_seen"
                                      << "null"
                                      << "warn"
                                      << "absent";
        QTest::addRow("read-only") << "tamper_protection"
                                   << "true"
                                   << "readonly"
                                   << "absent";
    }
    void posture()
    {
        QFETCH(QString, key);
        QFETCH(QString, current);
        QFETCH(QString, posture);
        QFETCH(QString, meets);
        const json state = value_of(current);
        QCOMPARE(QString::fromUtf8(setting_posture(row(key), state)), posture);
        QCOMPARE(optional_text(meets_recommendation(row(key), state)), meets);
    }

    // A read from the machine goes through current_feature_state before it is judged.
    void posture_of_machine_reads_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("posture");
        QTest::addRow("flag read false") << "realtime_monitoring"
                                         << "false"
                                         << "good";
        QTest::addRow("flag read as text") << "realtime_monitoring"
                                           << "\"False\""
                                           << "good";
        QTest::addRow("flag read empty") << "realtime_monitoring"
                                         << "\"\""
                                         << "warn";
        QTest::addRow("flag read as list") << "realtime_monitoring"
                                           << "[false]"
                                           << "warn";
        QTest::addRow("flag read as map") << "realtime_monitoring"
                                          << "{}"
                                          << "warn";
        QTest::addRow("flag read odd word") << "realtime_monitoring"
                                            << "\"maybe\""
                                            << "bad";
        QTest::addRow("enum read as text") << "network_protection"
                                           << "\"2\""
                                           << "audit";
    }
    void posture_of_machine_reads()
    {
        QFETCH(QString, key);
        QFETCH(QString, raw);
        QFETCH(QString, posture);
        const Setting& setting = row(key);
        QCOMPARE(QString::fromUtf8(setting_posture(setting, cvn::model::current_feature_state(setting, value_of(raw)))),
                 posture);
    }

    // Read-only rows are shown, and only Tamper Protection is judged: against on, and never when its value is
    // not a plain on or off (a machine that does not report it is not counted as off).
    void status_posture_of_read_only_rows_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("posture"); // empty: not judged
        QTest::addRow("Tamper Protection on") << "tamper_protection"
                                              << "true"
                                              << "good";
        QTest::addRow("Tamper Protection off") << "tamper_protection"
                                               << "false"
                                               << "bad";
        QTest::addRow("Tamper Protection not reported") << "tamper_protection"
                                                        << "null"
                                                        << "";
        QTest::addRow("Tamper Protection as text") << "tamper_protection"
                                                   << "\"False\""
                                                   << "";
        QTest::addRow("Tamper Protection as a number") << "tamper_protection"
                                                       << "0"
                                                       << "";
        QTest::addRow("memory integrity off is shown only") << "hvci"
                                                            << "false"
                                                            << "";
        QTest::addRow("a settable row has no status judgment") << "realtime_monitoring"
                                                               << "false"
                                                               << "";
    }
    void status_posture_of_read_only_rows()
    {
        QFETCH(QString, key);
        QFETCH(QString, raw);
        QFETCH(QString, posture);
        const Setting& setting = row(key);
        const std::optional<std::string_view> judged =
            cvn::model::status_posture(setting, cvn::model::current_feature_state(setting, value_of(raw)));
        QCOMPARE(judged ? QString::fromUtf8(judged->data(), static_cast<qsizetype>(judged->size())) : QString(),
                 posture);
        // The judgment never makes a row writable or part of a plan.
        const bool judged_row = key == QLatin1String("tamper_protection");
        CVN_COMPARE_JSON(cvn::model::status_recommendation(setting), judged_row ? json(true) : json(nullptr));
        if (judged_row)
            QVERIFY(!setting.settable() && !setting.has_recommendation());
    }

    void upgrade_order_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::addRow("maps") << "maps_reporting"
                              << "[0,1,2]";
        QTest::addRow("cloud block level") << "cloud_block_level"
                                           << "[0,1,2,4,6]";
        QTest::addRow("pua") << "pua_protection"
                             << "[0,2,1]";
        QTest::addRow("network") << "network_protection"
                                 << "[0,2,1]";
        QTest::addRow("cfa keeps three modes") << "controlled_folder_access"
                                               << "[0,2,1]";
        QTest::addRow("sample submission") << "submit_samples_consent"
                                           << "absent";
        QTest::addRow("timeout") << "cloud_extended_timeout"
                                 << "absent";
        QTest::addRow("flag") << "realtime_monitoring"
                              << "absent";
        QTest::addRow("read-only with values") << "smart_app_control"
                                               << "absent";
    }
    void upgrade_order()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const auto order = cvn::model::upgrade_order(row(key));
        QCOMPARE(order ? text_of(json(*order)) : QStringLiteral("absent"), expected);
    }

    void upgrade_order_never_invented()
    {
        // Near misses of the known patterns have no documented order.
        QVERIFY(!cvn::model::upgrade_order(made_up_enum(FOUR_MODES)));
        QVERIFY(!cvn::model::upgrade_order(made_up_enum(WARN_NOT_AUDIT)));
        QVERIFY(!cvn::model::upgrade_order(made_up_enum(TWO_LEVELS)));
    }

    void value_labels_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        QTest::addRow("cloud block moderate") << "cloud_block_level" << qint64(1) << "Moderate"
                                              << "Mittel";
        QTest::addRow("cloud block high plus") << "cloud_block_level" << qint64(4) << "High+"
                                               << "Hoch Plus";
        QTest::addRow("cloud block undocumented") << "cloud_block_level" << qint64(3) << "3"
                                                  << "";
        QTest::addRow("cfa audit") << "controlled_folder_access" << qint64(2) << "Audit"
                                   << "Überwachungsmodus";
        QTest::addRow("cfa disk block") << "controlled_folder_access" << qint64(3) << "Block disk modification only"
                                        << "Nur Datenträgeränderungen blockieren";
        QTest::addRow("cfa disk audit") << "controlled_folder_access" << qint64(4) << "Audit disk modification only"
                                        << "Nur Datenträgeränderungen überwachen";
        QTest::addRow("cfa undocumented") << "controlled_folder_access" << qint64(5) << "5"
                                          << "";
        QTest::addRow("samples all") << "submit_samples_consent" << qint64(3) << "Send all samples automatically"
                                     << "Alle Beispiele automatisch senden";
        QTest::addRow("smart app control") << "smart_app_control" << qint64(2) << "Evaluation"
                                           << "Auswertung";
        QTest::addRow("range row") << "cloud_extended_timeout" << qint64(50) << "50"
                                   << "";
        QTest::addRow("negative") << "maps_reporting" << qint64(-1) << "-1"
                                  << "";
    }
    void value_labels()
    {
        QFETCH(QString, key);
        QFETCH(qint64, value);
        QFETCH(QString, english);
        QFETCH(QString, german);
        QCOMPARE(QString::fromStdString(row(key).label_for_value(value)), english);
        const auto de = enum_value_label_de(key.toStdString(), value);
        QCOMPARE(de ? QString::fromStdString(*de) : QString(), german);
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("key");
        QTest::addRow("exact parameter") << "DisableRealtimeMonitoring"
                                         << "realtime_monitoring";
        QTest::addRow("enum parameter") << "EnableControlledFolderAccess"
                                        << "controlled_folder_access";
        QTest::addRow("wrong case") << "disablerealtimemonitoring"
                                    << "";
        QTest::addRow("read-only field") << "IsTamperProtected"
                                         << "";
        QTest::addRow("registry path") << "HKLM:\\SYSTEM\\CurrentControlSet\\Control\\CI\\Policy\\"
                                          "VerifiedAndReputablePolicyState"
                                       << "";
        QTest::addRow("empty") << ""
                               << "";
        QTest::addRow("key is no parameter") << "realtime_monitoring"
                                             << "";
    }
    void lookups()
    {
        QFETCH(QString, param);
        QFETCH(QString, key);
        const Setting* found = setting_by_param(param.toStdString());
        QCOMPARE(found ? QString::fromUtf8(found->key) : QString(), key);
        QVERIFY(setting_by_key("HVCI") == nullptr);
        QVERIFY(setting_by_key("hvci") == &SETTINGS.back());
    }

    // Walks every row and checks what the whole program relies on.
    void catalog_invariants()
    {
        const QStringList expected_order = {
            QStringLiteral("realtime_monitoring"),
            QStringLiteral("behavior_monitoring"),
            QStringLiteral("ioav_protection"),
            QStringLiteral("script_scanning"),
            QStringLiteral("email_scanning"),
            QStringLiteral("archive_scanning"),
            QStringLiteral("removable_drive_scanning"),
            QStringLiteral("scan_network_files"),
            QStringLiteral("block_at_first_seen"),
            QStringLiteral("maps_reporting"),
            QStringLiteral("submit_samples_consent"),
            QStringLiteral("cloud_block_level"),
            QStringLiteral("cloud_extended_timeout"),
            QStringLiteral("pua_protection"),
            QStringLiteral("network_protection"),
            QStringLiteral("controlled_folder_access"),
            QStringLiteral("tamper_protection"),
            QStringLiteral("am_running_mode"),
            QStringLiteral("real_time_protection_status"),
            QStringLiteral("smart_app_control"),
            QStringLiteral("credential_guard"),
            QStringLiteral("hvci"),
        };
        QCOMPARE(SETTINGS.size(), std::size_t(22));
        QStringList keys;
        std::set<std::string_view> params;
        for (const Setting& setting : SETTINGS)
        {
            const QString key = QString::fromUtf8(setting.key);
            keys << key;
            QVERIFY2(setting_by_key(setting.key) == &setting, qPrintable(key));
            QVERIFY2(setting_label_de(setting.key).has_value(), qPrintable(key));
            QVERIFY2(setting.msdocs_url.starts_with("https://learn.microsoft.com/en-us/"), qPrintable(key));
            QVERIFY2(setting.min_platform.empty(), qPrintable(key));
            if (setting.settable())
            {
                const QString anchored = QStringLiteral("https://learn.microsoft.com/en-us/powershell/module/"
                                                        "defender/set-mppreference#-") +
                                         QString::fromUtf8(setting.param).toLower();
                QCOMPARE(QString::fromUtf8(setting.msdocs_url), anchored);
                QVERIFY2(params.insert(setting.param).second, qPrintable(key));
                QVERIFY2(setting_by_param(setting.param) == &setting, qPrintable(key));
                QVERIFY2(setting.has_recommendation(), qPrintable(key));
                QCOMPARE(QString::fromUtf8(setting.pref_key), QString::fromUtf8(setting.param));
            }
            else
            {
                QVERIFY2(!setting.has_recommendation(), qPrintable(key));
                QVERIFY2(setting.recommended_state().is_null(), qPrintable(key));
                QVERIFY2(setting_by_param(setting.param) == nullptr, qPrintable(key));
            }
            for (const auto list : {setting.values, setting.display_values})
                for (const EnumValue& value : list)
                    QVERIFY2(enum_value_label_de(setting.key, value.value).has_value(),
                             qPrintable(key + QLatin1Char(' ') + QString::number(value.value)));
            // Unknown is never good, whatever the row.
            const json unknown = cvn::model::current_feature_state(setting, nullptr);
            QVERIFY2(unknown.is_null(), qPrintable(key));
            QVERIFY2(!meets_recommendation(setting, unknown).has_value(), qPrintable(key));
            QCOMPARE(QString::fromUtf8(setting_posture(setting, unknown)),
                     setting.settable() ? QStringLiteral("warn") : QStringLiteral("readonly"));
            // The recommendation itself always meets the recommendation.
            if (setting.has_recommendation())
                QVERIFY2(meets_recommendation(setting, setting.recommended_state()) == true, qPrintable(key));
        }
        QCOMPARE(keys, expected_order);
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());

        const auto settable = settable_settings();
        QCOMPARE(settable.size(), std::size_t(16));
        QVERIFY(settable.data() == SETTINGS.data());
        for (const Setting& setting : settable)
            QVERIFY(setting.settable());

        const auto problems = validate_catalog();
        QVERIFY2(problems.empty(), problems.empty() ? "" : problems.front().c_str());
        QVERIFY(setting_label_de("cloud_block_level") == std::optional<std::string>("Cloudschutzstufe"));
        QVERIFY(!setting_label_de("no_such_key").has_value());
    }

    void row_without_link_cannot_be_built()
    {
        SettingFields fields = fields_of(row(QStringLiteral("maps_reporting")));
        fields.key = "made_up";
        fields.msdocs_url = {};
        try
        {
            const Setting built{fields};
            QFAIL(qPrintable(QStringLiteral("built a row without link: ") + QString::fromUtf8(built.key)));
        }
        catch (const std::invalid_argument& error)
        {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Setting 'made_up' has no msdocs_url (doctrine violation)"));
        }
    }

    void validator_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("problem");
        QTest::addRow("sound real row") << "sound real row"
                                        << "";
        QTest::addRow("link anchored elsewhere")
            << "link anchored elsewhere"
            << "Setting 'realtime_monitoring': documentation link is not the Set-MpPreference page anchored at "
               "#-disablerealtimemonitoring";
        QTest::addRow("link off Microsoft Learn")
            << "link off Microsoft Learn"
            << "Setting 'realtime_monitoring': documentation link is not an en-us Microsoft Learn page: "
               "https://example.com/set-mppreference#-disablerealtimemonitoring";
        QTest::addRow("link in another language")
            << "link in another language"
            << "Setting 'realtime_monitoring': documentation link is not an en-us Microsoft Learn page: "
               "https://learn.microsoft.com/de-de/powershell/module/defender/"
               "set-mppreference#-disablerealtimemonitoring";
        QTest::addRow("key without German label") << "key without German label"
                                                  << "Setting 'made_up_flag': has no German label";
        QTest::addRow("key twice") << "key twice"
                                   << "Setting 'realtime_monitoring': key is used twice";
        QTest::addRow("parameter twice") << "parameter twice"
                                         << "Setting 'behavior_monitoring': parameter DisableRealtimeMonitoring is "
                                            "used twice";
        QTest::addRow("recommendation undocumented") << "recommendation undocumented"
                                                     << "Setting 'made_up': recommended value 9 is not a "
                                                        "documented value";
        QTest::addRow("read-only row with recommendation") << "read-only row with recommendation"
                                                           << "Setting 'tamper_protection': read-only row carries a "
                                                              "recommendation";
        QTest::addRow("flag row without parameter") << "flag row without parameter"
                                                    << "Setting 'realtime_monitoring': settable row has no "
                                                       "Set-MpPreference parameter";
        QTest::addRow("key not lower snake") << "key not lower snake"
                                             << "Setting 'RealtimeMonitoring': key is not lower-case words joined "
                                                "by underscores";
    }
    void validator()
    {
        QFETCH(QString, rows);
        QFETCH(QString, problem);
        const std::vector<Setting> checked = validator_rows(rows);
        QStringList problems;
        for (const std::string& found : check_settings(checked))
            problems << QString::fromStdString(found);
        if (problem.isEmpty())
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        else
            QVERIFY2(problems.contains(problem), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestSettingsSchema)
#include "tst_settings_schema.moc"
