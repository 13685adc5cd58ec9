#pragma once

#include "TandrelShare/ShareInputItem.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel::share {

class ShareContentLoader;
class ShareDraftSession;

// The extension's only screen, as state for the window to bind: it begins a draft in the shared
// container, loads the host's items into it, and lets the user save (commit, then complete the
// request) or cancel (abort, then cancel the request). Lives on the main thread; commit and abort
// run on the global thread pool, and results come back through the main event loop.
class ShareViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool spinning READ spinning NOTIFY spinningChanged)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY saveEnabledChanged)
    Q_PROPERTY(bool cancelEnabled READ cancelEnabled NOTIFY cancelEnabledChanged)

public:
    // The error code of a request the user cancelled.
    static constexpr int kUserCancelledCode = 3072;

    using ContainerLookup = std::function<std::optional<QString>()>;
    using Log = std::function<void(const QString& line)>;

    // `findContainer` reads the app-group setting and gives its container; `log` is the platform
    // log, called from any thread.
    ShareViewController(std::vector<ShareInputItem> inputItems, ContainerLookup findContainer, Log log,
                        QObject* parent = nullptr);
    ~ShareViewController() override;

    QString title() const;
    QString saveText() const;
    QString cancelText() const;
    QString status() const { return status_; }
    bool spinning() const { return spinning_; }
    bool saveEnabled() const { return saveEnabled_; }
    bool cancelEnabled() const { return cancelEnabled_; }

    // Starts the draft; called once, when the window has been built.
    void viewDidLoad();

    Q_INVOKABLE void saveDraft();
    Q_INVOKABLE void cancelDraft();

    static QString loadingText(int index, int total);
    static QString readyText(int count);
    static QString failureText();
    // The error's text for the log: a fixed sentence, and the system's reason for a file error.
    static QString describe(const std::exception_ptr& error);

signals:
    void statusChanged();
    void spinningChanged();
    void saveEnabledChanged();
    void cancelEnabledChanged();
    // The draft is published; the host may close the extension.
    void requestCompleted();
    // The user left without a draft; `code` is kUserCancelledCode.
    void requestCancelled(int code);

private:
    void prepareDraft();
    void showFailure(const std::exception_ptr& error);

    void setStatus(const QString& status);
    void setSpinning(bool spinning);
    void setSaveEnabled(bool enabled);
    void setCancelEnabled(bool enabled);

    std::vector<ShareInputItem> inputItems_;
    ContainerLookup findContainer_;
    Log log_;
    QString status_;
    bool spinning_ = false;
    bool saveEnabled_ = false;
    bool cancelEnabled_ = true;
    std::shared_ptr<ShareDraftSession> session_;
    std::unique_ptr<ShareContentLoader> loader_;
    bool finishing_ = false;
};

} // namespace tandrel::share
