/*
 * Brings the receiving side up, refreshes it while it runs, and takes it down when its accept loop
 * ends. A start takes the lifecycle_ lock and then either refreshes the running stack or stops
 * what is left and builds a new one: store, coordinator, listening socket, listener,
 * advertisement, in that order, with the screen marked ready after them. Connections are served on
 * threads of their own; a failure there is packed up with what the handlers traced and posted to
 * the controller, which decides between a marker, a banner and silence. listener_ tells which
 * stack is current, so the end of an old loop does not stop a newer one.
 */
#include "desktop/general/IosTransferController.h"

#include "crypto/X25519.h"
#include "device/ConnectionTarget.h"
#include "device/DiscoveryTxt.h"
#include "runtime/CancelledError.h"
#include "runtime/Deadline.h"
#include "session/DeviceConnections.h"
#include "session/PairingVerificationFailed.h"
#include "session/TcpListener.h"
#include "session/TransportException.h"
#include "transfer/coordinator/DefaultTransferConnections.h"
#include "transfer/files/IosTransferSink.h"
#include "transfer/model/EnumNames.h"
#include "transfer/stream/TransferCancelled.h"
#include "wire/Error.h"

#include "desktop/services/IosPaths.h"
#include "desktop/services/LastTransfer.h"
#include "desktop/services/Markers.h"

#include <algorithm>
#include <set>

