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
        <translation>Connect</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>Password error!</translation>
    </message>
</context>
</TS>
