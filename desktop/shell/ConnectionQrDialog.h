#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The dialog with this device's connection QR code, shown over either mode while the controller
// offers a link. A desktop has no camera, so the link is also shown as text to select or copy.
// The code is encoded on the thread pool once per shown link and decoded into an image once per
// outcome, on the main thread; a newer link wins over an encoding still running. Main thread only.
namespace tandrel::ios {

class ConnectionQrDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY changed)
    Q_PROPERTY(QImage image READ image NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString closeText READ closeText CONSTANT)
    Q_PROPERTY(QString imageDescription READ imageDescription CONSTANT)
    Q_PROPERTY(QString link READ link NOTIFY changed)
    Q_PROPERTY(QString linkHint READ linkHint CONSTANT)
    Q_PROPERTY(QString copyText READ copyText NOTIFY changed)

public:
    using Encoder = std::function<std::vector<std::uint8_t>(const std::string& link)>;

    using Copy = std::function<void(const QString& text)>;

    // `dismiss` is the controller's dismissQr; `encoder` runs on the thread pool; `copy` puts a
    // text on the clipboard (none: the application's clipboard).
    ConnectionQrDialog(std::function<void()> dismiss, Encoder encoder, Copy copy = {}, QObject* parent = nullptr);
    // Waits for an encoding still running: it must not outlive what it reports to.
    ~ConnectionQrDialog() override;

    // The controller's current link; none hides the dialog.
    void showLink(const std::optional<std::string>& link);

    bool shown() const noexcept { return link_.has_value(); }
    bool hasImage() const noexcept { return !image_.isNull(); }
    const QImage& image() const noexcept { return image_; }
    // What stands in the image's place: "QR hazırlanıyor…" or the failure text; empty with an image.
    QString message() const;
    QString title() const;
    QString hint() const;
    QString closeText() const;
    QString imageDescription() const;
    // The link as text; empty while hidden.
    QString link() const;
    QString linkHint() const;
    // "Bağlantıyı kopyala", and "Kopyalandı" once this link was copied.
    QString copyText() const;

    // "Kapat", a tap outside and Escape.
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void copyLink();

    // Encodings run so far, for tests.
    int encodings() const noexcept { return encodings_; }

Q_SIGNALS:
    void changed();

private:
    enum class Outcome { PENDING, IMAGE, FAILED };

    void encode(std::string link);
    void finish(std::uint64_t generation, std::optional<std::vector<std::uint8_t>> png);

    std::function<void()> dismiss_;
    Encoder encoder_;
    Copy copy_;
    bool copied_ = false;
    std::optional<std::string> link_;
    std::uint64_t generation_ = 0;
    Outcome outcome_ = Outcome::PENDING;
    QImage image_;
    int encodings_ = 0;
    int running_ = 0;
};

} // namespace tandrel::ios
