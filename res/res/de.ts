<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>NorvaltMainWindow</name>
    <message>
        <source>Kestrelink</source>
        <translation>Bildschirmfreigabe</translation>
    </message>
    <message>
        <source>Screen Share</source>
        <translation>Bildschirmfreigabe</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>str_already_running</source>
        <translation>Die Anwendung läuft bereits!</translation>
    </message>
</context>
<context>
    <name>UpdateMessageDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Bildschirmfreigabe</translation>
    </message>
    <message>
        <source>updateTip</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Ignorieren</translation>
    </message>
</context>
<context>
    <name>UpdateProgressDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Bildschirmfreigabe</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>Wird aktualisiert</translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation>Datei wird geprüft</translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation>Dateiprüfung fehlgeschlagen </translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation>Download-Fehler</translation>
    </message>
    <message>
        <source>OpenInstallerFailed</source>
        <translation>Das Installationspaket konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation>%L1 Byte</translation>
    </message>
    <message>
        <source>%L1 KB</source>
        <translation>%L1 KB</translation>
    </message>
    <message>
        <source>%L1 MB</source>
        <translation>%L1 MB</translation>
    </message>
    <message>
        <source>%L1 GB</source>
        <translation>%L1 GB</translation>
    </message>
</context>
</TS>
