<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>cvn</name>
    <message>
        <source>No learning phase is running.</source>
        <translation>Es läuft keine Lernphase.</translation>
    </message>
    <message>
        <source>A learning phase is already running - evaluate or discard it first.</source>
        <translation>Es läuft bereits eine Lernphase - werten Sie sie zuerst aus oder verwerfen Sie sie.</translation>
    </message>
    <message>
        <source>Nothing to learn - CVN can neither switch the selected protections to Audit nor observe them (the lines below say why).</source>
        <translation>Nichts zu lernen - CVN kann die gewählten Schutzfunktionen weder auf Überwachung (Audit) umstellen noch beobachten (die folgenden Zeilen nennen den Grund).</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>keine Antwort</translation>
    </message>
    <message>
        <source>the answer held no registry keys</source>
        <translation>die Antwort enthielt keine Registrierungsschlüssel</translation>
    </message>
    <message>
        <source>the answer held nothing readable for {path}</source>
        <translation>die Antwort enthielt nichts Lesbares für {path}</translation>
    </message>
    <message>
        <source>Intune&apos;s ASR rule list ({value}) could not be read</source>
        <translation>die ASR-Regelliste von Intune ({value}) war nicht lesbar</translation>
    </message>
    <message>
        <source>policy state unknown - not written</source>
        <translation>Richtlinienstatus unbekannt - nicht geschrieben</translation>
    </message>
    <message>
        <source>policy state unknown (the policy read failed: {reason}) - not written</source>
        <translation>Richtlinienstatus unbekannt (das Lesen der Richtlinien ist fehlgeschlagen: {reason}) - nicht geschrieben</translation>
    </message>
    <message>
        <source>{what}: {why}. CVN never writes a value whose policy state it cannot read; nothing was changed.</source>
        <translation>{what}: {why}. CVN schreibt nie einen Wert, dessen Richtlinienstatus es nicht lesen kann; es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>Cannot undo &apos;{change}&apos;: {why}. CVN never writes a value whose policy state it cannot read.</source>
        <translation>&apos;{change}&apos; kann nicht rückgängig gemacht werden: {why}. CVN schreibt nie einen Wert, dessen Richtlinienstatus es nicht lesen kann.</translation>
    </message>
    <message>
        <source>Turn it back on in Windows Security: the guide &quot;{guide}&quot; shows the steps. CVN never switches it itself.</source>
        <translation>Schalten Sie ihn in der Windows-Sicherheit wieder ein: Die Anleitung „{guide}“ zeigt die Schritte. CVN schaltet ihn nie selbst um.</translation>
    </message>
    <message>
        <source>Tamper Protection is off: switch it on in Windows Security (Virus &amp; threat protection settings, {link}). CVN never switches it itself.</source>
        <translation>Der Manipulationsschutz ist aus: Schalten Sie ihn in der Windows-Sicherheit ein (Einstellungen für Viren- &amp; Bedrohungsschutz, {link}). CVN schaltet ihn nie selbst um.</translation>
    </message>
    <message>
        <source>Settings and ASR rules: {why}</source>
        <translation>Einstellungen und ASR-Regeln: {why}</translation>
    </message>
    <message>
        <source>Policy unknown</source>
        <translation>Richtlinie unbekannt</translation>
    </message>
    <message>
        <source>Skipped, {why}:</source>
        <translation>Übersprungen, {why}:</translation>
    </message>
    <message>
        <source>Only the newest {n} ASR events could be read; older ASR events of the learning window were not evaluated.</source>
        <translation>Nur die neuesten {n} ASR-Ereignisse konnten gelesen werden; ältere ASR-Ereignisse des Lernzeitraums wurden nicht ausgewertet.</translation>
    </message>
    <message>
        <source>Only the newest {n} Controlled Folder Access events could be read; older ones of the learning window were not evaluated.</source>
        <translation>Nur die neuesten {n} Ereignisse des überwachten Ordnerzugriffs konnten gelesen werden; ältere des Lernzeitraums wurden nicht ausgewertet.</translation>
    </message>
    <message>
        <source>The ASR events could not be read; the evaluation holds no ASR proposals.</source>
        <translation>Die ASR-Ereignisse konnten nicht gelesen werden; die Auswertung enthält keine ASR-Vorschläge.</translation>
    </message>
    <message>
        <source>The Controlled Folder Access events could not be read; the evaluation holds no CFA proposals.</source>
        <translation>Die Ereignisse des überwachten Ordnerzugriffs konnten nicht gelesen werden; die Auswertung enthält keine Vorschläge für den überwachten Ordnerzugriff.</translation>
    </message>
    <message>
        <source>PowerShell runs in Constrained Language Mode on this machine: CVN can read Defender but cannot apply changes. No changes were made.</source>
        <translation>PowerShell läuft auf diesem Rechner im eingeschränkten Sprachmodus (Constrained Language Mode): CVN kann Defender lesen, aber keine Änderungen anwenden. Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>No snapshot available to roll back to.</source>
        <translation>Kein Snapshot vorhanden, auf den zurückgesetzt werden kann.</translation>
    </message>
    <message>
        <source>This change cannot be undone automatically: </source>
        <translation>Diese Änderung kann nicht automatisch rückgängig gemacht werden: </translation>
    </message>
    <message>
        <source>Cannot undo &apos;{change}&apos;: the target is now managed by policy (GPO/Intune). CVN never overwrites a policy-managed value.</source>
        <translation>&apos;{change}&apos; kann nicht rückgängig gemacht werden: Das Ziel wird jetzt per Richtlinie (GPO/Intune) verwaltet. CVN überschreibt nie einen per Richtlinie verwalteten Wert.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Übersicht</translation>
    </message>
    <message>
        <source>Disabled (off)</source>
        <translation>Deaktiviert</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>Blockieren</translation>
    </message>
    <message>
        <source>Audit</source>
        <translation>Überwachung (Audit)</translation>
    </message>
    <message>
        <source>Warn</source>
        <translation>Warnen</translation>
    </message>
    <message>
        <source>{app} - Help</source>
        <translation>{app} - Hilfe</translation>
    </message>
    <message>
        <source>{n} page(s) match:</source>
        <translation>{n} Seite(n) gefunden:</translation>
    </message>
    <message>
        <source># Search: {query}</source>
        <translation># Suche: {query}</translation>
    </message>
    <message>
        <source>A learning phase is running (ends {end}). What would you like to do?</source>
        <translation>Eine Lernphase läuft (Ende: {end}). Was möchten Sie tun?</translation>
    </message>
    <message>
        <source>&amp;Profile</source>
        <translation>&amp;Profil</translation>
    </message>
    <message>
        <source>Realtime &amp;&amp; Cloud</source>
        <translation>Echtzeit &amp;&amp; Cloud</translation>
    </message>
    <message>
        <source>Import &amp;&amp; apply...</source>
        <translation>Importieren &amp;&amp; anwenden...</translation>
    </message>
    <message>
        <source>ASR rule 'block untrusted or low-prevalence executables' can block CVN itself.</source>
        <translation>Die ASR-Regel „nicht vertrauenswürdige oder wenig verbreitete ausführbare Dateien blockieren“ kann CVN selbst blockieren.</translation>
    </message>
    <message>
        <source>This rule blocks programs that are new, rare or unsigned - which the CVN build is. Once it enforces, CVN may be blocked from starting.</source>
        <translation>Diese Regel blockiert Programme, die neu, selten oder unsigniert sind - wie der CVN-Build. Sobald sie greift, kann der Start von CVN blockiert werden.</translation>
    </message>
    <message>
        <source>ASR rule 'block obfuscated scripts' can interfere with how CVN talks to Defender.</source>
        <translation>Die ASR-Regel „verschleierte Skripts blockieren“ kann die Verbindung von CVN zu Defender stören.</translation>
    </message>
    <message>
        <source>CVN drives Defender via encoded PowerShell. On some systems this rule flags encoded commands, which could stop CVN from reading or applying changes.</source>
        <translation>CVN steuert Defender über codierte PowerShell-Befehle. Auf manchen Systemen meldet diese Regel codierte Befehle, sodass CVN womöglich weder lesen noch Änderungen anwenden kann.</translation>
    </message>
    <message>
        <source>Controlled Folder Access (Block) can stop CVN from writing its own files.</source>
        <translation>Überwachter Ordnerzugriff (Blockieren) kann verhindern, dass CVN seine eigenen Dateien schreibt.</translation>
    </message>
    <message>
        <source>In Block mode only allowed apps may write to protected folders. If a protected folder ever covers CVN's data, its snapshot and change-log writes fail.</source>
        <translation>Im Modus Blockieren dürfen nur zugelassene Apps in geschützte Ordner schreiben. Umfasst ein geschützter Ordner je die Daten von CVN, schlägt das Schreiben von Snapshots und Änderungsprotokoll fehl.</translation>
    </message>
    <message>
        <source>A high cloud block level can block the unsigned CVN program.</source>
        <translation>Eine hohe Cloudschutzstufe kann das unsignierte Programm CVN blockieren.</translation>
    </message>
    <message>
        <source>At High+ or Zero tolerance, Defender blocks unknown files on the cloud verdict; an unsigned, low-reputation CVN build can be caught.</source>
        <translation>Bei Hoch Plus oder Null-Toleranz blockiert Defender unbekannte Dateien nach dem Urteil der Cloud; ein unsignierter CVN-Build mit geringer Reputation kann davon erfasst werden.</translation>
    </message>
    <message>
        <source>CVN adds a narrow exclusion for its own program ({exe}) so it keeps working.</source>
        <translation>CVN fügt einen eng gefassten Ausschluss für sein eigenes Programm ({exe}) hinzu, damit es weiter funktioniert.</translation>
    </message>
    <message>
        <source>CVN is not running as its own installed program, so no automatic exclusion is added: the program hosting it must not be excluded. If CVN stops working, set this back to Audit.</source>
        <translation>CVN läuft nicht als sein eigenes installiertes Programm, daher wird kein automatischer Ausschluss hinzugefügt: Das Programm, das CVN ausführt, darf nicht ausgeschlossen werden. Falls CVN nicht mehr funktioniert, setzen Sie dies auf Überwachung (Audit) zurück.</translation>
    </message>
    <message>
        <source>This cannot be excluded safely (it would mean excluding powershell.exe). If CVN stops working, set this back to Audit and undo it in an elevated PowerShell.</source>
        <translation>Dies lässt sich nicht sicher ausschließen (es hieße, powershell.exe auszuschließen). Falls CVN nicht mehr funktioniert, setzen Sie dies auf Überwachung (Audit) zurück und machen Sie es in einer PowerShell mit Administratorrechten rückgängig.</translation>
    </message>
    <message>
        <source>CVN runs from a folder that non-administrators can write, so no exclusion is added: it would trust whatever replaces the program file. If CVN stops working, set this back to Audit.</source>
        <translation>CVN läuft aus einem Ordner, in den auch Nicht-Administratoren schreiben können, daher wird kein Ausschluss hinzugefügt: Er würde allem vertrauen, was die Programmdatei ersetzt. Falls CVN nicht mehr funktioniert, setzen Sie dies auf Überwachung (Audit) zurück.</translation>
    </message>
    <message>
        <source>Show this help and exit.</source>
        <translation>Diese Hilfe zeigen und beenden.</translation>
    </message>
    <message>
        <source>Language of every message, for this run only.</source>
        <translation>Sprache aller Meldungen, nur für diesen Aufruf.</translation>
    </message>
    <message>
        <source>{command}: missing argument. Usage: cvn {synopsis}</source>
        <translation>{command}: Argument fehlt. Aufruf: cvn {synopsis}</translation>
    </message>
    <message>
        <source>{command}: unexpected argument {arg}. Usage: cvn {synopsis}</source>
        <translation>{command}: unerwartetes Argument {arg}. Aufruf: cvn {synopsis}</translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>Aufruf:</translation>
    </message>
    <message>
        <source>Arguments:</source>
        <translation>Argumente:</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Optionen:</translation>
    </message>
    <message>
        <source>COMMAND [OPTIONS] [ARGUMENTS]</source>
        <translation>BEFEHL [OPTIONEN] [ARGUMENTE]</translation>
    </message>
    <message>
        <source>COMMAND</source>
        <translation>BEFEHL</translation>
    </message>
    <message>
        <source>The command line of Corvane: every read and every write of the desktop program, without a desktop. Every write shows its planned actions and warnings, asks for confirmation, takes a snapshot, runs as one elevated transaction (one UAC prompt), is written to the change-log, read back and verified, and can be undone.</source>
        <translation>Die Befehlszeile von Corvane: jedes Lesen und jedes Schreiben des Desktop-Programms, ohne Desktop. Jede Änderung zeigt ihre geplanten Aktionen und Warnungen, fragt nach Bestätigung, legt einen Snapshot an, läuft als eine erhöhte Transaktion (eine UAC-Abfrage), wird im Änderungsprotokoll festgehalten, zurückgelesen und geprüft und lässt sich rückgängig machen.</translation>
    </message>
    <message>
        <source>Commands:</source>
        <translation>Befehle:</translation>
    </message>
    <message>
        <source>Confirmation:</source>
        <translation>Bestätigung:</translation>
    </message>
    <message>
        <source>A write asks "Apply ...? [y/N]" when standard input is a terminal. --yes applies without asking. Without a terminal (a pipeline, a remote script) a write without --yes is refused with exit code 2; --dry-run shows everything and writes nothing.</source>
        <translation>Eine Änderung fragt "... anwenden? [j/N]", wenn die Standardeingabe ein Terminal ist. --yes wendet ohne Rückfrage an. Ohne Terminal (Pipeline, Remote-Skript) wird eine Änderung ohne --yes mit Exit-Code 2 abgelehnt; --dry-run zeigt alles und schreibt nichts.</translation>
    </message>
    <message>
        <source>Exit codes:</source>
        <translation>Exit-Codes:</translation>
    </message>
    <message>
        <source>done, or nothing to do</source>
        <translation>erledigt, oder nichts zu tun</translation>
    </message>
    <message>
        <source>a change failed or did not take effect (for example blocked by Tamper Protection), or a read or file operation failed</source>
        <translation>eine Änderung ist fehlgeschlagen oder nicht wirksam geworden (zum Beispiel vom Manipulationsschutz blockiert), oder ein Lese- oder Dateivorgang ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>usage or input error, also a write without --yes where there is no terminal</source>
        <translation>Aufruf- oder Eingabefehler, auch eine Änderung ohne --yes, wo es kein Terminal gibt</translation>
    </message>
    <message>
        <source>declined: the confirmation or the UAC prompt was answered no, or elevation is not possible</source>
        <translation>abgelehnt: die Bestätigung oder die UAC-Abfrage wurde verneint, oder eine Erhöhung ist nicht möglich</translation>
    </message>
    <message>
        <source>PowerShell or Microsoft Defender is not available, or PowerShell runs in Constrained Language Mode (no writes)</source>
        <translation>PowerShell oder Microsoft Defender ist nicht verfügbar, oder PowerShell läuft im eingeschränkten Sprachmodus (keine Änderungen)</translation>
    </message>
    <message>
        <source>Run 'cvn COMMAND --help' for the options of one command.</source>
        <translation>'cvn BEFEHL --help' zeigt die Optionen eines Befehls.</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
    <message>
        <source>no</source>
        <translation>nein</translation>
    </message>
    <message>
        <source>Defender state of this machine, read {time}</source>
        <translation>Defender-Zustand dieses Rechners, gelesen {time}</translation>
    </message>
    <message>
        <source>version {version}</source>
        <translation>Version {version}</translation>
    </message>
    <message>
        <source>server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>workstation</source>
        <translation>Arbeitsplatz</translation>
    </message>
    <message>
        <source>Machine</source>
        <translation>Rechner</translation>
    </message>
    <message>
        <source>elevated</source>
        <translation>erhöht</translation>
    </message>
    <message>
        <source>not elevated</source>
        <translation>nicht erhöht</translation>
    </message>
    <message>
        <source>PowerShell</source>
        <translation>PowerShell</translation>
    </message>
    <message>
        <source>available</source>
        <translation>verfügbar</translation>
    </message>
    <message>
        <source>not available</source>
        <translation>nicht verfügbar</translation>
    </message>
    <message>
        <source>passive (writes are stored but not enforced)</source>
        <translation>passiv (Werte werden gespeichert, aber nicht durchgesetzt)</translation>
    </message>
    <message>
        <source>Defender</source>
        <translation>Defender</translation>
    </message>
    <message>
        <source>Problems while reading:</source>
        <translation>Probleme beim Lesen:</translation>
    </message>
    <message>
        <source>Read-only status</source>
        <translation>Nur-Lese-Status</translation>
    </message>
    <message>
        <source>Item</source>
        <translation>Eintrag</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Einstellung</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Aktuell</translation>
    </message>
    <message>
        <source>Recommended</source>
        <translation>Empfohlen</translation>
    </message>
    <message>
        <source>Posture</source>
        <translation>Bewertung</translation>
    </message>
    <message>
        <source>unsupported</source>
        <translation>nicht unterstützt</translation>
    </message>
    <message>
        <source>ASR rules</source>
        <translation>ASR-Regeln</translation>
    </message>
    <message>
        <source>Rule</source>
        <translation>Regel</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modus</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>below</source>
        <translation>darunter</translation>
    </message>
    <message>
        <source>not in the catalog</source>
        <translation>nicht im Katalog</translation>
    </message>
    <message>
        <source>only administrators can read it</source>
        <translation>nur für Administratoren lesbar</translation>
    </message>
    <message>
        <source>Lists</source>
        <translation>Listen</translation>
    </message>
    <message>
        <source>Path exclusions</source>
        <translation>Pfad-Ausschlüsse</translation>
    </message>
    <message>
        <source>Process exclusions</source>
        <translation>Prozess-Ausschlüsse</translation>
    </message>
    <message>
        <source>Extension exclusions</source>
        <translation>Erweiterungs-Ausschlüsse</translation>
    </message>
    <message>
        <source>IP address exclusions</source>
        <translation>IP-Adress-Ausschlüsse</translation>
    </message>
    <message>
        <source>CFA allowed apps</source>
        <translation>CFA: zugelassene Apps</translation>
    </message>
    <message>
        <source>CFA protected folders</source>
        <translation>CFA: geschützte Ordner</translation>
    </message>
    <message>
        <source>ASR-only exclusions</source>
        <translation>Nur-ASR-Ausschlüsse</translation>
    </message>
    <message>
        <source>Per-rule ASR exclusions</source>
        <translation>ASR-Ausschlüsse pro Regel</translation>
    </message>
    <message>
        <source>Defender shows these lists only to administrators: 'cvn exclusions --elevated' reads them once with elevation.</source>
        <translation>Defender zeigt diese Listen nur Administratoren: 'cvn exclusions --elevated' liest sie einmal mit erhöhten Rechten.</translation>
    </message>
    <message>
        <source>Events (newest first, at most {n} per kind)</source>
        <translation>Ereignisse (neueste zuerst, höchstens {n} je Art)</translation>
    </message>
    <message>
        <source>{block} blocked, {audit} audited</source>
        <translation>{block} blockiert, {audit} überwacht</translation>
    </message>
    <message>
        <source>--max needs a whole number of at least 1, not {value}</source>
        <translation>--max braucht eine ganze Zahl ab 1, nicht {value}</translation>
    </message>
    <message>
        <source>--family must be one of asr, cfa, threat, np, not {value}</source>
        <translation>--family muss asr, cfa, threat oder np sein, nicht {value}</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(keine)</translation>
    </message>
    <message>
        <source>--from-xml needs at least one file</source>
        <translation>--from-xml braucht mindestens eine Datei</translation>
    </message>
    <message>
        <source>--max applies to the live event log, not to --from-xml</source>
        <translation>--max gilt für das Ereignisprotokoll dieses Rechners, nicht für --from-xml</translation>
    </message>
    <message>
        <source>{n} event(s) with other event ids were left out</source>
        <translation>{n} Ereignis(se) mit anderen Ereignis-IDs wurden ausgelassen</translation>
    </message>
    <message>
        <source>files are read only with --from-xml</source>
        <translation>Dateien werden nur mit --from-xml gelesen</translation>
    </message>
    <message>
        <source>The elevated read failed: {error}</source>
        <translation>Das erhöhte Lesen ist fehlgeschlagen: {error}</translation>
    </message>
    <message>
        <source>Not elevated: Defender shows these lists only to administrators, so they may look empty. 'cvn exclusions --elevated' reads them once with elevation (one UAC prompt).</source>
        <translation>Nicht erhöht: Defender zeigt diese Listen nur Administratoren, daher können sie leer wirken. 'cvn exclusions --elevated' liest sie einmal mit erhöhten Rechten (eine UAC-Abfrage).</translation>
    </message>
    <message>
        <source>Read with elevation at {time}</source>
        <translation>Mit erhöhten Rechten gelesen um {time}</translation>
    </message>
    <message>
        <source>Use one with 'cvn plan --preset NAME' or 'cvn apply --preset NAME'. On a server the server-only ASR rule follows the machine role.</source>
        <translation>Verwendung mit 'cvn plan --preset NAME' oder 'cvn apply --preset NAME'. Auf einem Server richtet sich die reine Server-ASR-Regel nach der Rolle des Rechners.</translation>
    </message>
    <message>
        <source>The change-log is empty.</source>
        <translation>Das Änderungsprotokoll ist leer.</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Änderung</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Erstellt</translation>
    </message>
    <message>
        <source>Usable</source>
        <translation>Verwendbar</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>No snapshots yet.</source>
        <translation>Noch keine Snapshots.</translation>
    </message>
    <message>
        <source>Could not write the snapshot: {error}</source>
        <translation>Der Snapshot konnte nicht geschrieben werden: {error}</translation>
    </message>
    <message>
        <source>Snapshot written: {path}</source>
        <translation>Snapshot geschrieben: {path}</translation>
    </message>
    <message>
        <source>Could not write profile: {error}</source>
        <translation>Profil konnte nicht geschrieben werden: {error}</translation>
    </message>
    <message>
        <source>Profile written: {path} ({settings} setting(s), {rules} ASR rule(s), {exclusions} ASR-only exclusion(s))</source>
        <translation>Profil geschrieben: {path} ({settings} Einstellung(en), {rules} ASR-Regel(n), {exclusions} Nur-ASR-Ausschluss/-Ausschlüsse)</translation>
    </message>
    <message>
        <source>PowerShell executable:</source>
        <translation>PowerShell-Programm:</translation>
    </message>
    <message>
        <source>Started in its place:</source>
        <translation>Stattdessen gestartet:</translation>
    </message>
    <message>
        <source>(the Windows stand-in)</source>
        <translation>(der Windows-Ersatz)</translation>
    </message>
    <message>
        <source>Launch:</source>
        <translation>Aufruf:</translation>
    </message>
    <message>
        <source>Every script begins:</source>
        <translation>Jedes Skript beginnt mit:</translation>
    </message>
    <message>
        <source>Output forced to UTF-8:</source>
        <translation>Ausgabe in UTF-8 erzwungen:</translation>
    </message>
    <message>
        <source>Data comes back as:</source>
        <translation>Daten kommen zurück als:</translation>
    </message>
    <message>
        <source>Time-outs: {read} s for one read, {bulk} s for the bulk read, {txn} s for a transaction</source>
        <translation>Zeitlimits: {read} s für einen Lesevorgang, {bulk} s für das Gesamtlesen, {txn} s für eine Transaktion</translation>
    </message>
    <message>
        <source>{key} takes on or off, not {value}</source>
        <translation>{key} nimmt an oder aus, nicht {value}</translation>
    </message>
    <message>
        <source>{key} takes a whole number, not {value}</source>
        <translation>{key} nimmt eine ganze Zahl, nicht {value}</translation>
    </message>
    <message>
        <source>{key} takes one of {values}, not {value}</source>
        <translation>{key} nimmt einen der Werte {values}, nicht {value}</translation>
    </message>
    <message>
        <source>{what} is managed by policy (GPO/Intune). CVN never overwrites a policy-managed value; nothing was changed.</source>
        <translation>{what} wird per Richtlinie verwaltet (GPO/Intune). CVN überschreibt niemals einen richtlinienverwalteten Wert; es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>give exactly one of --preset NAME and --profile FILE</source>
        <translation>genau eines von --preset NAME und --profile DATEI angeben</translation>
    </message>
    <message>
        <source>the file could not be opened</source>
        <translation>die Datei konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>not valid UTF-8 (byte {n})</source>
        <translation>kein gültiges UTF-8 (Byte {n})</translation>
    </message>
    <message>
        <source>not valid {encoding} text: an unpaired surrogate (byte {n})</source>
        <translation>kein gültiger {encoding}-Text: ein unvollständiges Surrogatpaar (Byte {n})</translation>
    </message>
    <message>
        <source>not valid {encoding} text: an odd number of bytes (the last character is cut off)</source>
        <translation>kein gültiger {encoding}-Text: eine ungerade Anzahl Bytes (das letzte Zeichen ist abgeschnitten)</translation>
    </message>
    <message>
        <source>not valid JSON ({error})</source>
        <translation>kein gültiges JSON ({error})</translation>
    </message>
    <message>
        <source>Profile version {version} is not understood; this program reads version {supported}.</source>
        <translation>Die Profilversion {version} wird nicht verstanden; dieses Programm liest Version {supported}.</translation>
    </message>
    <message>
        <source>Cannot read {file}: {reason}</source>
        <translation>{file} kann nicht gelesen werden: {reason}</translation>
    </message>
    <message>
        <source>it is a folder, not a file</source>
        <translation>es ist ein Ordner, keine Datei</translation>
    </message>
    <message>
        <source>Invalid profile: {error}</source>
        <translation>Ungültiges Profil: {error}</translation>
    </message>
    <message>
        <source>Unknown setting {key}. Settable: {keys}</source>
        <translation>Unbekannte Einstellung {key}. Einstellbar: {keys}</translation>
    </message>
    <message>
        <source>{key} is read-only: CVN shows it but never changes it</source>
        <translation>{key} ist nur lesbar: CVN zeigt es an, ändert es aber nie</translation>
    </message>
    <message>
        <source>{what} is not supported by Defender on this machine; nothing was changed.</source>
        <translation>{what} wird von Defender auf diesem Rechner nicht unterstützt; es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>Nothing to change: {what} is already {value}.</source>
        <translation>Nichts zu ändern: {what} ist bereits {value}.</translation>
    </message>
    <message>
        <source>Unknown ASR rule {rule}: give its number (1-19) or its GUID; 'cvn status' lists them</source>
        <translation>Unbekannte ASR-Regel {rule}: ihre Nummer (1-19) oder GUID angeben; 'cvn status' listet sie auf</translation>
    </message>
    <message>
        <source>Unknown ASR mode {value} (modes: {modes})</source>
        <translation>Unbekannter ASR-Modus {value} (Modi: {modes})</translation>
    </message>
    <message>
        <source>ASR rule {n} ({name})</source>
        <translation>ASR-Regel {n} ({name})</translation>
    </message>
    <message>
        <source>Nothing to change: ASR rule {n} ({name}) is already {mode}.</source>
        <translation>Nichts zu ändern: ASR-Regel {n} ({name}) steht bereits auf {mode}.</translation>
    </message>
    <message>
        <source>exclusion: the first argument is add or remove, not {value}</source>
        <translation>exclusion: das erste Argument ist add oder remove, nicht {value}</translation>
    </message>
    <message>
        <source>exclusion: KIND is path, process, extension, ip or asr (ASR-only), not {value}</source>
        <translation>exclusion: ART ist path, process, extension, ip oder asr (nur ASR), nicht {value}</translation>
    </message>
    <message>
        <source>cfa: the first argument is allow, protect, remove-app or remove-folder, not {value}</source>
        <translation>cfa: das erste Argument ist allow, protect, remove-app oder remove-folder, nicht {value}</translation>
    </message>
    <message>
        <source>{file}: no such snapshot file</source>
        <translation>{file}: keine solche Snapshot-Datei</translation>
    </message>
    <message>
        <source>{file} is not a usable snapshot: it holds no preference data</source>
        <translation>{file} ist kein verwendbarer Snapshot: er enthält keine Einstellungsdaten</translation>
    </message>
    <message>
        <source>Rolling back to the snapshot {file}</source>
        <translation>Zurück zum Snapshot {file}</translation>
    </message>
    <message>
        <source>Nothing to undo.</source>
        <translation>Nichts rückgängig zu machen.</translation>
    </message>
    <message>
        <source>Undoing the newest change still in effect ({time}): {description}</source>
        <translation>Die neueste noch wirksame Änderung wird rückgängig gemacht ({time}): {description}</translation>
    </message>
    <message>
        <source>Print one JSON document on standard output; messages go to standard error.</source>
        <translation>Ein JSON-Dokument auf der Standardausgabe ausgeben; Meldungen gehen auf die Standardfehlerausgabe.</translation>
    </message>
    <message>
        <source>Show the planned actions, warnings and the exact script; write nothing.</source>
        <translation>Geplante Aktionen, Warnungen und das genaue Skript zeigen; nichts schreiben.</translation>
    </message>
    <message>
        <source>Apply without asking (needed where there is no terminal).</source>
        <translation>Ohne Rückfrage anwenden (nötig, wo es kein Terminal gibt).</translation>
    </message>
    <message>
        <source>Print the plan and each action's result as one JSON document.</source>
        <translation>Den Plan und das Ergebnis jeder Aktion als ein JSON-Dokument ausgeben.</translation>
    </message>
    <message>
        <source>One of the built-in presets ('cvn presets').</source>
        <translation>Eine der eingebauten Vorlagen ('cvn presets').</translation>
    </message>
    <message>
        <source>A profile file (JSON), for example from 'cvn export-profile'.</source>
        <translation>Eine Profildatei (JSON), zum Beispiel von 'cvn export-profile'.</translation>
    </message>
    <message>
        <source>Like every write it shows the planned actions and warnings, asks for confirmation, snapshots the machine, runs one elevated transaction, logs each change, and reports what did not take effect.</source>
        <translation>Wie jede Änderung zeigt dies die geplanten Aktionen und Warnungen, fragt nach Bestätigung, legt einen Snapshot an, führt eine erhöhte Transaktion aus, protokolliert jede Änderung und meldet, was nicht wirksam wurde.</translation>
    </message>
    <message>
        <source>Show the Defender state and how it compares to the recommendation</source>
        <translation>Den Defender-Zustand im Vergleich zur Empfehlung zeigen</translation>
    </message>
    <message>
        <source>Reads the whole Defender state in one PowerShell run: the machine, Defender's mode, Tamper Protection, each setting with its posture, the ASR rules against the recommendation, the lists and the event counts. --json prints the complete state record. CVN's own self-lockout exclusions are marked (with --json: self_guard_entries).</source>
        <translation>Liest den gesamten Defender-Zustand in einem PowerShell-Lauf: den Rechner, den Modus von Defender, den Manipulationsschutz, jede Einstellung mit ihrer Bewertung, die ASR-Regeln im Vergleich zur Empfehlung, die Listen und die Zahl der Ereignisse. --json gibt den vollständigen Zustandsdatensatz aus. Die eigenen Selbstsperrschutz-Ausschlüsse von CVN sind gekennzeichnet (mit --json: self_guard_entries).</translation>
    </message>
    <message>
        <source>Also list the events (with --json: include them).</source>
        <translation>Auch die Ereignisse auflisten (mit --json: mit aufnehmen).</translation>
    </message>
    <message>
        <source>List Defender's ASR, folder access, threat and network events</source>
        <translation>Die ASR-, Ordnerzugriffs-, Bedrohungs- und Netzwerkereignisse von Defender auflisten</translation>
    </message>
    <message>
        <source>Reads the events of Defender's operational log, newest first. --from-xml reads the same records from event XML exported on another machine (wevtutil qe "Microsoft-Windows-Windows Defender/Operational" /f:xml), one or many events per file; an event that does not parse is reported with its position and the rest is still read (exit code 2).</source>
        <translation>Liest die Ereignisse aus dem Betriebsprotokoll von Defender, neueste zuerst. --from-xml liest dieselben Datensätze aus Ereignis-XML, das auf einem anderen Rechner exportiert wurde (wevtutil qe "Microsoft-Windows-Windows Defender/Operational" /f:xml), ein oder viele Ereignisse je Datei; ein Ereignis, das sich nicht lesen lässt, wird mit seiner Position gemeldet und der Rest trotzdem gelesen (Exit-Code 2).</translation>
    </message>
    <message>
        <source>Only this kind: asr, cfa, threat or np.</source>
        <translation>Nur diese Art: asr, cfa, threat oder np.</translation>
    </message>
    <message>
        <source>At most N events per kind (default 200).</source>
        <translation>Höchstens N Ereignisse je Art (Standard 200).</translation>
    </message>
    <message>
        <source>Read the given files instead of this machine's log.</source>
        <translation>Die angegebenen Dateien statt des Protokolls dieses Rechners lesen.</translation>
    </message>
    <message>
        <source>An event XML file (only with --from-xml).</source>
        <translation>Eine Ereignis-XML-Datei (nur mit --from-xml).</translation>
    </message>
    <message>
        <source>Show what a preset or profile would change, without changing anything</source>
        <translation>Zeigen, was eine Vorlage oder ein Profil ändern würde, ohne etwas zu ändern</translation>
    </message>
    <message>
        <source>The honest diff between the preset or profile and this machine: every action with its setting key, kind, old and new value and note, the unchanged keys, and the skipped items with their reason (managed by policy, unsupported, unknown or invalid).</source>
        <translation>Der ehrliche Unterschied zwischen Vorlage oder Profil und diesem Rechner: jede Aktion mit Einstellungsschlüssel, Art, altem und neuem Wert und Hinweis, die unveränderten Schlüssel und die übersprungenen Einträge mit ihrem Grund (per Richtlinie verwaltet, nicht unterstützt, unbekannt oder ungültig).</translation>
    </message>
    <message>
        <source>Apply a preset or a profile</source>
        <translation>Eine Vorlage oder ein Profil anwenden</translation>
    </message>
    <message>
        <source>Plans the preset or profile against this machine and applies the changes.</source>
        <translation>Plant die Vorlage oder das Profil gegen diesen Rechner und wendet die Änderungen an.</translation>
    </message>
    <message>
        <source>Apply a profile file (as apply --profile)</source>
        <translation>Eine Profildatei anwenden (wie apply --profile)</translation>
    </message>
    <message>
        <source>The same as 'cvn apply --profile FILE'.</source>
        <translation>Dasselbe wie 'cvn apply --profile DATEI'.</translation>
    </message>
    <message>
        <source>The profile file (JSON).</source>
        <translation>Die Profildatei (JSON).</translation>
    </message>
    <message>
        <source>Change one setting</source>
        <translation>Eine Einstellung ändern</translation>
    </message>
    <message>
        <source>Sets one setting of the catalog to a value: on or off for a protection, a number or the value's name for a choice (for example: cvn set cloud_block_level high).</source>
        <translation>Setzt eine Einstellung des Katalogs auf einen Wert: an oder aus für einen Schutz, eine Zahl oder den Namen des Werts für eine Auswahl (zum Beispiel: cvn set cloud_block_level hoch); die englischen Wörter (on, off, high) gelten ebenso.</translation>
    </message>
    <message>
        <source>The setting key, as 'cvn status --json' lists it under settings.</source>
        <translation>Der Einstellungsschlüssel, wie ihn 'cvn status --json' unter settings auflistet.</translation>
    </message>
    <message>
        <source>on/off, a number, or a value's name.</source>
        <translation>an/aus, eine Zahl oder der Name eines Werts (deutsch oder englisch).</translation>
    </message>
    <message>
        <source>Set one ASR rule to block, audit, warn or disabled</source>
        <translation>Eine ASR-Regel auf blockieren, überwachen, warnen oder deaktiviert setzen</translation>
    </message>
    <message>
        <source>Sets the mode of one Attack Surface Reduction rule; the other rules stay as they are.</source>
        <translation>Setzt den Modus einer Regel zur Verringerung der Angriffsfläche (ASR); die anderen Regeln bleiben, wie sie sind.</translation>
    </message>
    <message>
        <source>The rule's number (1-19) or GUID.</source>
        <translation>Die Nummer (1-19) oder GUID der Regel.</translation>
    </message>
    <message>
        <source>block, audit, warn or disabled.</source>
        <translation>blockieren, überwachen, warnen oder deaktiviert (oder englisch: block, audit, warn, disabled).</translation>
    </message>
    <message>
        <source>Add or remove an exclusion</source>
        <translation>Einen Ausschluss hinzufügen oder entfernen</translation>
    </message>
    <message>
        <source>Adds or removes one Defender exclusion. KIND is path, process, extension, ip, or asr for an ASR-only exclusion. A removal uses the value exactly as Defender stores it.</source>
        <translation>Fügt einen Defender-Ausschluss hinzu oder entfernt ihn. ART ist path, process, extension, ip oder asr für einen Nur-ASR-Ausschluss. Beim Entfernen wird der Wert genau so verwendet, wie Defender ihn speichert.</translation>
    </message>
    <message>
        <source>What to do.</source>
        <translation>Was zu tun ist.</translation>
    </message>
    <message>
        <source>path, process, extension, ip or asr.</source>
        <translation>path, process, extension, ip oder asr.</translation>
    </message>
    <message>
        <source>The path, program, extension or address.</source>
        <translation>Der Pfad, das Programm, die Erweiterung oder die Adresse.</translation>
    </message>
    <message>
        <source>Change the Controlled Folder Access lists</source>
        <translation>Die Listen des überwachten Ordnerzugriffs ändern</translation>
    </message>
    <message>
        <source>allow lets a program write to protected folders, protect adds a protected folder, remove-app and remove-folder take an entry off again.</source>
        <translation>allow erlaubt einem Programm, in geschützte Ordner zu schreiben, protect fügt einen geschützten Ordner hinzu, remove-app und remove-folder nehmen einen Eintrag wieder heraus.</translation>
    </message>
    <message>
        <source>The program or folder.</source>
        <translation>Das Programm oder der Ordner.</translation>
    </message>
    <message>
        <source>Save the current state as a snapshot, or list the snapshots</source>
        <translation>Den aktuellen Zustand als Snapshot sichern oder die Snapshots auflisten</translation>
    </message>
    <message>
        <source>Writes the current state to a snapshot file in the data folder, the point a rollback returns to. Every write takes one on its own; --list shows them, newest first.</source>
        <translation>Schreibt den aktuellen Zustand in eine Snapshot-Datei im Datenordner, den Punkt, zu dem ein Rollback zurückkehrt. Jede Änderung legt selbst einen an; --list zeigt sie, neueste zuerst.</translation>
    </message>
    <message>
        <source>List the snapshots instead of taking one.</source>
        <translation>Die Snapshots auflisten, statt einen anzulegen.</translation>
    </message>
    <message>
        <source>Return to a snapshot (default: the newest)</source>
        <translation>Zu einem Snapshot zurückkehren (Standard: dem neuesten)</translation>
    </message>
    <message>
        <source>Plans the snapshot's settings, ASR rules and ASR-only exclusions against the live state and applies the difference; managed and unsupported values are skipped.</source>
        <translation>Plant die Einstellungen, ASR-Regeln und Nur-ASR-Ausschlüsse des Snapshots gegen den aktuellen Zustand und wendet den Unterschied an; verwaltete und nicht unterstützte Werte werden übersprungen.</translation>
    </message>
    <message>
        <source>A snapshot file; default: the newest usable one.</source>
        <translation>Eine Snapshot-Datei; Standard: die neueste verwendbare.</translation>
    </message>
    <message>
        <source>Show the change-log</source>
        <translation>Das Änderungsprotokoll zeigen</translation>
    </message>
    <message>
        <source>Every change the program made, oldest first, with its source and result.</source>
        <translation>Jede Änderung des Programms, älteste zuerst, mit Quelle und Ergebnis.</translation>
    </message>
    <message>
        <source>Undo the newest change that is still in effect</source>
        <translation>Die neueste noch wirksame Änderung rückgängig machen</translation>
    </message>
    <message>
        <source>Builds the inverse of the newest logged change that is still in effect and applies it; a target that policy now manages is refused. Repeated undo steps back through the history.</source>
        <translation>Bildet die Umkehrung der neuesten protokollierten, noch wirksamen Änderung und wendet sie an; ein Ziel, das inzwischen per Richtlinie verwaltet wird, wird abgelehnt. Wiederholtes Rückgängigmachen geht schrittweise durch den Verlauf zurück.</translation>
    </message>
    <message>
        <source>Save this machine's settings as a profile file</source>
        <translation>Die Einstellungen dieses Rechners als Profildatei sichern</translation>
    </message>
    <message>
        <source>Freezes the current settings, ASR rule modes and ASR-only exclusions into a profile file that 'cvn apply --profile' applies on another machine.</source>
        <translation>Hält die aktuellen Einstellungen, ASR-Regelmodi und Nur-ASR-Ausschlüsse in einer Profildatei fest, die 'cvn apply --profile' auf einem anderen Rechner anwendet.</translation>
    </message>
    <message>
        <source>The profile's name (default: Custom).</source>
        <translation>Der Name des Profils (Standard: Custom).</translation>
    </message>
    <message>
        <source>The file to write.</source>
        <translation>Die zu schreibende Datei.</translation>
    </message>
    <message>
        <source>List the built-in presets</source>
        <translation>Die eingebauten Vorlagen auflisten</translation>
    </message>
    <message>
        <source>The four built-in hardening presets with their notes.</source>
        <translation>Die vier eingebauten Härtungsvorlagen mit ihren Hinweisen.</translation>
    </message>
    <message>
        <source>Show the exclusion lists</source>
        <translation>Die Ausschlusslisten zeigen</translation>
    </message>
    <message>
        <source>Shows the exclusion, Controlled Folder Access and ASR exclusion lists. Defender shows them only to administrators: --elevated reads them once with elevation (one UAC prompt). CVN's own self-lockout exclusions are marked (with --json: self_guard_entries).</source>
        <translation>Zeigt die Ausschluss-, Ordnerzugriffs- und ASR-Ausschlusslisten. Defender zeigt sie nur Administratoren: --elevated liest sie einmal mit erhöhten Rechten (eine UAC-Abfrage). Die eigenen Selbstsperrschutz-Ausschlüsse von CVN sind gekennzeichnet (mit --json: self_guard_entries).</translation>
    </message>
    <message>
        <source>Read the lists with elevation.</source>
        <translation>Die Listen mit erhöhten Rechten lesen.</translation>
    </message>
    <message>
        <source>Describe how the program starts Windows PowerShell</source>
        <translation>Beschreiben, wie das Programm Windows PowerShell startet</translation>
    </message>
    <message>
        <source>Names the PowerShell executable, the launch arguments and the time-outs.</source>
        <translation>Nennt das PowerShell-Programm, die Startargumente und die Zeitlimits.</translation>
    </message>
    <message>
        <source>{file}: the file cannot be read</source>
        <translation>{file}: die Datei kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>{file}: event {n} (line {line}): {error}</source>
        <translation>{file}: Ereignis {n} (Zeile {line}): {error}</translation>
    </message>
    <message>
        <source>block</source>
        <translation>blockiert</translation>
    </message>
    <message>
        <source>audit</source>
        <translation>überwacht</translation>
    </message>
    <message>
        <source>detected</source>
        <translation>erkannt</translation>
    </message>
    <message>
        <source>action taken</source>
        <translation>Maßnahme ergriffen</translation>
    </message>
    <message>
        <source>on</source>
        <translation>an</translation>
    </message>
    <message>
        <source>off</source>
        <translation>aus</translation>
    </message>
    <message>
        <source>good</source>
        <translation>gut</translation>
    </message>
    <message>
        <source>audit only</source>
        <translation>nur Überwachung</translation>
    </message>
    <message>
        <source>weak</source>
        <translation>schwach</translation>
    </message>
    <message>
        <source>read-only</source>
        <translation>nur lesbar</translation>
    </message>
    <message>
        <source>Plan for {profile}: {summary}</source>
        <translation>Plan für {profile}: {summary}</translation>
    </message>
    <message>
        <source>Changes:</source>
        <translation>Änderungen:</translation>
    </message>
    <message>
        <source>Unchanged:</source>
        <translation>Unverändert:</translation>
    </message>
    <message>
        <source>Skipped:</source>
        <translation>Übersprungen:</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>Schlüssel</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>Grund</translation>
    </message>
    <message>
        <source>Detail</source>
        <translation>Einzelheiten</translation>
    </message>
    <message>
        <source>ASR rule events</source>
        <translation>ASR-Regel-Ereignisse</translation>
    </message>
    <message>
        <source>Controlled Folder Access events</source>
        <translation>Ereignisse des überwachten Ordnerzugriffs</translation>
    </message>
    <message>
        <source>Threat detections</source>
        <translation>Erkannte Bedrohungen</translation>
    </message>
    <message>
        <source>Network Protection events</source>
        <translation>Netzwerkschutz-Ereignisse</translation>
    </message>
    <message>
        <source>Process</source>
        <translation>Prozess</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Command line</source>
        <translation>Befehlszeile</translation>
    </message>
    <message>
        <source>Target</source>
        <translation>Ziel</translation>
    </message>
    <message>
        <source>Severity</source>
        <translation>Schweregrad</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Kategorie</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Maßnahme</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Windows PowerShell is not available, so Defender cannot be read or changed.</source>
        <translation>Windows PowerShell ist nicht verfügbar, daher kann Defender weder gelesen noch geändert werden.</translation>
    </message>
    <message>
        <source>Microsoft Defender Antivirus is not available on this machine (no Defender PowerShell module).</source>
        <translation>Microsoft Defender Antivirus ist auf diesem Rechner nicht verfügbar (kein Defender-PowerShell-Modul).</translation>
    </message>
    <message>
        <source>Run 'cvn --help' for usage.</source>
        <translation>'cvn --help' zeigt den Aufruf.</translation>
    </message>
    <message>
        <source>Run 'cvn {command} --help' for usage.</source>
        <translation>'cvn {command} --help' zeigt den Aufruf.</translation>
    </message>
    <message>
        <source>unsupported language {value}; supported: {codes}</source>
        <translation>nicht unterstützte Sprache {value}; unterstützt: {codes}</translation>
    </message>
    <message>
        <source>no command given</source>
        <translation>kein Befehl angegeben</translation>
    </message>
    <message>
        <source>unknown command {command}</source>
        <translation>unbekannter Befehl {command}</translation>
    </message>
    <message>
        <source>error: {error}</source>
        <translation>Fehler: {error}</translation>
    </message>
    <message>
        <source>Planned actions ({n}):</source>
        <translation>Geplante Aktionen ({n}):</translation>
    </message>
    <message>
        <source>Please read before applying</source>
        <translation>Bitte vor dem Anwenden lesen</translation>
    </message>
    <message>
        <source>This setting is protected by Tamper Protection</source>
        <translation>Diese Einstellung ist durch den Manipulationsschutz geschützt</translation>
    </message>
    <message>
        <source>While Tamper Protection is on, Windows silently ignores changes to these settings:</source>
        <translation>Solange der Manipulationsschutz eingeschaltet ist, ignoriert Windows Änderungen an diesen Einstellungen stillschweigend:</translation>
    </message>
    <message>
        <source>To make this change:</source>
        <translation>So nehmen Sie diese Änderung vor:</translation>
    </message>
    <message>
        <source>1. Open Windows Security and turn Tamper Protection OFF.</source>
        <translation>1. Windows-Sicherheit öffnen und den Manipulationsschutz AUSschalten.</translation>
    </message>
    <message>
        <source>2. Run the same command again - with protection off it applies immediately.</source>
        <translation>2. Denselben Befehl erneut ausführen - bei ausgeschaltetem Schutz wirkt er sofort.</translation>
    </message>
    <message>
        <source>2. CVN then frames its window in red while protection is off.</source>
        <translation>2. CVN umrahmt sein Fenster dann rot, solange der Schutz ausgeschaltet ist.</translation>
    </message>
    <message>
        <source>3. Make the change here again - with protection off it applies immediately.</source>
        <translation>3. Die Änderung hier erneut vornehmen - bei ausgeschaltetem Schutz wirkt sie sofort.</translation>
    </message>
    <message>
        <source>When you turn Tamper Protection back ON later, Windows restores these settings to their protected baseline - so a weakening change is reverted. Keep protection off only as long as you truly need it.</source>
        <translation>Wenn Sie den Manipulationsschutz später wieder EINschalten, setzt Windows diese Einstellungen auf ihre geschützte Grundlinie zurück - eine abschwächende Änderung wird also zurückgenommen. Lassen Sie den Schutz nur so lange aus, wie Sie es wirklich brauchen.</translation>
    </message>
    <message>
        <source>Open Windows Security (Tamper Protection)</source>
        <translation>Windows-Sicherheit öffnen (Manipulationsschutz)</translation>
    </message>
    <message>
        <source>Applied {ok} change(s); {failed} failed; {skipped} skipped.</source>
        <translation>{ok} Änderung(en) angewendet; {failed} fehlgeschlagen; {skipped} übersprungen.</translation>
    </message>
    <message>
        <source>Of these, {n} self-protection exclusion(s) for CVN's own program were added automatically so it does not block itself.</source>
        <translation>Davon wurden {n} Selbstschutz-Ausschlüsse für das eigene Programm von CVN automatisch hinzugefügt, damit es sich nicht selbst blockiert.</translation>
    </message>
    <message>
        <source>Backup snapshot:</source>
        <translation>Sicherungs-Snapshot:</translation>
    </message>
    <message>
        <source>Failures:</source>
        <translation>Fehler:</translation>
    </message>
    <message>
        <source>{n} change(s) did NOT take effect - Tamper Protection is blocking them:
{names}

