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
</TS>
