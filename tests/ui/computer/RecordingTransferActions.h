/*
 * Stands in for the real TransferActions in tests by appending a line of text per call and doing
 * nothing else. Tests compare the list with the expected calls, in order.
 */
#pragma once

#include "ui/computer/TransferActions.h"

#include <string>
#include <vector>

namespace tandrel::ui::test {

// Records each call as its name, with its argument after a blank ("pair tandrel://...",
// "selectPhotos false").
class RecordingTransferActions final : public TransferActions {
public:
    void openSettings() override { calls.emplace_back("openSettings"); }
    void finish() override { calls.emplace_back("finish"); }
    void pair(const std::string& uri) override { calls.push_back("pair " + uri); }
    void cancelQrPairing() override { calls.emplace_back("cancelQrPairing"); }
    void confirmQrPairing() override { calls.emplace_back("confirmQrPairing"); }
    void refreshLibrary() override { calls.emplace_back("refreshLibrary"); }
    void scanQr() override { calls.emplace_back("scanQr"); }
    void sendNew() override { calls.emplace_back("sendNew"); }
    void pause() override { calls.emplace_back("pause"); }
    void requestAccess() override { calls.emplace_back("requestAccess"); }
    // The std::string is needed because two C strings cannot be joined with a plus.
    void selectPhotos(bool selected) override { calls.push_back(std::string("selectPhotos ") + bit(selected)); }
    void selectVideos(bool selected) override { calls.push_back(std::string("selectVideos ") + bit(selected)); }

    // Public so that tests can read and clear it directly; it grows until someone clears it.
    std::vector<std::string> calls;

private:
    // Spells the flag out as a word, which the expected texts rely on.
    static const char* bit(bool value) { return value ? "true" : "false"; }
};

} // namespace tandrel::ui::test
