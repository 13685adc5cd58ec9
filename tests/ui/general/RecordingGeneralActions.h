/*
 * Stands in for the screen's actions in tests: it carries nothing out and writes each requested
 * action to calls as text, which a test compares with the lines it expects. Two public flags, set
 * by the test beforehand, decide what the two capability queries answer; those queries leave no
 * line themselves.
 */
#pragma once

#include "runtime/Text.h"
#include "ui/general/GeneralTransferActions.h"

#include <string>
#include <vector>

namespace tandrel::ui::test {

// Records every call as one line, "name(arg,arg)", in call order.
class RecordingGeneralActions final : public GeneralTransferActions {
public:
    // Mutable: the gallery function handed out by a const call records too.
    mutable std::vector<std::string> calls;
    bool legacyQr = true;
    // When false, saveMediaToGallery() hands out an empty function, which is how the interface
    // says that there is no gallery to save to.
    bool gallery = true;

    bool supportsLegacyQr() const override { return legacyQr; }
    void dismissError() override { record("dismissError()"); }
    void dismissNotice() override { record("dismissNotice()"); }
    void confirmIdentity(const std::string& id, bool accepted) override {
        record("confirmIdentity(" + id + "," + flag(accepted) + ")");
    }
    void reject(const std::string& jobId) override { record("reject(" + jobId + ")"); }
    void accept(const std::string& jobId) override { record("accept(" + jobId + ")"); }
    // Arguments are joined without quoting, so a comma in the text looks like a separator: the
    // text "a,b" with link set gives "addText(a,b,true)".
    void addText(const std::string& text, bool link) override { record("addText(" + text + "," + flag(link) + ")"); }
    void connect(const std::string& value) override { record("connect(" + value + ")"); }
    void dismissPreview() override { record("dismissPreview()"); }
    void copyPreview() override { record("copyPreview()"); }
    void openPreviewLink() override { record("openPreviewLink()"); }
    void receiving(bool enabled) override { record("receiving(" + flag(enabled) + ")"); }
    void selectDevice(const std::string& serviceId) override { record("selectDevice(" + serviceId + ")"); }
    void refresh() override { record("refresh()"); }
    void scanQr() override { record("scanQr()"); }
    void showQr(bool legacy) override { record("showQr(" + flag(legacy) + ")"); }
    void chooseContent(ContentChoice choice) override {
        // The choice is written as its enum number, so reordering ContentChoice changes the
        // recorded lines.
        record("chooseContent(" + std::to_string(static_cast<int>(choice)) + ")");
    }
    void continueAvailable() override { record("continueAvailable()"); }
    void clearSelection() override { record("clearSelection()"); }
    void removeSelection(const std::string& transferId) override { record("removeSelection(" + transferId + ")"); }
    void send() override { record("send()"); }
    void saveName(const std::string& name) override { record("saveName(" + name + ")"); }
    void chooseDestination() override { record("chooseDestination()"); }
    void openDestination() override { record("openDestination()"); }
    void forget(const device::DeviceIdentity& identity) override {
        // Just the first eight characters of the hex text are kept, so identities that start alike
        // give the same line.
        record("forget(" + runtime::hex(identity.bytes()).substr(0, 8) + ")");
    }
    SaveMediaToGallery saveMediaToGallery() const override {
        if (!gallery) {
            return {};
        }
        // Handing out the function records nothing; calling it does. It holds this, so it must not
        // be called after the recorder is gone.
        return [this](const std::string& jobId, const std::string& entryId) {
            calls.push_back("saveMediaToGallery(" + jobId + "," + entryId + ")");
        };
    }
    void resume(const std::string& jobId) override { record("resume(" + jobId + ")"); }
    void pause(const std::string& jobId) override { record("pause(" + jobId + ")"); }
    void cancel(const std::string& jobId) override { record("cancel(" + jobId + ")"); }
    void openItem(const std::string& jobId, const std::string& entryId) override {
        record("openItem(" + jobId + "," + entryId + ")");
    }

private:
    static std::string flag(bool value) { return value ? "true" : "false"; }
    // Const because calls is mutable, which lets const members record as well.
    void record(std::string call) const { calls.push_back(std::move(call)); }
};

} // namespace tandrel::ui::test
