// cvn-test-label: pwsh
// The signature batch run by a real PowerShell (7, standing in for Windows PowerShell 5.1): every hostile path
// must reach Test-Path as one literal and come back spelled exactly as sent. PowerShell 7 off Windows has no
// Get-AuthenticodeSignature, so an existing file reports the batch's own "error" and a missing one "missing".
#include "backend/powershell.h"
#include "backend/risk.h"
#include "cvn_test.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <string>
#include <vector>

using namespace cvn::backend;
using cvn::json;

namespace
{
const std::vector<std::string> NAMES = {
    "o'brien.exe",
    "\u2018a\u2019 \u201ab\u201b ''.exe",
    "$(Remove-Item -Recurse .).exe",
    "tick`n``.exe",
    "x'; Write-Output pwned; '.exe",
    "[ab]*?.exe",
    "J\u00f6rg \u6587\u6863.exe",
};
} // namespace

class TestRiskPwsh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CVN_USE_PWSH_AS_POWERSHELL(); }

    void hostile_paths_come_back_exactly()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string base = dir.path().toStdString() + "/";
        std::vector<std::string> paths;
        std::vector<std::string> existing;
        for (const std::string& name : NAMES)
        {
            existing.push_back(base + name);
            std::ofstream(existing.back()) << "x";
            paths.push_back(existing.back());
            paths.push_back(base + "gone " + name);
        }
        std::string text = run_text(signature_script(paths));
        if (text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);
        const json rows = json::parse(text);
        QVERIFY(rows.is_array());
        QCOMPARE(rows.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i)
        {
            QCOMPARE(QString::fromStdString(rows[i]["Path"].get<std::string>()), QString::fromStdString(paths[i]));
            const bool exists = i % 2 == 0;
            QCOMPARE(QString::fromStdString(rows[i]["Status"].get<std::string>()),
                     exists ? QStringLiteral("error") : QStringLiteral("missing"));
            QVERIFY(rows[i]["Signer"].is_null());
        }
        // The parsed records agree: nothing existing is ever reported as checked.
        const auto records = signature_statuses(paths);
        for (std::size_t i = 0; i < paths.size(); ++i)
            QCOMPARE(QString::fromStdString(records.at(paths[i]).status),
                     i % 2 == 0 ? QStringLiteral("check_failed") : QStringLiteral("file_missing"));
    }

    void one_path_is_still_a_list()
    {
        std::string text = run_text(signature_script({"/nonexistent/one.exe"}));
        if (text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);
        const json rows = json::parse(text);
        QVERIFY(rows.is_array());
        QCOMPARE(rows.size(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestRiskPwsh)
#include "tst_risk_pwsh.moc"
