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
</context>
<context>
    <name>QObject</name>
    <message>
        <source>str_already_running</source>
        <translation>L'application est déjà en cours d'exécution !</translation>
    </message>
</context>
<context>
    <name>UpdateMessageDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Partage d'écran</translation>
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
        <translation>Partage d'écran</translation>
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
        <source>OpenInstallerFailed</source>
        <translation>Impossible d'ouvrir le programme d'installation</translation>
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
</TS>
