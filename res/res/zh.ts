<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>NorvaltMainWindow</name>
    <message>
        <source>Kestrelink</source>
        <translation>屏幕共享</translation>
    </message>
    <message>
        <source>Screen Share</source>
        <translation>屏幕共享</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>str_already_running</source>
        <translation>应用程序已在运行！</translation>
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
        <translation>密码：</translation>
    </message>
    <message>
        <source>str_connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>密码错误！</translation>
    </message>
</context>
</TS>