namespace tandrel::ios {
namespace {

// The port of the last successful bind is kept under this key, so that the next start can ask for
// the same one.
constexpr const char* kPortKey = "tandrel.listenPort";
constexpr const char* kConnectionText = "Bağlantı tamamlanamadı. Diğer cihazı ve ağı kontrol et.";
// How long a resume after the background waits for discovery to see the paused transfers' peers.
constexpr std::int64_t kSnapshotPeersMs = 10'000;
// Connection failure markers: at most one in this time, so a flood of junk connections writes few.
constexpr std::int64_t kConnectionMarkerMs = 1'000;

// Each incoming connection is served on a thread of its own, which also reports its failure:
// what the handlers saw of it is kept there until then.
thread_local std::optional<std::string> tracedJob;
thread_local bool tracedReach = false;

// A job that ended paused, cancelled, rejected, failed (with its reason) or completed says so on
// its card.
bool showsOnItsCard(const transfer::TransferJob& job) {
    // Any other state falls to the default, which lets the connection banner speak for a job that
    // has no ending to show yet.
    switch (job.state()) {
    case transfer::TransferJobState::PAUSED:
    case transfer::TransferJobState::CANCELLED:
    case transfer::TransferJobState::REJECTED:
    case transfer::TransferJobState::FAILED:
    case transfer::TransferJobState::COMPLETED:
        return true;
    default:
        return false;
    }
}

// Whether the user's own answer explains the failure: a short code rejected on either side.
bool explainedByUser(std::exception_ptr failure) {
    // The type of a stored exception can only be learnt by throwing it again. A pairing that timed
    // out had no answer from anyone, so it does not count as the user's doing; every other pairing
    // reason does, and other exceptions do not.
    try {
        std::rethrow_exception(failure);
    } catch (const session::PairingVerificationFailed& failed) {
        return failed.reason() != session::PairingVerificationFailure::TIMED_OUT;
    } catch (...) {
        return false;
    }
}

} // namespace

Job IosTransferController::start() {
    // A fresh start clears what the screen said before it was asked for, not what an action
    // running beside it says meanwhile (a link opened with a cold start).
    const std::optional<std::string> stale = state_.value().error;
    // runStart takes its arguments by value, so its coroutine frame owns them and does not depend
    // on this lambda's captures.
    return perform([this, stale](std::stop_token stop) { return runStart(std::move(stop), stale); });
}

QCoro::Task<> IosTransferController::startAndWait() {
    const Job starting = start();
    auto joining = starting.join();
    co_await joining;
}

QCoro::Task<> IosTransferController::runStart(std::stop_token stop, std::optional<std::string> stale) {
    auto locking = lifecycle_.lock(stop);
    // The guard lives until this coroutine ends, across every await below. stopUnlocked does not
    // run here without it: freshStart relies on this lock, and stopAfterLoop takes the same one
    // itself.
    auto guard = co_await locking;
    if (legacy_.value() || protectedDataBlocked_) {
        co_return;
    }
    // Read and cleared in one step, after the early return above: a start that was turned away
    // leaves the flag for the next one.
    const bool wasBackgrounded = std::exchange(backgrounded_, false);
    // An active loop means the stack is up. freshStart would stop it first, so a repeated start
    // only refreshes.
    if (listenerJob_.active()) {
        auto refreshing = refreshRunning(stop, wasBackgrounded);
        co_await refreshing;
    } else {
        auto starting = freshStart(stop, stale);
        co_await starting;
    }
}

QCoro::Task<> IosTransferController::refreshRunning(std::stop_token stop, bool wasBackgrounded) {
    // The local copy keeps the coordinator alive while the pool works, and the switch is read
    // here, before the work moves to another thread.
    if (const auto coordinator = coordinator_) {
        auto switching = onPool(
            stop, [coordinator, enabled = state_.value().receiving] { coordinator->setReceivingEnabled(enabled); });
        co_await switching;
    }
    refreshAddress();
    // There is an advertisement only once buildStack got as far as making one; before that there
    // is nothing to publish again.
    if (advertisement_) {
        auto publishing = onPool(stop, [discovery = discovery_, advertisement = *advertisement_, wasBackgrounded] {
            // A discovery that failed to start or was refused has nothing to update: starting it
            // again is how a refresh retries it.
            const auto status = discovery->state().value().status();
            const bool running = status == device::DiscoveryStatus::STARTING ||
                                 status == device::DiscoveryStatus::SEARCHING ||
                                 status == device::DiscoveryStatus::NETWORK_UNAVAILABLE;
            // After the background, discovery is started again even when its status still says it
            // runs. Without that, SEARCHING or NETWORK_UNAVAILABLE gets an update, while a status
            // such as FAILED gets a new start.
            if (wasBackgrounded || !running) {
                discovery->start(advertisement);
            } else {
                discovery->update(advertisement);
            }
        });
        co_await publishing;
    }
    auto drafts = loadSharedDrafts(stop);
    co_await drafts;
}

QCoro::Task<> IosTransferController::freshStart(std::stop_token stop, std::optional<std::string> stale) {
    // The previous loop may have ended with parts of its stack still in place, so these go before
    // store_ is replaced.
    auto stopping = stopUnlocked(stop);
    co_await stopping;
    update([&stale](ui::GeneralTransferState& state) {
        // An error set since start() was called differs from the remembered one and stays. For
        // example, with "A" remembered and "B" now shown, "B" is kept.
        if (state.error == stale) {
            state.error.reset();
        }
    });
    // The directory has to exist before the store is opened in it. A failure here leaves before
    // the cleanup below, as nothing of the new stack has been built yet.
    auto opening = onPool(stop, [directory = stateDirectory_] {
        ensureIosDirectory(directory);
        return store::openStore(directory);
    });
    store_ = co_await opening;

    // The socket is owned here while buildStack works, so one that was bound but not yet handed to
    // a listener can still be closed after a failure. Once handed over, this pointer is null.
    std::unique_ptr<session::TcpListener> tcp;
    std::exception_ptr failure;
    try {
        auto building = buildStack(stop, tcp);
        co_await building;
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the exception is kept and the
        // cleanup is done after it.
        failure = std::current_exception();
    }
    if (failure) {
        try {
            if (tcp != nullptr) {
                tcp->close();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            // The empty stop token lets the cleanup run to its end even when the start failed
            // because its own token was stopped.
            auto cleaning = stopUnlocked({});
            co_await cleaning;
        } catch (...) {
            failure = std::current_exception();
        }
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> IosTransferController::buildStack(std::stop_token stop, std::unique_ptr<session::TcpListener>& tcp) {
    const std::shared_ptr<store::Store> store = store_;
    if (defaults_ != nullptr) {
        // The import is awaited before the coordinator is built on the same store, so what it
        // wrote is already there for the coordinator.
        if (const auto record = readLastTransfer(*defaults_)) {
            auto importing = onPool(stop, [store, record] { importLegacyHistory(*store, *record); });
            co_await importing;
        }
    }

    // The coordinator gets a copy: a later change of destination_ reaches it only when the stack
    // is built again.
    const std::string destination = destination_;
    auto connections = std::make_shared<transfer::DefaultTransferConnections>(
        std::make_shared<session::DeviceConnections>(discovery_, store, state_.value().name, sessionConfig_));
    auto coordinator = std::make_shared<Coordinator>(
        store, connections, reader_, [destination] { return destination; },
        [store](const transfer::TransferManifest& manifest, const device::DeviceIdentity& sender,
                const std::string& root) {
            // Asked on the connection's thread as soon as its request is taken up.
            tracedJob = transfer::TransferJob::incoming(manifest, sender).id();
            return std::make_shared<transfer::IosTransferSink>(root, manifest, sender, store);
        },
        clock_);
    // Set before the coordinator is published or ready, so that nobody meets it with a switch that
    // differs from the screen's.
    coordinator->setReceivingEnabled(state_.value().receiving);
    setCoordinator(coordinator);
    // Awaited before the socket is bound, so no incoming connection can reach a coordinator that
    // is not ready.
    auto recovering = onPool(stop, [coordinator](std::stop_token inner) { coordinator->ready(inner); });
    co_await recovering;

    std::int32_t wanted = 0;
    if (defaults_ != nullptr) {
        bool ok = false;
        // A missing or unreadable value leaves ok false. Only 1 to 65535 is taken: 50123 is asked
        // for again, while 70000 becomes 0, which lets the system choose a free port.
        const int stored = defaults_->value(kPortKey).toInt(&ok);
        wanted = ok && stored >= 1 && stored <= 65'535 ? stored : 0;
    }
    // Binding is one quick system call on a numeric host: it runs in place.
    try {
        // A remembered port may be in use by now. That failure is swallowed, tcp stays null and
        // the second bind below asks for any free port. If any port was already being asked for,
        // another try would be no different, so the failure goes on.
        tcp = session::TcpListener::bind(bindHost_, wanted);
    } catch (const session::TransportException&) {
        if (wanted == 0) {
            throw;
        }
    }
    if (tcp == nullptr) {
        tcp = session::TcpListener::bind(bindHost_, 0);
    }
    // With port 0 only the bound socket knows the real number, and it has to be read before the
    // socket is moved away below.
    const std::int32_t port = tcp->boundPort();

    auto listener = makeListener(std::move(tcp), store, coordinator);
    // Set before the loop is launched: runAcceptLoop compares listener_ with its own listener to
    // see whether a teardown is still due.
    listener_ = listener;
    listenerJob_ = scope_.launch(
        [this, listener](std::stop_token loopStop) { return runAcceptLoop(std::move(loopStop), listener); });
    // Saved after the bind, so the key holds a port that was really obtained, also when it is not
    // the one asked for.
    if (defaults_ != nullptr) {
        defaults_->setValue(kPortKey, port);
        defaults_->sync();
    }

    auto identifying = onPool(stop, [store] { return store->identity(crypto::X25519::keyPair); });
    const KeyPair identity = co_await identifying;
    const std::string hint = device::DiscoveryTxt::identityHint(device::DeviceIdentity(identity.publicKey()));
    const auto kinds = transfer::enumValues<transfer::TransferContentKind>();
    const ui::GeneralTransferState current = state_.value();
    // Kept as a member because later refreshes publish it again and build the link from its port
    // and hint. It is made and published after the accept loop was launched, so a peer that finds
    // this device has a listener to connect to.
    advertisement_ = device::DeviceAdvertisement(current.name, hint, port, {2},
                                                 device::DeviceAdvertisement::Capabilities(kinds.begin(), kinds.end()),
                                                 current.receiving);
    auto publishing =
        onPool(stop, [discovery = discovery_, advertisement = *advertisement_] { discovery->start(advertisement); });
    co_await publishing;

    const auto link = connectLink(port, hint);
    // The screen turns ready only now, with the loop launched and discovery started. The link is
    // empty when the device has no address.
    update([&link](ui::GeneralTransferState& state) {
        state.ready = true;
        state.identity.reset();
        state.incoming.reset();
        state.connectionAddress = link;
    });
    auto details = publishDetails(stop, store, coordinator->jobs().value().jobs());
    co_await details;
    auto drafts = loadSharedDrafts(stop);
    co_await drafts;
    Markers::emit("TANDREL_GENERAL_READY port=" + std::to_string(port));
    // This comes last because resuming waits on the discovery started above and uses the ready
    // coordinator.
    if (backgroundSnapshot_) {
        auto resuming = resumeSnapshot(stop, coordinator);
        co_await resuming;
    }
}

std::shared_ptr<session::Listener>
IosTransferController::makeListener(std::unique_ptr<session::TcpListener> tcp,
                                    const std::shared_ptr<store::Store>& store,
                                    const std::shared_ptr<Coordinator>& coordinator) {
    // The handlers share ownership of the store and the coordinator but hold the controller by a
    // plain pointer, so the controller must outlive the listener's threads.
    session::TrustedConnectionHandler trusted{
        [this, store](const device::DeviceIdentity& identity) { return deviceName(identity, *store); },
        [this, store, coordinator](const session::PairingChallenge& challenge, std::stop_token stop) {
            // Set before the comparison, so that a failure during the prompt counts as one that
            // got this far.
            tracedReach = true;
            return coordinator->compareIncoming(challenge, deviceName(challenge.remoteIdentity(), *store),
                                                std::move(stop));
        },
        [this, coordinator](session::TrustedConnection& connection, std::stop_token stop) {
            // Called on the connection's thread, so the refresh is posted first and only then
            // performed as a job of the controller.
            const auto refreshAfter = [this, coordinator] {
                post([this, coordinator] {
                    perform([this, coordinator](std::stop_token refreshStop) {
                        return refreshDetails(std::move(refreshStop), coordinator);
                    });
                });
            };
            tracedReach = true;
            try {
                // The details are refreshed whether the transfer ended well or not; a failure is
                // then thrown on, so that the listener's failure callback can report it.
                coordinator->receive(std::move(connection), std::move(stop));
            } catch (...) {
                refreshAfter();
                throw;
            }
            refreshAfter();
        },
        [coordinator] { return coordinator->receivingEnabled(); }};
    // A trusted session of protocol version 1 has nothing to say to this mode.
    auto onSession = [](session::SecureSession& session, const store::Peer&, std::stop_token stop) {
        // The session is closed after a successful send and after a failed one; the failed one is
        // also passed on.
        try {
            session.send(wire::Error(wire::ErrorCode::PROTOCOL_ERROR), std::move(stop));
        } catch (const std::exception&) {
            session.close();
            throw;
        }
        session.close();
    };
    return std::make_shared<session::Listener>(
        std::move(tcp), store, nullptr, sessionConfig_, [](const store::Peer&) {}, std::move(onSession),
        [this](std::exception_ptr failure) {
            // Read here, on the connection's thread, because another thread would see its own
            // empty copies. The exchange also resets both values, so nothing is left for a later
            // connection on this thread.
            const ConnectionTrace trace{std::exchange(tracedReach, false), std::exchange(tracedJob, std::nullopt)};
            post([this, failure, trace] { listenerFailed(failure, trace); });
        },
        std::nullopt, std::move(trusted));
}

// The banner is for a connection that got as far as a session or the short-code prompt and then
// failed for no reason the user gave, and whose job, if it has one, does not show its own ending.
void IosTransferController::listenerFailed(std::exception_ptr failure, const ConnectionTrace& trace) {
    std::string type;
    try {
        // Cancellations return before the marker and the banner, since they are no connection
        // errors. Everything else goes on with its type name only.
        std::rethrow_exception(failure);
    } catch (const runtime::CancelledError&) {
        return;
    } catch (const transfer::TransferCancelled&) {
        return;
    } catch (const std::exception& other) {
        type = runtime::typeNameOf(other);
    } catch (...) {
        type = runtime::typeNameOf(failure);
    }
    const std::int64_t now = clock_->nowMs();
    // With failures at 5000, 5400 and 6000 ms, markers are written for the first and the last; the
    // middle one does not move the remembered time. The limit holds for markers only, not for the
    // banner below.
    if (!lastConnectionMarkerMs_ || now - *lastConnectionMarkerMs_ >= kConnectionMarkerMs) {
        lastConnectionMarkerMs_ = now;
        Markers::emit("TANDREL_GENERAL_CONNECTION_ERROR detail=" + type);
    }
    // A connection that ended before a session or a prompt has had its marker and goes no further,
    // so stray connections do not disturb the screen.
    if (!trace.reached || explainedByUser(failure)) {
        return;
    }
    if (trace.jobId) {
        const auto jobs = currentJobs();
        const auto job = std::find_if(jobs.begin(), jobs.end(), [&trace](const transfer::TransferJob& each) {
            return each.id() == *trace.jobId;
        });
        // A job that is not in the list, or has no ending yet, does not hold the banner back;
        // clearSettledConnectionError can take it away later.
        if (job != jobs.end() && showsOnItsCard(*job)) {
            return;
        }
    }
    // Without a job this becomes empty, and then no job list will clear the banner. It stays until
    // something else replaces or resets the error.
    connectionErrorJob_ = trace.jobId;
    update([](ui::GeneralTransferState& state) { state.error = kConnectionText; });
}

// The job list may tell of the job's ending after its failure was reported: once the job shows
// its own ending, or has completed after all, the banner goes.
void IosTransferController::clearSettledConnectionError(const std::vector<transfer::TransferJob>& jobs) {
    if (!connectionErrorJob_) {
        return;
    }
    if (state_.value().error != std::optional<std::string>(kConnectionText)) {
        // Another text took the banner's place: nothing of it is left to clear.
        connectionErrorJob_.reset();
        return;
    }
    const auto job = std::find_if(jobs.begin(), jobs.end(), [this](const transfer::TransferJob& each) {
        return each.id() == *connectionErrorJob_;
    });
    // Until the job shows an ending, the banner and the remembered id are both kept for the next
    // list.
    if (job != jobs.end() && showsOnItsCard(*job)) {
        connectionErrorJob_.reset();
        update([](ui::GeneralTransferState& state) { state.error.reset(); });
    }
}

QCoro::Task<> IosTransferController::runAcceptLoop(std::stop_token stop, std::shared_ptr<session::Listener> listener) {
    try {
        // The accept loop blocks for as long as the listener runs, so it gets a thread of its own
        // instead of holding one of the pool's.
        auto running = onThread(stop, [listener](std::stop_token inner) { listener->run(inner); });
        co_await running;
    } catch (const std::exception&) {
        // However the loop ended, the stack goes with it (below); a teardown already under way
        // ended it on purpose.
    }
    // If listener_ is already another one or empty, somebody else has dealt with this stack.
    // Otherwise the teardown is launched as a separate job, so the loop's own job can end without
    // waiting for the lifecycle_ lock.
    if (listener_ == listener) {
        scope_.launch([this, listener](std::stop_token teardownStop) {
            return stopAfterLoop(std::move(teardownStop), listener);
        });
    }
}

QCoro::Task<> IosTransferController::stopAfterLoop(std::stop_token stop, std::shared_ptr<session::Listener> listener) {
    auto locking = lifecycle_.lock(stop);
    auto guard = co_await locking;
    // Checked again under the lock: while this waited, a start may have put a new listener in
    // place, and that one must keep running.
    if (listener_ == listener) {
        auto stopping = stopUnlocked(stop);
        co_await stopping;
    }
}

QCoro::Task<> IosTransferController::resumeSnapshot(std::stop_token stop, std::shared_ptr<Coordinator> coordinator) {
    // The caller has checked that there is a snapshot. It is copied because the work below runs on
    // other threads and across awaits.
    const transfer::BackgroundTransferSnapshot snapshot = *backgroundSnapshot_;
    if (snapshot.hasTransfers()) {
        std::set<std::string> hints;
        for (const auto& peer : snapshot.peers()) {
            hints.insert(device::DiscoveryTxt::identityHint(peer));
        }
        // The wait can block for up to ten seconds, so it does not use a pool thread.
        auto waiting = onThread(stop, [discovery = discovery_, clock = clock_, hints](std::stop_token inner) {
            discovery->state().waitFor(
                [&hints](const device::DiscoveryState& state) {
                    // Discovery in these states will not bring any peers, so waiting on would only
                    // delay the resume.
                    if (state.status() == device::DiscoveryStatus::PERMISSION_DENIED ||
                        state.status() == device::DiscoveryStatus::FAILED) {
                        return true;
                    }
                    std::set<std::string> seen;
                    for (const auto& device : state.devices()) {
                        seen.insert(device.advertisement().identityHint());
                    }
                    // std::includes needs both ranges sorted, which std::set guarantees. With
                    // peers a and c wanted, seeing a, b and c ends the wait, while seeing only a
                    // and b does not.
                    return std::includes(seen.begin(), seen.end(), hints.begin(), hints.end());
                },
                inner, runtime::Deadline::after(*clock, kSnapshotPeersMs));
        });
        co_await waiting;
    }
    auto resuming = onThread(
        stop, [coordinator, snapshot](std::stop_token inner) { coordinator->resumeBackground(snapshot, inner); });
    co_await resuming;
    // Cleared only after the resume has returned, so a failure or a cancel on the way does not
    // drop the snapshot here.
    backgroundSnapshot_.reset();
}

std::optional<std::string> IosTransferController::connectLink(std::int32_t port, const std::string& hint) const {
    // The address is asked for at each call, so a link made after a network change carries the new
    // host.
    const auto host = address_();
    if (!host) {
        return std::nullopt;
    }
    return device::ConnectionTarget::Direct(device::DeviceEndpoint(*host, port), state_.value().name, hint).qr();
}

void IosTransferController::refreshAddress() {
    std::optional<std::string> link;
    if (advertisement_) {
        link = connectLink(advertisement_->port(), advertisement_->identityHint());
    }
    update([&link](ui::GeneralTransferState& state) { state.connectionAddress = link; });
    // A code that is on show is replaced, or taken away when there is no link any more; a refresh
    // does not bring one up by itself.
    if (qr_.value()) {
        qr_.set(link);
    }
}

} // namespace tandrel::ios
