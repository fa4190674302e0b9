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
        <message>
            <source>str_hide</source>
            <translation>Ocultar</translation>
        </message>
        <message>
            <source>str_open</source>
            <translation>Abrir</translation>
        </message>
        <message>
            <source>str_exit</source>
            <translation>Salir</translation>
        </message>
        <message>
            <source>str_about</source>
            <translation>Acerca de</translation>
        </message>
        <message>
            <source>str_faq</source>
            <translation>Preguntas frecuentes</translation>
        </message>
        <message>
            <source>str_feedback</source>
            <translation>Comentarios</translation>
        </message>
        <message>
            <source>str_fullscreen</source>
            <translation>Pantalla completa</translation>
        </message>
        <message>
            <source>keep_ratio</source>
            <translation>Mantener proporción</translation>
        </message>
        <message>
            <source>str_sound</source>
            <translation>Sonido</translation>
        </message>
        <message>
            <source>str_mouse</source>
            <translation>Puntero del ratón</translation>
        </message>
        <message>
            <source>str_touchEnable</source>
            <translation>Control táctil</translation>
        </message>
        <message>
            <source>str_tvMirror</source>
            <translation>Ver la pantalla</translation>
        </message>
        <message>
            <source>str_speed</source>
            <translation>Prioridad a la velocidad</translation>
        </message>
        <message>
            <source>str_high_quality</source>
            <translation>Alta calidad</translation>
        </message>
        <message>
            <source>str_options</source>
            <translation>Opciones</translation>
        </message>
        <message>
            <source>str_display_mode</source>
            <translation>Modo de visualización</translation>
        </message>
        <message>
            <source>str_screen_mode</source>
            <translation>Modo de pantalla</translation>
        </message>
        <message>
            <source>str_cast_content</source>
            <translation>Contenido transmitido</translation>
        </message>
        <message>
            <source>str_help</source>
            <translation>Ayuda</translation>
        </message>
        <message>
            <source>Vantrose</source>
            <translation>Compartir pantalla</translation>
        </message>
        <message>
            <source>MainWindow</source>
            <translation>Compartir pantalla</translation>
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
            <translation>Aceptar</translation>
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
            <translation>Desconecte la transmisión de pantalla antes de duplicar la pantalla del televisor</translation>
        </message>
        <message>
            <source>str_OK</source>
            <translation>Desconectar</translation>
        </message>
        <message>
            <source>str_Cancel</source>
            <translation>Cancelar</translation>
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
            <translation>Acerca de</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>Aceptar</translation>
        </message>
        <message>
            <source>sf_Version %1</source>
            <translation>Versión del software: %1</translation>
        </message>
        <message>
            <source>str_copyright</source>
            <translation>Copyright © Norvalt. Todos los derechos reservados.</translation>
        </message>
        <message>
            <source>str_company_website</source>
            <translation>Sitio web: </translation>
        </message>
    </context>
    <context>
        <name>DialogConfirm</name>
        <message>
            <source>Confirm</source>
            <translation>Comentarios</translation>
        </message>
        <message>
            <source>TextLabel</source>
            <translation>TextLabel</translation>
        </message>
        <message>
            <source>Comfirm</source>
            <translation>Aceptar</translation>
        </message>
    </context>
    <context>
        <name>DialogSendLogFail</name>
        <message>
            <source>Dialog</source>
            <translation>Comentarios</translation>
        </message>
        <message>
            <source>Log sent failed</source>
            <translation>Error al enviar</translation>
        </message>
        <message>
            <source>Retry</source>
            <translation>Reintentar</translation>
        </message>
        <message>
            <source>Save log to local</source>
            <translation>Guardar registro</translation>
        </message>
    </context>
    <context>
        <name>DialogFreedBack</name>
        <message>
            <source>Dialog</source>
            <translation>Comentarios</translation>
        </message>
        <message>
            <source>Feedback</source>
            <translation>Comentarios</translation>
        </message>
        <message>
            <source>str_feedback_tip</source>
            <translation>Déjenos sus valiosos comentarios 
sobre su experiencia de uso.</translation>
        </message>
        <message>
            <source>Problem description</source>
            <translation>Descripción del problema</translation>
        </message>
        <message>
            <source>Enterprise information</source>
            <translation>Información de la empresa</translation>
        </message>
        <message>
            <source>Contact information</source>
            <translation>Información de contacto</translation>
        </message>
        <message>
            <source>Please enter your email address or phone number</source>
            <translation>Introduzca su correo electrónico o teléfono</translation>
        </message>
        <message>
            <source>submit</source>
            <translation>Enviar</translation>
        </message>
        <message>
            <source>content must not empty</source>
            <translation>El contenido está vacío</translation>
        </message>
        <message>
            <source>upload success</source>
            <translation>Carga completada</translation>
        </message>
    </context>
    <context>
        <name>messageBox</name>
        <message>
            <source>str_ok</source>
            <translation>Aceptar</translation>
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
            <translation>Actualización</translation>
        </message>
        <message>
            <source>Upgrade</source>
            <translation>Actualizar</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Cancelar</translation>
        </message>
        <message>
            <source>Ignore</source>
            <translation>Ignorar</translation>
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
            <translation>Actualizando</translation>
        </message>
        <message>
            <source>CheckingFile</source>
            <translation>Comprobando el archivo</translation>
        </message>
        <message>
            <source>CheckingFileFailed</source>
            <translation>Error al comprobar el archivo </translation>
        </message>
        <message>
            <source>DownloadError</source>
            <translation>Error de descarga</translation>
        </message>
        <message>
            <source>OpenInstallerFailed %1</source>
            <translation>No se pudo abrir el instalador. El paquete está aquí:&#xa;%1</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Cancelar</translation>
        </message>
        <message>
            <source>%L1 Bytes</source>
            <translation>%L1 bytes</translation>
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
    <context>
        <name>QuorixDeviceItemWidget</name>
        <message>
            <source>str_connect</source>
            <translation>Conectar</translation>
        </message>
        <message>
            <source>Form</source>
            <translation>Formulario</translation>
        </message>
    </context>
    <context>
        <name>AppItem</name>
        <message>
            <source>Form</source>
            <translation>Ventana</translation>
        </message>
        <message>
            <source>TextLabel</source>
            <translation>Título de la ventana</translation>
        </message>
    </context>
    <context>
        <name>ApplistWidgetV2</name>
        <message>
            <source>Form</source>
            <translation>Elegir una ventana</translation>
        </message>
    </context>
</TS>
