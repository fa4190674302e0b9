<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
    <context>
        <name>NorvaltMainWindow</name>
        <message>
            <source>Kestrelink</source>
            <translation>Partage d'écran</translation>
        </message>
        <message>
            <source>Screen Share</source>
            <translation>Partage d'écran</translation>
        </message>
        <message>
            <source>str_unfind_device</source>
            <translation>Aucun appareil trouvé. Vérifiez que le PC et l'écran sont sur le même réseau.</translation>
        </message>
        <message>
            <source>str_re_scan</source>
            <translation>Rechercher à nouveau</translation>
        </message>
        <message>
            <source>str_select_cast_item</source>
            <translation>Choisissez ce que vous partagez :</translation>
        </message>
        <message>
            <source>str_screen_select</source>
            <translation>Écran principal</translation>
        </message>
        <message>
            <source>str_expansion_screen_select</source>
            <translation>Écran étendu</translation>
        </message>
        <message>
            <source>str_app_select</source>
            <translation>Fenêtre d'application</translation>
        </message>
        <message>
            <source>str_connect_success</source>
            <translation>Connecté. Lancez le partage quand vous êtes prêt.</translation>
        </message>
        <message>
            <source>str_start_cast</source>
            <translation>Démarrer le partage</translation>
        </message>
        <message>
            <source>str_disconnect</source>
            <translation>Déconnecter</translation>
        </message>
        <message>
            <source>str_dis_cast</source>
            <translation>Arrêter le partage</translation>
        </message>
        <message>
            <source>str_devices_scan</source>
            <translation>Écrans trouvés sur votre réseau :</translation>
        </message>
        <message>
            <source>finde devices</source>
            <translation>Recherche d'écrans...</translation>
        </message>
        <message>
            <source>connect_to%1</source>
            <translation>Connexion à %1...</translation>
        </message>
        <message>
            <source>have_cast_device%1</source>
            <translation>Votre écran est partagé sur %1.</translation>
        </message>
        <message>
            <source>the hwnd is unavailable</source>
            <translation>La fenêtre choisie n'est plus ouverte.</translation>
        </message>
        <message>
            <source>Input source change,please reconnect!</source>
            <translation>La source d'entrée de l'écran a changé. Veuillez vous reconnecter.</translation>
        </message>
        <message>
            <source>str_hide</source>
            <translation>Masquer</translation>
        </message>
        <message>
            <source>str_open</source>
            <translation>Ouvrir</translation>
        </message>
        <message>
            <source>str_exit</source>
            <translation>Quitter</translation>
        </message>
        <message>
            <source>str_about</source>
            <translation>À propos</translation>
        </message>
        <message>
            <source>str_faq</source>
            <translation>FAQ</translation>
        </message>
        <message>
            <source>str_feedback</source>
            <translation>Commentaires</translation>
        </message>
        <message>
            <source>str_fullscreen</source>
            <translation>Plein écran</translation>
        </message>
        <message>
            <source>keep_ratio</source>
            <translation>Conserver les proportions</translation>
        </message>
        <message>
            <source>str_sound</source>
            <translation>Son</translation>
        </message>
        <message>
            <source>str_mouse</source>
            <translation>Pointeur de la souris</translation>
        </message>
        <message>
            <source>str_touchEnable</source>
            <translation>Contrôle tactile</translation>
        </message>
        <message>
            <source>str_tvMirror</source>
            <translation>Voir l'écran</translation>
        </message>
        <message>
            <source>str_speed</source>
            <translation>Priorité à la vitesse</translation>
        </message>
        <message>
            <source>str_high_quality</source>
            <translation>Haute qualité</translation>
        </message>
        <message>
            <source>str_options</source>
            <translation>Options</translation>
        </message>
        <message>
            <source>str_display_mode</source>
            <translation>Mode d'affichage</translation>
        </message>
        <message>
            <source>str_screen_mode</source>
            <translation>Mode d'écran</translation>
        </message>
        <message>
            <source>str_cast_content</source>
            <translation>Contenu diffusé</translation>
        </message>
        <message>
            <source>str_help</source>
            <translation>Aide</translation>
        </message>
        <message>
            <source>Vantrose</source>
            <translation>Partage d'écran</translation>
        </message>
        <message>
            <source>MainWindow</source>
            <translation>Partage d'écran</translation>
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
            <translation>L'application est déjà en cours d'exécution !</translation>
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
            <translation>Mot de passe :</translation>
        </message>
        <message>
            <source>str_connect</source>
            <translation>Connecter</translation>
        </message>
        <message>
            <source>str_password_erro</source>
            <translation>Mot de passe incorrect !</translation>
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
            <translation>Veuillez arrêter la diffusion de l'écran avant de lancer la recopie du téléviseur</translation>
        </message>
        <message>
            <source>str_OK</source>
            <translation>Déconnecter</translation>
        </message>
        <message>
            <source>str_Cancel</source>
            <translation>Annuler</translation>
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
            <translation>À propos</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>sf_Version %1</source>
            <translation>Version du logiciel : %1</translation>
        </message>
        <message>
            <source>str_copyright</source>
            <translation>Copyright © Norvalt. Tous droits réservés.</translation>
        </message>
        <message>
            <source>str_company_website</source>
            <translation>Site web : </translation>
        </message>
    </context>
    <context>
        <name>DialogConfirm</name>
        <message>
            <source>Confirm</source>
            <translation>Commentaires</translation>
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
            <translation>Commentaires</translation>
        </message>
        <message>
            <source>Log sent failed</source>
            <translation>Échec de l'envoi</translation>
        </message>
        <message>
            <source>Retry</source>
            <translation>Réessayer</translation>
        </message>
        <message>
            <source>Save log to local</source>
            <translation>Enregistrer le journal</translation>
        </message>
    </context>
    <context>
        <name>DialogFreedBack</name>
        <message>
            <source>Dialog</source>
            <translation>Commentaires</translation>
        </message>
        <message>
            <source>Feedback</source>
            <translation>Commentaires</translation>
        </message>
        <message>
            <source>str_feedback_tip</source>
            <translation>Merci de nous laisser vos précieux commentaires 
