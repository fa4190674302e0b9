<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>NorvaltMainWindow</name>
    <message>
        <source>Kestrelink</source>
        <translation>Condivisione schermo</translation>
    </message>
    <message>
        <source>Screen Share</source>
        <translation>Condivisione schermo</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>str_already_running</source>
        <translation>L'applicazione è già in esecuzione!</translation>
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
        <translation>Caricamento...</translation>
    </message>
</context>
<context>
    <name>desktop_preview_toolbar</name>
    <message>
        <source>Form</source>
        <translation>Modulo</translation>
    </message>
</context>
</TS>