To apply them:
1. Open Windows Security and turn Tamper Protection OFF.
2. Apply the change(s) again here.
3. Turn Tamper Protection back ON.</source>
        <translation>{n} Änderung(en) wurden NICHT wirksam - der Manipulationsschutz blockiert sie:
{names}

So wenden Sie sie an:
1. Windows-Sicherheit öffnen und den Manipulationsschutz AUSschalten.
2. Die Änderung(en) hier erneut anwenden.
3. Den Manipulationsschutz wieder EINschalten.</translation>
    </message>
    <message>
        <source>{n} change(s) did NOT take effect (the live value is unchanged):
{names}</source>
        <translation>{n} Änderung(en) wurden NICHT wirksam (der aktuelle Wert ist unverändert):
{names}</translation>
    </message>
    <message>
        <source>Nothing to change ({summary}).</source>
        <translation>Nichts zu ändern ({summary}).</translation>
    </message>
    <message>
        <source>Nothing to change.</source>
        <translation>Nichts zu ändern.</translation>
    </message>
    <message>
        <source>Nothing was applied: Tamper Protection would silently ignore these changes.</source>
        <translation>Es wurde nichts angewendet: Der Manipulationsschutz würde diese Änderungen stillschweigend ignorieren.</translation>
    </message>
    <message>
        <source>Broker script (dry-run preview):</source>
        <translation>Broker-Skript (Vorschau ohne Ausführung):</translation>
    </message>
    <message>
        <source>Dry run: nothing was changed.</source>
        <translation>Probelauf: Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>Not applied: there is no terminal to confirm on. Pass --yes to apply without asking, or --dry-run to only see the plan.</source>
        <translation>Nicht angewendet: Es gibt kein Terminal für die Bestätigung. Mit --yes ohne Rückfrage anwenden, oder mit --dry-run nur den Plan ansehen.</translation>
    </message>
    <message>
        <source>{n} change(s) will be applied as one elevated transaction (one UAC prompt). Changes are snapshotted first and can be undone with 'cvn undo'.</source>
        <translation>{n} Änderung(en) werden als eine erhöhte Transaktion angewendet (eine UAC-Abfrage). Vorher wird ein Snapshot angelegt; Änderungen lassen sich mit 'cvn undo' rückgängig machen.</translation>
    </message>
    <message>
        <source>Apply {n} change(s)? [y/N]</source>
        <translation>{n} Änderung(en) anwenden? [j/N]</translation>
    </message>
    <message>
        <source>Cancelled - nothing was changed.</source>
        <translation>Abgebrochen - es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>Applying {n} change(s) ...</source>
        <translation>{n} Änderung(en) werden angewendet ...</translation>
    </message>
    <message>
        <source>Apply failed: {error}</source>
        <translation>Anwenden fehlgeschlagen: {error}</translation>
    </message>
    <message>
        <source>Transaction error:
{error}</source>
        <translation>Transaktionsfehler:
{error}</translation>
    </message>
    <message>
        <source>WARNING: a change was applied but could not be written to the change-log (audit incomplete).</source>
        <translation>WARNUNG: Eine Änderung wurde angewendet, konnte aber nicht ins Änderungsprotokoll geschrieben werden (Protokoll unvollständig).</translation>
    </message>
    <message>
        <source>managed</source>
        <translation>verwaltet</translation>
    </message>
    <message>
        <source>--add: unknown list {value}; the lists are {names}</source>
        <translation>--add: unbekannte Liste {value}; die Listen sind {names}</translation>
    </message>
    <message>
        <source>give exactly one of --preset NAME, --profile FILE and --current</source>
        <translation>genau eines von --preset NAME, --profile DATEI und --current angeben</translation>
    </message>
    <message>
        <source>The preferences could not be read, so this machine's state cannot serve as the baseline.</source>
        <translation>Die Einstellungen konnten nicht gelesen werden, daher kann der Zustand dieses Rechners nicht als Grundlage dienen.</translation>
    </message>
    <message>
        <source>Not elevated: Defender shows the exclusion and Controlled Folder Access lists only to administrators, so the embedded lists may be incomplete or empty.</source>
        <translation>Nicht erhöht: Defender zeigt die Ausschluss- und Ordnerzugriffslisten nur Administratoren, daher können die eingebetteten Listen unvollständig oder leer sein.</translation>
    </message>
    <message>
        <source>Could not write the script: {error}</source>
        <translation>Das Skript konnte nicht geschrieben werden: {error}</translation>
    </message>
    <message>
        <source>Deployment script written: {path}</source>
        <translation>Verteilungsskript geschrieben: {path}</translation>
    </message>
    <message>
        <source>Embedded list entries: {n} (added on the targets if missing, never removed). Deploy it as a GPO computer startup script (runs as SYSTEM, no interaction) or through your RMM. It can run again and again and only ever strengthens; its log is under ProgramData, and exit code 0 means the machine converged.</source>
        <translation>Eingebettete Listeneinträge: {n} (auf den Zielrechnern ergänzt, wenn sie fehlen, nie entfernt). Verteilen Sie es als GPO-Computerstartskript (läuft als SYSTEM, ohne Interaktion) oder über Ihr RMM. Es kann beliebig oft laufen und verstärkt nur; sein Protokoll liegt unter ProgramData, und Exit-Code 0 bedeutet, dass der Rechner den Zielzustand erreicht hat.</translation>
    </message>
    <message>
        <source>learn: the first argument is start, status, evaluate, apply, go-live or discard, not {value}</source>
        <translation>learn: das erste Argument ist start, status, evaluate, apply, go-live oder discard, nicht {value}</translation>
    </message>
    <message>
        <source>learn {step}: --{option} does not apply here</source>
        <translation>learn {step}: --{option} gilt hier nicht</translation>
    </message>
    <message>
        <source>--as-of needs a time as 'cvn learn evaluate' printed it (YYYY-MM-DDTHH:MM:SS), not {value}</source>
        <translation>--as-of braucht eine Zeit, wie 'cvn learn evaluate' sie ausgegeben hat (JJJJ-MM-TTTHH:MM:SS), nicht {value}</translation>
    </message>
    <message>
        <source>--as-of {value} lies in the future</source>
        <translation>--as-of {value} liegt in der Zukunft</translation>
    </message>
    <message>
        <source>low</source>
        <translation>niedrig</translation>
    </message>
    <message>
        <source>medium</source>
        <translation>mittel</translation>
    </message>
    <message>
        <source>HIGH</source>
        <translation>HOCH</translation>
    </message>
    <message>
        <source>signed</source>
        <translation>signiert</translation>
    </message>
    <message>
        <source>unsigned</source>
        <translation>unsigniert</translation>
    </message>
    <message>
        <source>file missing</source>
        <translation>Datei fehlt</translation>
    </message>
    <message>
        <source>check failed</source>
        <translation>Prüfung fehlgeschlagen</translation>
    </message>
    <message>
        <source>CFA allowed app</source>
        <translation>CFA-zugelassene App</translation>
    </message>
    <message>
        <source>ASR {n}: {name}</source>
        <translation>ASR {n}: {name}</translation>
    </message>
    <message>
        <source>Risk</source>
        <translation>Risiko</translation>
    </message>
    <message>
        <source>Hits</source>
        <translation>Treffer</translation>
    </message>
    <message>
        <source>Rule / kind</source>
        <translation>Regel / Art</translation>
    </message>
    <message>
        <source>Process:</source>
        <translation>Prozess:</translation>
    </message>
    <message>
        <source>Signature:</source>
        <translation>Signatur:</translation>
    </message>
    <message>
        <source>Note:</source>
        <translation>Hinweis:</translation>
    </message>
    <message>
        <source>* pre-selected: low risk. Proposals for the rules whose exclusions are too dangerous are never pre-selected, whatever their score.</source>
        <translation>* vorausgewählt: niedriges Risiko. Vorschläge für die Regeln, deren Ausschlüsse zu gefährlich sind, werden nie vorausgewählt, wie gut ihre Bewertung auch ist.</translation>
    </message>
    <message>
        <source>--hours needs a whole number of hours, not {value}</source>
        <translation>--hours braucht eine ganze Zahl von Stunden, nicht {value}</translation>
    </message>
    <message>
        <source>Dry run: the selected protections ({areas}) are already active, so a collect-only learning phase would start. Nothing was changed.</source>
        <translation>Probelauf: Die gewählten Schutzfunktionen ({areas}) sind bereits aktiv, daher würde eine rein sammelnde Lernphase beginnen. Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>The selected protections ({areas}) are already active - learning now collects what they block/audit until {end}. Run 'cvn learn evaluate' to review the proposals.</source>
        <translation>Die gewählten Schutzfunktionen ({areas}) sind bereits aktiv - die Lernphase sammelt jetzt bis {end}, was sie blockieren oder protokollieren. 'cvn learn evaluate' zeigt die Vorschläge zur Prüfung.</translation>
    </message>
    <message>
        <source>Starting a learning phase of {hours} hour(s) for {areas}: what is off switches to Audit, nothing else changes.</source>
        <translation>Eine Lernphase von {hours} Stunde(n) für {areas} beginnt: Was aus ist, wird auf Audit umgestellt, sonst ändert sich nichts.</translation>
    </message>
    <message>
        <source>Learning is now running until {end}. Run 'cvn learn evaluate' to review the proposals when the time is up.</source>
        <translation>Die Lernphase läuft jetzt bis {end}. 'cvn learn evaluate' zeigt nach Ablauf die Vorschläge zur Prüfung.</translation>
    </message>
    <message>
        <source>The learning phase could not be recorded: {error}</source>
        <translation>Die Lernphase konnte nicht gespeichert werden: {error}</translation>
    </message>
    <message>
        <source>Learning phase for {areas}: finished at {end}, ready to evaluate.</source>
        <translation>Lernphase für {areas}: beendet um {end}, bereit zur Auswertung.</translation>
    </message>
    <message>
        <source>Learning phase for {areas}: running until {end}.</source>
        <translation>Lernphase für {areas}: läuft bis {end}.</translation>
    </message>
    <message>
        <source>Started:</source>
        <translation>Begonnen:</translation>
    </message>
    <message>
        <source>{n} ASR rule(s)</source>
        <translation>{n} ASR-Regel(n)</translation>
    </message>
    <message>
        <source>Controlled Folder Access</source>
        <translation>Überwachter Ordnerzugriff</translation>
    </message>
    <message>
        <source>Switched to Audit at the start:</source>
        <translation>Zu Beginn auf Audit umgestellt:</translation>
    </message>
    <message>
        <source>Next: 'cvn learn evaluate' lists the proposals; 'cvn learn discard' ends the phase and leaves every mode as it is.</source>
        <translation>Weiter: 'cvn learn evaluate' listet die Vorschläge; 'cvn learn discard' beendet die Phase und lässt jeden Modus, wie er ist.</translation>
    </message>
    <message>
        <source>Learning phase for {areas}
