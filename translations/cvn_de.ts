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
        <source>Nothing to learn - the selected protections are disabled and managed by policy, so CVN can neither switch them to Audit nor observe them.</source>
        <translation>Nichts zu lernen - die gewählten Schutzfunktionen sind deaktiviert und per Richtlinie verwaltet, daher kann CVN sie weder auf Überwachung (Audit) umstellen noch beobachten.</translation>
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
        <source>The snapshot {file} cannot be used: it is damaged or holds no Defender preferences. Nothing was changed.</source>
        <translation>Der Snapshot {file} kann nicht verwendet werden: Er ist beschädigt oder enthält keine Defender-Einstellungen. Es wurde nichts geändert.</translation>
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
        <translation>{key} nimmt on oder off, nicht {value}</translation>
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
        <source>modes: block, audit, warn, disabled</source>
        <translation>Modi: block, audit, warn, disabled</translation>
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
        <source>Reads the whole Defender state in one PowerShell run: the machine, Defender's mode, Tamper Protection, each setting with its posture, the ASR rules against the recommendation, the lists and the event counts. --json prints the complete state record.</source>
        <translation>Liest den gesamten Defender-Zustand in einem PowerShell-Lauf: den Rechner, den Modus von Defender, den Manipulationsschutz, jede Einstellung mit ihrer Bewertung, die ASR-Regeln im Vergleich zur Empfehlung, die Listen und die Zahl der Ereignisse. --json gibt den vollständigen Zustandsdatensatz aus.</translation>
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
        <translation>Setzt eine Einstellung des Katalogs auf einen Wert: on oder off für einen Schutz, eine Zahl oder den Namen des Werts für eine Auswahl (zum Beispiel: cvn set cloud_block_level high).</translation>
    </message>
    <message>
        <source>The setting key, as 'cvn status --json' lists it under settings.</source>
        <translation>Der Einstellungsschlüssel, wie ihn 'cvn status --json' unter settings auflistet.</translation>
    </message>
    <message>
        <source>on/off, a number, or a value's name.</source>
        <translation>on/off, eine Zahl oder der Name eines Werts.</translation>
    </message>
    <message>
        <source>Set one ASR rule to block, audit, warn or disabled</source>
        <translation>Eine ASR-Regel auf block, audit, warn oder disabled setzen</translation>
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
        <translation>block, audit, warn oder disabled.</translation>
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
        <source>Shows the exclusion, Controlled Folder Access and ASR exclusion lists. Defender shows them only to administrators: --elevated reads them once with elevation (one UAC prompt).</source>
        <translation>Zeigt die Ausschluss-, Ordnerzugriffs- und ASR-Ausschlusslisten. Defender zeigt sie nur Administratoren: --elevated liest sie einmal mit erhöhten Rechten (eine UAC-Abfrage).</translation>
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
</context>
</TS>