sur votre utilisation.</translation>
        </message>
        <message>
            <source>Problem description</source>
            <translation>Description du problème</translation>
        </message>
        <message>
            <source>Enterprise information</source>
            <translation>Informations sur l'entreprise</translation>
        </message>
        <message>
            <source>Contact information</source>
            <translation>Coordonnées</translation>
        </message>
        <message>
            <source>Please enter your email address or phone number</source>
            <translation>Saisissez votre e-mail ou votre numéro de téléphone</translation>
        </message>
        <message>
            <source>submit</source>
            <translation>Envoyer</translation>
        </message>
        <message>
            <source>content must not empty</source>
            <translation>Le contenu est vide</translation>
        </message>
        <message>
            <source>upload success</source>
            <translation>Envoi réussi</translation>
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
            <translation>Mise à jour</translation>
        </message>
        <message>
            <source>Upgrade</source>
            <translation>Mettre à jour</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annuler</translation>
        </message>
        <message>
            <source>Ignore</source>
            <translation>Ignorer</translation>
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
            <translation>Mise à jour en cours</translation>
        </message>
        <message>
            <source>CheckingFile</source>
            <translation>Vérification du fichier</translation>
        </message>
        <message>
            <source>CheckingFileFailed</source>
            <translation>Échec de la vérification du fichier </translation>
        </message>
        <message>
            <source>DownloadError</source>
            <translation>Erreur de téléchargement</translation>
        </message>
        <message>
            <source>OpenInstallerFailed %1</source>
            <translation>Impossible d'ouvrir le programme d'installation. Le paquet se trouve ici :&#xa;%1</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annuler</translation>
        </message>
        <message>
            <source>%L1 Bytes</source>
            <translation>%L1 octets</translation>
        </message>
        <message>
            <source>%L1 KB</source>
            <translation>%L1 Ko</translation>
        </message>
        <message>
            <source>%L1 MB</source>
            <translation>%L1 Mo</translation>
        </message>
        <message>
            <source>%L1 GB</source>
            <translation>%L1 Go</translation>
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
            <translation>Chargement...</translation>
        </message>
    </context>
    <context>
        <name>desktop_preview_toolbar</name>
        <message>
            <source>Form</source>
            <translation>Formulaire</translation>
        </message>
    </context>
    <context>
        <name>QuorixDeviceItemWidget</name>
        <message>
            <source>str_connect</source>
            <translation>Connecter</translation>
        </message>
        <message>
            <source>Form</source>
            <translation>Formulaire</translation>
        </message>
    </context>
    <context>
        <name>AppItem</name>
        <message>
            <source>Form</source>
            <translation>Fenêtre</translation>
        </message>
        <message>
            <source>TextLabel</source>
            <translation>Titre de la fenêtre</translation>
        </message>
    </context>
    <context>
        <name>ApplistWidgetV2</name>
        <message>
            <source>Form</source>
            <translation>Choisir une fenêtre</translation>
        </message>
    </context>
</TS>