Events from {start} to {end}</source>
        <translation>Lernphase für {areas}
Ereignisse von {start} bis {end}</translation>
    </message>
    <message>
        <source>No new exclusions were suggested - nothing was blocked during the learning window.</source>
        <translation>Es wurden keine neuen Ausschlüsse vorgeschlagen - im Lernzeitraum wurde nichts blockiert.</translation>
    </message>
    <message>
        <source>To apply the pre-selected proposals:</source>
        <translation>Die vorausgewählten Vorschläge anwenden:</translation>
    </message>
    <message>
        <source>To apply chosen ones, for example 1 and 3:</source>
        <translation>Ausgewählte anwenden, zum Beispiel 1 und 3:</translation>
    </message>
    <message>
        <source>The phase is still running: --as-of keeps the numbers those of this list.</source>
        <translation>Die Phase läuft noch: --as-of hält die Nummern dieser Liste fest.</translation>
    </message>
    <message>
        <source>--pick needs proposal numbers from 1 up, separated by commas, not {value}</source>
        <translation>--pick braucht Vorschlagsnummern ab 1, durch Kommas getrennt, nicht {value}</translation>
    </message>
    <message>
        <source>Next: 'cvn learn go-live' switches the learned areas to Block and ends the phase; 'cvn learn discard' ends it and leaves the modes as they are.</source>
        <translation>Weiter: 'cvn learn go-live' stellt die gelernten Bereiche auf Blockieren um und beendet die Phase; 'cvn learn discard' beendet sie und lässt die Modi, wie sie sind.</translation>
    </message>
    <message>
        <source>learn apply: give exactly one of --all-preselected and --pick N,...</source>
        <translation>learn apply: genau eines von --all-preselected und --pick N,... angeben</translation>
    </message>
    <message>
        <source>The phase is still running: new events may have changed the numbers since 'cvn learn evaluate'. Check the planned actions, or pass --as-of as evaluate printed it.</source>
        <translation>Die Phase läuft noch: Neue Ereignisse können die Nummern seit 'cvn learn evaluate' verändert haben. Prüfen Sie die geplanten Aktionen, oder geben Sie --as-of an, wie evaluate es ausgegeben hat.</translation>
    </message>
    <message>
        <source>there is no proposal {n}: the evaluation lists {count}</source>
        <translation>es gibt keinen Vorschlag {n}: die Auswertung listet {count}</translation>
    </message>
    <message>
        <source>Nothing to apply: no proposal is pre-selected.</source>
        <translation>Nichts anzuwenden: Kein Vorschlag ist vorausgewählt.</translation>
    </message>
    <message>
        <source>Applying {n} of the {count} proposal(s) of the learning phase.</source>
        <translation>{n} der {count} Vorschläge der Lernphase werden angewendet.</translation>
    </message>
    <message>
        <source>Left as they are:</source>
        <translation>Bleiben, wie sie sind:</translation>
    </message>
    <message>
        <source>Switching the learned areas ({areas}) to Block. The learning phase ends with this step, whether or not the switch is applied.</source>
        <translation>Die gelernten Bereiche ({areas}) werden auf Blockieren umgestellt. Die Lernphase endet mit diesem Schritt, ob die Umstellung angewendet wird oder nicht.</translation>
    </message>
    <message>
        <source>Nothing is in Audit to switch to Block.</source>
        <translation>Nichts steht auf Audit, das auf Blockieren umzustellen wäre.</translation>
    </message>
    <message>
        <source>Nothing is in Audit to switch to Block. The learning phase is finished.</source>
        <translation>Nichts steht auf Audit, das auf Blockieren umzustellen wäre. Die Lernphase ist beendet.</translation>
    </message>
    <message>
        <source>The learning phase was discarded; every mode stays as it is (Audit is harmless).</source>
        <translation>Die Lernphase wurde verworfen; jeder Modus bleibt, wie er ist (Audit ist harmlos).</translation>
    </message>
    <message>
        <source>--format must be html, json or csv, not {value}</source>
        <translation>--format muss html, json oder csv sein, nicht {value}</translation>
    </message>
    <message>
        <source>Could not write report: {error}</source>
        <translation>Der Bericht konnte nicht geschrieben werden: {error}</translation>
    </message>
    <message>
        <source>Report written: {path} ({format})</source>
        <translation>Bericht geschrieben: {path} ({format})</translation>
    </message>
    <message>
        <source>Version V{latest} is available (installed: V{installed}).</source>
        <translation>Version V{latest} ist verfügbar (installiert: V{installed}).</translation>
    </message>
    <message>
        <source>Download page:</source>
        <translation>Download-Seite:</translation>
    </message>
    <message>
        <source>CVN is up to date - V{installed} is the latest published version.</source>
        <translation>CVN ist aktuell - V{installed} ist die neueste veröffentlichte Version.</translation>
    </message>
    <message>
        <source>The update check failed</source>
        <translation>Die Update-Prüfung ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>start: asr, cfa or asr,cfa - what switches to Audit (default: both).</source>
        <translation>start: asr, cfa oder asr,cfa - was auf Audit umgestellt wird (Vorgabe: beides).</translation>
    </message>
    <message>
        <source>start: how long the phase lasts, 1 to 8760 hours (default: 24).</source>
        <translation>start: wie lange die Phase dauert, 1 bis 8760 Stunden (Vorgabe: 24).</translation>
    </message>
    <message>
        <source>apply: every pre-selected (low-risk) proposal.</source>
        <translation>apply: jeder vorausgewählte Vorschlag (niedriges Risiko).</translation>
    </message>
    <message>
        <source>apply: the proposals with these numbers, as 'cvn learn evaluate' lists them.</source>
        <translation>apply: die Vorschläge mit diesen Nummern, wie 'cvn learn evaluate' sie listet.</translation>
    </message>
    <message>
        <source>evaluate, apply: the window ends at this time, as evaluate printed it, so the numbers stay those of that list while the phase still runs.</source>
        <translation>evaluate, apply: der Zeitraum endet zu dieser Zeit, wie evaluate sie ausgegeben hat, damit die Nummern dieser Liste gelten, solange die Phase läuft.</translation>
    </message>
    <message>
        <source>Learn the exclusions ASR rules and Controlled Folder Access need</source>
        <translation>Die Ausschlüsse lernen, die ASR-Regeln und überwachter Ordnerzugriff brauchen</translation>
    </message>
    <message>
        <source>The learning assistant. start switches the ASR rules that are off, and Controlled Folder Access, to Audit for a while; nothing else changes. evaluate turns what they would have blocked into narrow, risk-scored exclusion proposals, numbered; only low-risk ones are pre-selected. apply adds the pre-selected or the picked proposals, go-live switches the learned areas to Block and ends the phase, discard ends it and leaves every mode as it is (Audit is harmless). status shows the phase. Only start learning on a system you trust: activity during the window can end up proposed as an exclusion.</source>
        <translation>Der Lernassistent. start stellt die ASR-Regeln, die aus sind, und den überwachten Ordnerzugriff für eine Weile auf Audit um; sonst ändert sich nichts. evaluate macht aus dem, was sie blockiert hätten, enge, nach Risiko bewertete Ausschlussvorschläge, nummeriert; nur solche mit niedrigem Risiko sind vorausgewählt. apply fügt die vorausgewählten oder die gewählten Vorschläge hinzu, go-live stellt die gelernten Bereiche auf Blockieren um und beendet die Phase, discard beendet sie und lässt jeden Modus, wie er ist (Audit ist harmlos). status zeigt die Phase. Starten Sie das Lernen nur auf einem System, dem Sie vertrauen: Was im Zeitraum läuft, kann als Ausschluss vorgeschlagen werden.</translation>
    </message>
    <message>
        <source>Export a compliance report (HTML, JSON or CSV)</source>
        <translation>Einen Compliance-Bericht exportieren (HTML, JSON oder CSV)</translation>
    </message>
    <message>
        <source>Reads the whole state and writes the compliance report: the machine, every setting against the recommendation, the ASR rules, the ASR events and the last 500 entries of the change-log. The format follows the file's ending (.html or .htm, .csv, anything else JSON) unless --format names it.</source>
        <translation>Liest den ganzen Zustand und schreibt den Compliance-Bericht: den Rechner, jede Einstellung gegen die Empfehlung, die ASR-Regeln, die ASR-Ereignisse und die letzten 500 Einträge des Änderungsprotokolls. Das Format folgt der Dateiendung (.html oder .htm, .csv, alles andere JSON), sofern --format es nicht nennt.</translation>
    </message>
    <message>
        <source>html, json or csv.</source>
        <translation>html, json oder csv.</translation>
    </message>
    <message>
        <source>Ask the publisher's web site for the latest version</source>
        <translation>Die Website des Herausgebers nach der neuesten Version fragen</translation>
    </message>
    <message>
        <source>The program's one network request, made only when asked: one HTTPS GET of a small version file, with nothing that identifies the machine. Nothing is downloaded or installed. A failed check is exit code 1 and never reads as up to date.</source>
        <translation>Die einzige Netzwerkanfrage des Programms, nur auf Wunsch: ein HTTPS-GET einer kleinen Versionsdatei, ohne etwas, das den Rechner erkennbar macht. Nichts wird heruntergeladen oder installiert. Eine fehlgeschlagene Prüfung ergibt Exit-Code 1 und gilt nie als aktuell.</translation>
    </message>
    <message>
        <source>Write a fleet deployment script (PowerShell)</source>
        <translation>Ein Verteilungsskript für viele Rechner schreiben (PowerShell)</translation>
    </message>
    <message>
        <source>Writes one self-contained PowerShell script that brings many machines to a baseline, for a GPO computer startup script or your RMM; it never runs here. It only ever strengthens and can run again and again. The baseline is a preset (its server variant on servers), a profile file, or --current: this machine's settings and ASR modes. --add embeds lists of this machine, which the script adds on the targets if missing and never removes; exclusions weaken detection, so embed only entries you have reviewed (Defender shows the lists only to administrators). The names: {names}.</source>
        <translation>Schreibt ein eigenständiges PowerShell-Skript, das viele Rechner auf eine Grundlage bringt, als GPO-Computerstartskript oder für Ihr RMM; hier läuft es nie. Es verstärkt nur und kann beliebig oft laufen. Die Grundlage ist eine Vorlage (auf Servern ihre Server-Variante), eine Profildatei oder --current: die Einstellungen und ASR-Modi dieses Rechners. --add bettet Listen dieses Rechners ein, die das Skript auf den Zielrechnern ergänzt, wenn sie fehlen, und nie entfernt; Ausschlüsse schwächen die Erkennung, betten Sie daher nur geprüfte Einträge ein (Defender zeigt die Listen nur Administratoren). Die Namen: {names}.</translation>
    </message>
    <message>
        <source>This machine's settings and ASR modes as the baseline.</source>
        <translation>Die Einstellungen und ASR-Modi dieses Rechners als Grundlage.</translation>
    </message>
    <message>
        <source>A different baseline for servers (default: the same).</source>
        <translation>Eine andere Grundlage für Server (Vorgabe: dieselbe).</translation>
    </message>
    <message>
        <source>The lists to embed, comma-separated (names above).</source>
        <translation>Die einzubettenden Listen, durch Kommas getrennt (Namen oben).</translation>
    </message>
    <message>
        <source>The script file to write (.ps1).</source>
        <translation>Die zu schreibende Skriptdatei (.ps1).</translation>
    </message>
    <message>
        <source>Notes:</source>
        <translation>Hinweise:</translation>
    </message>
    <message>
        <source>The settings file {path} cannot be read (damaged or not a JSON object); it was left unchanged and nothing was saved.</source>
        <translation>Die Einstellungsdatei {path} kann nicht gelesen werden (beschädigt oder kein JSON-Objekt); sie wurde nicht verändert und nichts wurde gespeichert.</translation>
    </message>
    <message>
        <source>adjustable</source>
        <translation>anpassbar</translation>
    </message>
    <message>
        <source>actions</source>
        <translation>Aktionen</translation>
    </message>
    <message>
        <source>Protected by Tamper Protection - a change here only takes effect while Tamper Protection is off (CVN guides you through it).</source>
        <translation>Durch den Manipulationsschutz geschützt - eine Änderung wirkt hier nur, solange der Manipulationsschutz ausgeschaltet ist (CVN führt Sie durch die Schritte).</translation>
    </message>
    <message>
        <source>managed by Group Policy / Intune - change it there</source>
        <translation>per Gruppenrichtlinie / Intune verwaltet - dort ändern</translation>
    </message>
    <message>
        <source>not supported on this platform</source>
        <translation>auf dieser Plattform nicht unterstützt</translation>
    </message>
    <message>
        <source>read-only by design (shown for information)</source>
        <translation>absichtlich schreibgeschützt (nur zur Information angezeigt)</translation>
    </message>
    <message>
        <source>unknown exception</source>
        <translation>unbekannte Ausnahme</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Vorwärts</translation>
    </message>
    <message>
        <source>Search all help pages (press Enter) ...</source>
        <translation>Alle Hilfeseiten durchsuchen (Eingabetaste drücken) ...</translation>
    </message>
    <message>
        <source>No page matches. Try a different term - or browse the table of contents on the left.</source>
        <translation>Keine Seite gefunden. Versuchen Sie einen anderen Begriff - oder blättern Sie im Inhaltsverzeichnis links.</translation>
    </message>
    <message>
        <source>the machine's capabilities</source>
        <translation>die Fähigkeiten des Computers</translation>
    </message>
    <message>
        <source>the policy settings</source>
        <translation>die Richtlinieneinstellungen</translation>
    </message>
    <message>
        <source>Defender's status</source>
        <translation>den Defender-Status</translation>
    </message>
    <message>
        <source>Defender's settings</source>
        <translation>die Defender-Einstellungen</translation>
    </message>
    <message>
        <source>Smart App Control</source>
        <translation>die Intelligente App-Steuerung</translation>
    </message>
    <message>
        <source>the exploit protection settings</source>
        <translation>die Einstellungen des Exploit-Schutzes</translation>
    </message>
    <message>
        <source>the ASR rule events</source>
        <translation>die Ereignisse der ASR-Regeln</translation>
    </message>
    <message>
        <source>the Controlled Folder Access events</source>
        <translation>die Ereignisse des überwachten Ordnerzugriffs</translation>
    </message>
    <message>
        <source>the threat detections</source>
        <translation>die Bedrohungserkennungen</translation>
    </message>
    <message>
        <source>the Network Protection events</source>
        <translation>die Ereignisse des Netzwerkschutzes</translation>
    </message>
    <message>
        <source>the Device Guard state (Credential Guard, memory integrity)</source>
        <translation>den Device Guard-Zustand (Credential Guard, Speicherintegrität)</translation>
    </message>
    <message>
        <source>Could not read {what}: {error}</source>
        <translation>Konnte {what} nicht lesen: {error}</translation>
    </message>
    <message>
        <source>The transaction's script file was changed after it was written - nothing was run and no changes were made.</source>
        <translation>Die Skriptdatei der Transaktion wurde nach dem Schreiben verändert - nichts wurde ausgeführt, es wurden keine Änderungen vorgenommen.</translation>
    </message>
    <message>
        <source>Could not write the transaction's script file - no changes were made: </source>
        <translation>Die Skriptdatei der Transaktion konnte nicht geschrieben werden - es wurden keine Änderungen vorgenommen: </translation>
    </message>
    <message>
        <source>The event's path did not arrive intact ("?" or "�" stands for characters that were lost on the way, as in Constrained Language Mode or for a character the event's XML cannot carry); no exclusion is built from it.</source>
        <translation>Der Pfad des Ereignisses ist nicht unversehrt angekommen ("?" oder "�" steht für Zeichen, die unterwegs verloren gingen, etwa im Constrained Language Mode oder für ein Zeichen, das das XML des Ereignisses nicht tragen kann); daraus wird keine Ausnahme erstellt.</translation>
    </message>
    <message>
        <source>Risky exclusion:</source>
        <translation>Riskanter Ausschluss:</translation>
    </message>
    <message>
        <source>Also add exclusions the check warns about (a whole drive, a system or user-writable folder, an image name, an interpreter, an executable extension, a short name it cannot resolve, a wide address range). Refused entries stay refused.</source>
        <translation>Auch Ausschlüsse hinzufügen, vor denen die Prüfung warnt (ein ganzes Laufwerk, ein System- oder für Benutzer beschreibbarer Ordner, ein bloßer Abbildname, ein Interpreter, eine ausführbare Dateierweiterung, ein nicht auflösbarer Kurzname, ein weiter Adressbereich). Abgelehnte Einträge bleiben abgelehnt.</translation>
    </message>
    <message>
        <source>Every entry is first read as Defender will read it (variables, dots, wildcards, short names, streams, device and share forms): one that would cover the system drive, everything, every program of Windows or nothing real is refused, and so is an address range far too large or ranges that together cover every address; one with a named risk needs --force.</source>
        <translation>Jeder Eintrag wird zuerst so gelesen, wie Defender ihn lesen wird (Variablen, Punkte, Platzhalter, Kurznamen, Datenströme, Geräte- und Freigabeschreibweisen): Ein Eintrag, der das Systemlaufwerk, alles, jedes Programm von Windows oder nichts Wirkliches abdecken würde, wird abgelehnt, ebenso ein viel zu großer Adressbereich oder Bereiche, die zusammen jede Adresse abdecken; einer mit einem benannten Risiko braucht --force.</translation>
    </message>
    <message>
        <source>{file}: larger than {n} MB, not read</source>
        <translation>{file}: größer als {n} MB, nicht gelesen</translation>
    </message>
    <message>
        <source>Applying it needs --force: it adds exclusions with a named risk.</source>
        <translation>Zum Anwenden ist --force nötig: Es werden Ausschlüsse mit einem benannten Risiko hinzugefügt.</translation>
    </message>
    <message>
        <source>{n} exclusion(s) carry a named risk: each one opens more of the machine than a narrow exclusion of one program or folder would. Add only what you have checked.</source>
        <translation>{n} Ausschluss/Ausschlüsse tragen ein benanntes Risiko: Jeder öffnet mehr vom Computer als ein eng gefasster Ausschluss eines Programms oder Ordners. Fügen Sie nur hinzu, was Sie geprüft haben.</translation>
    </message>
    <message>
        <source>Stopped, nothing was changed: {n} exclusion(s) carry a named risk. Check each one; to add them anyway, run the same command again with --force.</source>
        <translation>Abgebrochen, nichts wurde geändert: {n} Ausschluss/Ausschlüsse tragen ein benanntes Risiko. Prüfen Sie jeden einzelnen; um sie trotzdem hinzuzufügen, führen Sie denselben Befehl erneut mit --force aus.</translation>
    </message>
    <message>
        <source>Add {n} exclusion(s) with a named risk anyway?</source>
        <translation>{n} Ausschluss/Ausschlüsse mit einem benannten Risiko trotzdem hinzufügen?</translation>
    </message>
    <message>
        <source>contains a control character or line break</source>
        <translation>enthält ein Steuerzeichen oder einen Zeilenumbruch</translation>
    </message>
    <message>
        <source>is not valid UTF-8 text</source>
        <translation>ist kein gültiger UTF-8-Text</translation>
    </message>
    <message>
        <source>is empty</source>
        <translation>ist leer</translation>
    </message>
    <message>
        <source>would match everything</source>
        <translation>würde auf alles zutreffen</translation>
    </message>
    <message>
        <source>is not a full path with a drive or share, so Defender would match it in any folder</source>
        <translation>ist kein vollständiger Pfad mit Laufwerk oder Freigabe, daher würde Defender ihn in jedem Ordner anwenden</translation>
    </message>
    <message>
        <source>uses a variable that Defender does not have (it runs as LocalSystem and expands only system variables):</source>
        <translation>verwendet eine Variable, die Defender nicht kennt (Defender läuft als LocalSystem und erweitert nur Systemvariablen):</translation>
    </message>
    <message>
        <source>covers the whole system drive</source>
        <translation>umfasst das gesamte Systemlaufwerk</translation>
    </message>
    <message>
        <source>has a wildcard in place of a drive letter or server, which Defender does not accept</source>
        <translation>hat einen Platzhalter anstelle eines Laufwerkbuchstabens oder Servers, was Defender nicht annimmt</translation>
    </message>
    <message>
        <source>is a device or volume path; give the drive-letter form</source>
        <translation>ist ein Geräte- oder Volumepfad; geben Sie die Form mit Laufwerkbuchstaben an</translation>
    </message>
    <message>
        <source>names a whole server instead of a share or folder</source>
        <translation>nennt einen ganzen Server statt einer Freigabe oder eines Ordners</translation>
    </message>
    <message>
        <source>is an administrative share (C$, ADMIN$, PRINT$, IPC$): a whole drive or a part of Windows</source>
        <translation>ist eine administrative Freigabe (C$, ADMIN$, PRINT$, IPC$): ein ganzes Laufwerk oder ein Teil von Windows</translation>
    </message>
    <message>
        <source>is a process name with a wildcard, which matches processes in any folder</source>
        <translation>ist ein Prozessname mit Platzhalter, der auf Prozesse in jedem Ordner zutrifft</translation>
    </message>
    <message>
        <source>is not a file extension</source>
        <translation>ist keine Dateierweiterung</translation>
    </message>
    <message>
        <source>is not an IP address or address range (a.b.c.d, a.b.c.d/n or an IPv6 address)</source>
        <translation>ist keine IP-Adresse und kein Adressbereich (a.b.c.d, a.b.c.d/n oder eine IPv6-Adresse)</translation>
    </message>
    <message>
        <source>is a whole drive: a folder exclusion covers everything on it, and removable drives change letters</source>
        <translation>ist ein ganzes Laufwerk: Ein Ordnerausschluss umfasst alles darauf, und Wechseldatenträger ändern ihren Buchstaben</translation>
    </message>
    <message>
        <source>is an image name alone, which matches a process of that name in any folder</source>
        <translation>ist nur ein Abbildname, der auf einen Prozess dieses Namens in jedem Ordner zutrifft</translation>
    </message>
    <message>
        <source>is or contains a system folder (Windows, Program Files, ProgramData, Users or a user profile)</source>
        <translation>ist oder enthält einen Systemordner (Windows, Programme, ProgramData, Benutzer oder ein Benutzerprofil)</translation>
    </message>
    <message>
        <source>lies where any user can write (Temp, Downloads, AppData, Public or a writable folder under Windows), where malware is dropped</source>
        <translation>liegt dort, wo jeder Benutzer schreiben kann (Temp, Downloads, AppData, Öffentlich oder ein beschreibbarer Ordner unter Windows), wo Schadsoftware abgelegt wird</translation>
    </message>
    <message>
        <source>is an interpreter, script host or application attacks abuse: excluding it excludes whatever it is made to run</source>
        <translation>ist ein Interpreter, Skripthost oder eine von Angriffen missbrauchte Anwendung: Ihn auszuschließen schließt alles aus, was er ausführen soll</translation>
    </message>
    <message>
        <source>would exclude every program of the Windows folder, System32 or SysWOW64, Windows&apos; own interpreters and tools among them</source>
        <translation>würde jedes Programm des Windows-Ordners, von System32 oder SysWOW64 ausschließen, darunter die eigenen Interpreter und Werkzeuge von Windows</translation>
    </message>
    <message>
        <source>is an address range far too large to exclude</source>
        <translation>ist ein viel zu großer Adressbereich für einen Ausschluss</translation>
    </message>
    <message>
        <source>is a wide address range, whose traffic Defender would no longer inspect</source>
        <translation>ist ein weiter Adressbereich, dessen Datenverkehr Defender nicht mehr prüfen würde</translation>
    </message>
    <message>
        <source>together cover every {family} address, so Defender would inspect none of that traffic</source>
        <translation>decken zusammen jede {family}-Adresse ab, sodass Defender nichts von diesem Datenverkehr prüfen würde</translation>
    </message>
    <message>
        <source>is an extension CVN adds to Microsoft&apos;s list: PowerShell modules, shortcuts, program information files and management consoles run code as well</source>
        <translation>ist eine Erweiterung, die CVN der Liste von Microsoft hinzufügt: Auch PowerShell-Module, Verknüpfungen, Programminformationsdateien und Verwaltungskonsolen führen Code aus</translation>
    </message>
    <message>
        <source>uses an 8.3 short name that CVN cannot resolve: it may stand for any folder whose name starts so; give the long name</source>
        <translation>verwendet einen 8.3-Kurznamen, den CVN nicht auflösen kann: Er kann für jeden Ordner stehen, dessen Name so beginnt; geben Sie den langen Namen an</translation>
    </message>
    <message>
        <source>it matches {what}</source>
        <translation>er erfasst {what}</translation>
    </message>
    <message>
        <source>and {n} more</source>
        <translation>und {n} weitere</translation>
    </message>
    <message>
        <source>the programs in {folder}</source>
        <translation>die Programme in {folder}</translation>
    </message>
    <message>
        <source>it covers 1/{n} of all IPv4 addresses</source>
        <translation>er umfasst 1/{n} aller IPv4-Adressen</translation>
    </message>
    <message>
        <source>it covers 1/{n} of all IPv6 addresses</source>
        <translation>er umfasst 1/{n} aller IPv6-Adressen</translation>
    </message>
    <message>
        <source>it covers 1/{n} of all IPv4 addresses, in their IPv4-mapped or -translated IPv6 form</source>
        <translation>er umfasst 1/{n} aller IPv4-Adressen in ihrer IPv4-zugeordneten oder -übersetzten IPv6-Form</translation>
    </message>
    <message>
        <source>it covers every IPv4 address, in its IPv4-mapped or -translated IPv6 form</source>
        <translation>er umfasst jede IPv4-Adresse in ihrer IPv4-zugeordneten oder -übersetzten IPv6-Form</translation>
    </message>
    <message>
        <source>is an extension of programs, scripts or archives that attacks use</source>
        <translation>ist eine Erweiterung von Programmen, Skripten oder Archiven, die Angriffe verwenden</translation>
    </message>
    <message>
        <source>exclusion target</source>
        <translation>Ausschlussziel</translation>
    </message>
    <message>
        <source>exclusion targets</source>
        <translation>Ausschlussziele</translation>
    </message>
    <message>
        <source>did not take effect: the live value is {value}</source>
        <translation>nicht wirksam geworden: der aktuelle Wert ist {value}</translation>
    </message>
    <message>
        <source>Lists returned to the snapshot:</source>
        <translation>Listen auf den Snapshot zurückgesetzt:</translation>
    </message>
    <message>
        <source>Changed nothing (the list was already so):</source>
        <translation>Nichts geändert (die Liste war bereits so):</translation>
    </message>
    <message>
        <source>Not undone - the value changed since the change was made:</source>
        <translation>Nicht rückgängig gemacht - der Wert wurde seit der Änderung geändert:</translation>
    </message>
    <message>
        <source>in the list</source>
        <translation>in der Liste</translation>
    </message>
    <message>
        <source>not in the list</source>
        <translation>nicht in der Liste</translation>
    </message>
    <message>
        <source>changed since: now {value}</source>
        <translation>seitdem geändert: jetzt {value}</translation>
    </message>
    <message>
        <source>Not restored, because the snapshot does not hold them as read with elevation: {lists}</source>
        <translation>Nicht wiederhergestellt, weil der Snapshot sie nicht mit erhöhten Rechten gelesen enthält: {lists}</translation>
    </message>
    <message>
        <source>Undoing the newest batch still in effect ({time}, {n} change(s)){batch}</source>
        <translation>Der neueste noch wirksame Stapel wird rückgängig gemacht ({time}, {n} Änderung(en)){batch}</translation>
    </message>
    <message>
        <source>Writes the current state to a snapshot file in the data folder, the point a rollback returns to. Every write takes one on its own, labelled with what it was for; --list shows them, newest first, with their label and the number of changes that followed.</source>
        <translation>Schreibt den aktuellen Zustand in eine Snapshot-Datei im Datenordner, den Punkt, zu dem ein Rollback zurückkehrt. Jede Änderung legt selbst einen an, beschriftet mit ihrem Zweck; --list zeigt sie, neueste zuerst, mit ihrer Beschriftung und der Zahl der folgenden Änderungen.</translation>
    </message>
    <message>
        <source>A label for the snapshot.</source>
        <translation>Eine Beschriftung für den Snapshot.</translation>
    </message>
    <message>
        <source>Builds the inverse of the newest logged change that is still in effect and applies it; a target that policy now manages is refused. The undo runs only while the value is still the one the change left: a value that changed since is named and left alone. --batch undoes every change of the newest batch still in effect in one transaction. Repeated undo steps back through the history.</source>
        <translation>Bildet die Umkehrung der neuesten protokollierten, noch wirksamen Änderung und wendet sie an; ein Ziel, das inzwischen per Richtlinie verwaltet wird, wird abgelehnt. Das Rückgängigmachen läuft nur, solange der Wert noch der ist, den die Änderung hinterlassen hat: ein seitdem geänderter Wert wird genannt und nicht angetastet. --batch macht alle Änderungen des neuesten noch wirksamen Stapels in einer Transaktion rückgängig. Wiederholtes Rückgängigmachen geht schrittweise durch den Verlauf zurück.</translation>
    </message>
    <message>
        <source>Undo the whole newest batch (one transaction).</source>
        <translation>Den ganzen neuesten Stapel rückgängig machen (eine Transaktion).</translation>
    </message>
    <message>
        <source>Read the admin-only lists once with elevation (one UAC prompt).</source>
        <translation>Die nur für Administratoren lesbaren Listen einmal mit erhöhten Rechten lesen (eine UAC-Abfrage).</translation>
    </message>
    <message>
        <source>Freezes the current settings, ASR rule modes and ASR-only exclusions into a profile file that 'cvn apply --profile' applies on another machine. Defender shows the ASR-only exclusions only to administrators: without elevation pass --elevated. CVN's own self-lockout exclusions stay out: they name this machine's program path.</source>
        <translation>Hält die aktuellen Einstellungen, ASR-Regelmodi und Nur-ASR-Ausschlüsse in einer Profildatei fest, die 'cvn apply --profile' auf einem anderen Rechner anwendet. Defender zeigt die Nur-ASR-Ausschlüsse nur Administratoren: ohne erhöhte Rechte geben Sie --elevated an. Die eigenen Selbstsperrschutz-Ausschlüsse von CVN bleiben draußen: Sie nennen den Programmpfad dieses Rechners.</translation>
    </message>
    <message>
        <source>Writes one self-contained PowerShell script that brings many machines to a baseline, for a GPO computer startup script or your RMM; it never runs here. It only ever strengthens and can run again and again. The baseline is a preset (its server variant on servers), a profile file, or --current: this machine's settings and ASR modes. --add embeds lists of this machine, which the script adds on the targets if missing and never removes; exclusions weaken detection, so embed only entries you have reviewed. Defender shows the lists only to administrators: without elevation pass --elevated, which reads them once (one UAC prompt). CVN's own self-lockout exclusions are never embedded: they name this machine's program path. The names: {names}.</source>
        <translation>Schreibt ein eigenständiges PowerShell-Skript, das viele Rechner auf eine Grundlage bringt, als GPO-Computerstartskript oder für Ihr RMM; hier läuft es nie. Es verstärkt nur und kann beliebig oft laufen. Die Grundlage ist eine Vorlage (auf Servern ihre Server-Variante), eine Profildatei oder --current: die Einstellungen und ASR-Modi dieses Rechners. --add bettet Listen dieses Rechners ein, die das Skript auf den Zielrechnern ergänzt, wenn sie fehlen, und nie entfernt; Ausschlüsse schwächen die Erkennung, betten Sie daher nur geprüfte Einträge ein. Defender zeigt die Listen nur Administratoren: ohne erhöhte Rechte geben Sie --elevated an, das sie einmal liest (eine UAC-Abfrage). Die eigenen Selbstsperrschutz-Ausschlüsse von CVN werden nie eingebettet: Sie nennen den Programmpfad dieses Rechners. Die Namen: {names}.</translation>
    </message>
    <message>
        <source>{lists}: only administrators can read these lists, so they cannot be used here. Pass --elevated to read them once with elevation (one UAC prompt); nothing was written.</source>
        <translation>{lists}: Diese Listen sind nur für Administratoren lesbar und können hier daher nicht verwendet werden. Geben Sie --elevated an, um sie einmal mit erhöhten Rechten zu lesen (eine UAC-Abfrage); es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>Not elevated: Defender shows these lists only to administrators. 'cvn exclusions --elevated' reads them once with elevation (one UAC prompt).</source>
        <translation>Nicht erhöht: Defender zeigt diese Listen nur Administratoren. 'cvn exclusions --elevated' liest sie einmal mit erhöhten Rechten (eine UAC-Abfrage).</translation>
    </message>
    <message>
        <source>not effective</source>
        <translation>nicht wirksam</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>unverändert</translation>
    </message>
    <message>
        <source>skipped</source>
        <translation>übersprungen</translation>
    </message>
    <message>
        <source>{time}  {source}  {n} change(s)</source>
        <translation>{time}  {source}  {n} Änderung(en)</translation>
    </message>
    <message>
        <source>(batch {batch})</source>
        <translation>(Stapel {batch})</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Beschriftung</translation>
    </message>
    <message>
        <source>Changes</source>
        <translation>Änderungen</translation>
    </message>
    <message>
        <source>read elevated</source>
        <translation>mit erhöhten Rechten gelesen</translation>
    </message>
    <message>
        <source>not read</source>
        <translation>nicht gelesen</translation>
    </message>
    <message>
        <source>{change} (now: {value})</source>
        <translation>{change} (jetzt: {value})</translation>
    </message>
    <message>
        <source>No verified result came back, so some of these changes may have been made. The machine read again shows:</source>
        <translation>Es kam kein überprüftes Ergebnis zurück, daher wurden einige dieser Änderungen möglicherweise vorgenommen. Der erneut gelesene Rechner zeigt:</translation>
    </message>
    <message>
        <source>Live now ({n}):</source>
        <translation>Jetzt wirksam ({n}):</translation>
    </message>
    <message>
        <source>Not live ({n}):</source>
        <translation>Nicht wirksam ({n}):</translation>
    </message>
    <message>
        <source>Not told by the read ({n}; the exclusion lists show only to administrators):</source>
        <translation>Aus dem Lesen nicht erkennbar ({n}; die Ausschlusslisten sind nur für Administratoren sichtbar):</translation>
    </message>
    <message>
        <source>To return to the state before, roll back to the snapshot taken before it:</source>
        <translation>Um zum vorherigen Zustand zurückzukehren, setzen Sie auf den zuvor angelegten Snapshot zurück:</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Anwenden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>in a trusted program folder</source>
        <translation>in einem vertrauenswürdigen Programmordner</translation>
    </message>
    <message>
        <source>in a folder users can write to (Temp, Downloads, AppData)</source>
        <translation>in einem Ordner, in den Benutzer schreiben können (Temp, Downloads, AppData)</translation>
    </message>
    <message>
        <source>in a folder that is neither trusted nor suspicious</source>
        <translation>in einem Ordner, der weder vertrauenswürdig noch verdächtig ist</translation>
    </message>
    <message>
        <source>The list could not be kept for &apos;learn apply --pick&apos; by number ({error}); pick by identity instead.</source>
        <translation>Die Liste konnte für &apos;learn apply --pick&apos; mit Nummern nicht gespeichert werden ({error}); wählen Sie stattdessen nach Kennung.</translation>
    </message>
    <message>
        <source>Identity:</source>
        <translation>Kennung:</translation>
    </message>
    <message>
        <source>Why this risk:</source>
        <translation>Grund für das Risiko:</translation>
    </message>
    <message>
        <source>Or pick by identity, which always means the proposal you reviewed:</source>
        <translation>Oder wählen Sie nach Kennung, die immer den geprüften Vorschlag meint:</translation>
    </message>
    <message>
        <source>{n} proposal(s) this phase already applied are not listed again.</source>
        <translation>{n} Vorschlag/Vorschläge, die diese Phase bereits angewendet hat, werden nicht erneut aufgeführt.</translation>
    </message>
    <message>
        <source>--pick needs proposal numbers from 1 up or identities as &apos;cvn learn evaluate&apos; lists them, separated by commas, not {value}</source>
        <translation>--pick erwartet Vorschlagsnummern ab 1 oder Kennungen, wie &apos;cvn learn evaluate&apos; sie auflistet, durch Kommas getrennt, nicht {value}</translation>
    </message>
    <message>
        <source>No evaluation of this phase listed proposals at that --as-of time: run &apos;cvn learn evaluate&apos; and pick from its list.</source>
        <translation>Keine Auswertung dieser Phase hat zu diesem --as-of-Zeitpunkt Vorschläge aufgelistet: Führen Sie &apos;cvn learn evaluate&apos; aus und wählen Sie aus dieser Liste.</translation>
    </message>
    <message>
        <source>Proposal numbers are those of an evaluation&apos;s list: run &apos;cvn learn evaluate&apos; first, or pick by identity.</source>
        <translation>Vorschlagsnummern beziehen sich auf die Liste einer Auswertung: Führen Sie zuerst &apos;cvn learn evaluate&apos; aus oder wählen Sie nach Kennung.</translation>
    </message>
    <message>
        <source>Proposal {pick} ({identity}) is not what was reviewed any more: it is no longer listed, or its facts (signature, risk, path) changed since the evaluation. Nothing was applied; run &apos;cvn learn evaluate&apos; again and review it.</source>
        <translation>Vorschlag {pick} ({identity}) ist nicht mehr der geprüfte: Er wird nicht mehr aufgeführt, oder seine Angaben (Signatur, Risiko, Pfad) haben sich seit der Auswertung geändert. Es wurde nichts angewendet; führen Sie &apos;cvn learn evaluate&apos; erneut aus und prüfen Sie ihn.</translation>
    </message>
    <message>
        <source>Proposals not applied ({n}) - Block will block these from now on:</source>
        <translation>Nicht angewendete Vorschläge ({n}) - Blockieren blockiert diese ab jetzt:</translation>
    </message>
    <message>
        <source>Switching the learned areas ({areas}) to Block. The learning phase ends once the switch is applied; answering no keeps it running.</source>
        <translation>Die gelernten Bereiche ({areas}) werden auf Blockieren umgestellt. Die Lernphase endet, sobald die Umstellung angewendet ist; mit Nein läuft sie weiter.</translation>
    </message>
    <message>
        <source>--since needs a time such as 2026-12-16 or 2026-12-16T08:00:00, not {value}</source>
        <translation>--since erwartet eine Zeit wie 2026-12-16 oder 2026-12-16T08:00:00, nicht {value}</translation>
    </message>
    <message>
        <source>--exact applies to presets; a profile file is always applied as written</source>
        <translation>--exact gilt für Voreinstellungen; eine Profildatei wird immer so angewendet, wie sie geschrieben ist</translation>
    </message>
    <message>
        <source>exclusion: KIND is path, process, extension, ip, asr (ASR-only) or asr-rule, not {value}</source>
        <translation>exclusion: KIND ist path, process, extension, ip, asr (nur ASR) oder asr-rule, nicht {value}</translation>
    </message>
    <message>
        <source>exclusion asr-rule takes the rule (number or GUID) and the path</source>
        <translation>exclusion asr-rule erwartet die Regel (Nummer oder GUID) und den Pfad</translation>
    </message>
    <message>
        <source>Defender on this machine has no per-rule ASR exclusions; nothing was changed. &apos;cvn exclusion add asr PATH&apos; adds an exclusion from every ASR rule instead, which weakens all of them.</source>
        <translation>Defender auf diesem Computer kennt keine regelbezogenen ASR-Ausschlüsse; es wurde nichts geändert. &apos;cvn exclusion add asr PFAD&apos; fügt stattdessen einen Ausschluss für alle ASR-Regeln hinzu, der sie alle schwächt.</translation>
    </message>
    <message>
        <source>exclusion {kind} takes one value</source>
        <translation>exclusion {kind} erwartet einen Wert</translation>
    </message>
    <message>
        <source>An event reference is its kind and record number as &apos;cvn events&apos; shows them (asr, cfa, threat or np, a colon, the number; for example asr:4001), not {value}</source>
        <translation>Ein Ereignisverweis besteht aus Art und Datensatznummer, wie &apos;cvn events&apos; sie zeigt (asr, cfa, threat oder np, ein Doppelpunkt, die Nummer; zum Beispiel asr:4001), nicht {value}</translation>
    </message>
    <message>
        <source>No event {ref} among the newest {n} events of its kind (&apos;cvn events&apos; lists them; --max looks further back)</source>
        <translation>Kein Ereignis {ref} unter den neuesten {n} Ereignissen seiner Art (&apos;cvn events&apos; listet sie auf; --max sucht weiter zurück)</translation>
    </message>
    <message>
        <source>Nothing to change: Network Protection is already in Audit mode.</source>
        <translation>Nichts zu ändern: Der Netzwerkschutz ist bereits im Überwachungsmodus (Audit).</translation>
    </message>
    <message>
        <source>On Windows Server, Defender enforces Network Protection only with its opt-in, which the script sets only when run with -AllowNetworkProtectionOnServer; without it, each server logs the missing opt-in as SKIP with the command that sets it. The script never sets AllowDatagramProcessingOnWinServer.</source>
        <translation>Unter Windows Server setzt Defender den Netzwerkschutz nur mit seiner Freischaltung durch, die das Skript nur setzt, wenn es mit -AllowNetworkProtectionOnServer läuft; ohne diesen Schalter protokolliert jeder Server die fehlende Freischaltung als SKIP mit dem Befehl, der sie setzt. AllowDatagramProcessingOnWinServer setzt das Skript nie.</translation>
    </message>
    <message>
        <source>enforcement unknown</source>
        <translation>Durchsetzung unbekannt</translation>
    </message>
    <message>
        <source>enforced</source>
        <translation>durchgesetzt</translation>
    </message>
    <message>
        <source>not enforced</source>
        <translation>nicht durchgesetzt</translation>
    </message>
    <message>
        <source>Windows Server ignores the Network Protection mode while {name} is off</source>
        <translation>Windows Server ignoriert den Modus des Netzwerkschutzes, solange {name} aus ist</translation>
    </message>
    <message>
        <source>Windows Server ignores the Network Protection mode while {names} are off</source>
        <translation>Windows Server ignoriert den Modus des Netzwerkschutzes, solange {names} aus sind</translation>
    </message>
    <message>
        <source>the Windows build could not be read, and Windows Server 2016 and 2012 R2 enforce the Network Protection mode only with {name} on as well</source>
        <translation>der Windows-Build konnte nicht gelesen werden, und Windows Server 2016 und 2012 R2 setzen den Modus des Netzwerkschutzes nur durch, wenn zusätzlich {name} an ist</translation>
    </message>
    <message>
        <source>Windows Server enforces the Network Protection mode only with its opt-in, and {names} could not be read</source>
        <translation>Windows Server setzt den Modus des Netzwerkschutzes nur mit seiner Freischaltung durch, und {names} konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>the Windows Server opt-in is on ({names})</source>
        <translation>die Freischaltung für Windows Server ist an ({names})</translation>
    </message>
    <message>
        <source>CVN never sets it on its own - set it with: {command}</source>
        <translation>CVN setzt sie nie von sich aus - setzen Sie sie mit: {command}</translation>
    </message>
    <message>
        <source>While Tamper Protection guards some of the changes, apply the others and list the guarded ones as skipped.</source>
        <translation>Wenn der Manipulationsschutz einen Teil der Änderungen schützt, die übrigen anwenden und die geschützten als übersprungen aufführen.</translation>
    </message>
    <message>
        <source>Apply the preset as written, also where it is weaker than the live value (each weakening is noted). Without it a preset keeps what is already stronger.</source>
        <translation>Die Voreinstellung so anwenden, wie sie geschrieben ist, auch wo sie schwächer als der aktuelle Wert ist (jede Abschwächung wird vermerkt). Ohne diese Option behält eine Voreinstellung, was bereits stärker ist.</translation>
    </message>
    <message>
        <source>Reads the events of Defender&apos;s operational log, newest first. Each event is shown with its reference (its kind and its record number in the log, for &apos;cvn remedy&apos;), the event id, the rule, the process, the target and the user. An event of the log that does not parse is left out and counted, one whose text did not arrive intact is marked, a missing or disabled log is named, and a read that fails is an error (exit code 1), never an empty list. --from-xml reads the same records from event XML exported on another machine (wevtutil qe &quot;Microsoft-Windows-Windows Defender/Operational&quot; /f:xml), one or many events per file; an event that does not parse is reported with its position and the rest is still read (exit code 2).</source>
        <translation>Liest die Ereignisse aus dem Betriebsprotokoll von Defender, neueste zuerst. Jedes Ereignis wird mit seinem Verweis (Art und Datensatznummer im Protokoll, für &apos;cvn remedy&apos;), der Ereignis-ID, der Regel, dem Prozess, dem Ziel und dem Benutzer angezeigt. Ein Ereignis des Protokolls, das sich nicht lesen lässt, wird weggelassen und gezählt, eines, dessen Text nicht unversehrt ankam, wird markiert, ein fehlendes oder deaktiviertes Protokoll wird genannt, und ein fehlgeschlagenes Lesen ist ein Fehler (Exitcode 1), nie eine leere Liste. --from-xml liest dieselben Datensätze aus Ereignis-XML, das auf einem anderen Computer exportiert wurde (wevtutil qe &quot;Microsoft-Windows-Windows Defender/Operational&quot; /f:xml), ein oder mehrere Ereignisse pro Datei; ein Ereignis, das nicht gelesen werden kann, wird mit seiner Position gemeldet, der Rest wird trotzdem gelesen (Exitcode 2).</translation>
    </message>
    <message>
        <source>Only events at or after this local time.</source>
        <translation>Nur Ereignisse ab dieser lokalen Zeit.</translation>
    </message>
    <message>
        <source>Only ASR events of this rule (number or GUID).</source>
        <translation>Nur ASR-Ereignisse dieser Regel (Nummer oder GUID).</translation>
    </message>
    <message>
        <source>Only events whose process (or app) contains this text, in any letter case.</source>
        <translation>Nur Ereignisse, deren Prozess (oder App) diesen Text enthält, unabhängig von Groß- und Kleinschreibung.</translation>
    </message>
    <message>
        <source>Plans the preset or profile against this machine and applies the changes. A preset only strengthens: a value or rule mode already stronger than its target is kept and listed as kept (stronger), unless --exact is given; a profile file is applied as written.</source>
        <translation>Plant die Voreinstellung oder das Profil für diesen Computer und wendet die Änderungen an. Eine Voreinstellung verstärkt nur: Ein Wert oder Regelmodus, der bereits stärker als das Ziel ist, bleibt erhalten und wird als beibehalten (stärker) aufgeführt, außer mit --exact; eine Profildatei wird so angewendet, wie sie geschrieben ist.</translation>
    </message>
    <message>
        <source>Adds or removes one Defender exclusion. KIND is path, process, extension, ip, or asr for an ASR-only exclusion of every rule; asr-rule RULE PATH excludes the path from one ASR rule only, where Defender supports per-rule exclusions. A removal uses the value exactly as Defender stores it.</source>
        <translation>Fügt einen Defender-Ausschluss hinzu oder entfernt ihn. KIND ist path, process, extension, ip oder asr für einen reinen ASR-Ausschluss aller Regeln; asr-rule REGEL PFAD nimmt den Pfad nur von einer ASR-Regel aus, wo Defender regelbezogene Ausschlüsse unterstützt. Beim Entfernen wird der Wert genau so verwendet, wie Defender ihn speichert.</translation>
    </message>
    <message>
        <source>path, process, extension, ip, asr or asr-rule.</source>
        <translation>path, process, extension, ip, asr oder asr-rule.</translation>
    </message>
    <message>
        <source>The path, program, extension or address (for asr-rule: the rule, then the path).</source>
        <translation>Der Pfad, das Programm, die Erweiterung oder die Adresse (bei asr-rule: die Regel, dann der Pfad).</translation>
    </message>
    <message>
        <source>Unblock what an event blocked, as narrowly as the machine allows</source>
        <translation>Freigeben, was ein Ereignis blockiert hat, so eng, wie der Computer es erlaubt</translation>
    </message>
    <message>
        <source>Builds the remedy for one event that &apos;cvn events&apos; listed, by its reference: for an ASR event an exclusion from that one rule (the global ASR exclusion only where per-rule exclusions do not exist, with its warning), for a Controlled Folder Access event the app allowed, for a threat the file excluded, and for Network Protection the switch to Audit. --kind picks another remedy of the event: global (ASR), file, folder or process (threat).</source>
        <translation>Erstellt die Abhilfe für ein Ereignis, das &apos;cvn events&apos; aufgelistet hat, anhand seines Verweises: bei einem ASR-Ereignis einen Ausschluss nur von dieser Regel (den globalen ASR-Ausschluss nur, wo es keine regelbezogenen Ausschlüsse gibt, mit seiner Warnung), bei einem Ereignis des überwachten Ordnerzugriffs die zugelassene App, bei einer Bedrohung den Ausschluss der Datei und beim Netzwerkschutz die Umstellung auf Überwachung (Audit). --kind wählt eine andere Abhilfe des Ereignisses: global (ASR), file, folder oder process (Bedrohung).</translation>
    </message>
    <message>
        <source>Another remedy than the narrowest.</source>
        <translation>Eine andere Abhilfe als die engste.</translation>
    </message>
    <message>
        <source>Look for the event among the newest N of its kind (default 200).</source>
        <translation>Das Ereignis unter den neuesten N seiner Art suchen (Standard 200).</translation>
    </message>
    <message>
        <source>The event&apos;s reference as &apos;cvn events&apos; shows it, for example asr:4001.</source>
        <translation>Der Verweis des Ereignisses, wie &apos;cvn events&apos; ihn zeigt, zum Beispiel asr:4001.</translation>
    </message>
    <message>
        <source>MANAGED - will be skipped</source>
        <translation>VERWALTET - wird übersprungen</translation>
    </message>
    <message>
        <source>Kept (stronger):</source>
        <translation>Beibehalten (stärker):</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>Nothing was applied: Tamper Protection guards every change of this batch.</source>
        <translation>Es wurde nichts angewendet: Der Manipulationsschutz schützt jede Änderung dieses Stapels.</translation>
    </message>
    <message>
        <source>Apply {n} change(s) ({count})? [y/N]</source>
        <translation>{n} Änderung(en) anwenden ({count})? [j/N]</translation>
    </message>
    <message>
        <source>{planned} planned + {added} added by the self-lockout guard</source>
        <translation>{planned} geplant + {added} vom Selbstsperrschutz hinzugefügt</translation>
    </message>
    <message>
        <source>added by the self-lockout guard</source>
        <translation>vom Selbstsperrschutz hinzugefügt</translation>
    </message>
    <message>
        <source>Or run it again with --skip-protected to apply the other {n} change(s) now; the guarded ones are then listed as skipped.</source>
        <translation>Oder führen Sie den Befehl mit --skip-protected erneut aus, um die übrigen {n} Änderung(en) jetzt anzuwenden; die geschützten werden dann als übersprungen aufgeführt.</translation>
    </message>
    <message>
        <source>Skipped - guarded by Tamper Protection ({n}):</source>
        <translation>Übersprungen - durch den Manipulationsschutz geschützt ({n}):</translation>
    </message>
    <message>
        <source>Unknown event family {family}</source>
        <translation>Unbekannte Ereignisart {family}</translation>
    </message>
    <message>
        <source>An event of this kind offers the remedies {kinds}, not {kind}</source>
        <translation>Ein Ereignis dieser Art bietet die Abhilfen {kinds}, nicht {kind}</translation>
    </message>
    <message>
        <source>The event names no file to build this remedy for.</source>
        <translation>Das Ereignis nennt keine Datei, für die diese Abhilfe erstellt werden kann.</translation>
    </message>
    <message>
        <source>The event names no ASR rule of the catalog, so no exclusion is built.</source>
        <translation>Das Ereignis nennt keine ASR-Regel des Katalogs, daher wird kein Ausschluss erstellt.</translation>
    </message>
    <message>
        <source>State not loaded yet - please refresh first.</source>
        <translation>Zustand noch nicht geladen - bitte zuerst aktualisieren.</translation>
    </message>
    <message>
        <source>The event&apos;s file has no folder to exclude.</source>
        <translation>Die Datei des Ereignisses hat keinen Ordner, der ausgeschlossen werden könnte.</translation>
    </message>
    <message>
        <source>{compliant} of {checked} compliant ({percent})</source>
        <translation>{compliant} von {checked} konform ({percent})</translation>
    </message>
    <message>
        <source>section</source>
        <translation>Bereich</translation>
    </message>
    <message>
        <source>name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>state</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>current</source>
        <translation>Aktuell</translation>
    </message>
    <message>
        <source>recommended</source>
        <translation>Empfohlen</translation>
    </message>
    <message>
        <source>detail</source>
        <translation>Detail</translation>
    </message>
    <message>
        <source>compliant</source>
        <translation>Konform</translation>
    </message>
    <message>
        <source>Read at</source>
        <translation>Gelesen am</translation>
    </message>
    <message>
        <source>Score</source>
        <translation>Bewertung</translation>
    </message>
    <message>
        <source>configured</source>
        <translation>konfiguriert</translation>
    </message>
    <message>
        <source>not configured</source>
        <translation>nicht konfiguriert</translation>
    </message>
    <message>
        <source>{product} report</source>
        <translation>{product}-Bericht</translation>
    </message>
    <message>
        <source>{product} — hardening report</source>
        <translation>{product} — Härtungsbericht</translation>
    </message>
    <message>
        <source>Version {version} · generated {time}</source>
        <translation>Version {version} · erstellt {time}</translation>
    </message>
    <message>
        <source>Compliant</source>
        <translation>Konform</translation>
    </message>
    <message>
        <source>ASR events</source>
        <translation>ASR-Ereignisse</translation>
    </message>
    <message>
        <source>Changes applied</source>
        <translation>Angewendete Änderungen</translation>
    </message>
    <message>
        <source>Old</source>
        <translation>Alt</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Domäne</translation>
    </message>
    <message>
        <source>Workgroup</source>
        <translation>Arbeitsgruppe</translation>
    </message>
    <message>
        <source>OS</source>
        <translation>Betriebssystem</translation>
    </message>
    <message>
        <source>Build</source>
        <translation>Build</translation>
    </message>
    <message>
        <source>Edition</source>
        <translation>Edition</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Defender version</source>
        <translation>Defender-Version</translation>
    </message>
    <message>
        <source>Running mode</source>
        <translation>Ausführungsmodus</translation>
    </message>
    <message>
        <source>Elevated</source>
        <translation>Mit erhöhten Rechten</translation>
    </message>
    <message>
        <source>Harden</source>
        <translation>Härten</translation>
    </message>
    <message>
        <source>ASR</source>
        <translation>ASR</translation>
    </message>
    <message>
        <source>CFA</source>
        <translation>CFA</translation>
    </message>
    <message>
        <source>Exclusions</source>
        <translation>Ausschlüsse</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Ereignisse</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>System info</source>
        <translation>Systeminfo</translation>
    </message>
    <message>
        <source>An unexpected error occurred; Corvane keeps running. The details are in the log file cvn.log.

