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
        <message>
            <source>str_hide</source>
            <translation>Ausblenden</translation>
        </message>
        <message>
            <source>str_open</source>
            <translation>Öffnen</translation>
        </message>
        <message>
            <source>str_exit</source>
            <translation>Beenden</translation>
        </message>
        <message>
            <source>str_about</source>
            <translation>Über</translation>
        </message>
        <message>
            <source>str_faq</source>
            <translation>Häufige Fragen</translation>
        </message>
        <message>
            <source>str_feedback</source>
            <translation>Feedback</translation>
        </message>
        <message>
            <source>str_fullscreen</source>
            <translation>Vollbild</translation>
        </message>
        <message>
            <source>keep_ratio</source>
            <translation>Seitenverhältnis beibehalten</translation>
        </message>
        <message>
            <source>str_sound</source>
            <translation>Ton</translation>
        </message>
        <message>
            <source>str_mouse</source>
            <translation>Mauszeiger</translation>
        </message>
        <message>
            <source>str_touchEnable</source>
            <translation>Touch-Steuerung</translation>
        </message>
        <message>
            <source>str_tvMirror</source>
            <translation>Bildschirminhalt ansehen</translation>
        </message>
        <message>
            <source>str_speed</source>
            <translation>Geschwindigkeit zuerst</translation>
        </message>
        <message>
            <source>str_high_quality</source>
            <translation>Hohe Qualität</translation>
        </message>
        <message>
            <source>str_options</source>
            <translation>Optionen</translation>
        </message>
        <message>
            <source>str_display_mode</source>
            <translation>Anzeigemodus</translation>
        </message>
        <message>
            <source>str_screen_mode</source>
            <translation>Bildmodus</translation>
        </message>
        <message>
            <source>str_cast_content</source>
            <translation>Übertragene Inhalte</translation>
        </message>
        <message>
            <source>str_help</source>
            <translation>Hilfe</translation>
        </message>
        <message>
            <source>Vantrose</source>
            <translation>Bildschirmfreigabe</translation>
        </message>
        <message>
            <source>MainWindow</source>
            <translation>Bildschirmfreigabe</translation>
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
            <translation>Bitte beenden Sie die Bildschirmübertragung, bevor Sie die TV-Spiegelung starten</translation>
        </message>
        <message>
            <source>str_OK</source>
            <translation>Trennen</translation>
        </message>
        <message>
            <source>str_Cancel</source>
            <translation>Abbrechen</translation>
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
            <translation>Über</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>sf_Version %1</source>
            <translation>Softwareversion: %1</translation>
        </message>
        <message>
            <source>str_copyright</source>
            <translation>Copyright © Norvalt. Alle Rechte vorbehalten.</translation>
        </message>
        <message>
            <source>str_company_website</source>
            <translation>Webseite: </translation>
        </message>
    </context>
    <context>
        <name>DialogConfirm</name>
        <message>
            <source>Confirm</source>
            <translation>Feedback</translation>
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
            <translation>Feedback</translation>
        </message>
        <message>
            <source>Log sent failed</source>
            <translation>Senden fehlgeschlagen</translation>
        </message>
        <message>
            <source>Retry</source>
            <translation>Wiederholen</translation>
        </message>
        <message>
            <source>Save log to local</source>
            <translation>Protokoll speichern</translation>
        </message>
    </context>
    <context>
        <name>DialogFreedBack</name>
        <message>
            <source>Dialog</source>
            <translation>Feedback</translation>
        </message>
        <message>
            <source>Feedback</source>
            <translation>Feedback</translation>
        </message>
        <message>
            <source>str_feedback_tip</source>
            <translation>Bitte teilen Sie uns Ihre Anregungen 
aus der Nutzung mit.</translation>
        </message>
        <message>
            <source>Problem description</source>
            <translation>Problembeschreibung</translation>
        </message>
        <message>
            <source>Enterprise information</source>
            <translation>Unternehmen</translation>
        </message>
        <message>
            <source>Contact information</source>
            <translation>Kontakt</translation>
        </message>
        <message>
            <source>Please enter your email address or phone number</source>
            <translation>Bitte E-Mail-Adresse oder Telefonnummer eingeben</translation>
        </message>
        <message>
            <source>submit</source>
            <translation>Senden</translation>
        </message>
        <message>
            <source>content must not empty</source>
            <translation>Der Inhalt ist leer</translation>
        </message>
        <message>
            <source>upload success</source>
            <translation>Erfolgreich hochgeladen</translation>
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
            <translation>Aktualisierung</translation>
        </message>
        <message>
            <source>Upgrade</source>
            <translation>Aktualisieren</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>Ignore</source>
            <translation>Ignorieren</translation>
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
            <translation>Wird aktualisiert</translation>
        </message>
        <message>
            <source>CheckingFile</source>
            <translation>Datei wird geprüft</translation>
        </message>
        <message>
            <source>CheckingFileFailed</source>
            <translation>Dateiprüfung fehlgeschlagen </translation>
        </message>
        <message>
            <source>DownloadError</source>
            <translation>Download-Fehler</translation>
        </message>
        <message>
            <source>OpenInstallerFailed %1</source>
            <translation>Das Installationsprogramm konnte nicht geöffnet werden. Das Paket liegt hier:&#xa;%1</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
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
            <translation>Wird geladen...</translation>
        </message>
    </context>
    <context>
        <name>desktop_preview_toolbar</name>
        <message>
            <source>Form</source>
            <translation>Formular</translation>
        </message>
    </context>
    <context>
        <name>QuorixDeviceItemWidget</name>
        <message>
            <source>str_connect</source>
            <translation>Verbinden</translation>
        </message>
        <message>
            <source>Form</source>
            <translation>Formular</translation>
        </message>
    </context>
    <context>
        <name>AppItem</name>
        <message>
            <source>Form</source>
            <translation>Fenster</translation>
        </message>
        <message>
            <source>TextLabel</source>
            <translation>Fenstertitel</translation>
        </message>
    </context>
    <context>
        <name>ApplistWidgetV2</name>
        <message>
            <source>Form</source>
            <translation>Fenster wählen</translation>
        </message>
    </context>
</TS>
