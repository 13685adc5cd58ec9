/*
 * Holds the incremental BLAKE2b-256 stream to the one-shot hash, which is itself compared with the
 * b2sum command, so the tests need a Unix system that has this tool. Data goes in through update
 * in pieces of different sizes, with added and digestSoFar read along the way. Both finish and
 * close end a stream, after which update and finish throw. A move hands the state to the new
 * object and leaves the old one refusing data.
 */
#include "crypto/Blake2b256Stream.h"

#include "TestBytes.h"
#include "crypto/Blake2b.h"
#include "noise/NoiseException.h"
#include "runtime/Text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tandrel::crypto {
namespace {

using testing::ascii;

// Steps a linear congruential generator from a fixed seed, so each run hashes the same data. The
// top byte of x is taken because the low bits of such a generator repeat after a short period.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 0x12345678;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

// The digest that the b2sum tool prints for the bytes, as lowercase hex.
std::string b2sum256(std::span<const std::uint8_t> bytes) {
    char path[] = "/tmp/tandrel-b2sum-XXXXXX";
    const int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    ::close(fd);
    {
        // The inner scope closes and so flushes the file before b2sum opens it by name; otherwise
        // the tool could read a short file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string command = std::string("b2sum -l 256 ") + path;
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
            output += buffer.data();
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    // The digest ends at the first space, before the path. If the command cannot run, the output
    // is empty and the caller's comparison fails.
    return output.substr(0, output.find(' '));
}

TEST(Blake2b256Stream, AgreesWithB2sumAndHash256HoweverCut) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> data;
        std::size_t piece;
    };
    // The sizes sit around BLAKE2b's 128-byte block. In the last row 1,048,579 bytes make sixteen
    // pieces of 65,519 and one of 275, so pieces straddle blocks. The empty row skips the loop and
    // finishes a stream that got no update.
    const Row rows[] = {
        {"empty", {}, 1},
        {"abc in pieces of one", ascii("abc"), 1},
        {"one block exactly", pattern(128), 64},
        {"one block and a byte", pattern(129), 128},
        {"a mebibyte and change in odd pieces", pattern(1'048'579), 65'519},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto digest = Blake2b::hash256(row.data);
        EXPECT_EQ(runtime::hex(digest), b2sum256(row.data));
        Blake2b256Stream stream;
        for (std::size_t offset = 0; offset < row.data.size(); offset += row.piece) {
            stream.update(std::span(row.data).subspan(offset, std::min(row.piece, row.data.size() - offset)));
            stream.update({});
        }
        EXPECT_EQ(stream.finish(), digest);
    }
}

TEST(Blake2b256Stream, DigestSoFarLeavesTheStreamGoingOn) {
    const auto data = pattern(300);
    Blake2b256Stream stream;
    EXPECT_EQ(stream.digestSoFar(), Blake2b::hash256({}));
    for (const std::size_t cut : {1U, 128U, 129U, 300U}) {
        SCOPED_TRACE(cut);
        // The cuts feed 1, 127, 1 and 171 bytes. At 128 the block is full but may or may not be
        // the last, which BLAKE2b compresses differently, so a digest taken there must not settle
        // the question for the stream.
        stream.update(std::span(data).subspan(stream.added(), cut - stream.added()));
        EXPECT_EQ(stream.added(), cut);
        EXPECT_EQ(stream.digestSoFar(), Blake2b::hash256(std::span(data).first(cut)));
    }
    EXPECT_EQ(stream.finish(), Blake2b::hash256(data));
    EXPECT_THROW(stream.digestSoFar(), noise::NoiseException);
}

TEST(Blake2b256Stream, AbcInTwoPieces) {
    Blake2b256Stream stream;
    stream.update(ascii("a"));
    stream.update(ascii("bc"));
    EXPECT_EQ(stream.finish(), Blake2b::hash256(ascii("abc")));
}

TEST(Blake2b256Stream, ClosedStreamRefusesUpdateAndFinishButClosesAgain) {
    struct Row {
        const char* name;
        bool finishFirst;
    };
    for (const Row& row : {Row{"after finish", true}, Row{"after close", false}}) {
        SCOPED_TRACE(row.name);
        Blake2b256Stream stream;
        stream.update(ascii("x"));
        if (row.finishFirst) {
            stream.finish();
        } else {
            stream.close();
        }
        // The unary plus turns each lambda into a plain function pointer; without it the three
        // would have different types and the loop could not deduce one. An empty update is refused
        // too, though it adds nothing.
        for (auto call :
             {+[](Blake2b256Stream& s) { s.update({}); }, +[](Blake2b256Stream& s) { s.update(ascii("y")); },
              +[](Blake2b256Stream& s) { s.finish(); }}) {
            try {
                call(stream);
                ADD_FAILURE() << "accepted";
            } catch (const noise::NoiseException& e) {
                EXPECT_STREQ(e.what(), "BLAKE2b stream is closed");
            }
        }
        stream.close();
        stream.close();
    }
}

TEST(Blake2b256Stream, MovedStreamKeepsItsState) {
    Blake2b256Stream first;
    first.update(ascii("a"));
    Blake2b256Stream second(std::move(first));
    EXPECT_EQ(second.added(), 1U);
    second.update(ascii("bc"));
    EXPECT_EQ(second.finish(), Blake2b::hash256(ascii("abc")));
    EXPECT_THROW(first.update(ascii("a")), noise::NoiseException); // NOLINT(bugprone-use-after-move)
}

} // namespace
} // namespace tandrel::crypto
