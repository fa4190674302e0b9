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
    <name>UpdateMessageDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Berbagi Layar</translation>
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
        <translation>Berbagi Layar</translation>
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
        <source>OpenInstallerFailed</source>
        <translation>Tidak dapat membuka penginstal</translation>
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
</TS>
