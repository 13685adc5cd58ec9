// Sending the photo library to the paired computer: start, progress, pause, finish, and the one
// automatic start a process may make.
#include "desktop/services/LastTransfer.h"
#include "desktop/services/Markers.h"
#include "desktop/computer/SendController.h"
#include "desktop/computer/SendProgressMarkers.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "session/Connector.h"
#include "transfer/files/PhotoKitAssetSource.h"
#include "transfer/stream/Sender.h"

namespace tandrel::ios {
namespace {

constexpr const char* kNoPeerText = "Önce bir bilgisayarla eşleştir.";

// A new run, or none: nothing of the last one shows.
void clearRun(ui::TransferUiState& state, ui::TransferPhase phase) {
    // lastTransfer is left alone, so the record of the last completed send outlives both a new
    // start and finish().
    state.phase = phase;
    state.progress = std::nullopt;
    state.stats = std::nullopt;
    state.bytesPerSecond = 0;
    state.error = std::nullopt;
}

} // namespace

// What one send's progress reports share on the main thread.
struct SendController::ProgressRun {
    // Taken when runSend begins, so the average speed also counts the wait for the lock, the
    // lookup and the connecting.
    std::chrono::steady_clock::time_point startMark;
    SendProgressMarkers markers;
};

void SendController::sendNew() {
    launchTransfer(false);
}

// Only the exact value "1" counts. The flag is set before the launch, so a repeated call launches
// nothing more.
void SendController::autoSend() {
    const auto value = services_.environment(std::string(kAutoSendVariable));
    if (value == "1" && !autoStarted_) {
        autoStarted_ = true;
        launchTransfer(true);
    }
}

void SendController::launchTransfer(bool automatic) {
    launchNow([this, automatic] { startSend(automatic); });
}

// Nothing starts over a running job, a busy state or a pairing. A start by hand also needs a
// startable state or a paused send; an automatic one skips that second test.
void SendController::startSend(bool automatic) {
    if (transferJob_.active() || state_.busy() || state_.pairing) {
        return;
    }
    if (!automatic && !state_.canStart() && state_.phase != ui::TransferPhase::PAUSED) {
        return;
    }
    // Read once, here: changing the choice later does not alter the send that is already running.
    const bool photos = state_.includePhotos;
    const bool videos = state_.includeVideos;
    libraryJob_.cancel();
    pauseRequested_ = false;
    update([](ui::TransferUiState& state) { clearRun(state, ui::TransferPhase::PREPARING); });
    transferJob_ =
        scope_.launch([this, photos, videos](std::stop_token stop) { return runSend(stop, photos, videos); });
}

// Turns the outcome of sendUnderLock into what the user sees. The handlers only note what
// happened, and the decision follows once, below them, because a requested pause outranks both a
// cancellation and a failure.
QCoro::Task<> SendController::runSend(std::stop_token stop, bool photos, bool videos) {
    const auto startMark = std::chrono::steady_clock::now();
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        QCoro::Task<> sending = sendUnderLock(stop, photos, videos, startMark);
        co_await sending;
    } catch (const runtime::CancelledError&) {
        cancelled = true;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (cancelled || failure) {
        // Without a pause request a cancellation shows nothing here, while a failure is reported
        // as an error. A send that completed despite the request skips this block and stays
        // complete.
        if (pauseRequested_) {
            // A pause closes the session; the sender may fail on it before it sees the stop.
            markPaused();
        } else if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& reported) {
                showError("send", reported);
            }
        }
    }
    // Done on all these outcomes: startSend refuses while the job is active, and a stale pause
    // request would make the next failure look like a pause.
    transferJob_ = Job();
    pauseRequested_ = false;
}

// No target, an unknown key and a peer that is no longer trusted all give none, which
// sendUnderLock answers with the request to pair first.
std::optional<store::Peer> SendController::targetPeer(std::optional<std::vector<std::uint8_t>> target) {
    // Opened also without a target: a store that cannot be opened is reported by the lookup.
    store::Store& opened = store();
    if (!target) {
        return std::nullopt;
    }
    auto peer = opened.peerByKey(*target);
    // A computer forgotten since it was paired is no target; another one never stands in for it.
    return peer && peer->trusted != 0 ? peer : std::nullopt;
}

