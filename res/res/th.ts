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
    <name>UpdateMessageDialog</name>
    <message>
        <source>Dialog</source>
        <translation>แชร์หน้าจอ</translation>
    </message>
    <message>
        <source>updateTip</source>
        <translation>การอัปเดต</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>อัปเกรด</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>ยกเลิก</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>ละเว้น</translation>
    </message>
</context>
<context>
    <name>UpdateProgressDialog</name>
    <message>
        <source>Dialog</source>
        <translation>แชร์หน้าจอ</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>กำลังอัปเดต</translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation>กำลังตรวจสอบไฟล์</translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation>ตรวจสอบไฟล์ไม่สำเร็จ </translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation>ดาวน์โหลดไม่สำเร็จ</translation>
    </message>
    <message>
        <source>OpenInstallerFailed</source>
        <translation>ไม่สามารถเปิดตัวติดตั้งได้</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>ยกเลิก</translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation>%L1 ไบต์</translation>
    </message>
    <message>
        <source>%L1 KB</source>
        <translation>%L1 KB</translation>
    </message>
    <message>
        <source>%L1 MB</source>
        <translation>%L1 MB</translation>
    </message>
    <message>
        <source>%L1 GB</source>
        <translation>%L1 GB</translation>
    </message>
</context>
</TS>
