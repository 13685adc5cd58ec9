#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

// Links that reach the app from outside (its command line or a second launch) go through here
// before the controller sees them. Any local program can open a URL, so a pairing link from
// outside waits for the user's yes, as a scanned one does; every other text goes on at once.
// Main thread only.
namespace tandrel::ios {

class OutsidePairingPrompt : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString confirmText READ confirmText CONSTANT)
    Q_PROPERTY(QString dismissText READ dismissText CONSTANT)

public:
    // `handleUrl` is the controller's. `refusesPairing`, when given, is the controller's own check
    // of a pairing link made now: true when it would refuse one (and has shown that it does).
    explicit OutsidePairingPrompt(std::function<void(const std::string&)> handleUrl,
                                  std::function<bool()> refusesPairing = nullptr, QObject* parent = nullptr);

    // A text that the controller will take as a pairing link is held for the user, replacing one
    // held before; anything else is handed on now (the controller reports a text that is no link).
    // A pairing link the controller refuses now is dropped, and nobody is asked about it.
    void route(const std::string& url);

    bool shown() const noexcept { return pending_.has_value(); }
    // The computer's host and port, then its name: two lines, whatever the name holds.
    QString text() const;
    QString title() const;
    QString confirmText() const;
    QString dismissText() const;

    Q_INVOKABLE void confirm();
    // "Vazgeç", a tap outside and Escape: the link is dropped.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    struct Pending {
        std::string link;
        std::string address;
        std::string name;
    };

    std::function<void(const std::string&)> handleUrl_;
    std::function<bool()> refusesPairing_;
    std::optional<Pending> pending_;
};

} // namespace tandrel::ios
