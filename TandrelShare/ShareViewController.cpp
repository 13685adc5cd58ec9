/*
 * Drives the share screen from opening to a saved or cancelled draft. prepareDraft opens a session
 * and starts the loader, whose handlers report progress and finally allow saving; saveDraft then
 * commits the session, or cancelDraft aborts it. Commit, abort and clean-up run on the global
 * thread pool, and their results are queued back to the main thread, where the screen's state is
 * read and changed. Once `finishing_` is set, late loader results and further taps are ignored.
 */
#include "TandrelShare/ShareViewController.h"

#include "TandrelShare/LocalItemProvider.h"
#include "TandrelShare/ShareContentLoader.h"
#include "TandrelShare/ShareDraftError.h"
#include "TandrelShare/ShareDraftSession.h"
#include "TandrelShare/ShareDraftStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <system_error>
#include <utility>

namespace tandrel::share {

namespace {

// Runs `work` on the main thread's event loop; the application object outlives every screen.
template <typename Work> void onMainThread(Work&& work) {
    // Queued even when the caller is already on the main thread, so the work runs after the
    // current call has returned.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Work>(work), Qt::QueuedConnection);
}

// Queue priorities on the global pool: the user's own save and cancel go before the clean-up of
// a failed draft.
constexpr int kUserInitiated = 1;
constexpr int kUtility = 0;

template <typename Work> void inBackground(int priority, Work&& work) {
    QThreadPool::globalInstance()->start(std::forward<Work>(work), priority);
}

// Keeps the order of the items and of their attachments. An item with neither attachments nor text
// adds nothing, so the result can be empty.
ShareContentLoader::Providers collectProviders(const std::vector<ShareInputItem>& items) {
    ShareContentLoader::Providers providers;
    for (const ShareInputItem& item : items) {
        if (!item.attachments.empty()) {
            providers.insert(providers.end(), item.attachments.begin(), item.attachments.end());
        } else if (item.contentText) {
            providers.push_back(LocalItemProvider::forText(*item.contentText));
        }
    }
    return providers;
}

// A failed abort is only logged: the draft is already lost to the user either way.
void abortLogged(ShareDraftSession& session, const ShareViewController::Log& log) {
    // This runs as a pool task, which an exception must not leave.
    try {
        session.abort();
    } catch (const std::exception&) {
        log(QStringLiteral("Tandrel share cleanup failed: ") + ShareViewController::describe(std::current_exception()));
    }
}

} // namespace

// Only stores its arguments; the container is looked up and the session opened from viewDidLoad
// on.
ShareViewController::ShareViewController(std::vector<ShareInputItem> inputItems, ContainerLookup findContainer, Log log,
                                         QObject* parent)
    : QObject(parent), inputItems_(std::move(inputItems)), findContainer_(std::move(findContainer)),
      log_(std::move(log)) {}

ShareViewController::~ShareViewController() {
    // The loader's queue and the background work keep what they need; a screen that goes away
    // only stops a copy still in flight.
    if (loader_) {
        loader_->cancel();
    }
}

QString ShareViewController::title() const {
    return QStringLiteral("Tandrel’ta gönder");
}

QString ShareViewController::saveText() const {
    return QStringLiteral("Taslağı kaydet");
}

QString ShareViewController::cancelText() const {
    return QStringLiteral("İptal");
}

QString ShareViewController::loadingText(int index, int total) {
    return QStringLiteral("İçerikler hazırlanıyor: ") + QString::number(index) + QLatin1Char('/') +
           QString::number(total);
}

QString ShareViewController::readyText(int count) {
    return QString::number(count) + QStringLiteral(" öğe hazır. Kaydettikten sonra Tandrel’ı açıp cihaz seçin.");
}

QString ShareViewController::failureText() {
    return QStringLiteral("İçerik hazırlanamadı. İptal edip yeniden paylaşın.");
}

// Rethrows to learn the type. `error` must not be null, since rethrowing a null pointer is
// undefined. ShareDraftError is tried first so that its code is added in parentheses.
QString ShareViewController::describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ShareDraftError& failure) {
        return QString::fromUtf8(failure.what()) + QStringLiteral(" (") + QString::number(failure.code()) +
               QLatin1Char(')');
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

void ShareViewController::viewDidLoad() {
    setSpinning(true);
    prepareDraft();
}

void ShareViewController::prepareDraft() {
    // Any step in here may fail, so showFailure has to cope with a missing session or loader.
    try {
        const std::optional<QString> container = findContainer_();
        if (!container) {
            throw ShareDraftError(ShareDraftError::Kind::UNAVAILABLE_STREAM);
        }
        const ShareDraftStore store(*container);
        // Opened before the clean-up is queued; the lock it holds on its work directory makes
        // removeAbandoned pass it over.
        session_ = store.begin();
        // Work directories of killed runs go in the background: a large one takes a while.
        inBackground(kUtility, [store, log = log_] {
            // The task has its own copies of the store and the log, so it can finish after the
            // screen is gone.
            try {
                store.removeAbandoned();
            } catch (const std::system_error&) {
                log(QStringLiteral("Tandrel share cleanup failed: ") + describe(std::current_exception()));
            }
        });
        loader_ = std::make_unique<ShareContentLoader>(session_);
    } catch (const std::exception&) {
        showFailure(std::current_exception());
        return;
    }
    // The handlers may run off the main thread, so they only carry this pointer along and test it
    // inside the queued call, where the screen cannot be destroyed between test and use.
    const QPointer<ShareViewController> self(this);
    loader_->load(
        collectProviders(inputItems_),
        [self](int index, int total) {
            onMainThread([self, index, total] {
                // Tested when the queued call runs, not when it is posted, so progress already
                // waiting cannot overwrite the state after a save or cancel.
                if (self && !self->finishing_) {
                    self->setStatus(loadingText(index, total));
                }
            });
        },
        [self](std::exception_ptr error, int count) {
            onMainThread([self, error, count] {
                if (!self || self->finishing_) {
                    return;
                }
                self->setSpinning(false);
                if (error) {
                    self->showFailure(error);
                } else {
                    self->setStatus(readyText(count));
                    // The only call that turns saving on. showFailure turns it off, so after a
                    // failure the user can only cancel.
                    self->setSaveEnabled(true);
                }
            });
        });
}

// Serves failed preparation, failed loads and a failed commit alike.
void ShareViewController::showFailure(const std::exception_ptr& error) {
    log_(QStringLiteral("Tandrel share preparation failed: ") + describe(error));
    setSpinning(false);
    setSaveEnabled(false);
    setStatus(failureText());
    // The loader is cancelled before the abort is queued, because abort waits for an append that
    // is still running.
    if (loader_) {
        loader_->cancel();
    }
    // Null when the container lookup or the session's creation failed. The pointer is kept, so a
    // later cancelDraft calls abort on the same session again.
    if (session_) {
        inBackground(kUtility, [session = session_, log = log_] { abortLogged(*session, log); });
    }
}

void ShareViewController::saveDraft() {
    if (finishing_ || !saveEnabled_ || !session_) {
        return;
    }
    // Set before the task starts, so a second tap or a cancel returns at once while the commit
    // runs.
    finishing_ = true;
    setSaveEnabled(false);
    setCancelEnabled(false);
    const QPointer<ShareViewController> self(this);
    // The shared pointer keeps the session alive, so the commit runs to its end even if the screen
    // goes away.
    inBackground(kUserInitiated, [self, session = session_] {
        std::exception_ptr error;
        try {
            session->commit();
        } catch (const std::exception&) {
            error = std::current_exception();
        }
        onMainThread([self, error] {
            if (!self) {
                return;
            }
            if (!error) {
                // `finishing_` stays true here, so nothing can start on the published draft any
                // more.
                emit self->requestCompleted();
                return;
            }
            // Cleared so that cancelDraft works again; saving stays off through showFailure.
            self->finishing_ = false;
            self->setCancelEnabled(true);
            self->showFailure(error);
        });
    });
}

void ShareViewController::cancelDraft() {
    if (finishing_) {
        return;
    }
    finishing_ = true;
    setSaveEnabled(false);
    setCancelEnabled(false);
    if (loader_) {
        loader_->cancel();
    }
    const QPointer<ShareViewController> self(this);
    inBackground(kUserInitiated, [self, session = session_, log = log_] {
        // Without a session, after a failed preparation, there is nothing to abort, but the host
        // is still told of the cancel.
        if (session) {
            abortLogged(*session, log);
        }
        // Queued after the abort has returned, so the signal does not overtake the clean-up. A
        // failed abort does not hold it back, since it is only logged.
        onMainThread([self] {
            if (self) {
                emit self->requestCancelled(kUserCancelledCode);
            }
        });
    });
}

// Like the three setters below, stores the value before emitting, so a slot that reads it sees the
// new one, and stays silent when nothing changes: a failed load calls setSpinning(false) twice but
// signals at most once.
void ShareViewController::setStatus(const QString& status) {
    if (status_ != status) {
        status_ = status;
        emit statusChanged();
    }
}

void ShareViewController::setSpinning(bool spinning) {
    if (spinning_ != spinning) {
        spinning_ = spinning;
        emit spinningChanged();
    }
}

void ShareViewController::setSaveEnabled(bool enabled) {
    if (saveEnabled_ != enabled) {
        saveEnabled_ = enabled;
        emit saveEnabledChanged();
    }
}

void ShareViewController::setCancelEnabled(bool enabled) {
    if (cancelEnabled_ != enabled) {
        cancelEnabled_ = enabled;
        emit cancelEnabledChanged();
    }
}

} // namespace tandrel::share
