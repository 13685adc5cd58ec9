#pragma once

#include "desktop/services/QrFrameReader.h"
#include "desktop/services/QrScannerPlatform.h"

#include "support/PumpUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tandrel::ios::testing {

// A camera session that plays the device: its frames go through the real frame reader, and what
// the scanner asks of it is written down; each step can be made to fail.
class FakeQrSession final : public QrCaptureSession {
public:
    void configure(CodesHandler onCodes, FailureHandler onFailure) override {
        note("configure");
        if (configureFailure) {
            std::rethrow_exception(configureFailure);
        }
        reader = std::make_unique<QrFrameReader>(std::move(onCodes));
        failed = std::move(onFailure);
    }
    void startRunning() override {
        note("start");
        if (startFailure) {
            std::rethrow_exception(startFailure);
        }
        running = true;
    }
    void stopRunning() override {
        note("stop");
        running = false;
    }
    void setPreview(QVideoSink* sink) override {
        note(sink == nullptr ? "preview none" : "preview");
        previews.push_back(sink);
        if (reader != nullptr) {
            reader->setPreview(sink);
        }
    }

    // Hands `frame` to the reader until it takes it: one frame in reading at a time.
    void show(const QVideoFrame& frame) {
        ASSERT_TRUE(pumpUntil([&] { return reader->frameArrived(frame); }));
    }

    std::vector<std::string> calls() {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    long count(const std::string& call) {
        const auto made = calls();
        return std::count(made.begin(), made.end(), call);
    }

    // Set while the camera queue is idle.
    std::exception_ptr configureFailure;
    std::exception_ptr startFailure;
    std::unique_ptr<QrFrameReader> reader;
    FailureHandler failed;
    std::atomic<bool> running{false};
    // Main thread: every sink the picture was sent to, none when it was taken back.
    std::vector<QVideoSink*> previews;

private:
    void note(std::string call) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    // The camera queue and the main thread both call.
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class FakeQrCamera final : public QrCamera {
public:
    CameraAuthorization authorizationStatus() override { return CameraAuthorization::AUTHORIZED; }
    void requestAccess(std::function<void(bool)> onAnswer) override { onAnswer(true); }
    std::unique_ptr<QrCaptureSession> defaultDevice() override {
        // The scanner keeps the one it configures; the session here stands for that device.
        return std::make_unique<ForwardingSession>(session);
    }

    // Every session the scanner gets is the same device, but as the real ones only the session
    // that was configured runs it and shows its picture.
    class ForwardingSession final : public QrCaptureSession {
    public:
        explicit ForwardingSession(std::shared_ptr<FakeQrSession> device) : device_(std::move(device)) {}
        void configure(CodesHandler onCodes, FailureHandler onFailure) override {
            device_->configure(std::move(onCodes), std::move(onFailure));
            configured_ = true;
        }
        void startRunning() override {
            if (configured_) {
                device_->startRunning();
            }
        }
        void stopRunning() override {
            if (configured_) {
                device_->stopRunning();
            }
        }
        void setPreview(QVideoSink* sink) override {
            if (configured_) {
                device_->setPreview(sink);
            }
        }

    private:
        std::shared_ptr<FakeQrSession> device_;
        std::atomic<bool> configured_{false};
    };

    std::shared_ptr<FakeQrSession> session = std::make_shared<FakeQrSession>();
};

} // namespace tandrel::ios::testing
