<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>NorvaltMainWindow</name>
    <message>
        <source>Kestrelink</source>
        <translation>Screen Share</translation>
    </message>
    <message>
        <source>Screen Share</source>
        <translation>Screen Share</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>str_already_running</source>
        <translation>Application is running!</translation>
    </message>
</context>
<context>
    <name>UpdateMessageDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Screen Share</translation>
    </message>
    <message>
        <source>updateTip</source>
        <translation>Update Tip</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Ignore</translation>
    </message>
</context>
<context>
    <name>UpdateProgressDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Screen Share</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>Updating</translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation>Checking File</translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation>Check File Failed </translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation>Download Error</translation>
    </message>
    <message>
        <source>OpenInstallerFailed</source>
        <translation>Could not open the installer</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation>%L1 Bytes</translation>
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
