<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="th_TH">
<context>
    <name>NorvaltMainWindow</name>
    <message>
        <source>Kestrelink</source>
        <translation>แชร์หน้าจอ</translation>
    </message>
    <message>
        <source>Screen Share</source>
        <translation>แชร์หน้าจอ</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>str_already_running</source>
        <translation>แอปพลิเคชันกำลังทำงานอยู่แล้ว!</translation>
    </message>
</context>
</TS>
