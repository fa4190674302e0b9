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
<context>
    <name>NorvaltPasswordDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Kestrelink</translation>
    </message>
    <message>
        <source>str_input_ps</source>
        <translation>รหัสผ่าน:</translation>
    </message>
    <message>
        <source>str_connect</source>
        <translation>เชื่อมต่อ</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>รหัสผ่านไม่ถูกต้อง!</translation>
    </message>
</context>
</TS>
