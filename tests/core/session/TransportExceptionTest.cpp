/*
 * Checks the session exception types through what they report: message, type name, cause and, for
 * EndOfStream, the number of bytes read.
 */
#include "session/TransportException.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tandrel::session {
namespace {

struct FailureRow {
    std::string name;
    // Returns a base pointer, so the table checks what() and typeName() as a handler that knows
    // only TransportException would see them.
    std::function<std::unique_ptr<TransportException>()> make;
    std::string message;
};

TEST(TransportExceptionTest, EveryFamilyMemberHasItsMessageAndTypeName) {
    const FailureRow rows[] = {
        {"TransportException", [] { return std::make_unique<TransportException>("session is closed"); },
         "session is closed"},
        {"DeviceUpdateRequired", [] { return std::make_unique<DeviceUpdateRequired>(); },
         "this device requires a QR pairing link or an application update"},
        {"DeviceIdentityChanged", [] { return std::make_unique<DeviceIdentityChanged>(); },
         "device identity does not match the selected device"},
        {"DeviceUnavailable", [] { return std::make_unique<DeviceUnavailable>(); },
         "device address could not be resolved"},
        {"HandshakeRejected", [] { return std::make_unique<HandshakeRejected>(); }, "handshake rejected"},
        {"EndOfStream", [] { return std::make_unique<EndOfStream>(3); }, "TCP end of stream after 3 bytes"},
        {"TrustRevoked", [] { return std::make_unique<TrustRevoked>(); }, "device trust was revoked"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto failure = row.make();
        EXPECT_EQ(failure->what(), row.message);
        EXPECT_EQ(failure->typeName(), row.name);
        // None of the rows passes a cause, and a failure made without one must report null.
        EXPECT_EQ(failure->cause(), nullptr);
    }
}

TEST(TransportExceptionTest, CarriesCauseAndBytesRead) {
    // Two exception_ptr values are equal only if both are null or both refer to the same exception
    // object, so the check below shows that the cause was kept and not rebuilt.
    const auto cause = std::make_exception_ptr(EndOfStream(0));
    const HandshakeRejected rejected(cause);
    EXPECT_EQ(rejected.cause(), cause);
    EXPECT_EQ(EndOfStream(7).bytesRead(), 7);
}

} // namespace
} // namespace tandrel::session
