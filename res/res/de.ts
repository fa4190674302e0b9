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
</TS>
