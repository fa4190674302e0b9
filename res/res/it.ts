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
    <name>NorvaltPasswordDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Kestrelink</translation>
    </message>
    <message>
        <source>str_input_ps</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>str_connect</source>
        <translation>Connetti</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>Password errata!</translation>
    </message>
</context>
</TS>