{error}</source>
        <translation>Ein unerwarteter Fehler ist aufgetreten; Corvane läuft weiter. Die Einzelheiten stehen in der Protokolldatei cvn.log.

{error}</translation>
    </message>
    <message>
        <source>Show / hide</source>
        <translation>Anzeigen / ausblenden</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Start at sign-in</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Apply failed</source>
        <translation>Anwenden fehlgeschlagen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Corvane cannot start: its settings catalog is damaged.</source>
        <translation>Corvane kann nicht starten: sein Einstellungskatalog ist beschädigt.</translation>
    </message>
    <message>
        <source>Corvane is already running but does not respond. End the other Corvane process (for example in Task Manager) and start Corvane again.</source>
        <translation>Corvane wird bereits ausgeführt, reagiert aber nicht. Beenden Sie den anderen Corvane-Prozess (zum Beispiel im Task-Manager) und starten Sie Corvane erneut.</translation>
    </message>
    <message>
        <source>Ready.</source>
        <translation>Bereit.</translation>
    </message>
    <message>
        <source>Stop reading the Defender state; the window keeps what it shows.</source>
        <translation>Das Lesen des Defender-Zustands abbrechen; das Fenster behält, was es anzeigt.</translation>
    </message>
    <message>
        <source>Help on this tab (F1)</source>
        <translation>Hilfe zu diesem Tab (F1)</translation>
    </message>
    <message>
        <source>Restart as administrator</source>
        <translation>Als Administrator neu starten</translation>
    </message>
    <message>
        <source>Relaunch CVN with admin rights (needed to view the exclusion lists).</source>
        <translation>CVN mit Administratorrechten neu starten (nötig, um die Ausschlusslisten zu sehen).</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>Reset view</source>
        <translation>Ansicht zurücksetzen</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>&amp;Sprache</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Help center</source>
        <translation>Hilfecenter</translation>
    </message>
    <message>
        <source>Help on this tab</source>
        <translation>Hilfe zu diesem Tab</translation>
    </message>
    <message>
        <source>Getting started</source>
        <translation>Erste Schritte</translation>
    </message>
    <message>
        <source>About CVN</source>
        <translation>Über CVN</translation>
    </message>
    <message>
        <source>Read cancelled - the window keeps the previous state.</source>
        <translation>Lesen abgebrochen - das Fenster zeigt weiter den vorherigen Zustand.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Reading Defender state ...</source>
        <translation>Defender-Zustand wird gelesen ...</translation>
    </message>
    <message>
        <source>Could not read state</source>
        <translation>Der Zustand konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>Please wait for the initial read to finish.</source>
        <translation>Bitte warten Sie, bis das erste Lesen abgeschlossen ist.</translation>
    </message>
    <message>
        <source>Checking Tamper Protection ...</source>
        <translation>Manipulationsschutz wird geprüft ...</translation>
    </message>
    <message>
        <source>Loading ...</source>
        <translation>Wird geladen ...</translation>
    </message>
    <message>
        <source>Turn Tamper Protection back on ...</source>
        <translation>Manipulationsschutz wieder einschalten ...</translation>
    </message>
    <message>
        <source>All settings at a glance</source>
        <translation>Alle Einstellungen auf einen Blick</translation>
    </message>
    <message>
        <source>Double-click a setting row to open its help page</source>
        <translation>Doppelklicken Sie auf eine Einstellungszeile, um ihre Hilfeseite zu öffnen</translation>
    </message>
    <message>
        <source>not elevated - writes will prompt for UAC</source>
        <translation>ohne Administratorrechte - Schreibvorgänge lösen eine UAC-Abfrage aus</translation>
    </message>
    <message>
        <source>Defender is in PASSIVE mode - many settings have no effect</source>
        <translation>Defender läuft im PASSIVEN Modus - viele Einstellungen sind wirkungslos</translation>
    </message>
    <message>
        <source>Constrained Language Mode (App Control) - reading works, applying changes needs an environment without this policy</source>
        <translation>Eingeschränkter Sprachmodus (App Control) - Lesen funktioniert, zum Anwenden von Änderungen ist eine Umgebung ohne diese Richtlinie nötig</translation>
    </message>
    <message>
        <source>&lt;b&gt;{os}&lt;/b&gt; &amp;middot; build {build} &amp;middot; {edition}&lt;br&gt;Defender &lt;b&gt;{version}&lt;/b&gt; &amp;middot; mode {mode} &amp;middot; PowerShell {ps}</source>
        <translation>&lt;b&gt;{os}&lt;/b&gt; &amp;middot; Build {build} &amp;middot; {edition}&lt;br&gt;Defender &lt;b&gt;{version}&lt;/b&gt; &amp;middot; Modus {mode} &amp;middot; PowerShell {ps}</translation>
    </message>
    <message>
        <source>Tamper Protection is ACTIVE</source>
        <translation>Manipulationsschutz ist AKTIV</translation>
    </message>
    <message>
        <source>Tamper Protection is DISABLED</source>
        <translation>Manipulationsschutz ist DEAKTIVIERT</translation>
    </message>
    <message>
        <source>ASR rules ({n})</source>
        <translation>ASR-Regeln ({n})</translation>
    </message>
    <message>
        <source>Open this row's help page</source>
        <translation>Hilfeseite dieser Zeile öffnen</translation>
    </message>
    <message>
        <source>Help: {label}</source>
        <translation>Hilfe: {label}</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Review</source>
        <translation>Prüfen</translation>
    </message>
    <message>
        <source>Managed</source>
        <translation>Verwaltet</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>k. A.</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Change a protected setting</source>
        <translation>Geschützte Einstellung ändern</translation>
    </message>
    <message>
        <source>Understood</source>
        <translation>Verstanden</translation>
    </message>
    <message>
        <source>The other {n} change(s) of this batch are not guarded by Tamper Protection. You can apply them now without the guarded ones; they are confirmed as usual first.</source>
        <translation>Die übrigen {n} Änderung(en) dieses Stapels sind nicht durch den Manipulationsschutz geschützt. Sie können sie jetzt ohne die geschützten anwenden; sie werden wie gewohnt zuerst bestätigt.</translation>
    </message>
    <message>
        <source>Apply the other {n} change(s) ...</source>
        <translation>Die übrigen {n} Änderung(en) anwenden ...</translation>
    </message>
    <message>
        <source>Turn Tamper Protection back on</source>
        <translation>Manipulationsschutz wieder einschalten</translation>
    </message>
    <message>
        <source>Tamper Protection is OFF</source>
        <translation>Manipulationsschutz ist AUS</translation>
    </message>
    <message>
        <source>Your machine's self-defense is down: any tool can currently weaken Defender's core protections. That is why CVN frames its window in red. Turn Tamper Protection back ON to restore it.</source>
        <translation>Der Selbstschutz Ihres Computers ist ausgeschaltet: Derzeit kann jedes Programm die zentralen Schutzfunktionen von Defender schwächen. Deshalb rahmt CVN sein Fenster rot ein. Schalten Sie den Manipulationsschutz wieder EIN, um ihn wiederherzustellen.</translation>
    </message>
    <message>
        <source>Note: turning it back on restores the protected settings to their secure baseline, so any weakening change you made is reverted.</source>
        <translation>Hinweis: Beim Wiedereinschalten werden die geschützten Einstellungen auf ihre sichere Grundlinie zurückgesetzt; jede schwächende Änderung, die Sie vorgenommen haben, wird also rückgängig gemacht.</translation>
    </message>
    <message>
        <source>Check protection status</source>
        <translation>Schutzstatus prüfen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Tamper Protection is back ON - your machine is protected again.</source>
        <translation>Der Manipulationsschutz ist wieder EIN - Ihr Computer ist wieder geschützt.</translation>
    </message>
    <message>
        <source>Tamper Protection is still OFF.</source>
        <translation>Der Manipulationsschutz ist noch AUS.</translation>
    </message>
    <message>
        <source>Confirm changes</source>
        <translation>Änderungen bestätigen</translation>
    </message>
    <message>
        <source>&lt;b&gt;{n} change(s)&lt;/b&gt; will be applied as one elevated transaction (one UAC prompt). Changes are snapshotted first and can be undone from History.</source>
        <translation>&lt;b&gt;{n} Änderung(en)&lt;/b&gt; werden als eine erhöhte Transaktion angewendet (eine UAC-Abfrage). Vorher wird ein Snapshot angelegt; Änderungen lassen sich im Verlauf rückgängig machen.</translation>
    </message>
    <message>
        <source>This needs {n} UAC prompts: the lists are read with administrator rights first, then the changes are applied. Answer each of them.</source>
        <translation>Dafür sind {n} UAC-Abfragen nötig: Zuerst werden die Listen mit Administratorrechten gelesen, dann werden die Änderungen angewendet. Beantworten Sie jede davon.</translation>
    </message>
    <message>
        <source>CVN added {n} self-protection exclusion(s) to this batch so it does not block itself:</source>
        <translation>CVN hat diesem Stapel {n} Selbstschutz-Ausschlüsse hinzugefügt, damit es sich nicht selbst blockiert:</translation>
    </message>
    <message>
        <source>{os} - Defender {version} ({mode}) - {elevation}</source>
        <translation>{os} - Defender {version} ({mode}) - {elevation}</translation>
    </message>
    <message>
        <source>not elevated (writes prompt for UAC)</source>
        <translation>nicht mit erhöhten Rechten (Änderungen lösen eine UAC-Abfrage aus)</translation>
    </message>
    <message>
        <source>Please wait - an operation is still running.</source>
        <translation>Bitte warten - ein Vorgang läuft noch.</translation>
    </message>
    <message>
        <source>Another operation started meanwhile - please retry.</source>
        <translation>Inzwischen wurde ein anderer Vorgang gestartet - bitte erneut versuchen.</translation>
    </message>
    <message>
        <source>Reading changed state ...</source>
        <translation>Geänderter Zustand wird gelesen ...</translation>
    </message>
    <message>
        <source>To return to the state before, roll back to the snapshot taken before it (Profile &gt; Roll back to last snapshot):</source>
        <translation>Um zum vorherigen Zustand zurückzukehren, setzen Sie auf den zuvor angelegten Snapshot zurück (Profil &gt; Auf letzten Snapshot zurücksetzen):</translation>
    </message>
    <message>
        <source>Reading exclusion lists with admin rights ...</source>
        <translation>Ausschlusslisten werden mit Administratorrechten gelesen ...</translation>
    </message>
    <message>
        <source>Could not read the exclusion lists</source>
        <translation>Die Ausschlusslisten konnten nicht gelesen werden</translation>
    </message>
    <message>
        <source>Could not start Corvane again; this window stays open.</source>
        <translation>Corvane konnte nicht erneut gestartet werden; dieses Fenster bleibt geöffnet.</translation>
    </message>
    <message>
        <source>CVN is already running as administrator.</source>
        <translation>CVN wird bereits als Administrator ausgeführt.</translation>
    </message>
    <message>
        <source>Restart CVN with administrator rights now?

