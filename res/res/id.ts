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
    <message>
        <source>str_unfind_device</source>
        <translation>Tidak ada perangkat ditemukan. Pastikan PC dan layar berada di jaringan yang sama.</translation>
    </message>
    <message>
        <source>str_re_scan</source>
        <translation>Cari lagi</translation>
    </message>
    <message>
        <source>str_select_cast_item</source>
        <translation>Pilih yang akan dibagikan:</translation>
    </message>
    <message>
        <source>str_screen_select</source>
        <translation>Layar utama</translation>
    </message>
    <message>
        <source>str_expansion_screen_select</source>
        <translation>Layar diperluas</translation>
    </message>
    <message>
        <source>str_app_select</source>
        <translation>Jendela aplikasi</translation>
    </message>
    <message>
        <source>str_connect_success</source>
        <translation>Terhubung. Mulai berbagi saat Anda siap.</translation>
    </message>
    <message>
        <source>str_start_cast</source>
        <translation>Mulai berbagi</translation>
    </message>
    <message>
        <source>str_disconnect</source>
        <translation>Putuskan</translation>
    </message>
    <message>
        <source>str_dis_cast</source>
        <translation>Hentikan berbagi</translation>
    </message>
    <message>
        <source>str_devices_scan</source>
        <translation>Layar yang ditemukan di jaringan Anda:</translation>
    </message>
    <message>
        <source>finde devices</source>
        <translation>Mencari layar...</translation>
    </message>
    <message>
        <source>connect_to%1</source>
        <translation>Menghubungkan ke %1...</translation>
    </message>
    <message>
        <source>have_cast_device%1</source>
        <translation>Layar Anda sedang dibagikan ke %1.</translation>
    </message>
    <message>
        <source>the hwnd is unavailable</source>
        <translation>Jendela yang dipilih sudah tidak terbuka.</translation>
    </message>
    <message>
        <source>Input source change,please reconnect!</source>
        <translation>Sumber input layar berubah. Silakan hubungkan kembali.</translation>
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
<context>
    <name>QuorixDeviceItemWidget</name>
    <message>
        <source>str_connect</source>
        <translation>Hubungkan</translation>
    </message>
</context>
</TS>
