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
    <message>
        <source>str_unfind_device</source>
        <translation>ไม่พบอุปกรณ์ ตรวจสอบให้แน่ใจว่าพีซีและจอแสดงผลอยู่ในเครือข่ายเดียวกัน</translation>
    </message>
    <message>
        <source>str_re_scan</source>
        <translation>ค้นหาอีกครั้ง</translation>
    </message>
    <message>
        <source>str_select_cast_item</source>
        <translation>เลือกสิ่งที่จะแชร์:</translation>
    </message>
    <message>
        <source>str_screen_select</source>
        <translation>หน้าจอหลัก</translation>
    </message>
    <message>
        <source>str_expansion_screen_select</source>
        <translation>หน้าจอขยาย</translation>
    </message>
    <message>
        <source>str_app_select</source>
        <translation>หน้าต่างแอปพลิเคชัน</translation>
    </message>
    <message>
        <source>str_connect_success</source>
        <translation>เชื่อมต่อแล้ว เริ่มแชร์เมื่อคุณพร้อม</translation>
    </message>
    <message>
        <source>str_start_cast</source>
        <translation>เริ่มแชร์</translation>
    </message>
    <message>
        <source>str_disconnect</source>
        <translation>ยกเลิกการเชื่อมต่อ</translation>
    </message>
    <message>
        <source>str_dis_cast</source>
        <translation>หยุดแชร์</translation>
    </message>
    <message>
        <source>str_devices_scan</source>
        <translation>จอแสดงผลที่พบในเครือข่ายของคุณ:</translation>
    </message>
    <message>
        <source>finde devices</source>
        <translation>กำลังค้นหาจอแสดงผล...</translation>
    </message>
    <message>
        <source>connect_to%1</source>
        <translation>กำลังเชื่อมต่อกับ %1...</translation>
    </message>
    <message>
        <source>have_cast_device%1</source>
        <translation>กำลังแชร์หน้าจอของคุณไปยัง %1</translation>
    </message>
    <message>
        <source>the hwnd is unavailable</source>
        <translation>หน้าต่างที่เลือกไม่ได้เปิดอยู่แล้ว</translation>
    </message>
    <message>
        <source>Input source change,please reconnect!</source>
        <translation>แหล่งสัญญาณเข้าของจอแสดงผลเปลี่ยนไป โปรดเชื่อมต่ออีกครั้ง</translation>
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
<context>
    <name>Toast</name>
    <message>
        <source>Dialog</source>
        <translation>Kestrelink</translation>
    </message>
    <message>
        <source>123456</source>
        <translation>123456</translation>
    </message>
</context>
<context>
    <name>MiniMessagebox</name>
    <message>
        <source>Dialog</source>
        <translation>Kestrelink</translation>
    </message>
    <message>
        <source> Norvalt</source>
        <translation> Norvalt</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>str_ok</source>
        <translation>ตกลง</translation>
    </message>
</context>
<context>
    <name>PreviewConfirmDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Kestrelink</translation>
    </message>
    <message>
        <source>please disconnect cast and preview</source>
        <translation>โปรดยกเลิกการแคสต์หน้าจอก่อนทำการมิเรอร์ทีวี</translation>
    </message>
    <message>
        <source>str_OK</source>
        <translation>ยกเลิกการเชื่อมต่อ</translation>
    </message>
    <message>
        <source>str_Cancel</source>
        <translation>ยกเลิก</translation>
    </message>
</context>
<context>
    <name>AboutDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Kestrelink</translation>
    </message>
    <message>
        <source>str_about</source>
        <translation>เกี่ยวกับ</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ตกลง</translation>
    </message>
    <message>
        <source>sf_Version %1</source>
        <translation>เวอร์ชันซอฟต์แวร์: %1</translation>
    </message>
    <message>
        <source>str_copyright</source>
        <translation>ลิขสิทธิ์ © Norvalt สงวนลิขสิทธิ์</translation>
    </message>
    <message>
        <source>str_company_website</source>
        <translation>เว็บไซต์: </translation>
    </message>
</context>
<context>
    <name>DialogConfirm</name>
    <message>
        <source>Confirm</source>
        <translation>ข้อเสนอแนะ</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>Comfirm</source>
        <translation>ตกลง</translation>
    </message>
</context>
<context>
    <name>DialogSendLogFail</name>
    <message>
        <source>Dialog</source>
        <translation>ข้อเสนอแนะ</translation>
    </message>
    <message>
        <source>Log sent failed</source>
        <translation>ส่งไม่สำเร็จ</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>ลองอีกครั้ง</translation>
    </message>
    <message>
        <source>Save log to local</source>
        <translation>บันทึกล็อก</translation>
    </message>
</context>
<context>
    <name>DialogFreedBack</name>
    <message>
        <source>Dialog</source>
        <translation>ข้อเสนอแนะ</translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation>ข้อเสนอแนะ</translation>
    </message>
    <message>
        <source>str_feedback_tip</source>
        <translation>โปรดแสดงความคิดเห็นอันมีค่าของคุณ 
ระหว่างการใช้งาน</translation>
    </message>
    <message>
        <source>Problem description</source>
        <translation>คำอธิบายปัญหา</translation>
    </message>
    <message>
        <source>Enterprise information</source>
        <translation>ข้อมูลองค์กร</translation>
    </message>
    <message>
        <source>Contact information</source>
        <translation>ข้อมูลติดต่อ</translation>
    </message>
    <message>
        <source>Please enter your email address or phone number</source>
        <translation>โปรดป้อนอีเมลหรือหมายเลขโทรศัพท์</translation>
    </message>
    <message>
        <source>submit</source>
        <translation>ส่ง</translation>
    </message>
    <message>
        <source>content must not empty</source>
        <translation>เนื้อหาว่างเปล่า</translation>
    </message>
    <message>
        <source>upload success</source>
        <translation>อัปโหลดสำเร็จ</translation>
    </message>
</context>
<context>
    <name>messageBox</name>
    <message>
        <source>str_ok</source>
        <translation>ตกลง</translation>
    </message>
    <message>
        <source>Quorix</source>
        <translation>Quorix</translation>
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
<context>
    <name>desktop_preview</name>
    <message>
        <source>NorvaltShare</source>
        <translation>Kestrelink</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>กำลังโหลด...</translation>
    </message>
</context>
<context>
    <name>desktop_preview_toolbar</name>
    <message>
        <source>Form</source>
        <translation>ฟอร์ม</translation>
    </message>
</context>
<context>
    <name>QuorixDeviceItemWidget</name>
    <message>
        <source>str_connect</source>
        <translation>เชื่อมต่อ</translation>
    </message>
</context>
</TS>