This is needed to view the exclusion lists, and lets changes apply without a UAC prompt each time.</source>
        <translation>CVN jetzt mit Administratorrechten neu starten?

Das ist nötig, um die Ausschlusslisten zu sehen, und Änderungen werden dann ohne jedes Mal eine Abfrage der Benutzerkontensteuerung übernommen.</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>The language could not be saved: {error}</source>
        <translation>Die Sprache konnte nicht gespeichert werden: {error}</translation>
    </message>
    <message>
        <source>Restart CVN now to apply the new language?</source>
        <translation>CVN jetzt neu starten, um die neue Sprache zu übernehmen?</translation>
    </message>
    <message>
        <source>The view settings could not be reset: {error}</source>
        <translation>Die Ansichtseinstellungen konnten nicht zurückgesetzt werden: {error}</translation>
    </message>
    <message>
        <source>View settings (window size, column widths, sub-tabs) were reset to defaults.
Restart CVN now to apply them?</source>
        <translation>Die Ansichtseinstellungen (Fenstergröße, Spaltenbreiten, Unter-Tabs) wurden auf die Standardwerte zurückgesetzt.
CVN jetzt neu starten, um sie zu übernehmen?</translation>
    </message>
    <message>
        <source>Changes are still being applied. Quit as soon as they are done?

