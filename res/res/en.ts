<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
    <context>
        <name>NorvaltMainWindow</name>
        <message>
            <source>Kestrelink</source>
            <translation>Screen Share</translation>
        </message>
        <message>
            <source>Screen Share</source>
            <translation>Screen Share</translation>
        </message>
        <message>
            <source>str_unfind_device</source>
            <translation>No devices found. Make sure the PC and the display are on the same network.</translation>
        </message>
        <message>
            <source>str_re_scan</source>
            <translation>Search again</translation>
        </message>
        <message>
            <source>str_select_cast_item</source>
            <translation>Choose what to share:</translation>
        </message>
        <message>
            <source>str_screen_select</source>
            <translation>Main screen</translation>
        </message>
        <message>
            <source>str_expansion_screen_select</source>
            <translation>Extended screen</translation>
        </message>
        <message>
            <source>str_app_select</source>
            <translation>Application window</translation>
        </message>
        <message>
            <source>str_connect_success</source>
            <translation>Connected. Start sharing when you are ready.</translation>
        </message>
        <message>
            <source>str_start_cast</source>
            <translation>Start sharing</translation>
        </message>
        <message>
            <source>str_disconnect</source>
            <translation>Disconnect</translation>
        </message>
        <message>
            <source>str_dis_cast</source>
            <translation>Stop sharing</translation>
        </message>
        <message>
            <source>str_devices_scan</source>
            <translation>Displays found on your network:</translation>
        </message>
        <message>
            <source>finde devices</source>
            <translation>Searching for displays...</translation>
        </message>
        <message>
            <source>connect_to%1</source>
            <translation>Connecting to %1...</translation>
        </message>
        <message>
            <source>have_cast_device%1</source>
            <translation>Your screen is being shared to %1.</translation>
        </message>
        <message>
            <source>the hwnd is unavailable</source>
            <translation>The chosen window is no longer open.</translation>
        </message>
        <message>
            <source>Input source change,please reconnect!</source>
            <translation>The display's input source changed. Please connect again.</translation>
        </message>
        <message>
            <source>str_hide</source>
            <translation>Hide</translation>
        </message>
        <message>
            <source>str_open</source>
            <translation>Open</translation>
        </message>
        <message>
            <source>str_exit</source>
            <translation>Exit</translation>
        </message>
        <message>
            <source>str_about</source>
            <translation>About</translation>
        </message>
        <message>
            <source>str_faq</source>
            <translation>FAQ</translation>
        </message>
        <message>
            <source>str_feedback</source>
            <translation>Feedback</translation>
        </message>
        <message>
            <source>str_fullscreen</source>
            <translation>Full screen</translation>
        </message>
        <message>
            <source>keep_ratio</source>
            <translation>Keep aspect ratio</translation>
        </message>
        <message>
            <source>str_sound</source>
            <translation>Sound</translation>
        </message>
        <message>
            <source>str_mouse</source>
            <translation>Mouse pointer</translation>
        </message>
        <message>
            <source>str_touchEnable</source>
            <translation>Touch control</translation>
        </message>
        <message>
            <source>str_tvMirror</source>
            <translation>View display screen</translation>
        </message>
        <message>
            <source>str_speed</source>
            <translation>Speed first</translation>
        </message>
        <message>
            <source>str_high_quality</source>
            <translation>High quality</translation>
        </message>
        <message>
            <source>str_options</source>
            <translation>Options</translation>
        </message>
        <message>
            <source>str_display_mode</source>
            <translation>Display mode</translation>
        </message>
        <message>
            <source>str_screen_mode</source>
            <translation>Screen mode</translation>
        </message>
        <message>
            <source>str_cast_content</source>
            <translation>Cast content</translation>
        </message>
        <message>
            <source>str_help</source>
            <translation>Help</translation>
        </message>
        <message>
            <source>Vantrose</source>
            <translation>Screen Share</translation>
        </message>
        <message>
            <source>MainWindow</source>
            <translation>Screen Share</translation>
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
            <translation>Application is running!</translation>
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
            <translation>Connect</translation>
        </message>
        <message>
            <source>str_password_erro</source>
            <translation>Password error!</translation>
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
            <translation>Please disconnect the screen cast before performing the TV mirror</translation>
        </message>
        <message>
            <source>str_OK</source>
            <translation>Disconnect</translation>
        </message>
        <message>
            <source>str_Cancel</source>
            <translation>Cancel</translation>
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
            <translation>About</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>sf_Version %1</source>
            <translation>Software Version: %1</translation>
        </message>
        <message>
            <source>str_copyright</source>
            <translation>Copyright © Norvalt. All rights reserved.</translation>
        </message>
        <message>
            <source>str_company_website</source>
            <translation>Website: </translation>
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
            <translation>Send failed</translation>
        </message>
        <message>
            <source>Retry</source>
            <translation>Retry</translation>
        </message>
        <message>
            <source>Save log to local</source>
            <translation>Save log</translation>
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
            <translation>Please leave your valuable comments 
during the use process.</translation>
        </message>
        <message>
            <source>Problem description</source>
            <translation>Problem description</translation>
        </message>
        <message>
            <source>Enterprise information</source>
            <translation>Enterprise information</translation>
        </message>
        <message>
            <source>Contact information</source>
            <translation>Contact information</translation>
        </message>
        <message>
            <source>Please enter your email address or phone number</source>
            <translation>Please enter your email or phone number</translation>
        </message>
        <message>
            <source>submit</source>
            <translation>Submit</translation>
        </message>
        <message>
            <source>content must not empty</source>
            <translation>Content is empty</translation>
        </message>
        <message>
            <source>upload success</source>
            <translation>Upload success</translation>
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
            <translation>Update Tip</translation>
        </message>
        <message>
            <source>Upgrade</source>
            <translation>Upgrade</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>Ignore</source>
            <translation>Ignore</translation>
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
            <translation>Updating</translation>
        </message>
        <message>
            <source>CheckingFile</source>
            <translation>Checking File</translation>
        </message>
        <message>
            <source>CheckingFileFailed</source>
            <translation>Check File Failed </translation>
        </message>
        <message>
            <source>DownloadError</source>
            <translation>Download Error</translation>
        </message>
        <message>
            <source>OpenInstallerFailed %1</source>
            <translation>Could not open the installer. The package is here:&#xa;%1</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>%L1 Bytes</source>
            <translation>%L1 Bytes</translation>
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
            <translation>Loading...</translation>
        </message>
    </context>
    <context>
        <name>desktop_preview_toolbar</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
    </context>
    <context>
        <name>QuorixDeviceItemWidget</name>
        <message>
            <source>str_connect</source>
            <translation>Connect</translation>
        </message>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
    </context>
    <context>
        <name>AppItem</name>
        <message>
            <source>Form</source>
            <translation>Window</translation>
        </message>
        <message>
            <source>TextLabel</source>
            <translation>Window title</translation>
        </message>
    </context>
    <context>
        <name>ApplistWidgetV2</name>
        <message>
            <source>Form</source>
            <translation>Choose a window</translation>
        </message>
    </context>
</TS>
