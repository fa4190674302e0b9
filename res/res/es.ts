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
    <name>desktop_preview</name>
    <message>
        <source>NorvaltShare</source>
        <translation>Kestrelink</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Cargando...</translation>
    </message>
</context>
<context>
    <name>desktop_preview_toolbar</name>
    <message>
        <source>Form</source>
        <translation>Formulario</translation>
    </message>
</context>
</TS>