Corvane waits for the apply to end, so no change is cut off halfway.</source>
        <translation>Änderungen werden noch übernommen. Beenden, sobald sie fertig sind?

Corvane wartet, bis das Übernehmen beendet ist, damit keine Änderung mittendrin abbricht.</translation>
    </message>
    <message>
        <source>CVN's own: keeps Defender from blocking this program</source>
        <translation>Eintrag von CVN selbst: verhindert, dass Defender dieses Programm blockiert</translation>
    </message>
    <message>
        <source>({n} of them {mark})</source>
        <translation>(davon {n} – {mark})</translation>
    </message>
    <message>
        <source>Left out {n} of CVN's own self-lockout exclusion(s): they name this program's path on this machine, and wherever CVN runs it adds its own when a change needs one.</source>
        <translation>{n} Selbstsperrschutz-Ausschluss/-Ausschlüsse von CVN selbst weggelassen: Sie nennen den Pfad dieses Programms auf diesem Rechner, und wo CVN läuft, fügt es bei Bedarf seinen eigenen hinzu.</translation>
    </message>
    <message>
        <source>Not restored ({list}): {reason}</source>
        <translation>Nicht wiederhergestellt ({list}): {reason}</translation>
    </message>
    <message>
        <source>{guid} is not an ASR rule GUID</source>
        <translation>{guid} ist keine GUID einer ASR-Regel</translation>
    </message>
    <message>
        <source>adds {entries}</source>
        <translation>fügt hinzu: {entries}</translation>
    </message>
    <message>
        <source>removes {entries}</source>
        <translation>entfernt: {entries}</translation>
    </message>
    <message>
        <source>returns the list to {entries} (adds what is missing and removes any other entry; only administrators can read the live list, so the elevated side compares)</source>
        <translation>setzt die Liste zurück auf {entries} (fügt Fehlendes hinzu und entfernt jeden anderen Eintrag; nur Administratoren können die aktuelle Liste lesen, daher vergleicht die Seite mit erhöhten Rechten)</translation>
    </message>
    <message>
        <source>leaves as they stand: {entries}</source>
        <translation>lässt unverändert: {entries}</translation>
    </message>
    <message>
        <source>Left out, because the exclusion check refuses what they would add:</source>
        <translation>Ausgelassen, weil die Ausschlussprüfung ablehnt, was sie hinzufügen würden:</translation>
    </message>
    <message>
        <source>{n} entr(ies) left out (named above); nothing else to do.</source>
        <translation>{n} Eintrag/Einträge ausgelassen (oben genannt); sonst ist nichts zu tun.</translation>
    </message>
    <message>
        <source>{n} entr(ies) left out (named above); the rest was applied.</source>
        <translation>{n} Eintrag/Einträge ausgelassen (oben genannt); der Rest wurde angewendet.</translation>
    </message>
    <message>
        <source>Not undone ({time}, {change}): {reason}</source>
        <translation>Nicht rückgängig gemacht ({time}, {change}): {reason}</translation>
    </message>
    <message>
        <source>1 change-log line could not be read (damaged or not a change); it is left out here, and the file keeps it.</source>
        <translation>1 Zeile des Änderungsprotokolls konnte nicht gelesen werden (beschädigt oder keine Änderung); sie fehlt hier, die Datei behält sie.</translation>
    </message>
    <message>
        <source>{n} change-log lines could not be read (damaged or not a change); they are left out here, and the file keeps them.</source>
        <translation>{n} Zeilen des Änderungsprotokolls konnten nicht gelesen werden (beschädigt oder keine Änderung); sie fehlen hier, die Datei behält sie.</translation>
    </message>
    <message>
        <source>The last change-log line was cut off, as when the program ended while writing it; it is left out here, and the file keeps it.</source>
        <translation>Die letzte Zeile des Änderungsprotokolls ist abgeschnitten, wie wenn das Programm beim Schreiben beendet wurde; sie fehlt hier, die Datei behält sie.</translation>
    </message>
    <message>
        <source>… ({n} more characters)</source>
        <translation>… ({n} weitere Zeichen)</translation>
    </message>
    <message>
        <source>Not read</source>
        <translation>Nicht gelesen</translation>
    </message>
    <message>
        <source>The learning phase file {file} is damaged: CVN cannot tell whether a phase runs or what it switched to Audit.</source>
        <translation>Die Datei der Lernphase {file} ist beschädigt: CVN kann nicht erkennen, ob eine Phase läuft oder was sie auf Überwachung (Audit) umgestellt hat.</translation>
    </message>
    <message>
        <source>What is in Audit now could not be read.</source>
        <translation>Was jetzt auf Überwachung (Audit) steht, konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Nothing is in Audit now.</source>
        <translation>Jetzt steht nichts auf Überwachung (Audit).</translation>
    </message>
    <message>
        <source>In Audit now:</source>
        <translation>Jetzt auf Überwachung (Audit):</translation>
    </message>
    <message>
        <source>The damaged learning phase file could not be moved aside: {error}</source>
        <translation>Die beschädigte Datei der Lernphase konnte nicht beiseitegelegt werden: {error}</translation>
    </message>
    <message>
        <source>'cvn learn discard' ends the phase and moves the damaged file aside; every mode stays as it is.</source>
        <translation>'cvn learn discard' beendet die Phase und legt die beschädigte Datei beiseite; jeder Modus bleibt, wie er ist.</translation>
    </message>
    <message>
        <source>The learning phase was discarded; the damaged file was moved aside to {path}. Every mode stays as it is: switch what is in Audit with 'cvn asr' or 'cvn set', or start a new phase.</source>
        <translation>Die Lernphase wurde verworfen; die beschädigte Datei liegt jetzt unter {path}. Jeder Modus bleibt, wie er ist: Stellen Sie um, was auf Überwachung (Audit) steht, mit 'cvn asr' oder 'cvn set', oder starten Sie eine neue Phase.</translation>
    </message>
    <message>
        <source>{n} unreadable, left out</source>
        <translation>{n} nicht lesbar, weggelassen</translation>
    </message>
    <message>
        <source>{n} with damaged text</source>
        <translation>{n} mit beschädigtem Text</translation>
    </message>
    <message>
        <source>log disabled: no new events</source>
        <translation>Protokoll deaktiviert: keine neuen Ereignisse</translation>
    </message>
    <message>
        <source>could not be read</source>
        <translation>konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>Defender's log does not exist on this machine</source>
        <translation>Das Protokoll von Defender gibt es auf diesem Rechner nicht</translation>
    </message>
    <message>
        <source>the text did not arrive intact (� stands for what was lost); no exclusion is built from a damaged path</source>
        <translation>der Text kam nicht unversehrt an (� steht für das Verlorene); aus einem beschädigten Pfad wird kein Ausschluss gebildet</translation>
    </message>
    <message>
        <source>Damaged</source>
        <translation>Beschädigt</translation>
    </message>
    <message>
        <source>The events of this kind could not be read, so {ref} cannot be looked up: {error}</source>
        <translation>Die Ereignisse dieser Art konnten nicht gelesen werden, daher lässt sich {ref} nicht nachschlagen: {error}</translation>
    </message>
    <message>
        <source>No proposals: events of the learning window could not be read, so what was blocked is not known (see the notes).</source>
        <translation>Keine Vorschläge: Ereignisse des Lernzeitraums konnten nicht gelesen werden, daher ist nicht bekannt, was blockiert wurde (siehe die Hinweise).</translation>
    </message>
    <message>
        <source>No new exclusions were suggested from the events that could be read; the notes say what the evaluation could not see.</source>
        <translation>Aus den lesbaren Ereignissen ergaben sich keine neuen Ausschlüsse; die Hinweise nennen, was die Auswertung nicht sehen konnte.</translation>
    </message>
    <message>
        <source>The evaluation is incomplete: events of the learning window could not be read.</source>
        <translation>Die Auswertung ist unvollständig: Ereignisse des Lernzeitraums konnten nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Events of the learning window could not be read, so the proposals cannot be checked against them; nothing was applied. Run 'cvn learn evaluate' again once the events can be read.</source>
        <translation>Ereignisse des Lernzeitraums konnten nicht gelesen werden, daher lassen sich die Vorschläge nicht an ihnen prüfen; es wurde nichts angewendet. Führen Sie 'cvn learn evaluate' erneut aus, sobald sich die Ereignisse lesen lassen.</translation>
    </message>
    <message>
        <source>What the evaluation could not see:</source>
        <translation>Was die Auswertung nicht sehen konnte:</translation>
    </message>
    <message>
        <source>{n} ASR event(s) of the log could not be read and were left out; the proposals come from the other events.</source>
        <translation>{n} ASR-Ereignis(se) des Protokolls konnten nicht gelesen werden und wurden weggelassen; die Vorschläge stammen aus den übrigen Ereignissen.</translation>
    </message>
    <message>
        <source>{n} Controlled Folder Access event(s) of the log could not be read and were left out; the proposals come from the other events.</source>
        <translation>{n} Ereignis(se) des überwachten Ordnerzugriffs im Protokoll konnten nicht gelesen werden und wurden weggelassen; die Vorschläge stammen aus den übrigen Ereignissen.</translation>
    </message>
    <message>
        <source>{n} ASR event(s) of the learning window did not arrive intact (characters replaced by �); no exclusion is proposed from a damaged path.</source>
        <translation>{n} ASR-Ereignis(se) des Lernzeitraums kamen nicht unversehrt an (Zeichen durch � ersetzt); aus einem beschädigten Pfad wird kein Ausschluss vorgeschlagen.</translation>
    </message>
    <message>
        <source>{n} Controlled Folder Access event(s) of the learning window did not arrive intact (characters replaced by �); no app is proposed from a damaged path.</source>
        <translation>{n} Ereignis(se) des überwachten Ordnerzugriffs im Lernzeitraum kamen nicht unversehrt an (Zeichen durch � ersetzt); aus einem beschädigten Pfad wird keine App vorgeschlagen.</translation>
    </message>
    <message>
        <source>Defender's operational event log does not exist on this machine, so the evaluation saw no events.</source>
        <translation>Das Betriebsprotokoll von Defender gibt es auf diesem Rechner nicht, daher sah die Auswertung keine Ereignisse.</translation>
    </message>
    <message>
        <source>Defender's operational event log is disabled, so Defender recorded no new events; the evaluation saw only what the log held.</source>
        <translation>Das Betriebsprotokoll von Defender ist deaktiviert, daher hat Defender keine neuen Ereignisse aufgezeichnet; die Auswertung sah nur, was das Protokoll enthielt.</translation>
    </message>
    <message>
        <source>Defender's events could not be read - what was blocked is unknown</source>
        <translation>Die Ereignisse von Defender konnten nicht gelesen werden - was blockiert wurde, ist unbekannt</translation>
    </message>
    <message>
        <source>Defender's operational event log does not exist on this machine</source>
        <translation>Das Betriebsprotokoll von Defender gibt es auf diesem Rechner nicht</translation>
    </message>
    <message>
        <source>Defender's operational event log is disabled - no new events are recorded</source>
        <translation>Das Betriebsprotokoll von Defender ist deaktiviert - neue Ereignisse werden nicht aufgezeichnet</translation>
    </message>
    <message>
        <source>{n} event(s) could not be read and are left out</source>
        <translation>{n} Ereignis(se) konnten nicht gelesen werden und sind weggelassen</translation>
    </message>
    <message>
        <source>Not proposed: {reason}</source>
        <translation>Nicht vorgeschlagen: {reason}</translation>
    </message>
    <message>
        <source>Not undone ({time}): {reason}</source>
        <translation>Nicht rückgängig gemacht ({time}): {reason}</translation>
    </message>
    <message>
        <source>{n} (declined)</source>
        <translation>{n} (abgelehnt)</translation>
    </message>
    <message>
        <source>{n} (not run)</source>
        <translation>{n} (nicht ausgeführt)</translation>
    </message>
    <message>
        <source>The state read timed out after {seconds} s.</source>
        <translation>Das Lesen des Zustands wurde nach {seconds} s wegen Zeitüberschreitung abgebrochen.</translation>
    </message>
    <message>
        <source>The state read timed out after {seconds} s; no answer from {sections}.</source>
        <translation>Das Lesen des Zustands wurde nach {seconds} s wegen Zeitüberschreitung abgebrochen; CVN hat für {sections} keine Antwort erhalten.</translation>
    </message>
    <message>
        <source>The state read was cancelled; not read: {sections}.</source>
        <translation>Das Lesen des Zustands wurde abgebrochen; CVN hat {sections} nicht gelesen.</translation>
    </message>
    <message>
        <source>Windows PowerShell could not be started, so nothing was read: {error}</source>
        <translation>Windows PowerShell konnte nicht gestartet werden, daher wurde nichts gelesen: {error}</translation>
    </message>
    <message>
        <source>The state read failed: {error}</source>
        <translation>Das Lesen des Zustands ist fehlgeschlagen: {error}</translation>
    </message>
    <message>
        <source>The state read failed ({error}); no answer from {sections}.</source>
        <translation>Das Lesen des Zustands ist fehlgeschlagen ({error}); CVN hat für {sections} keine Antwort erhalten.</translation>
    </message>
    <message>
        <source>Read cancelled - no Defender state has been read yet.</source>
        <translation>Lesen abgebrochen - es wurde noch kein Defender-Zustand gelesen.</translation>
    </message>
    <message>
        <source>The read was cancelled before it ended. Refresh reads the state again.</source>
        <translation>Das Lesen wurde vor seinem Ende abgebrochen. „Aktualisieren“ liest den Zustand erneut.</translation>
    </message>
    <message>
        <source>The refresh at {time} could not read everything, so the window keeps the state read at {read_at}:</source>
        <translation>Die Aktualisierung um {time} konnte nicht alles lesen, daher zeigt das Fenster weiter den um {read_at} gelesenen Zustand:</translation>
    </message>
    <message>
        <source>Refresh failed - showing the state read at {read_at}:</source>
        <translation>Aktualisierung fehlgeschlagen - angezeigt wird der um {read_at} gelesene Zustand:</translation>
    </message>
    <message>
        <source>This read is incomplete; what it could not read shows as unknown:</source>
        <translation>Dieses Lesen ist unvollständig; was es nicht lesen konnte, wird als unbekannt angezeigt:</translation>
    </message>
    <message>
        <source>No Defender state has been read yet.</source>
        <translation>Es wurde noch kein Defender-Zustand gelesen.</translation>
    </message>
    <message>
        <source>The UAC prompt was declined, so CVN keeps running without administrator rights.</source>
        <translation>Die Abfrage der Benutzerkontensteuerung wurde abgelehnt, daher läuft CVN weiter ohne Administratorrechte.</translation>
    </message>
    <message>
        <source>Could not start an elevated instance; CVN keeps running without administrator rights.</source>
        <translation>Es konnte keine Instanz mit erhöhten Rechten gestartet werden; CVN läuft weiter ohne Administratorrechte.</translation>
    </message>
    <message>
        <source>This system has no UAC, so CVN cannot restart itself with administrator rights here; it keeps running without them.</source>
        <translation>Dieses System hat keine Benutzerkontensteuerung, daher kann CVN sich hier nicht mit Administratorrechten neu starten; es läuft weiter ohne sie.</translation>
    </message>
</context>
</TS>
