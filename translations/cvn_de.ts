<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>cvn</name>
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
</context>
</TS>
