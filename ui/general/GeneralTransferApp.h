#pragma once

#include "ui/general/GeneralScreenView.h"
#include "ui/general/GeneralTransferActions.h"
#include "ui/general/GeneralTransferState.h"
#include "ui/general/JobRowsModel.h"
#include "ui/general/ViewListModel.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <mutex>
#include <optional>

namespace tandrel::ui {

// The general screen's presenter: it holds the latest GeneralTransferState, turns it into the
// flat values of GeneralScreenView for QML, keeps the screen's own state (the tab, the open entry
// dialogs, the edited device name) and turns every control into one call on the actions.
//
// publish() may be called from any thread: only the latest snapshot is kept, and it is applied on
// this object's thread in one queued hop however many arrive before it runs.
class GeneralTransferApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app shell")

    Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QStringList tabTitles READ tabTitles CONSTANT)
    Q_PROPERTY(bool textDialogOpen READ textDialogOpen NOTIFY dialogsChanged)
    Q_PROPERTY(bool addressDialogOpen READ addressDialogOpen NOTIFY dialogsChanged)
    Q_PROPERTY(QVariant screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QVariant home READ home NOTIFY homeChanged)
    Q_PROPERTY(QVariant history READ history NOTIFY historyChanged)
    Q_PROPERTY(QVariant settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(QString editedName READ editedName NOTIFY settingsChanged)
    Q_PROPERTY(QVariant identity READ identity NOTIFY promptsChanged)
    Q_PROPERTY(QVariant consent READ consent NOTIFY promptsChanged)
    Q_PROPERTY(QVariant preview READ preview NOTIFY promptsChanged)
    Q_PROPERTY(QVariantList contentChoices READ contentChoices CONSTANT)
    Q_PROPERTY(QString makerName READ makerName CONSTANT)
    Q_PROPERTY(QString makerSiteCaption READ makerSiteCaption CONSTANT)
    Q_PROPERTY(tandrel::ui::ViewListModel* devices READ devices CONSTANT)
    Q_PROPERTY(tandrel::ui::ViewListModel* selections READ selections CONSTANT)
    // The selected tab's page: its own content, then its job cards row by row.
    Q_PROPERTY(tandrel::ui::JobRowsModel* pageRows READ pageRows CONSTANT)
    Q_PROPERTY(tandrel::ui::ViewListModel* legacyRows READ legacyRows CONSTANT)
    Q_PROPERTY(tandrel::ui::ViewListModel* peers READ peers CONSTANT)

public:
    using UrlOpener = std::function<void(const QUrl&)>;

    explicit GeneralTransferApp(GeneralTransferActions& actions, QObject* parent = nullptr);

    // Any thread; the latest snapshot wins.
    void publish(GeneralTransferState state);
    // How the maker's site is opened; the desktop's browser unless replaced.
    void setUrlOpener(UrlOpener opener);

    int tab() const noexcept { return static_cast<int>(tab_); }
    QStringList tabTitles() const;
    bool textDialogOpen() const noexcept { return textDialog_; }
    bool addressDialogOpen() const noexcept { return addressDialog_; }
    QVariant screen() const { return screen_; }
    QVariant home() const { return home_; }
    QVariant history() const { return history_; }
    QVariant settings() const { return settings_; }
    QString editedName() const;
    QVariant identity() const { return identity_; }
    QVariant consent() const { return consent_; }
    QVariant preview() const { return preview_; }
    QVariantList contentChoices() const;
    QString makerName() const;
    QString makerSiteCaption() const;
    ViewListModel* devices() noexcept { return &devices_; }
    ViewListModel* selections() noexcept { return &selections_; }
    JobRowsModel* pageRows() noexcept { return &pageRows_; }
    ViewListModel* legacyRows() noexcept { return &legacyRows_; }
    ViewListModel* peers() noexcept { return &peers_; }

    // The screen's own state.
    Q_INVOKABLE void selectTab(int tab);
    // A screen shown anew starts on the transfer tab with both entry dialogs closed.
    Q_INVOKABLE void showAnew();
    Q_INVOKABLE bool isWide(qreal width) const;
    Q_INVOKABLE bool textEntryEnabled(const QString& text) const;
    Q_INVOKABLE bool addressEntryEnabled(const QString& address) const;
    Q_INVOKABLE void editName(const QString& name);
    Q_INVOKABLE void closeTextDialog();
    Q_INVOKABLE void closeAddressDialog();

    // The controls; each makes one call on the actions, or opens a dialog.
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void dismissNotice();
    Q_INVOKABLE void confirmIdentity(bool accepted);
    Q_INVOKABLE void accept();
    Q_INVOKABLE void reject();
    Q_INVOKABLE void addText(const QString& text, bool link);
    Q_INVOKABLE void connectTo(const QString& value);
    Q_INVOKABLE void dismissPreview();
    Q_INVOKABLE void copyPreview();
    Q_INVOKABLE void openPreviewLink();
    Q_INVOKABLE void setReceiving(bool enabled);
    Q_INVOKABLE void selectDevice(const QString& serviceId);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void enterAddress();
    Q_INVOKABLE void scanQr();
    Q_INVOKABLE void showQr(bool legacy);
    // TEXT opens the text dialog; every other choice goes to the picker.
    Q_INVOKABLE void choose(int choice);
    Q_INVOKABLE void continueAvailable();
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void removeSelection(const QString& transferId);
    Q_INVOKABLE void send();
    Q_INVOKABLE void saveName();
    Q_INVOKABLE void chooseDestination();
    Q_INVOKABLE void openDestination();
    Q_INVOKABLE void forget(const QString& key);
    Q_INVOKABLE void openMakerSite();
    // "Devam et" or "Duraklat", whichever the job's card shows.
    Q_INVOKABLE void jobPrimary(const QString& jobId);
    Q_INVOKABLE void cancel(const QString& jobId);
    Q_INVOKABLE void openItem(const QString& jobId, const QString& entryId);
    Q_INVOKABLE void saveToGallery(const QString& jobId, const QString& entryId);

signals:
    void tabChanged();
    void dialogsChanged();
    void screenChanged();
    void homeChanged();
    void historyChanged();
    void settingsChanged();
    void promptsChanged();

private:
    void applyPending();
    void apply(GeneralTransferState state);
    void refreshSettings();
    // The selected tab's job cards into pageRows_.
    void refreshCards();
    void setDialog(bool& flag, bool open);

    GeneralTransferActions& actions_;
    UrlOpener openUrl_;

    std::mutex pendingMutex_;
    std::optional<GeneralTransferState> pending_;
    bool posted_ = false;

    GeneralTransferState state_;
    GeneralTab tab_ = GeneralTab::TRANSFER;
    bool textDialog_ = false;
    bool addressDialog_ = false;
    std::string editedName_;

    // Flat maps; QML reads them as plain values.
    QVariantMap screen_;
    QVariantMap home_;
    QVariantMap history_;
    QVariantMap settings_;
    QVariantMap identity_;
    QVariantMap consent_;
    QVariantMap preview_;
    ViewListModel devices_;
    ViewListModel selections_;
    JobItemRowsCache itemRows_;
    JobRowsModel pageRows_;
    ViewListModel legacyRows_;
    ViewListModel peers_;
};

} // namespace tandrel::ui
