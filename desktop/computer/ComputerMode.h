#pragma once

#include <string>

// What the general mode's controller asks of the computer mode's controller when it hands the
// app over to it and back, and when the app comes and goes. Every call returns at once and
// starts its work in the computer mode's own tasks. Main thread only.
namespace tandrel::ios {

class SendController;

class ComputerMode {
public:
    virtual ~ComputerMode() = default;

    virtual void start() = 0;
    virtual void startDiscovery() = 0;
    virtual void stopDiscovery() = 0;
    // Starts pairing with a pairing link; any other text is ignored.
    virtual void handleUrl(const std::string& url) = 0;
    // Pauses a running send; nothing when none runs.
    virtual void pause() = 0;
    virtual void refreshLibrary() = 0;
    // A send is being prepared, runs or is pausing.
    virtual bool busy() const = 0;
    virtual bool pairing() const = 0;
};

// The app's computer mode: the process-wide SendController.
class SendControllerMode final : public ComputerMode {
public:
    explicit SendControllerMode(SendController& controller) : controller_(controller) {}

    void start() override;
    void startDiscovery() override;
    void stopDiscovery() override;
    void handleUrl(const std::string& url) override;
    void pause() override;
    void refreshLibrary() override;
    bool busy() const override;
    bool pairing() const override;

private:
    SendController& controller_;
};

} // namespace tandrel::ios
