<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>NorvaltMainWindow</name>
    <message>
        <source>Kestrelink</source>
        <translation>Compartir pantalla</translation>
    </message>
    <message>
        <source>Screen Share</source>
        <translation>Compartir pantalla</translation>
    </message>
    <message>
        <source>str_unfind_device</source>
        <translation>No se encontraron dispositivos. Asegúrese de que el PC y la pantalla estén en la misma red.</translation>
    </message>
    <message>
        <source>str_re_scan</source>
        <translation>Buscar de nuevo</translation>
    </message>
    <message>
        <source>str_select_cast_item</source>
        <translation>Elija qué compartir:</translation>
    </message>
    <message>
        <source>str_screen_select</source>
        <translation>Pantalla principal</translation>
    </message>
    <message>
        <source>str_expansion_screen_select</source>
        <translation>Pantalla extendida</translation>
    </message>
    <message>
        <source>str_app_select</source>
        <translation>Ventana de aplicación</translation>
    </message>
    <message>
        <source>str_connect_success</source>
        <translation>Conectado. Comience a compartir cuando esté listo.</translation>
    </message>
    <message>
        <source>str_start_cast</source>
        <translation>Empezar a compartir</translation>
    </message>
    <message>
        <source>str_disconnect</source>
        <translation>Desconectar</translation>
    </message>
    <message>
        <source>str_dis_cast</source>
        <translation>Dejar de compartir</translation>
    </message>
    <message>
        <source>str_devices_scan</source>
        <translation>Pantallas encontradas en su red:</translation>
    </message>
    <message>
        <source>finde devices</source>
        <translation>Buscando pantallas...</translation>
    </message>
    <message>
        <source>connect_to%1</source>
        <translation>Conectando con %1...</translation>
    </message>
    <message>
        <source>have_cast_device%1</source>
        <translation>Su pantalla se está compartiendo en %1.</translation>
    </message>
    <message>
        <source>the hwnd is unavailable</source>
        <translation>La ventana elegida ya no está abierta.</translation>
    </message>
    <message>
        <source>Input source change,please reconnect!</source>
        <translation>La fuente de entrada de la pantalla cambió. Vuelva a conectarse.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>str_already_running</source>
        <translation>¡La aplicación ya se está ejecutando!</translation>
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
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>str_connect</source>
        <translation>Conectar</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>¡Contraseña incorrecta!</translation>
    </message>
</context>
<context>
    <name>QuorixDeviceItemWidget</name>
    <message>
        <source>str_connect</source>
        <translation>Conectar</translation>
    </message>
</context>
</TS>
