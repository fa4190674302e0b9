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
    <name>NorvaltPasswordDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Kestrelink</translation>
    </message>
    <message>
        <source>str_input_ps</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>str_connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>Falsches Passwort!</translation>
    </message>
</context>
</TS>
