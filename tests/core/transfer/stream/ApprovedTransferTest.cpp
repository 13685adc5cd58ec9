// The checked channel of a grant: what it lets through toward each side, and its refusals.
#include "core/transfer/ScriptedLink.h"
#include "core/transfer/TransferTestSupport.h"

#include "session/TransportException.h"
#include "store/Store.h"
#include "transfer/stream/DataPhase.h"
#include "transfer/stream/IncomingTransfer.h"
#include "transfer/stream/TransferCancelled.h"
#include "wire/AssetEnd.h"
#include "wire/AssetResult.h"
#include "wire/Bye.h"
#include "wire/Chunk.h"
#include "wire/Error.h"
#include "wire/TransferCancel.h"
#include "wire/TransferEntryAbort.h"
#include "wire/TransferBinding.h"
#include "wire/TransferReady.h"

#include <gtest/gtest.h>

namespace tandrel::transfer::test {
namespace {

// A folder, a file of `fileSize` bytes (10 unless asked), an empty file and a file of unknown size.
TransferManifest grantManifest(std::int64_t fileSize = 10) {
    // No path has a slash, so all four entries are top-level and each must be named as a root.
    // Every call builds a separate object with the same contents, which lets the tests check that
    // a grant accepts an equal manifest and not just the very object it was given.
    return TransferManifest("izin", {"d", "f", "e", "u"},
                            {TransferEntry("d", "Klasör", TransferContentKind::FOLDER, 0, std::nullopt),
                             TransferEntry("f", "a.bin", TransferContentKind::FILE, fileSize, std::nullopt),
                             TransferEntry("e", "bos.bin", TransferContentKind::FILE, 0, std::nullopt),
                             TransferEntry("u", "video.mov", TransferContentKind::VIDEO, std::nullopt, std::nullopt)});
}

// The same but for the file's size.
TransferManifest largerManifest() { return grantManifest(11); }

// The filler is also used as a digest. Chunks carrying 32 such bytes pass the channel although
// they are no hash of the data, so what the channel checks there is the digest's length; comparing
// it with the data is not its task.
std::vector<std::uint8_t> bytes(std::size_t n) {
    return std::vector<std::uint8_t>(n, 0x5A);
}

TEST(ApprovedTransferTest, OutgoingMessagesAreCheckedAgainstTheGrantBeforeTheyAreSent) {
    // The binding is taken from a manifest built apart from the grant's own. It still matches,
    // because it depends on the manifest's contents.
    const auto binding = wire::TransferBinding::of(grantManifest());
    const wire::TransferBinding other("baska", std::string(64, 'b'));
    // The direction names the side this grant plays, and with it which messages may leave: file
    // data from a SEND grant, plans and verdicts from a RECEIVE grant.
    struct Row {
        const char* name;
        TransferDirection direction;
        std::shared_ptr<wire::Msg> message;
        const char* refusal; // null: passes
    };
    using D = TransferDirection;
    // Limits come from the granted entry. File f has 10 bytes, so a chunk 0 of 10 passes and one
    // of 11 does not. Entry e is empty: no chunk fits, and its end must state 0 bytes in 0 chunks.
    // Entry u has no known size, so chunk 1000 passes, yet even there one chunk may not exceed
    // kChunkSize. An end must repeat the granted size, so 9 bytes for f is refused.
    const std::vector<Row> rows = {
        {"last byte of a known size", D::SEND, std::make_shared<wire::Chunk>("f", 0, bytes(10), bytes(32)), nullptr},
        {"a chunk at the known size", D::SEND, std::make_shared<wire::Chunk>("e", 0, bytes(1), bytes(32)),
         "chunk exceeds the approved entry"},
        {"a chunk past the known size", D::SEND, std::make_shared<wire::Chunk>("f", 0, bytes(11), bytes(32)),
         "chunk exceeds the approved entry"},
        {"an empty chunk", D::SEND, std::make_shared<wire::Chunk>("f", 0, bytes(0), bytes(32)),
         "chunk exceeds the approved entry"},
        {"a short digest", D::SEND, std::make_shared<wire::Chunk>("f", 0, bytes(10), bytes(31)),
         "chunk exceeds the approved entry"},
        {"a chunk far into an unknown size", D::SEND, std::make_shared<wire::Chunk>("u", 1000, bytes(1), bytes(32)),
         nullptr},
        {"an oversized chunk of an unknown size", D::SEND,
         std::make_shared<wire::Chunk>("u", 0, bytes(static_cast<std::size_t>(kChunkSize) + 1), bytes(32)),
         "chunk exceeds the approved entry"},
        {"an entry not in the grant", D::SEND, std::make_shared<wire::Chunk>("x", 0, bytes(1), bytes(32)),
         "entry was not approved"},
        {"data for a folder", D::SEND, std::make_shared<wire::TransferEntryAbort>("d", TransferFailure::IO_ERROR),
         "folder cannot carry file data"},
        {"the end of an empty entry", D::SEND, std::make_shared<wire::AssetEnd>("e", 0, 0, bytes(32)), nullptr},
        {"an end with one chunk too many", D::SEND, std::make_shared<wire::AssetEnd>("e", 0, 1, bytes(32)),
         "termination does not match the approved entry"},
        {"an end of another size", D::SEND, std::make_shared<wire::AssetEnd>("f", 9, 1, bytes(32)),
         "termination does not match the approved entry"},
        {"a plan toward the receiver", D::SEND,
         std::make_shared<wire::TransferReady>(binding, std::vector<wire::TransferEntryState>{}),
         "unexpected message in an approved transfer"},
        {"a verdict toward the receiver", D::SEND,
         std::make_shared<wire::AssetResult>("f", wire::AssetStatus::VERIFIED),
         "unexpected message in an approved transfer"},
        {"a cancel of another transfer", D::SEND, std::make_shared<wire::TransferCancel>(other),
         "unexpected message in an approved transfer"},
        {"a verdict on a folder toward the sender", D::RECEIVE,
         std::make_shared<wire::AssetResult>("d", wire::AssetStatus::VERIFIED), nullptr},
        {"the plan of this transfer", D::RECEIVE,
         std::make_shared<wire::TransferReady>(binding, std::vector<wire::TransferEntryState>{}), nullptr},
        {"the plan of another transfer", D::RECEIVE,
         std::make_shared<wire::TransferReady>(other, std::vector<wire::TransferEntryState>{}),
         "transfer response does not match permission"},
        {"a chunk toward the sender", D::RECEIVE, std::make_shared<wire::Chunk>("f", 0, bytes(1), bytes(32)),
         "unexpected message in an approved transfer"},
        {"bye", D::RECEIVE,
         std::const_pointer_cast<wire::Msg>(std::static_pointer_cast<const wire::Msg>(wire::Bye::instance())), nullptr},
        {"error", D::SEND, std::make_shared<wire::Error>(wire::ErrorCode::TOO_LARGE), nullptr},
    };
    // Both grants and all rows share this link. A message that was refused but still went out
    // would wait there and be read by a later passing row in place of its own.
    ScriptedLink link;
    const auto send = link.grant(TransferDirection::SEND, grantManifest());
    const auto receive = link.grant(TransferDirection::RECEIVE, grantManifest());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto& grant = row.direction == D::SEND ? send : receive;
        if (row.refusal == nullptr) {
            grant.channel().send(*row.message);
            // Reading from the far end empties the link for the next row and shows that the
            // message really travelled, not just that send returned.
            EXPECT_EQ(link.remote->receive()->typeCode(), row.message->typeCode());
            continue;
        }
        // The text of the refusal matters, not just its type, so the exception is caught by hand.
        // ADD_FAILURE marks the case where send returns normally.
        try {
            grant.channel().send(*row.message);
            ADD_FAILURE() << "sent";
        } catch (const session::TransportException& refused) {
            EXPECT_STREQ(refused.what(), row.refusal);
        }
    }
}

// A cancel that names this transfer is raised as TransferCancelled, both when it is passed to send
// and when it arrives. One that names another transfer is refused as an unexpected message, as the
// table above shows.
TEST(ApprovedTransferTest, ACancelOfThisTransferIsRaisedEitherWayAndAnEndedGrantRefusesEverything) {
    ScriptedLink link;
    const auto grant = link.grant(TransferDirection::RECEIVE, grantManifest());
    const wire::TransferCancel cancel(wire::TransferBinding::of(grantManifest()));
    EXPECT_THROW(grant.channel().send(cancel), TransferCancelled);
    link.remote->send(cancel);
    EXPECT_THROW(grant.channel().receive(), TransferCancelled);

    // From here on the grant has ended. Bye is a good probe because a live RECEIVE grant lets it
    // through, so the refusal can only come from the lost permission.
    link.live = false;
    try {
        grant.channel().send(*wire::Bye::instance());
        ADD_FAILURE() << "sent";
    } catch (const session::TransportException& refused) {
        EXPECT_STREQ(refused.what(), "transfer permission is no longer valid");
    }
    // The peer and the manifest are both right here, which shows that validation also depends on
    // the grant still being live.
    EXPECT_THROW(grant.validate(link.peer(), grantManifest()), session::TransportException);
}

// Trust withdrawn through another handle on the database, as another part of the app would, reaches
// this session by no callback: the grant's channel must still find it before the next message goes out
// and before the next message read is handed over.
TEST(ApprovedTransferTest, TrustWithdrawnElsewhereStopsTheNextMessageEitherWay) {
    for (const bool outgoing : {true, false}) {
        SCOPED_TRACE(outgoing ? "sending" : "receiving");
        // Each direction gets its own link and device, since the first pass removes the peer from
        // the store for good.
        ScriptedLink link;
        const auto grant = link.grant(outgoing ? TransferDirection::SEND : TransferDirection::RECEIVE, grantManifest());
        const wire::Chunk chunk("f", 0, bytes(10), bytes(32));
        if (!outgoing) {
            // The chunk is queued while the peer is still trusted. The receiving case thus has a
            // message ready to read, and the refusal must come before that message is handed to
            // the caller.
            link.remote->send(chunk);
        }
        // A second store opened on the same directory plays the other part of the app. The grant
        // is never told about it, and the check that forgetPeer returned true makes sure there was
        // trust to withdraw.
        const auto elsewhere = store::openStore(link.device.directory());
        EXPECT_TRUE(elsewhere->forgetPeer(link.peer()));
        elsewhere->close();
        if (outgoing) {
            // The same chunk passes on a trusted SEND grant, so only the missing trust can explain
            // this exception.
            EXPECT_THROW(grant.channel().send(chunk), session::TrustRevoked);
        } else {
            EXPECT_THROW(grant.channel().receive(), session::TrustRevoked);
        }
    }
}

// A grant remembers the manifests it found bound to it, so asking again costs nothing; a
// remembered one must never let a different manifest or another peer through.
TEST(ApprovedTransferTest, ValidationAcceptsOnlyItsOwnManifestHoweverOftenItIsAsked) {
    ScriptedLink link;
    const auto grant = link.grant(TransferDirection::RECEIVE, grantManifest());
    const auto same = grantManifest();
    // It has the same transfer id and entry ids as the granted manifest and differs only in one
    // size, 11 instead of 10, so a check of ids alone would let it through.
    const auto larger = largerManifest();
    const auto digestOf = [](const TransferManifest& manifest) {
        return wire::TransferBinding::of(manifest).manifestDigest();
    };
    const device::DeviceIdentity stranger(std::vector<std::uint8_t>(32, 9));
    // The second round asks the same questions once the grant has had a chance to remember its
    // answers; a remembered manifest must change none of them.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_NO_THROW(grant.validate(link.peer(), same));
        // A new temporary with equal contents must be accepted too, so the grant may not rely on
        // having seen this object before.
        EXPECT_NO_THROW(grant.validate(link.peer(), grantManifest()));
        EXPECT_THROW(grant.validate(link.peer(), larger), session::TransportException);
        EXPECT_THROW(grant.validate(stranger, same), session::TransportException);
        // The same check by the transfer id and digest a store keeps of a manifest.
        EXPECT_TRUE(grant.liveFor(link.peer(), "izin", digestOf(same)));
        // This and the two checks below change one argument each, the digest, the transfer id and
        // the peer, to show that each one is compared.
        EXPECT_FALSE(grant.liveFor(link.peer(), "izin", digestOf(larger)));
        EXPECT_FALSE(grant.liveFor(link.peer(), "other", digestOf(same)));
        EXPECT_FALSE(grant.liveFor(stranger, "izin", digestOf(same)));
    }
}

