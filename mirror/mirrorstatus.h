#pragma once

// The state of one casting session, as the control session reports it to the cast controller
// with desktop_rtsp::notifyStatus.
enum MirrorStatus {
    STATUS_SUCCESS = 0,                 // the video pipeline sent its first stream header and frame
    STATUS_ERROR_CONNECT_RTSP = 256,    // the control connection (51040) was not up within 3000 ms
    STATUS_ERROR_STREAM_H264 = 259,     // the control connection was lost, or a video send failed
    STATUS_ERROR_CONNECT_STREAM = 260,  // the video connection (51030) was not up within 3000 ms
};
