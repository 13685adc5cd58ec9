/*
 * Keeps one service registered through an Avahi entry group, following the state of the shared
 * connection. publish() subscribes as a listener and registers at once if the daemon is running;
 * otherwise daemonRunning() does it later. registerService() fills and commits the group, and
 * onGroupState() handles what Avahi reports afterwards, renaming on a collision and passing
 * failures to the handler. stop() unsubscribes and frees the group.
 */
#include "platform/dnssd/AvahiPublication.h"

#include "platform/dnssd/AvahiNames.h"
#include "platform/dnssd/AvahiTxt.h"

#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

namespace tandrel::platform {

AvahiPublication::AvahiPublication(std::shared_ptr<AvahiConnection> connection, std::string domain, std::string type,
                                   std::string name, int port)
    : connection_(std::move(connection)), domain_(withoutTrailingDots(domain)), type_(withoutTrailingDots(type)),
      name_(std::move(name)), port_(port) {}

AvahiPublication::~AvahiPublication() {
    stop();
    avahi_string_list_free(txt_);
}

bool AvahiPublication::setTxtRecord(const TxtRecord& txt) {
    auto list = toAvahiStringList(txt);
    if (!list) {
        return false;
    }
    // The old list is freed only once the new one is built, so a refused record leaves it in
    // place. The new list is read at the next registration; one already made is not updated here.
    avahi_string_list_free(txt_);
    txt_ = *list;
    return true;
}

void AvahiPublication::publish(FailureHandler onFailure) {
    if (publishing_) {
        return;
    }
    publishing_ = true;
    onFailure_ = std::move(onFailure);
    connection_->addListener(this);
    if (connection_->failed()) {
        fail(connection_->lastError());
    } else if (connection_->running()) {
        registerService();
    }
}

void AvahiPublication::stop() {
    if (!publishing_) {
        return;
    }
    publishing_ = false;
    onFailure_ = nullptr;
    connection_->removeListener(this);
    if (group_ != nullptr) {
        avahi_entry_group_free(group_);
        group_ = nullptr;
    }
}

void AvahiPublication::daemonRunning() {
    registerService();
}

void AvahiPublication::daemonRegistering() {
    if (group_ != nullptr) {
        // Reset withdraws the entries but keeps the group, so the next daemonRunning() finds it
        // empty and fills it again.
        avahi_entry_group_reset(group_);
    }
}

void AvahiPublication::connectionFailed(std::int32_t code) {
    fail(code);
}

void AvahiPublication::registerService() {
    if (!publishing_) {
        return;
    }
    if (group_ == nullptr) {
        auto callback = [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
            static_cast<AvahiPublication*>(self)->onGroupState(group, state);
        };
        group_ = avahi_entry_group_new(connection_->client(), callback, this);
        if (group_ == nullptr) {
            fail(avahi_client_errno(connection_->client()));
            return;
        }
    }
    // A group with entries has already been filled, so a repeated call must not add the service
    // twice.
    if (!avahi_entry_group_is_empty(group_)) {
        return;
    }
    int error = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                     static_cast<AvahiPublishFlags>(0), name_.c_str(), type_.c_str(),
                                                     domain_.c_str(), nullptr, static_cast<std::uint16_t>(port_), txt_);
    if (error == AVAHI_ERR_COLLISION) {
        // This collision is returned by the add itself, before the service entered the group, so
        // no reset is needed before the retry.
        useAlternativeName();
        registerService();
        return;
    }
    if (error == AVAHI_OK) {
        error = avahi_entry_group_commit(group_);
    }
    if (error != AVAHI_OK) {
        fail(error);
    }
}

void AvahiPublication::onGroupState(AvahiEntryGroup* group, int state) {
    if (!publishing_) {
        return;
    }
    if (group_ == nullptr) {
        // Called from inside avahi_entry_group_new.
        group_ = group;
    }
    switch (state) {
    case AVAHI_ENTRY_GROUP_COLLISION:
        useAlternativeName();
        // Without the reset the group would still hold entries, and registerService() would return
        // without adding the new name.
        avahi_entry_group_reset(group_);
        registerService();
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        fail(avahi_client_errno(avahi_entry_group_get_client(group)));
        break;
    default:
        break;
    }
}

// The new name replaces name_, so a further collision counts on from it: "Printer", "Printer #2",
// "Printer #3".
void AvahiPublication::useAlternativeName() {
    char* alternative = avahi_alternative_service_name(name_.c_str());
    name_ = alternative;
    avahi_free(alternative);
}

// Reporting does not end the publication: publishing_ stays true until stop().
void AvahiPublication::fail(int avahiError) {
    if (onFailure_) {
        // The handler may stop this publication; keep it alive through the call.
        auto handler = onFailure_;
        handler(dnsSdErrorCode(avahiError));
    }
}

} // namespace tandrel::platform
