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
</TS>
