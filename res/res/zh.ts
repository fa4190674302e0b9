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
    <name>desktop_preview</name>
    <message>
        <source>NorvaltShare</source>
        <translation>Kestrelink</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>加载中...</translation>
    </message>
</context>
<context>
    <name>desktop_preview_toolbar</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
</context>
</TS>
