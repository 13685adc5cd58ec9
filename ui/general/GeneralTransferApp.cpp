/*
 * Connects the general screen's QML to GeneralTransferActions. States enter through publish, which
 * may run on another thread, and reach apply on this object's thread, where they become maps and
 * models; the map signals fire only when values differ. User input goes the other way: the methods
 * forward it to the actions, and the outcome comes back as a later published state. The tab, the
 * edited name and the dialog flags live here and refresh the screen without a publish. The mutex
 * guards just the pending state and its posted flag, so everything else belongs to the object's
 * thread.
 */
#include "ui/general/GeneralTransferApp.h"

#include "runtime/Text.h"
#include "ui/general/GeneralViewMaps.h"

#include <QtCore/QMetaObject>
#include <QtGui/QDesktopServices>

#include <algorithm>

namespace tandrel::ui {
namespace {

// Passes the length along, because a string_view need not end in a null character.
QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Build settings: the maker shown in the settings' about block.
constexpr std::string_view kMakerName = TANDREL_MAKER_NAME;
constexpr std::string_view kMakerSite = TANDREL_MAKER_SITE;

QString withoutScheme(std::string_view address) {
    const auto scheme = address.find("://");
    return qt(scheme == std::string_view::npos ? address : address.substr(scheme + 3));
}

} // namespace

// Keeps a reference to `actions`, which must outlive this object. Applying the default state here
// gives the screen complete maps before the first publish.
GeneralTransferApp::GeneralTransferApp(GeneralTransferActions& actions, QObject* parent)
    : QObject(parent), actions_(actions), openUrl_([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      devices_(deviceRoles()), selections_(selectionRoles()), legacyRows_(legacyRoles()), peers_(peerRoles()) {
    // apply copies the name into the field only when it changes, and the first call compares the
    // state with itself, so the field is set here.
    editedName_ = state_.name;
    // The dialogs exist before any prompt does, so their values start with every field present.
    identity_ = toMap(IdentityView{});
    consent_ = toMap(ConsentView{});
    preview_ = toMap(PreviewView{});
    apply(state_);
}

// Replaces a state still waiting, so the screen gets the latest one and not every step. Three
// calls before the event loop runs lead to one applyPending, which sees the third state.
void GeneralTransferApp::publish(GeneralTransferState state) {
    {
        std::lock_guard lock(pendingMutex_);
        pending_ = std::move(state);
        // A call is already queued and will take the state just stored.
        if (posted_) {
            return;
        }
        posted_ = true;
    }
    // Queued even when publish runs on the object's own thread, so apply never starts inside the
    // caller. It needs that thread's event loop to run.
    QMetaObject::invokeMethod(this, &GeneralTransferApp::applyPending, Qt::QueuedConnection);
}

// An empty opener turns openMakerSite into a no-op.
void GeneralTransferApp::setUrlOpener(UrlOpener opener) {
    openUrl_ = std::move(opener);
}

// Takes the state under the lock but applies it outside, so publishers do not wait for the screen
// update, and a publish made during it cannot deadlock.
void GeneralTransferApp::applyPending() {
    std::optional<GeneralTransferState> next;
    {
        std::lock_guard lock(pendingMutex_);
        next.swap(pending_);
        // Cleared in the same lock as the swap. If it were cleared after apply, a state published
        // meanwhile would find the flag set and wait with no call to deliver it.
        posted_ = false;
    }
    if (next) {
        apply(std::move(*next));
    }
}

// Stores the new state first, since the refresh methods below read `state_` and not an argument.
void GeneralTransferApp::apply(GeneralTransferState state) {
    const bool renamed = state.name != state_.name;
    state_ = std::move(state);
    // Only a changed name overwrites the field, so a progress update that arrives while the user
    // types does not wipe the text.
    if (renamed) {
        editedName_ = state_.name;
    }
    // Assigns before emitting, so a handler that reads the property back gets the new value.
    const auto update = [this](QVariantMap& field, QVariantMap next, auto signal) {
        if (field != next) {
            field = std::move(next);
            emit(this->*signal)();
        }
    };
    // A cleared prompt keeps its last values: its dialog is closing, and must not see them vanish first.
    QVariantMap identity = state_.identity ? toMap(identityView(*state_.identity)) : identity_;
    QVariantMap consent = state_.incoming ? toMap(consentView(*state_.incoming)) : consent_;
    QVariantMap preview = state_.textPreview ? toMap(previewView(*state_.textPreview)) : preview_;
    // The three prompts share one signal, so all of them are replaced before it is emitted and a
    // handler sees a matching set.
    if (identity != identity_ || consent != consent_ || preview != preview_) {
        identity_ = std::move(identity);
        consent_ = std::move(consent);
        preview_ = std::move(preview);
        emit promptsChanged();
    }
    update(screen_, toMap(headerView(state_), state_), &GeneralTransferApp::screenChanged);
    const auto homeView = ui::homeView(state_);
    update(home_, toMap(homeView), &GeneralTransferApp::homeChanged);
    devices_.update(deviceRows(homeView));
    selections_.update(selectionRows(homeView));
    refreshCards();
    const auto historyView = ui::historyView(state_);
    update(history_, toMap(historyView), &GeneralTransferApp::historyChanged);
    legacyRows_.update(ui::legacyRows(historyView));
    refreshSettings();
}

// Rebuilds the cards of the current tab. The settings tab matches neither branch, so its list of
// cards is empty.
void GeneralTransferApp::refreshCards() {
    // An empty function means that the actions cannot save to the gallery.
    const bool canSave = static_cast<bool>(actions_.saveMediaToGallery());
    std::vector<GeneralJob> jobs;
    if (tab_ == GeneralTab::TRANSFER) {
        jobs = ui::homeJobs(state_);
    } else if (tab_ == GeneralTab::HISTORY) {
        jobs = ui::historyJobs(state_);
    }
    // Rows of jobs the other tab shows stay made for a switch back.
    itemRows_.keepOnly(state_.jobs);
    std::vector<JobCardRows> cards;
    cards.reserve(jobs.size());
    for (const auto& job : jobs) {
        cards.push_back({jobCardHead(job), itemRows_.rowsOf(job, state_.savingToGallery, canSave)});
    }
    pageRows_.update(std::move(cards));
}

// Runs for a new state, a tab change and each edit of the name, because whether saving is allowed
// depends on the state and on the typed text.
void GeneralTransferApp::refreshSettings() {
    const auto view = settingsView(state_, editedName_, actions_.supportsLegacyQr());
    auto next = toMap(view);
    // The typed text is part of the compared map, so an edit emits the signal even if no other
    // setting changes.
    next.insert(QStringLiteral("editedName"), qt(editedName_));
    peers_.update(peerRows(view));
    if (next != settings_) {
        settings_ = std::move(next);
        emit settingsChanged();
    }
}

QStringList GeneralTransferApp::tabTitles() const {
    QStringList titles;
    for (const auto tab : kGeneralTabs) {
        titles.push_back(qt(title(tab)));
    }
    return titles;
}

QString GeneralTransferApp::editedName() const {
    return qt(editedName_);
}

// Each `choice` number is the enum value that choose() converts back and checks.
QVariantList GeneralTransferApp::contentChoices() const {
    QVariantList choices;
    for (const auto choice : kContentChoices) {
        choices.push_back(QVariantMap{{"label", qt(label(choice))}, {"choice", static_cast<int>(choice)}});
    }
    return choices;
}

QString GeneralTransferApp::makerName() const {
    return qt(kMakerName);
}

QString GeneralTransferApp::makerSiteCaption() const {
    return withoutScheme(kMakerSite);
}

// The number comes from the screen, so it is checked against the known tabs; an unknown one is
// ignored. Choosing the current tab again also returns early and keeps an unsaved name.
void GeneralTransferApp::selectTab(int tab) {
    const auto found = std::find(kGeneralTabs.begin(), kGeneralTabs.end(), static_cast<GeneralTab>(tab));
    if (found == kGeneralTabs.end() || *found == tab_) {
        return;
    }
    // Set before refreshCards, which picks the jobs by tab. The signal comes last, so handlers
    // find the new tab's cards in place.
    tab_ = *found;
    // The name field lives only while the settings are shown.
    editedName_ = state_.name;
    refreshSettings();
    refreshCards();
    emit tabChanged();
}

// Also drops an unsaved name if another tab was open, through selectTab. Prompts and the chosen
// content are left alone.
void GeneralTransferApp::showAnew() {
    selectTab(static_cast<int>(GeneralTab::TRANSFER));
    closeTextDialog();
    closeAddressDialog();
}

bool GeneralTransferApp::isWide(qreal width) const {
    return isWideLayout(width);
}

bool GeneralTransferApp::textEntryEnabled(const QString& text) const {
    return ui::textEntryEnabled(utf8(text));
}

bool GeneralTransferApp::addressEntryEnabled(const QString& address) const {
    return ui::addressEntryEnabled(utf8(address));
}

// Equal text stops here, so a field that writes back the value it was just given causes no second
// refresh.
void GeneralTransferApp::editName(const QString& name) {
    const auto next = utf8(name);
    if (next == editedName_) {
        return;
    }
    editedName_ = next;
    refreshSettings();
}

// `flag` is one of the two dialog members. Both share a signal, which is emitted only on a real
// change.
void GeneralTransferApp::setDialog(bool& flag, bool open) {
    if (flag != open) {
        flag = open;
        emit dialogsChanged();
    }
}

void GeneralTransferApp::closeTextDialog() {
    setDialog(textDialog_, false);
}

void GeneralTransferApp::closeAddressDialog() {
    setDialog(addressDialog_, false);
}

void GeneralTransferApp::dismissError() {
    actions_.dismissError();
}

void GeneralTransferApp::dismissNotice() {
    actions_.dismissNotice();
}

// The dialog keeps its old values while closing, so an answer can still come after the prompt is
// gone. It is then dropped; the id is taken from the current state.
void GeneralTransferApp::confirmIdentity(bool accepted) {
    if (state_.identity) {
        actions_.confirmIdentity(state_.identity->id, accepted);
    }
}

void GeneralTransferApp::accept() {
    if (state_.incoming) {
        actions_.accept(state_.incoming->jobId);
    }
}

void GeneralTransferApp::reject() {
    if (state_.incoming) {
        actions_.reject(state_.incoming->jobId);
    }
}

// Closes the dialog without waiting for the outcome; a failure shows up as the error of a later
// state. connectTo works the same way.
void GeneralTransferApp::addText(const QString& text, bool link) {
    actions_.addText(utf8(text), link);
    closeTextDialog();
}

void GeneralTransferApp::connectTo(const QString& value) {
    actions_.connect(utf8(value));
    closeAddressDialog();
}

void GeneralTransferApp::dismissPreview() {
    actions_.dismissPreview();
}

void GeneralTransferApp::copyPreview() {
    actions_.copyPreview();
}

void GeneralTransferApp::openPreviewLink() {
    actions_.openPreviewLink();
}

// Changes nothing locally: the header and the switch follow once a state with the new value is
// published.
void GeneralTransferApp::setReceiving(bool enabled) {
    actions_.receiving(enabled);
}

void GeneralTransferApp::selectDevice(const QString& serviceId) {
    actions_.selectDevice(utf8(serviceId));
}

void GeneralTransferApp::refresh() {
    actions_.refresh();
}

void GeneralTransferApp::enterAddress() {
    setDialog(addressDialog_, true);
}

void GeneralTransferApp::scanQr() {
    actions_.scanQr();
}

void GeneralTransferApp::showQr(bool legacy) {
    actions_.showQr(legacy);
}

// An unknown number is ignored. TEXT only opens the dialog here and reaches the actions later
// through addText.
void GeneralTransferApp::choose(int choice) {
    const auto found = std::find(kContentChoices.begin(), kContentChoices.end(), static_cast<ContentChoice>(choice));
    if (found == kContentChoices.end()) {
        return;
    }
    if (*found == ContentChoice::TEXT) {
        setDialog(textDialog_, true);
    } else {
        actions_.chooseContent(*found);
    }
}

void GeneralTransferApp::continueAvailable() {
    actions_.continueAvailable();
}

void GeneralTransferApp::clearSelection() {
    actions_.clearSelection();
}

void GeneralTransferApp::removeSelection(const QString& transferId) {
    actions_.removeSelection(utf8(transferId));
}

void GeneralTransferApp::send() {
    actions_.send();
}

// Sends the text last passed to editName, which is kept exactly as typed.
void GeneralTransferApp::saveName() {
    actions_.saveName(editedName_);
}

void GeneralTransferApp::chooseDestination() {
    actions_.chooseDestination();
}

void GeneralTransferApp::openDestination() {
    actions_.openDestination();
}

// Looks the key up among the current peers, since the actions need the identity and the screen
// holds only its hex text. A peer that is already gone is ignored.
void GeneralTransferApp::forget(const QString& key) {
    const auto wanted = utf8(key);
    for (const auto& peer : state_.peers) {
        if (runtime::hex(peer.identity.bytes()) == wanted) {
            actions_.forget(peer.identity);
            return;
        }
    }
}

void GeneralTransferApp::openMakerSite() {
    if (openUrl_) {
        openUrl_(QUrl(qt(kMakerSite)));
    }
}

// Decides the action from the current state, not from the button as drawn: if the job has come to
// offer RESUME since then, the tap resumes it. An unknown job or one without a primary action does
// nothing.
void GeneralTransferApp::jobPrimary(const QString& jobId) {
    const auto id = utf8(jobId);
    for (const auto& item : state_.jobs) {
        if (item.job.id() != id) {
            continue;
        }
        switch (jobCardHead(item).primary) {
        case JobPrimaryAction::RESUME:
            actions_.resume(id);
            break;
        case JobPrimaryAction::PAUSE:
            actions_.pause(id);
            break;
        case JobPrimaryAction::NONE:
            break;
        }
        return;
    }
}

void GeneralTransferApp::cancel(const QString& jobId) {
    actions_.cancel(utf8(jobId));
}

void GeneralTransferApp::openItem(const QString& jobId, const QString& entryId) {
    actions_.openItem(utf8(jobId), utf8(entryId));
}

// Asks for the function again at the moment of the tap, and does nothing if it is empty.
void GeneralTransferApp::saveToGallery(const QString& jobId, const QString& entryId) {
    if (const auto save = actions_.saveMediaToGallery()) {
        save(utf8(jobId), utf8(entryId));
    }
}

} // namespace tandrel::ui
