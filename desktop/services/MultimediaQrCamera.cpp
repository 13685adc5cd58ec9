#include "desktop/services/MultimediaQrCamera.h"

#include "desktop/services/MainThread.h"
#include "desktop/services/QrFrameReader.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>
#include <QVideoSink>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tandrel::ios {

std::exception_ptr cameraOpenFailure(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return std::make_exception_ptr(CameraAccessDenied("camera access was refused"));
    case EBUSY:
        return std::make_exception_ptr(CameraBusy("camera is in use"));
    default:
        return std::make_exception_ptr(CameraFailed("camera could not be opened"));
    }
}

void probeCameraDevice(const std::string& path) {
    if (path.rfind("/dev/", 0) != 0) {
        return;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::rethrow_exception(cameraOpenFailure(errno));
    }
    ::close(fd);
}

std::unique_ptr<QrCaptureSession> MultimediaQrCamera::defaultDevice() {
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        return nullptr;
    }
    return std::make_unique<MultimediaQrCaptureSession>(device);
}

struct MultimediaQrCaptureSession::Running {
    // Set by the backend's thread at the first frame.
    std::atomic<bool> pictured{false};
    // Deleted in this order: the session lets go of the camera and the sink before they go.
    std::unique_ptr<QVideoSink> sink;
    std::unique_ptr<QCamera> camera;
    std::unique_ptr<QMediaCaptureSession> session;

    ~Running() {
        if (session != nullptr) {
            session->setCamera(nullptr);
            session->setVideoSink(nullptr);
        }
        if (camera != nullptr) {
            camera->stop();
        }
        session.reset();
        camera.reset();
        sink.reset();
    }
};

MultimediaQrCaptureSession::MultimediaQrCaptureSession(QCameraDevice device) : device_(std::move(device)) {}

MultimediaQrCaptureSession::~MultimediaQrCaptureSession() {
    if (context_ != nullptr) {
        try {
            onCameraThread([this] { stop(); });
        } catch (const std::exception&) {
            // Stopping lets go of the device whatever it reports.
        }
        context_->deleteLater();
        thread_.quit();
        thread_.wait();
    }
    // The reader may still hand a text to the main thread; it has waited for it here.
    reader_.reset();
}

void MultimediaQrCaptureSession::onCameraThread(const std::function<void()>& work) {
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        context_,
        [&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void MultimediaQrCaptureSession::configure(CodesHandler onCodes, FailureHandler onFailure) {
    if (reader_ != nullptr) {
        return;
    }
    // Refused access shows here already, before anything is built.
    probeCameraDevice(device_.id().toStdString());
    reader_ = std::make_unique<QrFrameReader>(std::move(onCodes));
    onFailure_ = std::move(onFailure);
    context_ = new QObject;
    thread_.setObjectName(QStringLiteral("tandrel.qr.camera"));
    context_->moveToThread(&thread_);
    thread_.start();
}

void MultimediaQrCaptureSession::startRunning() {
    if (context_ == nullptr) {
        throw CameraFailed("camera input unavailable");
    }
    onCameraThread([this] { start(); });
}

void MultimediaQrCaptureSession::stopRunning() {
    if (context_ != nullptr) {
        onCameraThread([this] { stop(); });
    }
}

void MultimediaQrCaptureSession::setPreview(QVideoSink* sink) {
    if (reader_ != nullptr) {
        reader_->setPreview(sink);
    }
}

void MultimediaQrCaptureSession::start() {
    if (running_ != nullptr) {
        return;
    }
    probeCameraDevice(device_.id().toStdString());
    auto running = std::make_unique<Running>();
    running->sink = std::make_unique<QVideoSink>();
    running->camera = std::make_unique<QCamera>(device_);
    running->session = std::make_unique<QMediaCaptureSession>();
    running->session->setCamera(running->camera.get());
    running->session->setVideoSink(running->sink.get());
    // Frames come on the backend's own thread; the reader takes them there.
    QObject::connect(
        running->sink.get(), &QVideoSink::videoFrameChanged, context_,
        [reader = reader_.get(), pictured = &running->pictured](const QVideoFrame& frame) {
            pictured->store(true);
            reader->frameArrived(frame);
        },
        Qt::DirectConnection);
    QObject::connect(running->camera.get(), &QCamera::errorOccurred, context_, [this](QCamera::Error error) {
        if (error != QCamera::NoError) {
            failed(std::make_exception_ptr(CameraFailed("camera stopped")));
        }
    });
    running->camera->start();
    if (running->camera->error() != QCamera::NoError) {
        throw CameraFailed("camera could not be started");
    }
    running_ = std::move(running);
    QTimer::singleShot(kFirstFrameMs, context_, [this, start = ++starts_] {
        if (running_ != nullptr && start == starts_ && !running_->pictured.load()) {
            failed(std::make_exception_ptr(CameraFailed("camera gave no picture")));
        }
    });
}

void MultimediaQrCaptureSession::stop() {
    running_.reset();
}

void MultimediaQrCaptureSession::failed(std::exception_ptr failure) {
    if (running_ == nullptr) {
        return;
    }
    // A device that went away from this user, or to another program, says so when opened again.
    try {
        probeCameraDevice(device_.id().toStdString());
    } catch (...) {
        failure = std::current_exception();
    }
    // Not from inside the camera's own signal: it is let go of on the next turn of this thread.
    QMetaObject::invokeMethod(
        context_, [this] { stop(); }, Qt::QueuedConnection);
    postToMain([onFailure = onFailure_, failure] { onFailure(failure); });
}

} // namespace tandrel::ios
