// cvn-test-label: pwsh
// The registry and capability scripts run for real under PowerShell 7. There is no registry, Defender or
// WMI here, so every step meets its failure path: the scripts must still parse, run to the end and print the
// shape the readers expect, with each failing step caught on its own.
#include "backend/capability.h"
#include "backend/policy.h"

#include "cvn_test.h"
#include "model/repr.h"

#include <QStandardPaths>
#include <QTest>

using namespace cvn::backend;
using cvn::json;

class TestProbeScripts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CVN_USE_PWSH_AS_POWERSHELL(); }

    // Only the shown `payload.is_object()` guard runs before indexing, so a script that prints
    // nothing or a non-object fails here rather than in the loop below.
    void registry_script_runs()
    {
        // The HKLM: drive does not exist here, so every key reads as missing: a successful read, nothing managed.
        const json payload = run_json(policy::REGISTRY_SCRIPT, JsonOptions{.depth = 4, .timeout = 120});
        QVERIFY(payload.is_object());
        // One top-level key per entry of `POLICY_SECTIONS`; an extra or dropped section changes
        // the size even if every expected name is present.
        QCOMPARE(payload.size(), policy::POLICY_SECTIONS.size());
        for (const auto& section : policy::POLICY_SECTIONS)
        {
            QVERIFY2(payload.contains(std::string(section.name)), section.name.data());
            QVERIFY(payload.at(std::string(section.name)).is_null());
        }
        // An all-null payload counts as a successful read: `available` stays true while no setting
        // is reported as managed.
        const PolicyInfo info = policy::detect(payload);
        QVERIFY(info.available);
        QVERIFY(info.managed_settings.empty());
    }

    // With stand-in registry commands: existing keys give their values without the provider's bookkeeping.
    void registry_script_reads_values()
    {
        // `Test-Path` answers true only for the real-time protection key and the device
        // `PolicyManager` key, so every other section reads as missing. The first
        // `Get-ItemProperty` answer carries `PSPath`, `PSParentPath`, `PSChildName`, `PSDrive` and
        // `PSProvider` so the test can see them dropped.
        const std::string prelude =
            "function Test-Path { param([string]$LiteralPath) $LiteralPath -like '*\\Real-Time Protection' -or "
            "$LiteralPath -like '*\\PolicyManager\\current\\device\\Defender' }\r\n"
            "function Get-ItemProperty { param([string]$LiteralPath)\r\n"
            "  if ($LiteralPath -like '*\\Real-Time Protection') { [pscustomobject]@{ disablerealtimemonitoring = 0; "
            "PSPath = 'Microsoft.PowerShell.Core\\Registry::x'; PSParentPath = 'p'; PSChildName = 'c'; PSDrive = "
            "'HKLM'; "
            "PSProvider = 'Registry' } }\r\n"
            "  else { [pscustomobject]@{ AttackSurfaceReductionRules = "
            "'75668c1f-73b5-4cf0-bb93-3ecf5cb7cc84=2|92E97FA1-2EDF-4476-BDD6-9DD0B4DDDC7B=2|'; PSPath = 'x' } } }\r\n";
        const json payload = run_json(prelude + policy::REGISTRY_SCRIPT, JsonOptions{.depth = 4, .timeout = 120});
        CVN_COMPARE_JSON(payload["rtp"], json::parse("{\"disablerealtimemonitoring\":0}"));
        CVN_COMPARE_JSON(payload["mdm"],
                         json::parse("{\"AttackSurfaceReductionRules\":\"75668c1f-73b5-4cf0-bb93-3ecf5cb7cc84=2|"
                                     "92E97FA1-2EDF-4476-BDD6-9DD0B4DDDC7B=2|\"}"));
        QVERIFY(payload["scan"].is_null());
        const PolicyInfo info = policy::detect(payload);
        QVERIFY(info.available);
        // The `rtp` section now holds `disablerealtimemonitoring`, which marks real-time
        // monitoring as managed; email scanning has no value in any returned section.
        QVERIFY(info.is_managed("realtime_monitoring"));
        QVERIFY(!info.is_managed("email_scanning"));
        // The registry string has this rule in upper case, so the test expects the lookup to
        // ignore case. A rule absent from the list is not managed.
        QVERIFY(info.is_asr_managed("92e97fa1-2edf-4476-bdd6-9dd0b4dddc7b"));
        QVERIFY(!info.is_asr_managed("d4f940ab-401b-4efc-aadc-ad5f3c50688a"));
    }

    void registry_script_runs_in_a_batch()
    {
        // The test expects each script's output under its own name, and any failure under a key of
        // that name followed by `__error`.
        const json batch =
            try_run_batch({{"policy", policy::REGISTRY_SCRIPT}, {"capability", capability::DETECT_SCRIPT}}, 7, 180);
        QVERIFY(batch.contains("policy"));
        QVERIFY(!batch.contains("policy__error"));
        QVERIFY(!batch.contains("capability__error"));
        QVERIFY(policy::detect(batch["policy"]).available);
        // The capability output read from a batch must still show PowerShell as available, just as
        // a standalone run does.
        QVERIFY(capability::detect(batch["capability"]).powershell_available);
    }

    void capability_probe_runs()
    {
        const json probe = run_json(capability::DETECT_SCRIPT, JsonOptions{.depth = 4, .timeout = 120});
        QVERIFY(probe.is_object());
        QStringList keys;
        // The expected list below is not alphabetical, so the comparison relies on `json` keeping
        // the keys in the order the script emitted them.
        for (const auto& item : probe.items())
            keys << QString::fromStdString(item.key());
        // Every step failed or fell back except the two that need nothing from Windows.
        QCOMPARE(keys.join(QLatin1Char(',')), QStringLiteral("OsError,EditionID,ProductType,PSVersion,LanguageMode,"
                                                             "DefenderAvailable,SetMpParams,AddMpParams,ComputerName,"
                                                             "SecurityServicesRunning,DeviceGuardError"));
        // With no `Set-MpPreference` command there are no parameters to list, so the probe gives
        // an empty array rather than null.
        CVN_COMPARE_JSON(probe["SetMpParams"], json::array());
        CVN_COMPARE_JSON(probe["SecurityServicesRunning"], json(nullptr));

        const CapabilityProfile p = capability::detect(probe);
        QVERIFY(p.powershell_available);
        QCOMPARE(QString::fromStdString(p.language_mode), QStringLiteral("FullLanguage"));
        QVERIFY(QString::fromStdString(p.ps_version).startsWith(QLatin1String("7.")));
        // One error each for the OS read, the missing Defender and the Device Guard query, in that
        // order.
        QCOMPARE(p.errors.size(), std::size_t{3});
        QCOMPARE(QString::fromStdString(p.errors[0]), QString::fromUtf8(OS_INFO_ERROR.data()));
        QCOMPARE(QString::fromStdString(p.errors[1]), QString::fromUtf8(DEFENDER_MISSING_ERROR.data()));
        // `rfind` with position 0 is a prefix test; the extra length requires the Device Guard
        // error to carry a detail after the fixed text.
        QVERIFY(p.errors[2].rfind(DEVICE_GUARD_ERROR, 0) == 0 && p.errors[2].size() > DEVICE_GUARD_ERROR.size());
        QVERIFY(!p.defender_available);
        QVERIFY(!p.product_type.has_value());
        // PowerShell 7 here has no CIM cmdlets: the query fails, so the Device Guard state is unknown.
        QVERIFY(!p.security_services_running);
        // Nor Win32_ComputerSystem: the machine's name and domain stay unknown, never guessed.
        CVN_COMPARE_JSON(probe["ComputerName"], json(nullptr));
        QVERIFY(!p.computer_name && !p.domain && !p.workgroup);
    }

    // Stand-in commands (functions win over cmdlets) give the probe a Windows to read, so its success path
    // runs too: the caption rule, the product type mapping and the parameter lists.
    void capability_probe_reads_windows_data()
    {
        // Rows for `capability_probe_reads_windows`: Qt pairs a test with the slot of the same
        // name plus `_data`.
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("display_version");
        QTest::addColumn<QString>("product_type");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<qlonglong>("expected_type"); // -1 = absent
        QTest::addColumn<bool>("constrained");
        // Worked caption rule: `ProductName` is always "Windows 10 Pro". Build 22631 with display
        // version 23H2 gives "Windows 11 Pro (23H2)", build 19045 keeps 10, and an empty display
        // version adds no parentheses. `ProductType` maps `WinNT` to 1, `LanmanNT` to 2 and
        // `ServerNT` to 3; `Embedded` has no mapping, so the type stays absent.
        QTest::addRow("Windows 11 still named 10 in the registry") << "22631"
                                                                   << "23H2"
                                                                   << "WinNT"
                                                                   << "Windows 11 Pro (23H2)" << qlonglong{1} << false;
        QTest::addRow("Windows 10 stays 10") << "19045"
                                             << "22H2"
                                             << "LanmanNT"
                                             << "Windows 10 Pro (22H2)" << qlonglong{2} << false;
        QTest::addRow("no display version") << "17763"
                                            << ""
                                            << "ServerNT"
                                            << "Windows 10 Pro" << qlonglong{3} << false;
        QTest::addRow("unknown product type") << "22000"
                                              << "21H2"
                                              << "Embedded"
                                              << "Windows 11 Pro (21H2)" << qlonglong{-1} << false;
        // Reading must work where the broker cannot: every probe step is allowed in Constrained Language Mode.
        QTest::addRow("constrained language") << "22631"
                                              << "23H2"
                                              << "WinNT"
                                              << "Windows 11 Pro (23H2)" << qlonglong{1} << true;
    }
    void capability_probe_reads_windows()
    {
        QFETCH(QString, build);
        QFETCH(QString, display_version);
        QFETCH(QString, product_type);
        QFETCH(QString, caption);
        QFETCH(qlonglong, expected_type);
        QFETCH(bool, constrained);
        // The stand-ins answer with hashtables: Constrained Language Mode refuses [pscustomobject] casts.
        const std::string mode =
            constrained ? "$ExecutionContext.SessionState.LanguageMode = 'ConstrainedLanguage'\r\n" : "";
        const std::string prelude =
            mode +
            "function Get-ItemProperty { param([string]$LiteralPath, $ErrorAction)\r\n"
            "  if ($LiteralPath -eq 'HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion') {\r\n"
            "    @{ CurrentBuildNumber = '" +
            build.toStdString() +
            "'; CurrentMajorVersionNumber = 10; CurrentMinorVersionNumber = 0; ProductName = 'Windows 10 Pro'; "
            "DisplayVersion = '" +
            display_version.toStdString() +
            "'; EditionID = 'Professional' }\r\n"
            "  } elseif ($LiteralPath -eq 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions') {\r\n"
            "    @{ ProductType = '" +
            product_type.toStdString() +
            "' }\r\n"
            "  } else { throw 'unexpected key' } }\r\n"
            "function Get-MpComputerStatus { param($ErrorAction) @{ AMProductVersion = "
            "'4.18.24090.11'; AMRunningMode = 'SxS Passive Mode'; IsTamperProtected = $true } }\r\n"
            "function Set-MpPreference { param([switch]$DisableRealtimeMonitoring, [int]$CloudBlockLevel) }\r\n"
            "function Add-MpPreference { param([string[]]$AttackSurfaceReductionRules_RuleSpecificExclusions_Id) }\r\n"
            "function Get-CimInstance { param($Namespace, $ClassName, $OperationTimeoutSec, $ErrorAction)\r\n"
            "  if ($Namespace -ne 'root\\Microsoft\\Windows\\DeviceGuard' -or $OperationTimeoutSec -ne 10) { throw "
            "'unexpected query' }\r\n"
            "  @{ SecurityServicesRunning = [uint32[]](1, 2) } }\r\n";
        const json probe = run_json(prelude + capability::DETECT_SCRIPT, JsonOptions{.depth = 4, .timeout = 120});
        const CapabilityProfile p = capability::detect(probe);
        // Comparing the rendered error list against "[]", rather than just checking its size,
        // makes a failing run print the actual errors.
        QCOMPARE(QString::fromStdString(cvn::model::repr(json(p.errors))), QStringLiteral("[]"));
        QCOMPARE(QString::fromStdString(p.os_caption), caption);
        // The version is joined from major, minor and build, for example 10, 0 and 22631 give
        // "10.0.22631".
        QCOMPARE(QString::fromStdString(p.os_version), QStringLiteral("10.0.") + build);
        QCOMPARE(p.os_build, std::optional<std::int64_t>(build.toLongLong()));
        QCOMPARE(QString::fromStdString(p.edition_id), QStringLiteral("Professional"));
        QCOMPARE(p.product_type, expected_type < 0 ? std::nullopt : std::optional<std::int64_t>(expected_type));
        QVERIFY(p.defender_available);
        QCOMPARE(QString::fromStdString(p.am_running_mode), QStringLiteral("SxS Passive Mode"));
        // The test expects a running mode of "SxS Passive Mode" to count as passive.
        QVERIFY(p.is_passive());
        QCOMPARE(p.is_tamper_protected, std::optional<bool>(true));
        QVERIFY(p.has_set_param("CloudBlockLevel"));
        QVERIFY(!p.has_set_param("CloudExtendedTimeout"));
        QVERIFY(p.supports_rule_specific_exclusions());
        QCOMPARE(p.credential_guard_running(), std::optional<bool>(true));
        QCOMPARE(p.hvci_running(), std::optional<bool>(true));
        // The probe reports the session's language mode, so the constrained row must read as
        // constrained and the others must not.
        QCOMPARE(p.is_constrained_language(), constrained);
    }
};

// `QTEST_GUILESS_MAIN` runs the tests under a `QCoreApplication`, with no GUI application.
QTEST_GUILESS_MAIN(TestProbeScripts)
#include "tst_probe_scripts.moc"