// Holds the operation lock from the lookup to the final record. Lookup, connecting, streaming and
// closing each run off this coroutine through onPool or onThread, and state is updated between
// them.
QCoro::Task<> SendController::sendUnderLock(std::stop_token stop, bool photos, bool videos,
                                            std::chrono::steady_clock::time_point startMark) {
    auto locking = operation_.lock(stop);
    auto guard = co_await locking;
    // The key is copied into the lambda, so the pool thread does not read target_ while a pairing
    // could set it.
    auto lookup = onPool(stop, [this, target = target_] { return targetPeer(target); });
    const auto peer = co_await lookup;
    // Returns normally instead of throwing, so runSend sees no failure and the text set here
    // stays.
    if (!peer) {
        update([](ui::TransferUiState& state) {
            state.phase = ui::TransferPhase::SELECTION;
            state.error = kNoPeerText;
        });
        Markers::emit("TANDREL_ERROR stage=send detail=no_peer");
        co_return;
    }
    const auto library = services_.photoLibrary;
    const auto config = services_.sessionConfig;
    // Photo access is settled before the connection is opened; a failure there leaves no session
    // behind to close. The session is shared because the sender's thread, the closing and a pause
    // each hold it.
    auto connecting = onThread(stop, [this, library, peer, config](std::stop_token token) {
        transfer::PhotoKitAssetSource::ensureAuthorized(*library, token);
        return std::shared_ptr<session::SecureSession>(session::Connector::open(*peer, store(), config, token));
    });
    const std::shared_ptr<session::SecureSession> session = co_await connecting;

    // Published for pause(), which until now could only cancel the job and from here on can also
    // close the session.
    activeSession_ = session;
    // Lives in this coroutine's frame, and the sender's thread uses it by reference: the function
    // must not be left while streaming still runs.
    ProgressRun run{startMark, {}};
    std::optional<transfer::TransferStats> stats;
    std::exception_ptr sendFailure;
    try {
        auto streaming = onThread(stop, [this, library, session, photos, videos, &run](std::stop_token token) {
            transfer::PhotoKitAssetSource source(photos, videos, library);
            return transfer::Sender::send(
                *session, source,
                [this, &run, token](const transfer::SendProgress& progress) {
                    runOnMainAndWait(token, [this, &run, token, progress] {
                        // A report that lost the race against a cancellation changes nothing.
                        if (!token.stop_requested()) {
                            applyProgress(progress, run);
                        }
                    });
                },
                token);
        });
        stats = co_await streaming;
    } catch (...) {
        // Only stored, since co_await is not allowed inside a handler and the closing below has to
        // be awaited.
        sendFailure = std::current_exception();
    }
    // The clean-up is not cancellable: the session is closed on every way out.
    auto closing = onPool(std::stop_token(), [session] { session->close(); });
    co_await closing;
    // Cleared only if it is still this send's session, so that a later one would not be lost.
    if (activeSession_ == session) {
        activeSession_ = nullptr;
    }
    // Rethrown once the session is closed; runSend then decides between a pause and an error.
    if (sendFailure) {
        std::rethrow_exception(sendFailure);
    }

    // Reached only after streaming returned a result, so stats holds a value.
    const ui::TransferRecord record{peer->name, *stats, services_.nowMs()};
    saveLastTransfer(record);
    update([&](ui::TransferUiState& state) {
        state.peerName = peer->name;
        state.phase = ui::TransferPhase::COMPLETE;
        state.stats = *stats;
        state.lastTransfer = record;
    });
    Markers::emit("TANDREL_SEND_DONE sent=" + std::to_string(stats->sent()) +
                  " skipped=" + std::to_string(stats->skipped()) + " failed=" + std::to_string(stats->failed()));
}

// The first report moves the phase from PREPARING to SENDING. While a pause is under way reports
// are dropped, or a late one would set PAUSING back to SENDING.
void SendController::applyProgress(const transfer::SendProgress& progress, ProgressRun& run) {
    if (state_.phase == ui::TransferPhase::PAUSING) {
        return;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - run.startMark).count();
    const double speed = averageSpeed(progress.stats().bytes(), elapsed);
    update([&](ui::TransferUiState& state) {
        state.phase = ui::TransferPhase::SENDING;
        state.progress = progress;
        state.bytesPerSecond = speed;
    });
    if (const auto marker = run.markers.next(progress)) {
        Markers::emit(*marker);
    }
}

// The order matters: the request is noted before the cancellation, because runSend reads it when
// the job ends. A second call during PAUSING does nothing.
void SendController::pause() {
    launchNow([this] {
        if (!transferJob_.active() || state_.phase == ui::TransferPhase::PAUSING) {
            return;
        }
        pauseRequested_ = true;
        update([](ui::TransferUiState& state) { state.phase = ui::TransferPhase::PAUSING; });
        transferJob_.cancel();
        if (const auto session = activeSession_) {
            scope_.launch([this, session](std::stop_token) { return closeForPause(session); });
        }
    });
}

// sendUnderLock closes the same session on its way out, so close() has to bear being called twice.
// A failure here only leaves a marker; the paused state comes from runSend.
QCoro::Task<> SendController::closeForPause(std::shared_ptr<session::SecureSession> session) {
    try {
        auto closing = onPool(std::stop_token(), [session] { session->close(); });
        co_await closing;
    } catch (const std::exception& failure) {
        Markers::emit("TANDREL_ERROR stage=pause detail=" + std::string(runtime::typeNameOf(failure)));
    }
}

// Progress stays in place to show how far the send came; only the speed drops to zero. PAUSED also
// lets sendNew start again.
void SendController::markPaused() {
    update([](ui::TransferUiState& state) {
        state.phase = ui::TransferPhase::PAUSED;
        state.bytesPerSecond = 0;
    });
    Markers::emit("TANDREL_SEND_PAUSED");
}

// Ignored during a send; otherwise the finished or paused run is cleared from the screen.
void SendController::finish() {
    launchNow([this] {
        if (state_.busy()) {
            return;
        }
        update([](ui::TransferUiState& state) { clearRun(state, ui::TransferPhase::SELECTION); });
        refreshLibrary();
    });
}

void SendController::saveLastTransfer(const ui::TransferRecord& record) {
    // The settings object is a temporary that lives to the end of this statement; QSettings writes
    // pending changes when it is destroyed.
    writeLastTransfer(*services_.userDefaults(), record);
    importLegacyHistory(store(), record);
}

} // namespace tandrel::ios
