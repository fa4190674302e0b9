<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>NorvaltMainWindow</name>
    <message>
        <source>Kestrelink</source>
        <translation>Bildschirmfreigabe</translation>
    </message>
    <message>
        <source>Screen Share</source>
        <translation>Bildschirmfreigabe</translation>
    </message>
    <message>
        <source>str_unfind_device</source>
        <translation>Keine Geräte gefunden. Stellen Sie sicher, dass PC und Bildschirm im selben Netzwerk sind.</translation>
    </message>
    <message>
        <source>str_re_scan</source>
        <translation>Erneut suchen</translation>
    </message>
    <message>
        <source>str_select_cast_item</source>
        <translation>Wählen Sie, was geteilt werden soll:</translation>
    </message>
    <message>
        <source>str_screen_select</source>
        <translation>Hauptbildschirm</translation>
    </message>
    <message>
        <source>str_expansion_screen_select</source>
        <translation>Erweiterter Bildschirm</translation>
    </message>
    <message>
        <source>str_app_select</source>
        <translation>Anwendungsfenster</translation>
    </message>
    <message>
        <source>str_connect_success</source>
        <translation>Verbunden. Starten Sie die Übertragung, wenn Sie bereit sind.</translation>
    </message>
    <message>
        <source>str_start_cast</source>
        <translation>Übertragung starten</translation>
    </message>
    <message>
        <source>str_disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>str_dis_cast</source>
        <translation>Übertragung beenden</translation>
    </message>
    <message>
        <source>str_devices_scan</source>
        <translation>Gefundene Bildschirme in Ihrem Netzwerk:</translation>
    </message>
    <message>
        <source>finde devices</source>
        <translation>Bildschirme werden gesucht...</translation>
    </message>
    <message>
        <source>connect_to%1</source>
        <translation>Verbindung mit %1 wird hergestellt...</translation>
    </message>
    <message>
        <source>have_cast_device%1</source>
        <translation>Ihr Bildschirm wird auf %1 übertragen.</translation>
    </message>
    <message>
        <source>the hwnd is unavailable</source>
        <translation>Das gewählte Fenster ist nicht mehr geöffnet.</translation>
    </message>
    <message>
        <source>Input source change,please reconnect!</source>
        <translation>Die Eingangsquelle des Bildschirms hat sich geändert. Bitte erneut verbinden.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>str_already_running</source>
        <translation>Die Anwendung läuft bereits!</translation>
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
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>str_connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>Falsches Passwort!</translation>
    </message>
</context>
<context>
    <name>QuorixDeviceItemWidget</name>
    <message>
        <source>str_connect</source>
        <translation>Verbinden</translation>
    </message>
</context>
</TS>
