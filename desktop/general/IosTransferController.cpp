/*
 * Builds the general transfer mode's controller from its options, takes it down in order, and
 * holds the helpers its actions run through. Changes to the screen go through update, which edits
 * a copy of the state. Discovery news arrives through post, which drops work once the controller
 * is gone. Actions start as jobs in scope_: launchNow wraps a plain function, while perform also
 * turns a failure into a marker and a sentence on screen through report.
 */
#include "desktop/general/IosTransferController.h"

#include "device/DiscoveryTxt.h"
#include "desktop/general/GeneralFailureText.h"
#include "desktop/services/IosPaths.h"
#include "desktop/services/IosPhotoLibraryGalleryAccess.h"
#include "desktop/services/Markers.h"
#include "desktop/services/SystemDeviceName.h"
#include "desktop/general/RoutingContentReader.h"
#include "desktop/services/UserDefaults.h"
#include "platform/device/IosDiscoveryService.h"
#include "platform/dnssd/AvahiDnsSd.h"
#include "platform/files/PathFileAccess.h"
#include "platform/photos/FolderGallery.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "runtime/SystemClock.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <utility>

namespace tandrel::ios {
namespace {

constexpr const char* kFallbackName = "Bu cihaz";
constexpr std::string_view kNameKey = "tandrel.deviceName";
constexpr std::string_view kReceivingKey = "tandrel.receiving";

QString key(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// A stored name comes first, then the one from the options, then the system's. Whichever is taken
// must pass validName; a stored name that fails leads straight to the fallback, not to the next
// source.
std::string initialName(const std::shared_ptr<QSettings>& defaults, const std::optional<std::string>& name) {
    std::string candidate;
    const QVariant stored = defaults != nullptr ? defaults->value(key(kNameKey)) : QVariant();
    if (stored.isValid() && stored.canConvert<QString>()) {
        candidate = stored.toString().toStdString();
    } else {
        candidate = name.value_or(systemDeviceName());
    }
    return IosTransferController::validName(candidate) ? candidate : kFallbackName;
}

// Receiving is on until a choice has been stored.
bool initialReceiving(const std::shared_ptr<QSettings>& defaults) {
    if (defaults == nullptr || !defaults->contains(key(kReceivingKey))) {
        return true;
    }
    return defaults->value(key(kReceivingKey)).toBool();
}

runtime::Clock& systemClock() {
    // The discovery service is given a reference, so the clock is a static that outlives the
    // controllers.
    static runtime::SystemClock clock;
    return clock;
}

std::shared_ptr<device::DiscoveryService> avahiDiscovery() {
    return std::make_shared<device::IosDiscoveryService>(std::make_shared<platform::AvahiDnsSd>(), systemClock());
}

} // namespace

// An option left empty gets the desktop's default. defaults is an optional pointer: absent means
// the standard settings, present but null means none at all. Members are initialised in the order
// the class declares them, whatever this list says, so defaults_ and destination_ must be declared
// before state_, contentAccess_ before reader_, and stateDirectory_ before copies_.
IosTransferController::IosTransferController(IosTransferControllerOptions options)
    : stateDirectory_(options.stateDirectory.empty() ? iosStateDirectory() : options.stateDirectory),
      destination_(options.destination.empty() ? iosReceiveDirectory() : options.destination),
      discovery_(options.discovery != nullptr ? options.discovery : avahiDiscovery()),
      bindHost_(options.bindHost),
      address_(options.address ? options.address : std::function<std::optional<std::string>()>(iosNetworkAddress)),
      defaults_(options.defaults ? *options.defaults : std::shared_ptr<QSettings>(standardUserDefaults())),
      gallery_(options.gallery != nullptr
                   ? options.gallery
                   : std::make_shared<IosPhotoLibraryGalleryAccess>(std::make_shared<platform::FolderGallery>())),
      backgroundExecution_(options.backgroundExecution != nullptr ? options.backgroundExecution
                                                                  : std::make_shared<NoIosBackgroundExecution>()),
      shareDrafts_(options.shareDrafts), scanner_(options.scanner), computerMode_(options.computerMode),
      clock_(options.clock != nullptr ? options.clock : std::make_shared<runtime::SystemClock>()),
      openSettingsPage_(options.openSettingsPage ? options.openSettingsPage
                                                 : [](std::function<void(bool)> done) {
                                                       const QString folder =
                                                           QFileInfo(standardUserDefaults()->fileName()).absolutePath();
                                                       done(QDesktopServices::openUrl(QUrl::fromLocalFile(folder)));
                                                   }),
      openUrl_(options.openUrl ? options.openUrl : [](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      copyText_(options.copyText ? options.copyText
                                 : [](const std::string& text) {
                                       // Without a GUI application there is no clipboard, and the
                                       // copy does nothing.
                                       if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
                                           app->clipboard()->setText(QString::fromStdString(text));
                                       }
                                   }),
      sessionConfig_(options.sessionConfig), state_([&] {
          ui::GeneralTransferState initial;
          initial.name = initialName(defaults_, options.name);
          initial.receiving = initialReceiving(defaults_);
          initial.destination = destination_;
          initial.destinationEditable = false;
          initial.legacyPairingOnly = true;
          return initial;
      }()),
      contentAccess_(std::make_shared<transfer::IosFileContentAccess>(
          options.files != nullptr ? options.files : std::make_shared<platform::PathFileAccess>())),
      reader_(options.reader != nullptr
                  ? options.reader
                  : std::make_shared<RoutingContentReader>(std::make_shared<transfer::InlineContentAccess>(), contentAccess_)),
      copies_(stateDirectory_ + "/MediaDrafts") {
    update([this](ui::GeneralTransferState& state) { state.destinationLabel = destinationLabel(); });
    // The discovery state is captured by value, because the handler runs later, from the main
    // thread's queue.
    discoveryWatch_ = discovery_->state().subscribe(
        [this](const device::DiscoveryState& discovery) { post([this, discovery] { discoveryChanged(discovery); }); });
    saveMediaToGallery_ = [this](const std::string& jobId, const std::string& entryId) {
        saveToGallery(jobId, entryId);
    };
}

// The order counts. Dropping the alive token first turns work still queued by post into nothing;
// then the sources of new events are cut off. The scope is drained before the coordinator and the
// store close, since its jobs may use them, and the store goes last.
IosTransferController::~IosTransferController() {
    aliveOwner_.reset();
    discoveryWatch_.reset();
    follow(nullptr);
    if (listener_ != nullptr) {
        listener_->close();
    }
    scope_.drain();
    try {
        if (coordinator_ != nullptr) {
            coordinator_->close();
        }
        if (store_ != nullptr) {
            store_->close();
        }
    } catch (const std::exception& failure) {
        Markers::emit("TANDREL_GENERAL_ERROR detail=" + std::string(runtime::typeNameOf(failure)));
    }
}

// Two limits apply: 100 UTF-16 units and 250 UTF-8 bytes. Ninety "€" signs are 90 units but 270
// bytes and are refused; 51 emoji of two units each make 102 and are refused too. Blanks at the
// ends are accepted as long as something else remains.
bool IosTransferController::validName(std::string_view name) {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (text.trimmed().isEmpty() || text.size() > 100 || name.size() > 250) {
        return false;
    }
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Control characters, among them tabs, line breaks and DEL, are refused anywhere in the
        // name.
        if (unit <= 0x1F || (unit >= 0x7F && unit <= 0x9F)) {
            return false;
        }
    }
    return true;
}

// The name a device advertises now wins over the one stored when it was last known; a device found
// in neither place gets a general label.
std::string IosTransferController::deviceName(const device::DeviceIdentity& identity, store::Store& store) const {
    const std::string hint = device::DiscoveryTxt::identityHint(identity);
    // Held in a local so that the device list stays alive through the loop.
    const device::DiscoveryState discovery = discovery_->state().value();
    for (const auto& device : discovery.devices()) {
        if (device.advertisement().identityHint() == hint) {
            return device.advertisement().name();
        }
    }
    if (const auto peer = store.peerByKey(identity.staticPublic())) {
        return peer->name;
    }
    return "Yeni cihaz";
}

// The receive folder as the user finds it: its place under the home folder, one step per
// folder, or the whole path when it lies elsewhere.
std::string IosTransferController::destinationLabel() const {
    // With HOME at /home/ali, a destination of /home/ali/Downloads/Tandrel becomes "Downloads ·
    // Tandrel".
    const QString variable = qEnvironmentVariable("HOME");
    const QString home = QDir::cleanPath(variable.isEmpty() ? QDir::homePath() : variable);
    const QString path = QDir::cleanPath(QString::fromStdString(destination_));
    // The added slash keeps /home/ali2 from counting as a folder under /home/ali. cleanPath has
    // already removed trailing slashes, so the cut after home.size() + 1 falls on the first
    // folder's name.
    if (!home.isEmpty() && path.startsWith(home + "/")) {
        return path.mid(home.size() + 1).split('/', Qt::SkipEmptyParts).join(" · ").toStdString();
    }
    return path.toStdString();
}

// The change works on a copy, which is handed back whole once it has finished.
void IosTransferController::update(const Change& change) {
    state_.update([&change](const ui::GeneralTransferState& current) {
        ui::GeneralTransferState next = current;
        change(next);
        return next;
    });
}

// Only a weak reference travels with the work. Nothing keeps the controller alive between the test
// and the call, so it has to be destroyed on the main thread, where both run.
void IosTransferController::post(std::function<void()> work) const {
    std::weak_ptr<int> alive = alive_;
    postToMain([alive, work = std::move(work)] {
        if (!alive.expired()) {
            work();
        }
    });
}

// For work without a suspension point. Unlike perform, it does not report an exception.
Job IosTransferController::launchNow(std::function<void()> work) {
    return scope_.launch([work = std::move(work)](std::stop_token) { return runSync(work); });
}

QCoro::Task<> IosTransferController::runSync(std::function<void()> work) {
    work();
    co_return;
}

Job IosTransferController::perform(JobBody block) {
    return scope_.launch(
        [this, block = std::move(block)](std::stop_token stop) { return runAction(std::move(stop), block); });
}

// The block is a by-value parameter for a reason: a coroutine lambda reaches its captures through
// the lambda object, so that object must live in this frame until the task is done.
QCoro::Task<> IosTransferController::runAction(std::stop_token stop, JobBody block) {
    try {
        auto task = block(stop);
        co_await task;
    } catch (const runtime::CancelledError&) {
        // A cancellation is no failure to the user, so it passes on without a marker or a
        // sentence.
        throw;
    } catch (const std::exception& failure) {
        report(failure);
    }
}

void IosTransferController::report(const std::exception& failure) {
    // The marker carries the failure's type name only, not its message.
    Markers::emit("TANDREL_GENERAL_ERROR detail=" + std::string(runtime::typeNameOf(failure)));
    const std::string text = generalFailureText(failure);
    update([&text](ui::GeneralTransferState& state) { state.error = text; });
}

void IosTransferController::dismissError() {
    update([](ui::GeneralTransferState& state) { state.error.reset(); });
}

void IosTransferController::dismissNotice() {
    update([](ui::GeneralTransferState& state) { state.notice.reset(); });
}

// For a ready sentence with no exception behind it: no marker is written, and it replaces an error
// already showing.
void IosTransferController::showError(const std::string& text) {
    update([&text](ui::GeneralTransferState& state) { state.error = text; });
}

} // namespace tandrel::ios
