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
        <message>
            <source>str_hide</source>
            <translation>Sembunyikan</translation>
        </message>
        <message>
            <source>str_open</source>
            <translation>Buka</translation>
        </message>
        <message>
            <source>str_exit</source>
            <translation>Keluar</translation>
        </message>
        <message>
            <source>str_about</source>
            <translation>Tentang</translation>
        </message>
        <message>
            <source>str_faq</source>
            <translation>Tanya jawab</translation>
        </message>
        <message>
            <source>str_feedback</source>
            <translation>Masukan</translation>
        </message>
        <message>
            <source>str_fullscreen</source>
            <translation>Layar penuh</translation>
        </message>
        <message>
            <source>keep_ratio</source>
            <translation>Pertahankan rasio</translation>
        </message>
        <message>
            <source>str_sound</source>
            <translation>Suara</translation>
        </message>
        <message>
            <source>str_mouse</source>
            <translation>Penunjuk tetikus</translation>
        </message>
        <message>
            <source>str_touchEnable</source>
            <translation>Kontrol sentuh</translation>
        </message>
        <message>
            <source>str_tvMirror</source>
            <translation>Lihat layar</translation>
        </message>
        <message>
            <source>str_speed</source>
            <translation>Utamakan kecepatan</translation>
        </message>
        <message>
            <source>str_high_quality</source>
            <translation>Kualitas tinggi</translation>
        </message>
        <message>
            <source>str_options</source>
            <translation>Opsi</translation>
        </message>
        <message>
            <source>str_display_mode</source>
            <translation>Mode tampilan</translation>
        </message>
        <message>
            <source>str_screen_mode</source>
            <translation>Mode layar</translation>
        </message>
        <message>
            <source>str_cast_content</source>
            <translation>Konten yang ditransmisikan</translation>
        </message>
        <message>
            <source>str_help</source>
            <translation>Bantuan</translation>
        </message>
        <message>
            <source>Vantrose</source>
            <translation>Berbagi Layar</translation>
        </message>
        <message>
            <source>MainWindow</source>
            <translation>Berbagi Layar</translation>
        </message>
        <message>
            <source>TextLabel</source>
            <translation>TextLabel</translation>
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
            <translation>OK</translation>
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
            <translation>Putuskan transmisi layar sebelum melakukan cermin TV</translation>
        </message>
        <message>
            <source>str_OK</source>
            <translation>Putuskan</translation>
        </message>
        <message>
            <source>str_Cancel</source>
            <translation>Batal</translation>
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
            <translation>Tentang</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>sf_Version %1</source>
            <translation>Versi perangkat lunak: %1</translation>
        </message>
        <message>
            <source>str_copyright</source>
            <translation>Hak cipta © Norvalt. Semua hak dilindungi.</translation>
        </message>
        <message>
            <source>str_company_website</source>
            <translation>Situs web: </translation>
        </message>
    </context>
    <context>
        <name>DialogConfirm</name>
        <message>
            <source>Confirm</source>
            <translation>Umpan balik</translation>
        </message>
        <message>
            <source>TextLabel</source>
            <translation>TextLabel</translation>
        </message>
        <message>
            <source>Comfirm</source>
            <translation>OK</translation>
        </message>
    </context>
    <context>
        <name>DialogSendLogFail</name>
        <message>
            <source>Dialog</source>
            <translation>Umpan balik</translation>
        </message>
        <message>
            <source>Log sent failed</source>
            <translation>Gagal mengirim</translation>
        </message>
        <message>
            <source>Retry</source>
            <translation>Coba lagi</translation>
        </message>
        <message>
            <source>Save log to local</source>
            <translation>Simpan log</translation>
        </message>
    </context>
    <context>
        <name>DialogFreedBack</name>
        <message>
            <source>Dialog</source>
            <translation>Umpan balik</translation>
        </message>
        <message>
            <source>Feedback</source>
            <translation>Umpan balik</translation>
        </message>
        <message>
            <source>str_feedback_tip</source>
            <translation>Silakan tinggalkan masukan berharga Anda 
selama penggunaan.</translation>
        </message>
        <message>
            <source>Problem description</source>
            <translation>Deskripsi masalah</translation>
        </message>
        <message>
            <source>Enterprise information</source>
            <translation>Informasi perusahaan</translation>
        </message>
        <message>
            <source>Contact information</source>
            <translation>Informasi kontak</translation>
        </message>
        <message>
            <source>Please enter your email address or phone number</source>
            <translation>Masukkan email atau nomor telepon Anda</translation>
        </message>
        <message>
            <source>submit</source>
            <translation>Kirim</translation>
        </message>
        <message>
            <source>content must not empty</source>
            <translation>Konten kosong</translation>
        </message>
        <message>
            <source>upload success</source>
            <translation>Berhasil diunggah</translation>
        </message>
    </context>
    <context>
        <name>messageBox</name>
        <message>
            <source>str_ok</source>
            <translation>OK</translation>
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
            <translation>Kestrelink</translation>
        </message>
        <message>
            <source>updateTip</source>
            <translation>Pembaruan</translation>
        </message>
        <message>
            <source>Upgrade</source>
            <translation>Perbarui</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Batal</translation>
        </message>
        <message>
            <source>Ignore</source>
            <translation>Abaikan</translation>
        </message>
    </context>
    <context>
        <name>UpdateProgressDialog</name>
        <message>
            <source>Dialog</source>
            <translation>Kestrelink</translation>
        </message>
        <message>
            <source>Updating</source>
            <translation>Memperbarui</translation>
        </message>
        <message>
            <source>CheckingFile</source>
            <translation>Memeriksa Berkas</translation>
        </message>
        <message>
            <source>CheckingFileFailed</source>
            <translation>Pemeriksaan Berkas Gagal </translation>
        </message>
        <message>
            <source>DownloadError</source>
            <translation>Unduhan Gagal</translation>
        </message>
        <message>
            <source>OpenInstallerFailed %1</source>
            <translation>Tidak dapat membuka penginstal. Paketnya ada di sini:&#xa;%1</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Batal</translation>
        </message>
        <message>
            <source>%L1 Bytes</source>
            <translation>%L1 Byte</translation>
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
            <translation>Memuat...</translation>
        </message>
    </context>
    <context>
        <name>desktop_preview_toolbar</name>
        <message>
            <source>Form</source>
            <translation>Formulir</translation>
        </message>
    </context>
    <context>
        <name>QuorixDeviceItemWidget</name>
        <message>
            <source>str_connect</source>
            <translation>Hubungkan</translation>
        </message>
        <message>
            <source>Form</source>
            <translation>Formulir</translation>
        </message>
    </context>
    <context>
        <name>AppItem</name>
        <message>
            <source>Form</source>
            <translation>Jendela</translation>
        </message>
        <message>
            <source>TextLabel</source>
            <translation>Judul jendela</translation>
        </message>
    </context>
    <context>
        <name>ApplistWidgetV2</name>
        <message>
            <source>Form</source>
            <translation>Pilih jendela</translation>
        </message>
    </context>
</TS>
