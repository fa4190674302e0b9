#pragma once

// Codes carried by desktop_connect_manager::report_status_signal to the main window. The manager
// sends 1, 2, 3 and 17 to 20; the main window sends 4, 6 and 7 through the same slot itself.
enum ConnectStatus {
    CONNECT_STATUS_CONNECTING = 1,  // before the connection attempt
    CONNECT_STATUS_FAILED = 2,      // no connection to port 8121 within 4000 ms
    CONNECT_STATUS_CONNECTED = 3,
    CONNECT_STATUS_DISCONNECTED = 4,  // main window: the connection has ended
    CONNECT_STATUS_CAST_STARTED = 6,  // main window
    CONNECT_STATUS_CAST_STOPPED = 7,  // main window
    CONNECT_STATUS_TIMEOUT = 17,      // 15 requests in a row brought no byte back
    CONNECT_STATUS_SOURCE_CHANGED = 18,
    CONNECT_STATUS_HOTSPOT_OFF = 19,     // source 1 and the receiver's hotspot is off
    CONNECT_STATUS_NOT_ON_HOTSPOT = 20,  // source 1, hotspot on, but the receiver is not its ".1"
};
