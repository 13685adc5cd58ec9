#pragma once

#include "desktop/services/QrScannerPlatform.h"

#include <QThreadPool>
#include <QVideoFrame>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class QVideoSink;

namespace tandrel::ios {

// The text of the first QR code in a camera frame, or none: also none for a frame whose pixels
// cannot be read. Reads the frame's luminance in place where its format allows; any thread.
std::optional<std::string> decodeQrFrame(const QVideoFrame& frame);

// What happens to each frame of a running camera: it is shown in the preview, and read for QR
// codes on a thread of the reader's own, one frame at a time. A frame that comes while another
// is being read is dropped, so a slow decoder holds at most one frame and never queues more.
class QrFrameReader {
public:
    using Decode = std::function<std::optional<std::string>(const QVideoFrame&)>;

    // A found text reaches `onCodes` on the main thread. `decode` reads one frame.
    explicit QrFrameReader(QrCaptureSession::CodesHandler onCodes, Decode decode = decodeQrFrame);
    // Waits for the frame being read; no text comes after it.
    ~QrFrameReader();

    QrFrameReader(const QrFrameReader&) = delete;
    QrFrameReader& operator=(const QrFrameReader&) = delete;

    // Main thread. Where frames are shown from now on; none shows them nowhere. Once it returns,
    // no frame reaches the earlier sink.
    void setPreview(QVideoSink* sink);

    // Any thread, as the camera delivers. Shows the frame, and reads it unless another is being
    // read: then it is dropped and the answer is false.
    bool frameArrived(const QVideoFrame& frame);

private:
    QrCaptureSession::CodesHandler onCodes_;
    Decode decode_;
    std::mutex previewMutex_;
    std::condition_variable previewIdle_;
    QVideoSink* preview_ = nullptr;
    // Frames being handed to a sink right now.
    int previewUsers_ = 0;
    std::atomic<bool> reading_{false};
    std::atomic<bool> closing_{false};
    QThreadPool thread_;
};

} // namespace tandrel::ios
