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
</TS>
