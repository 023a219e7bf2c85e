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
</context>
</TS>
