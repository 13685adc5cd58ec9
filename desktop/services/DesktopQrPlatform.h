#pragma once

#include "desktop/services/QrScannerPlatform.h"

#include <QPointer>
#include <QString>

#include <cstddef>

class QFileDialog;

// The scanner's platform on a desktop: a file dialog as the image picker, and a camera that is
// never there (the real one is MultimediaQrCamera.h).
namespace tandrel::ios {

// Access is never refused and no camera is there, so the scanner says so and offers the picture.
class NoQrCamera final : public QrCamera {
public:
    CameraAuthorization authorizationStatus() override { return CameraAuthorization::AUTHORIZED; }
    void requestAccess(std::function<void(bool)> onAnswer) override { onAnswer(true); }
    std::unique_ptr<QrCaptureSession> defaultDevice() override { return nullptr; }
};

// A picture file chosen by the user, offered in the type its name says.
class PickedImageFile final : public PickedImage {
public:
    // A QR picture larger than this is not a QR picture worth reading into memory.
    static constexpr std::size_t kMaxPictureBytes = 64 * 1'048'576;

    explicit PickedImageFile(QString path) : path_(std::move(path)) {}

    std::vector<std::string> typeIdentifiers() const override;
    // Reads the file on the default pool.
    void loadData(const std::string& typeIdentifier, DataHandler done) override;

private:
    QString path_;
};

// QFileDialog for one existing image file.
class FileDialogImagePicker final : public QrImagePicker {
public:
    ~FileDialogImagePicker() override;
    void present(std::function<void(Results)> onFinished) override;
    void dismiss(std::function<void()> completion) override;

private:
    QPointer<QFileDialog> dialog_;
};

} // namespace tandrel::ios
