#pragma once

#include "runtime/Text.h"
#include "wire/CborWriter.h"
#include "wire/WireException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace tandrel::wire::test {

// Hex with optional blanks between bytes, as the examples are written.
inline std::vector<std::uint8_t> bytesOf(std::string_view spaced) {
    std::string digits;
    for (const char c : spaced) {
        if (c != ' ') {
            digits += c;
        }
    }
    auto bytes = runtime::unhex(digits);
    if (!bytes) {
        ADD_FAILURE() << "bad hex in test: " << spaced;
        return {};
    }
    return *bytes;
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> pieces) {
    std::vector<std::uint8_t> out;
    for (const auto& piece : pieces) {
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

inline std::vector<std::uint8_t> ascii(std::string_view text) {
    return {text.begin(), text.end()};
}

// The hex lines of a data file beside the tests, comments (#) skipped.
inline std::vector<std::string> hexLines(const std::string& name) {
    std::ifstream in(std::string(TANDREL_SOURCE_DIR) + "/tests/core/wire/data/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

// Hand-written CBOR for bodies that our own records would refuse to write: each call returns the
// item's bytes, written with shortest heads.
namespace cb {

using Bytes = std::vector<std::uint8_t>;

inline Bytes text(std::string_view value) {
    Bytes out;
    CborWriter(out).text(value);
    return out;
}
inline Bytes integer(std::int64_t value) {
    Bytes out;
    CborWriter(out).integer(value);
    return out;
}
inline Bytes bytes(const Bytes& value) {
    Bytes out;
    CborWriter(out).bytes(value);
    return out;
}
inline Bytes null() {
    return {0xF6};
}
inline Bytes array(const std::vector<Bytes>& items) {
    Bytes out;
    CborWriter(out).head(4, items.size());
    for (const auto& item : items) {
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}
inline Bytes map(const std::vector<std::pair<std::string, Bytes>>& entries) {
    Bytes out;
    CborWriter(out).head(5, entries.size());
    for (const auto& [key, value] : entries) {
        const Bytes k = text(key);
        out.insert(out.end(), k.begin(), k.end());
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}
// A whole message: the type byte, then the body.
inline Bytes message(std::uint8_t code, const Bytes& body) {
    return concat({Bytes{code}, body});
}

} // namespace cb

// A refusal's message: `expected` exactly, or, when it ends in ": ", as a prefix followed by a
// reason of the reader's own wording.
inline void expectFailureMessage(const WireException& failure, const std::string& expected) {
    if (expected.ends_with(": ")) {
        EXPECT_TRUE(failure.message().starts_with(expected)) << failure.message();
        EXPECT_GT(failure.message().size(), expected.size()) << "reason missing";
    } else {
        EXPECT_EQ(failure.message(), expected);
    }
}

// Runs action and returns the WireException it raises; fails the test when it raises none.
inline WireException wireFailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const WireException& failure) {
        return failure;
    }
    ADD_FAILURE() << "no WireException";
    return WireException(ErrorCode::NO_COMMON_VERSION, "none raised");
}

// Debian's python3 with its python3-cbor2, the independent CBOR implementation; false when it is
// not installed.
inline bool haveCbor2() {
    return std::filesystem::exists("/usr/bin/python3") &&
           std::system("/usr/bin/python3 -c 'import cbor2' 2>/dev/null") == 0;
}

// One message body as cbor2 sees it: `python` is the body as a Python value, `ours` our whole
// encoding (type byte first).
struct Cbor2Case {
    std::string python;
    std::vector<std::uint8_t> ours;
};

// What cbor2 makes of each case: its own encoding of the Python value (hex) and whether it reads
// our body back to that value.
struct Cbor2Verdict {
    std::string theirs;
    bool readsOursAsValue = false;
};

inline std::vector<Cbor2Verdict> askCbor2(const std::vector<Cbor2Case>& cases) {
    std::string script = "import cbor2\ncases = [\n";
    for (const auto& c : cases) {
        script += "  (" + c.python + ", '" + runtime::hex(c.ours) + "'),\n";
    }
    script += "]\nfor value, ours in cases:\n"
              "  body = bytes.fromhex(ours)[1:]\n"
              "  print(cbor2.dumps(value).hex(), cbor2.loads(body) == value)\n";
    const auto path =
        std::filesystem::temp_directory_path() / ("tandrel-wire-cbor2-" + std::to_string(::getpid()) + ".py");
    {
        std::ofstream file(path);
        file << script;
    }
    std::FILE* pipe = ::popen(("/usr/bin/python3 " + path.string()).c_str(), "r");
    std::string output;
    if (pipe != nullptr) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        EXPECT_EQ(::pclose(pipe), 0) << "python failed";
    } else {
        ADD_FAILURE() << "cannot start python";
    }
    std::filesystem::remove(path);

    std::vector<Cbor2Verdict> verdicts;
    std::istringstream lines(output);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Cbor2Verdict verdict;
        std::string same;
        if (!(lines >> verdict.theirs >> same)) {
            ADD_FAILURE() << "cbor2 gave no verdict for case " << i;
            break;
        }
        verdict.readsOursAsValue = same == "True";
        verdicts.push_back(verdict);
    }
    return verdicts;
}

// Both directions agree: cbor2 writes the Python value as exactly our body, and reads our body
// back as that value.
inline void expectCbor2Agrees(const std::vector<Cbor2Case>& cases) {
    const auto verdicts = askCbor2(cases);
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        SCOPED_TRACE(cases[i].python.substr(0, 200));
        EXPECT_EQ(verdicts[i].theirs, runtime::hex(std::span(cases[i].ours).subspan(1)));
        EXPECT_TRUE(verdicts[i].readsOursAsValue);
    }
}

} // namespace tandrel::wire::test
