/*
 * Turns the current link into a QR image and keeps the texts and state that the dialog's QML
 * reads. showLink starts an encoding on the thread pool, and its result comes back through the
 * event queue to finish, which sets the image or the failure. generation_ ties each result to the
 * link it was made for, and running_ counts the results still to come.
 */
#include "desktop/shell/ConnectionQrDialog.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <utility>

namespace tandrel::ios {

ConnectionQrDialog::ConnectionQrDialog(std::function<void()> dismiss, Encoder encoder, Copy copy, QObject* parent)
    : QObject(parent), dismiss_(std::move(dismiss)), encoder_(std::move(encoder)), copy_(std::move(copy)) {
    if (!copy_) {
        copy_ = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    }
}

ConnectionQrDialog::~ConnectionQrDialog() {
    // Each running encoding posts to this object; let them end before it goes.
    while (running_ > 0) {
        // finish lowers running_, and it runs only when its queued call is delivered. Waiting
        // alone would never end the loop, so sendPostedEvents delivers those calls here.
        QThreadPool::globalInstance()->waitForDone(50);
        QCoreApplication::sendPostedEvents(this);
    }
}

void ConnectionQrDialog::showLink(const std::optional<std::string>& link) {
    if (link == link_) {
        return;
    }
    const bool wasShown = shown();
    link_ = link;
    copied_ = false;
    // Raised for hiding as well, so a result still on its way cannot bring an image back to a
    // hidden dialog.
    ++generation_;
    if (!link_) {
        outcome_ = Outcome::PENDING;
        image_ = QImage();
    } else {
        // When one link replaces another, the earlier image or message stays until finish has the
        // new outcome; only a newly opened dialog starts as pending.
        if (!wasShown) {
            outcome_ = Outcome::PENDING;
            image_ = QImage();
        }
        encode(*link_);
    }
    Q_EMIT changed();
}

void ConnectionQrDialog::encode(std::string link) {
    ++encodings_;
    ++running_;
    const std::uint64_t generation = generation_;
    QPointer<ConnectionQrDialog> self(this);
    // The task works on its own copies of the link and the encoder, so it reads no member from the
    // pool thread.
    QThreadPool::globalInstance()->start([self, generation, link = std::move(link), encoder = encoder_] {
        std::optional<std::vector<std::uint8_t>> png;
        try {
            png = encoder(link);
        } catch (const std::exception&) {
            // A link that cannot be drawn shows the failure text; nothing is logged.
        }
        QMetaObject::invokeMethod(
            self, [self, generation, png = std::move(png)]() mutable { self->finish(generation, std::move(png)); },
            Qt::QueuedConnection);
    });
}

void ConnectionQrDialog::finish(std::uint64_t generation, std::optional<std::vector<std::uint8_t>> png) {
    // Counted down before the check, since the destructor waits for outdated results too.
    --running_;
    // If link A started as generation 1 and link B as 2, a late result for A compares 1 with 2 and
    // is dropped.
    if (generation != generation_) {
        return;
    }
    image_ = QImage();
    if (png) {
        image_.loadFromData(png->data(), static_cast<int>(png->size()), "PNG");
    }
    // A failed encoding and bytes that do not decode as PNG both leave the image null, so both end
    // as FAILED.
    outcome_ = image_.isNull() ? Outcome::FAILED : Outcome::IMAGE;
    Q_EMIT changed();
}

QString ConnectionQrDialog::message() const {
    switch (outcome_) {
    case Outcome::PENDING:
        return QStringLiteral("QR hazırlanıyor…");
    case Outcome::FAILED:
        return QStringLiteral("QR kodu hazırlanamadı. Yeniden dene.");
    case Outcome::IMAGE:
        return {};
    }
    return {};
}

QString ConnectionQrDialog::title() const {
    return QStringLiteral("Bu cihazla bağlan");
}

QString ConnectionQrDialog::hint() const {
    return QStringLiteral("Diğer cihazda QR okut’u seç. Dosyalar ayrıca onayınla alınır.");
}

QString ConnectionQrDialog::closeText() const {
    return QStringLiteral("Kapat");
}

QString ConnectionQrDialog::imageDescription() const {
    return QStringLiteral("Bağlantı QR kodu");
}

QString ConnectionQrDialog::link() const {
    return link_ ? QString::fromStdString(*link_) : QString();
}

QString ConnectionQrDialog::linkHint() const {
    return QStringLiteral("Kamerası olmayan cihazda bu bağlantıyı kopyalayıp adres olarak gir.");
}

QString ConnectionQrDialog::copyText() const {
    return copied_ ? QStringLiteral("Kopyalandı") : QStringLiteral("Bağlantıyı kopyala");
}

void ConnectionQrDialog::copyLink() {
    if (!link_) {
        return;
    }
    copy_(QString::fromStdString(*link_));
    // Switches the button's label to "Kopyalandı" until showLink gets a different link.
    copied_ = true;
    Q_EMIT changed();
}

void ConnectionQrDialog::dismiss() {
    if (dismiss_) {
        dismiss_();
    }
}

} // namespace tandrel::ios
