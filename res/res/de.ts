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
    <name>desktop_preview</name>
    <message>
        <source>NorvaltShare</source>
        <translation>Kestrelink</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Wird geladen...</translation>
    </message>
</context>
<context>
    <name>desktop_preview_toolbar</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
</context>
</TS>
