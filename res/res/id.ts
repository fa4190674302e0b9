<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="id_ID">
<context>
    <name>NorvaltMainWindow</name>
    <message>
        <source>Kestrelink</source>
        <translation>Berbagi Layar</translation>
    </message>
    <message>
        <source>Screen Share</source>
        <translation>Berbagi Layar</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>str_already_running</source>
        <translation>Aplikasi sudah berjalan!</translation>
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
        <translation>Kata sandi:</translation>
    </message>
    <message>
        <source>str_connect</source>
        <translation>Hubungkan</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>Kata sandi salah!</translation>
    </message>
</context>
</TS>