// A manifest found to bind is remembered without being held: once its holders let go of it, a
// manifest made after it, perhaps where it lay, is checked for itself.
TEST(ApprovedTransferTest, AManifestLetGoOfVouchesForNoneMadeAfterIt) {
    ScriptedLink link;
    const auto grant = link.grant(TransferDirection::RECEIVE, grantManifest());
    // Both manifests in a round are temporaries that die at the end of their statement, so the
    // larger one may be given the memory the good one just left. If the grant recognized manifests
    // by address alone, it could accept the larger one; repeating the round gives that more
    // chances to happen.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        EXPECT_NO_THROW(grant.validate(link.peer(), grantManifest()));
        EXPECT_THROW(grant.validate(link.peer(), largerManifest()), session::TransportException);
    }
}

TEST(ApprovedTransferTest, TheFirstMessageReadDuringConsentIsReturnedOnce) {
    ScriptedLink link;
    auto first = std::make_shared<ApprovedTransfer::PendingMessage>();
    // The message is completed before the grant exists, as if it had been read while the user was
    // still deciding.
    first->complete(std::make_shared<wire::AssetEnd>("e", 0, 0, bytes(32)));
    const ApprovedTransfer grant(
        link.peer(), TransferDirection::RECEIVE, grantManifest(), "/x", link.local, [] { return true; }, first);
    link.remote->send(wire::Chunk("f", 0, bytes(10), bytes(32)));
    // The early message comes first and then the one waiting on the link. The two have different
    // types, so a lost, repeated or misplaced early message would fail one of these checks.
    EXPECT_EQ(grant.channel().receive()->typeCode(), wire::AssetEnd::kTypeCode);
    EXPECT_EQ(grant.channel().receive()->typeCode(), wire::Chunk::kTypeCode);
    // Every read of the manifest shares the grant's one immutable body: no read copies the entries.
    EXPECT_TRUE(grant.manifest().sameAs(grant.manifest()));
    EXPECT_EQ(grant.manifest().entries(), grantManifest().entries());
}

TEST(IncomingTransferTest, TheFirstDecisionStands) {
    IncomingTransfer incoming(identity(1), "Telefon", grantManifest(), "/x");
    // The return value tells whether this call settled the matter: reject does, and the accept
    // after it gets false and leaves the decision as it was.
    EXPECT_TRUE(incoming.reject());
    EXPECT_FALSE(incoming.accept());
    // A rejection made without a reason is recorded as DECLINED, and waiting returns it at once
    // because it is already settled.
    EXPECT_EQ(*incoming.decision().wait({}), TransferConsent::rejected(TransferRejection::DECLINED));
    EXPECT_EQ(TransferConsent::accepted().toString(), "Accepted");
    EXPECT_EQ(TransferConsent::rejected(TransferRejection::TIMED_OUT).toString(), "Rejected(reason=TIMED_OUT)");
}

} // namespace
} // namespace tandrel::transfer::test
