// cvn-test-label: unit
// The one bounded JSON reader every stored file and answer goes through: a text over its size cap or deeper
// than its depth limit is refused like a damaged one, before the parser (or a later copy or print of the value)
// can exhaust the stack.
#include "json.h"

#include "cvn_test.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>

using cvn::json;
using cvn::JsonLimits;

namespace
{
std::string nested(int depth, char open = '[', char close = ']')
{
    return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}
} // namespace

class TestJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void limits_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason"); // the start of the refusal; empty when accepted
        // The limits of every row: 64 bytes, 4 levels.
        QTest::addRow("within both") << QByteArray("{\"a\": [1, [2, [3]]]}") << true << "";
        QTest::addRow("exactly the depth") << QByteArray::fromStdString(nested(4)) << true << "";
        QTest::addRow("one level deeper")
            << QByteArray::fromStdString(nested(5)) << false << "nested deeper than 4 levels";
        QTest::addRow("objects count alike")
            << QByteArray::fromStdString(nested(5, '{', '}')) << false << "nested deeper than 4 levels";
        QTest::addRow("brackets inside strings do not count") << QByteArray("[\"[[[[[[[[\\\"\"]") << true << "";
        QTest::addRow("exactly the size") << QByteArray(62, ' ') + QByteArray("[]") << true << "";
        QTest::addRow("one byte over") << QByteArray(63, ' ') + QByteArray("[]") << false << "larger than 64 bytes";
        QTest::addRow("byte-order mark skipped") << QByteArray("\xEF\xBB\xBF[1]") << true << "";
        QTest::addRow("invalid UTF-8 in a string") << QByteArray("[\"\xff\"]") << false << "parse error";
        QTest::addRow("unclosed deep text")
            << QByteArray::fromStdString(std::string(40, '[')) << false << "nested deeper than 4 levels";
        QTest::addRow("not JSON") << QByteArray("mpPreference: {}") << false << "parse error";
        QTest::addRow("empty") << QByteArray() << false << "parse error";
    }
    void limits()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        const JsonLimits limits{64, 4};
        const std::string bytes = text.toStdString();
        QCOMPARE(cvn::try_parse_json(bytes, limits).has_value(), accepted);
        try
        {
            (void)cvn::parse_json(bytes, limits);
            QVERIFY(accepted);
        }
        catch (const cvn::JsonReadError& e)
        {
            QVERIFY(!accepted);
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(reason), e.what());
            QVERIFY2(!QString::fromUtf8(e.what()).startsWith(QLatin1String("[json.exception")), e.what());
        }
    }

    // What stack overflowed on before: hundreds of kilobytes of nesting, refused in one pass at every bound.
    void hostile_nesting_is_refused_at_every_kind_of_file_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addRow("snapshot") << 0;
        QTest::addRow("change-log line") << 1;
        QTest::addRow("learning session") << 2;
        QTest::addRow("observed store") << 3;
        QTest::addRow("profile") << 4;
        QTest::addRow("PowerShell answer") << 5;
        QTest::addRow("broker result") << 6;
        QTest::addRow("machine file") << 7;
        QTest::addRow("config") << 8;
    }
    void hostile_nesting_is_refused_at_every_kind_of_file()
    {
        QFETCH(int, kind);
        const JsonLimits kinds[] = {cvn::JSON_SNAPSHOT,       cvn::JSON_CHANGELOG_LINE, cvn::JSON_LEARNING_SESSION,
                                    cvn::JSON_OBSERVED_STORE, cvn::JSON_PROFILE,        cvn::JSON_POWERSHELL_ANSWER,
                                    cvn::JSON_BROKER_RESULT,  cvn::JSON_MACHINE_FILE,   cvn::JSON_CONFIG};
        const JsonLimits& limits = kinds[kind];
        QVERIFY(!cvn::try_parse_json(nested(60000), limits));
        QVERIFY(!cvn::try_parse_json(std::string(100000, '{'), limits));
        QVERIFY(!cvn::try_parse_json(nested(limits.max_depth + 1), limits));
        QVERIFY(cvn::try_parse_json(nested(limits.max_depth), limits));
    }

    // A 500-action transaction's result with long error texts fits the broker result's bounds.
    void a_large_transaction_result_fits()
    {
        json results = json::array();
        for (int i = 0; i < 500; ++i)
            results.push_back(json{{"index", i},
                                   {"ok", false},
                                   {"error", std::string(2000, 'e')},
                                   {"nonce", "0123456789abcdef0123456789abcdef"}});
        const std::string text = json{{"nonce", "0123456789abcdef0123456789abcdef"}, {"results", results}}.dump(2);
        QVERIFY(text.size() > (1u << 20));
        QVERIFY(cvn::try_parse_json(text, cvn::JSON_BROKER_RESULT));
    }

    void files_are_read_within_the_cap()
    {
        QTemporaryDir dir;
        const std::filesystem::path root(dir.path().toStdString());
        const JsonLimits limits{16, 4};
        std::ofstream(root / "small.json", std::ios::binary) << "[1, 2]";
        std::ofstream(root / "large.json", std::ios::binary) << std::string(1000, ' ') << "[]";
        std::filesystem::create_directory(root / "folder.json");

        QCOMPARE(cvn::read_capped_file(root / "small.json", limits).value_or("?"), std::string("[1, 2]"));
        // One byte more than the cap is read, so an oversized file is told apart without reading it whole.
        QCOMPARE(cvn::read_capped_file(root / "large.json", limits).value_or("").size(), std::size_t(17));
        QVERIFY(!cvn::try_parse_json_file(root / "large.json", limits));
        QVERIFY(!cvn::read_capped_file(root / "folder.json", limits));
        QVERIFY(!cvn::read_capped_file(root / "missing.json", limits));
        CVN_COMPARE_JSON(cvn::try_parse_json_file(root / "small.json", limits).value_or(json()), json::array({1, 2}));
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
