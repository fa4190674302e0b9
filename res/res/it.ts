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
        <message>
            <source>str_hide</source>
            <translation>Nascondi</translation>
        </message>
        <message>
            <source>str_open</source>
            <translation>Apri</translation>
        </message>
        <message>
            <source>str_exit</source>
            <translation>Esci</translation>
        </message>
        <message>
            <source>str_about</source>
            <translation>Informazioni</translation>
        </message>
        <message>
            <source>str_faq</source>
            <translation>Domande frequenti</translation>
        </message>
        <message>
            <source>str_feedback</source>
            <translation>Feedback</translation>
        </message>
        <message>
            <source>str_fullscreen</source>
            <translation>Schermo intero</translation>
        </message>
        <message>
            <source>keep_ratio</source>
            <translation>Mantieni proporzioni</translation>
        </message>
        <message>
            <source>str_sound</source>
            <translation>Audio</translation>
        </message>
        <message>
            <source>str_mouse</source>
            <translation>Puntatore del mouse</translation>
        </message>
        <message>
            <source>str_touchEnable</source>
            <translation>Controllo touch</translation>
        </message>
        <message>
            <source>str_tvMirror</source>
            <translation>Visualizza schermo</translation>
        </message>
        <message>
            <source>str_speed</source>
            <translation>Priorità alla velocità</translation>
        </message>
        <message>
            <source>str_high_quality</source>
            <translation>Alta qualità</translation>
        </message>
        <message>
            <source>str_options</source>
            <translation>Opzioni</translation>
        </message>
        <message>
            <source>str_display_mode</source>
            <translation>Modalità di visualizzazione</translation>
        </message>
        <message>
            <source>str_screen_mode</source>
            <translation>Modalità schermo</translation>
        </message>
        <message>
            <source>str_cast_content</source>
            <translation>Contenuti trasmessi</translation>
        </message>
        <message>
            <source>str_help</source>
            <translation>Guida</translation>
        </message>
        <message>
            <source>Vantrose</source>
            <translation>Condivisione schermo</translation>
        </message>
        <message>
            <source>MainWindow</source>
            <translation>Condivisione schermo</translation>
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
            <translation>Interrompi la trasmissione dello schermo prima di avviare il mirroring della TV</translation>
        </message>
        <message>
            <source>str_OK</source>
            <translation>Disconnetti</translation>
        </message>
        <message>
            <source>str_Cancel</source>
            <translation>Annulla</translation>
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
            <translation>Informazioni</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>sf_Version %1</source>
            <translation>Versione software: %1</translation>
        </message>
        <message>
            <source>str_copyright</source>
            <translation>Copyright © Norvalt. Tutti i diritti riservati.</translation>
        </message>
        <message>
            <source>str_company_website</source>
            <translation>Sito web: </translation>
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
            <translation>Invio non riuscito</translation>
        </message>
        <message>
            <source>Retry</source>
            <translation>Riprova</translation>
        </message>
        <message>
            <source>Save log to local</source>
            <translation>Salva log</translation>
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
            <translation>Lasciaci i tuoi preziosi commenti 
sull'esperienza d'uso.</translation>
        </message>
        <message>
            <source>Problem description</source>
            <translation>Descrizione del problema</translation>
        </message>
        <message>
            <source>Enterprise information</source>
            <translation>Informazioni sull'azienda</translation>
        </message>
        <message>
            <source>Contact information</source>
            <translation>Recapito</translation>
        </message>
        <message>
            <source>Please enter your email address or phone number</source>
            <translation>Inserisci email o numero di telefono</translation>
        </message>
        <message>
            <source>submit</source>
            <translation>Invia</translation>
        </message>
        <message>
            <source>content must not empty</source>
            <translation>Il contenuto è vuoto</translation>
        </message>
        <message>
            <source>upload success</source>
            <translation>Caricamento riuscito</translation>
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
            <translation>Aggiornamento</translation>
        </message>
        <message>
            <source>Upgrade</source>
            <translation>Aggiorna</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annulla</translation>
        </message>
        <message>
            <source>Ignore</source>
            <translation>Ignora</translation>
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
            <translation>Aggiornamento in corso</translation>
        </message>
        <message>
            <source>CheckingFile</source>
            <translation>Verifica del file</translation>
        </message>
        <message>
            <source>CheckingFileFailed</source>
            <translation>Verifica del file non riuscita </translation>
        </message>
        <message>
            <source>DownloadError</source>
            <translation>Errore di download</translation>
        </message>
        <message>
            <source>OpenInstallerFailed %1</source>
            <translation>Impossibile aprire il programma di installazione. Il pacchetto si trova qui:&#xa;%1</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annulla</translation>
        </message>
        <message>
            <source>%L1 Bytes</source>
            <translation>%L1 byte</translation>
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
            <translation>Caricamento...</translation>
        </message>
    </context>
    <context>
        <name>desktop_preview_toolbar</name>
        <message>
            <source>Form</source>
            <translation>Modulo</translation>
        </message>
    </context>
    <context>
        <name>QuorixDeviceItemWidget</name>
        <message>
            <source>str_connect</source>
            <translation>Connetti</translation>
        </message>
        <message>
            <source>Form</source>
            <translation>Modulo</translation>
        </message>
    </context>
    <context>
        <name>AppItem</name>
        <message>
            <source>Form</source>
            <translation>Finestra</translation>
        </message>
        <message>
            <source>TextLabel</source>
            <translation>Titolo della finestra</translation>
        </message>
    </context>
    <context>
        <name>ApplistWidgetV2</name>
        <message>
            <source>Form</source>
            <translation>Scegli una finestra</translation>
        </message>
    </context>
</TS>
