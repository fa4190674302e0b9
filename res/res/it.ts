<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>NorvaltMainWindow</name>
    <message>
        <source>Kestrelink</source>
        <translation>Condivisione schermo</translation>
    </message>
    <message>
        <source>Screen Share</source>
        <translation>Condivisione schermo</translation>
    </message>
    <message>
        <source>str_unfind_device</source>
        <translation>Nessun dispositivo trovato. Verificare che il PC e lo schermo siano sulla stessa rete.</translation>
    </message>
    <message>
        <source>str_re_scan</source>
        <translation>Cerca di nuovo</translation>
    </message>
    <message>
        <source>str_select_cast_item</source>
        <translation>Scegli cosa condividere:</translation>
    </message>
    <message>
        <source>str_screen_select</source>
        <translation>Schermo principale</translation>
    </message>
    <message>
        <source>str_expansion_screen_select</source>
        <translation>Schermo esteso</translation>
    </message>
    <message>
        <source>str_app_select</source>
        <translation>Finestra dell'applicazione</translation>
    </message>
    <message>
        <source>str_connect_success</source>
        <translation>Connesso. Avvia la condivisione quando sei pronto.</translation>
    </message>
    <message>
        <source>str_start_cast</source>
        <translation>Avvia condivisione</translation>
    </message>
    <message>
        <source>str_disconnect</source>
        <translation>Disconnetti</translation>
    </message>
    <message>
        <source>str_dis_cast</source>
        <translation>Interrompi condivisione</translation>
    </message>
    <message>
        <source>str_devices_scan</source>
        <translation>Schermi trovati nella rete:</translation>
    </message>
    <message>
        <source>finde devices</source>
        <translation>Ricerca degli schermi...</translation>
    </message>
    <message>
        <source>connect_to%1</source>
        <translation>Connessione a %1...</translation>
    </message>
    <message>
        <source>have_cast_device%1</source>
        <translation>Il tuo schermo è condiviso su %1.</translation>
    </message>
    <message>
        <source>the hwnd is unavailable</source>
        <translation>La finestra scelta non è più aperta.</translation>
    </message>
    <message>
        <source>Input source change,please reconnect!</source>
        <translation>La sorgente di ingresso dello schermo è cambiata. Riconnettersi.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>str_already_running</source>
        <translation>L'applicazione è già in esecuzione!</translation>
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
        <translation>Connetti</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>Password errata!</translation>
    </message>
</context>
<context>
    <name>QuorixDeviceItemWidget</name>
    <message>
        <source>str_connect</source>
        <translation>Connetti</translation>
    </message>
</context>
</TS>
