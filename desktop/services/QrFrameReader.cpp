/*
 * Passes camera frames to a preview sink and looks for a QR code in them on a pool thread.
 * frameArrived works on the thread that delivers the frame: it shows the frame first, then hands
 * it to the decoder only if no earlier one is still being read, so frames are skipped rather than
 * queued. A text found goes to the codes handler on the main thread. Replacing the preview waits
 * for frames on their way to a sink, and the destructor waits for a decode under way.
 */
#include "desktop/services/QrFrameReader.h"

#include "desktop/services/IosQrCode.h"
#include "desktop/services/MainThread.h"

#include <QVideoFrameFormat>
#include <QVideoSink>

#include <span>

namespace tandrel::ios {
namespace {

// Where a frame format keeps what the QR decoder reads: the plane, the first byte's offset, the
// layout and the distance between two pixels (0: the layout's own).
struct PixelPlace {
    int plane;
    int offset;
    QrPixelLayout layout;
    int pixelStride;
};

std::optional<PixelPlace> placeOf(QVideoFrameFormat::PixelFormat format) {
    using F = QVideoFrameFormat;
    switch (format) {
    case F::Format_ARGB8888:
    case F::Format_ARGB8888_Premultiplied:
    case F::Format_XRGB8888:
        return PixelPlace{0, 0, QrPixelLayout::XRGB, 0};
    case F::Format_BGRA8888:
    case F::Format_BGRA8888_Premultiplied:
    case F::Format_BGRX8888:
        return PixelPlace{0, 0, QrPixelLayout::BGRX, 0};
    case F::Format_ABGR8888:
    case F::Format_XBGR8888:
        return PixelPlace{0, 0, QrPixelLayout::XBGR, 0};
    case F::Format_RGBA8888:
    case F::Format_RGBX8888:
        return PixelPlace{0, 0, QrPixelLayout::RGBX, 0};
    // Bytes run A, Y, U, V, so brightness sits at 1, 5, 9: offset 1, stride 4.
    case F::Format_AYUV:
    case F::Format_AYUV_Premultiplied:
        return PixelPlace{0, 1, QrPixelLayout::LUM, 4};
    // Brightness is every second byte: at 0, 2, 4 here, and at 1, 3, 5 for UYVY below.
    case F::Format_YUYV:
        return PixelPlace{0, 0, QrPixelLayout::LUM, 2};
    case F::Format_UYVY:
        return PixelPlace{0, 1, QrPixelLayout::LUM, 2};
    // Plane 0 of these holds brightness alone, one byte a pixel; the colour is not read.
    case F::Format_YUV420P:
    case F::Format_YUV422P:
    case F::Format_YV12:
    case F::Format_NV12:
    case F::Format_NV21:
    case F::Format_IMC1:
    case F::Format_IMC2:
    case F::Format_IMC3:
    case F::Format_IMC4:
    case F::Format_Y8:
        return PixelPlace{0, 0, QrPixelLayout::LUM, 0};
    // Little-endian 16 bits a sample: the high byte is enough for a QR code.
    case F::Format_Y16:
    case F::Format_P010:
    case F::Format_P016:
        return PixelPlace{0, 1, QrPixelLayout::LUM, 2};
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> decodeQrFrame(const QVideoFrame& frame) {
    // Mapping is not const, so it is done on a copy, which shares the frame's pixels.
    QVideoFrame mapped = frame;
    if (!mapped.isValid() || !mapped.map(QVideoFrame::ReadOnly)) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    try {
        if (mapped.pixelFormat() == QVideoFrameFormat::Format_Jpeg) {
            text = decodeQrData(
                std::span<const std::uint8_t>(mapped.bits(0), static_cast<std::size_t>(mapped.mappedBytes(0))));
        } else if (const auto place = placeOf(mapped.pixelFormat()); place && mapped.planeCount() > place->plane) {
            text = decodeQrPixels(mapped.bits(place->plane) + place->offset, mapped.width(), mapped.height(),
                                  place->layout, mapped.bytesPerLine(place->plane), place->pixelStride);
        }
    } catch (const std::exception&) {
        // A frame that cannot be read holds no code; the next one may.
        text.reset();
    }
    // Also reached after a std::exception from the decoder, since that was caught above.
    mapped.unmap();
    return text;
}

QrFrameReader::QrFrameReader(QrCaptureSession::CodesHandler onCodes, Decode decode)
    : onCodes_(std::move(onCodes)), decode_(std::move(decode)) {
    thread_.setMaxThreadCount(1);
}

QrFrameReader::~QrFrameReader() {
    // Set before the wait: a decode that checks it from now on posts no text.
    closing_.store(true);
    thread_.waitForDone();
}

void QrFrameReader::setPreview(QVideoSink* sink) {
    std::unique_lock lock(previewMutex_);
    preview_ = sink;
    // A frame on its way to the earlier sink arrives before this returns.
    previewIdle_.wait(lock, [this] { return previewUsers_ == 0; });
}

bool QrFrameReader::frameArrived(const QVideoFrame& frame) {
    QVideoSink* preview = nullptr;
    {
        const std::lock_guard lock(previewMutex_);
        preview = preview_;
        // Counted under the lock that guards the pointer: setPreview either sees this use and
        // waits, or has already put its own sink in place.
        previewUsers_ += preview != nullptr ? 1 : 0;
    }
    if (preview != nullptr) {
        // Outside the lock: the sink tells its own listeners.
        preview->setVideoFrame(frame);
        {
            const std::lock_guard lock(previewMutex_);
            --previewUsers_;
        }
        previewIdle_.notify_all();
    }
    // The exchange tests and claims in one step: of two frames arriving together, one finds false
    // and goes on, the other finds true and is dropped.
    if (closing_.load() || reading_.exchange(true)) {
        return false;
    }
    thread_.start([this, frame] {
        std::optional<std::string> text = decode_(frame);
        if (text && !closing_.load()) {
            // The handler is copied into the posted call, which may run after the reader is gone.
            postToMain([onCodes = onCodes_, text = std::move(text)] {
                onCodes(std::vector<std::optional<std::string>>{text});
            });
        }
        // Cleared after the text is queued, so a later frame's text cannot get ahead of it.
        reading_.store(false);
    });
    return true;
}

} // namespace tandrel::ios
