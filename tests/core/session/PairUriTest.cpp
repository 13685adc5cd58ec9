/*
 * Exercises PairUri from four sides: parsing a whole pairing link, constructing from decoded
 * values, printing, and percent-encoding and decoding. The tests share two helpers that build link
 * text from a query, and a counting key whose bytes and Base64 text must stay in step. Accepted
 * links are compared with a PairUri built by the constructor, so the two ways in check each other.
 * Refused links are compared by exception type and message, since callers see a different
 * exception for each kind of bad field. Encoding is checked against a rule written out here and
 * against Python's urllib.
 */
#include "session/PairUri.h"
#include "runtime/Text.h"
#include "session/PairUriException.h"

#include "core/device/ExternalTool.h"
#include "core/device/Refusal.h"

#include "PairKeys.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

namespace tandrel::session {
namespace {

using testing::countingKey;
using testing::expectRefusal;
using testing::kCountingKeyText;
using testing::kOnesKeyText;
using testing::kSymbolsKeyText;

// Puts the query in verbatim, with no escaping, so a row can hold malformed escapes, stray
// separators or raw UTF-8.
std::string pairLink(std::string_view query) {
    return "tandrel://pair?" + std::string(query);
}

// The key text goes in unchecked. The name comes last, so text a test appends, such as "#f" or
// "&x", directly follows the name's value.
std::string validQuery(std::string_view s = kCountingKeyText) {
    return "v=1&h=192.168.1.5&p=8080&s=" + std::string(s) + "&n=Mac%20mini";
}

TEST(PairUri, ParsesAValidLink) {
    const PairUri uri = PairUri::parse(pairLink(validQuery()));
    EXPECT_EQ(uri.host(), "192.168.1.5");
    EXPECT_EQ(uri.port(), 8080);
    EXPECT_EQ(uri.name(), "Mac mini");
    EXPECT_EQ(uri.psk(), countingKey());
    EXPECT_EQ(uri, PairUri("192.168.1.5", 8080, countingKey(), "Mac mini"));

    // A 43-character key carries 258 bits, two more than 32 bytes need. 42 underscores give 252
    // one bits, and the final 8 (value 60, binary 111100) gives the last four ones and two zero
    // spare bits.
    std::vector<std::uint8_t> ones(32, 0xff);
    EXPECT_EQ(PairUri::parse(pairLink(validQuery(kOnesKeyText))).psk(), ones);
    std::vector<std::uint8_t> symbols(32, 0);
    // The text starts with "-_8A", the values 62, 63, 60 and 0. Their 24 bits regroup into 0xfb,
    // 0xff and 0x00, so this key covers both characters in which the URL-safe alphabet differs
    // from the standard one.
    symbols[0] = 0xfb;
    symbols[1] = 0xff;
    EXPECT_EQ(PairUri::parse(pairLink(validQuery(kSymbolsKeyText))).psk(), symbols);
}

TEST(PairUri, ReadsFieldsLeniently) {
    struct Row {
        const char* name;
        std::string query;
        // Built from already decoded values, so a row states what the raw query must mean:
        // "fe80%3A%3A1%25en0" has to equal the host "fe80::1%en0".
        PairUri expected;
    };
    // Carries its own leading "&", so it fits between two fields but cannot open a query.
    const std::string s = std::string("&s=") + kCountingKeyText;
    const Row rows[] = {
        {"any order, extra field", "x=1&n=Mac%20mini" + s + "&p=8080&h=192.168.1.5&v=1",
         PairUri("192.168.1.5", 8080, countingKey(), "Mac mini")},
        {"port with plus", "v=1&h=h&p=+8080" + s + "&n=", PairUri("h", 8080, countingKey(), "")},
        {"port with leading zero", "v=1&h=h&p=08080" + s + "&n=x", PairUri("h", 8080, countingKey(), "x")},
        {"port in fullwidth digits", "v=1&h=h&p=\uff18\uff10" + s + "&n=x", PairUri("h", 80, countingKey(), "x")},
        {"escaped name", "v=1&h=h&p=1" + s + "&n=%C3%A7", PairUri("h", 1, countingKey(), "ç")},
        {"plus stays", "v=1&h=h&p=1" + s + "&n=a+b", PairUri("h", 1, countingKey(), "a+b")},
        {"IPv6 host", "v=1&h=fe80%3A%3A1%25en0&p=1" + s + "&n=x", PairUri("fe80::1%en0", 1, countingKey(), "x")},
        {"untrimmed host syntax", "v=1&h=not_a[host]&p=1" + s + "&n=x", PairUri("not_a[host]", 1, countingKey(), "x")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::expectResult([&] { return PairUri::parse(pairLink(row.query)); }, row.expected);
    }
}

// Rows with several faults pin the order of the checks: a missing v is reported before a missing
// s, a wrong version before bad fields, the port before the key, and the key before the name. A
// broken escape is BadHost in h but BadUri in n.
TEST(PairUri, RefusesWithItsOwnExceptions) {
    struct Row {
        const char* name;
        std::string text;
        // The exception's type name as text, which lets one table cover different classes.
        const char* type;
        const char* message;
    };
    const std::string s = std::string("&s=") + kCountingKeyText;
    // The key rows isolate one fault each. Dropping the first character leaves 42, and adding one
    // makes 44; the rows with +, / or = put the length back to 43, so the character itself is at
    // fault. The spare-bit rows end in 9 (111101) or - (111110) where 8 (111100) would be valid,
    // so a key has no second spelling. The port rows go past 65535, past 32 bits and on to 5000
    // digits, and all must end in BadPort rather than in a number-conversion error.
    const Row rows[] = {
        {"wrong prefix", "tandrel://connect?" + validQuery(), "BadUri", "invalid pairing URI"},
        {"upper-case scheme", "Tandrel://pair?" + validQuery(), "BadUri", "invalid pairing URI"},
        {"leading blank", " " + pairLink(validQuery()), "BadUri", "invalid pairing URI"},
        {"fragment", pairLink(validQuery() + "#f"), "BadUri", "invalid pairing URI"},
        {"trailing &", pairLink(validQuery() + "&"), "BadUri", "invalid pairing URI"},
        {"item without =", pairLink(validQuery() + "&x"), "BadUri", "invalid pairing URI"},
        {"item starting with =", pairLink("=1&" + validQuery()), "BadUri", "invalid pairing URI"},
        {"v twice", pairLink(validQuery() + "&v=1"), "BadUri", "invalid pairing URI"},
        {"unknown key twice", pairLink(validQuery() + "&x=1&x=2"), "BadUri", "invalid pairing URI"},
        {"no s", pairLink("v=1&h=h&p=1&n=x"), "MissingParam", "missing pairing parameter: s"},
        {"no v nor s", pairLink("h=h&p=1&n=x"), "MissingParam", "missing pairing parameter: v"},
        {"no n", pairLink("v=1&h=h&p=1" + s), "MissingParam", "missing pairing parameter: n"},
        {"empty query", pairLink(""), "BadUri", "invalid pairing URI"},
        {"v=2 beats bad fields", pairLink("v=2&h=%zz&p=x&s=bad&n=%zz"), "BadVersion", "unsupported pairing version"},
        {"h bad escape", pairLink("v=1&h=%zz&p=1" + s + "&n=x"), "BadHost", "invalid pairing host"},
        {"h lone % at end", pairLink("v=1&h=ab%&p=1" + s + "&n=x"), "BadHost", "invalid pairing host"},
        {"h not utf-8", pairLink("v=1&h=%FF&p=1" + s + "&n=x"), "BadHost", "invalid pairing host"},
        {"h empty", pairLink("v=1&h=&p=1" + s + "&n=x"), "BadHost", "invalid pairing host"},
        {"h with blank", pairLink("v=1&h=a%20b&p=1" + s + "&n=x"), "BadHost", "invalid pairing host"},
        {"h with line feed", pairLink("v=1&h=a%0Ab&p=1" + s + "&n=x"), "BadHost", "invalid pairing host"},
        {"h with C1 control", pairLink("v=1&h=a%C2%85b&p=1" + s + "&n=x"), "BadHost", "invalid pairing host"},
        {"n bad escape", pairLink("v=1&h=h&p=1" + s + "&n=%zz"), "BadUri", "invalid pairing URI"},
        {"n lone %", pairLink("v=1&h=h&p=1" + s + "&n=%"), "BadUri", "invalid pairing URI"},
        {"p=0", pairLink("v=1&h=h&p=0" + s + "&n=x"), "BadPort", "invalid pairing port"},
        {"p=65536", pairLink("v=1&h=h&p=65536" + s + "&n=x"), "BadPort", "invalid pairing port"},
        {"p=-1", pairLink("v=1&h=h&p=-1" + s + "&n=x"), "BadPort", "invalid pairing port"},
        {"p=x", pairLink("v=1&h=h&p=x" + s + "&n=x"), "BadPort", "invalid pairing port"},
        {"p empty", pairLink("v=1&h=h&p=" + s + "&n=x"), "BadPort", "invalid pairing port"},
        {"p sign only", pairLink("v=1&h=h&p=+" + s + "&n=x"), "BadPort", "invalid pairing port"},
        {"p overflows", pairLink("v=1&h=h&p=99999999999" + s + "&n=x"), "BadPort", "invalid pairing port"},
        {"p huge", pairLink("v=1&h=h&p=" + std::string(5000, '9') + s + "&n=x"), "BadPort", "invalid pairing port"},
        {"p before s", pairLink("v=1&h=h&p=x&s=bad&n=x"), "BadPort", "invalid pairing port"},
        {"s of 42", pairLink("v=1&h=h&p=1&s=" + std::string(kCountingKeyText).substr(1) + "&n=x"), "BadPsk",
         "invalid pairing key"},
        {"s of 44", pairLink("v=1&h=h&p=1&s=A" + std::string(kCountingKeyText) + "&n=x"), "BadPsk",
         "invalid pairing key"},
        {"s with +", pairLink("v=1&h=h&p=1&s=+" + std::string(kCountingKeyText).substr(1) + "&n=x"), "BadPsk",
         "invalid pairing key"},
        {"s with /", pairLink("v=1&h=h&p=1&s=/" + std::string(kCountingKeyText).substr(1) + "&n=x"), "BadPsk",
         "invalid pairing key"},
        {"s with =", pairLink("v=1&h=h&p=1&s=" + std::string(kCountingKeyText).substr(1) + "=&n=x"), "BadPsk",
         "invalid pairing key"},
        {"s spare bit 1", pairLink("v=1&h=h&p=1&s=" + std::string(42, '_') + "9&n=x"), "BadPsk", "invalid pairing key"},
        {"s spare bit 2", pairLink("v=1&h=h&p=1&s=" + std::string(42, '_') + "-&n=x"), "BadPsk", "invalid pairing key"},
        {"s before n", pairLink("v=1&h=h&p=1&s=x&n=%zz"), "BadPsk", "invalid pairing key"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRefusal([&] { PairUri::parse(row.text); }, row.type, row.message);
    }
    // The table compares type name and message; catching the class itself also checks the
    // parameter it carries.
    try {
        PairUri::parse(pairLink("v=1&h=h&p=1&n=x"));
        // Reached when parse throws nothing, which would otherwise let the test pass in silence.
        ADD_FAILURE() << "accepted";
    } catch (const MissingParam& e) {
        EXPECT_EQ(e.parameter(), "s");
    }
}

// The constructor must enforce the same host, port and key rules as parse, with the same
// exceptions, because it can be called without any link. Its host arrives decoded, so the C1
// control stands in the string itself.
TEST(PairUri, ConstructorChecksAndCopiesTheKey) {
    expectRefusal([] { PairUri("", 1, countingKey(), "x"); }, "BadHost", "invalid pairing host");
    expectRefusal([] { PairUri("a\u0085", 1, countingKey(), "x"); }, "BadHost", "invalid pairing host");
    expectRefusal([] { PairUri("h", 0, countingKey(), "x"); }, "BadPort", "invalid pairing port");
    expectRefusal([] { PairUri("h", 1, std::vector<std::uint8_t>(31), "x"); }, "BadPsk", "invalid pairing key");

    auto key = countingKey();
    const PairUri uri("h", 1, key, "x");
    // Changing the caller's vector after construction must not reach the URI. The altered key then
    // serves below as one that differs in a single byte.
    key[0] = 99;
    auto copy = uri.psk();
    copy[1] = 99;
    EXPECT_EQ(uri.psk(), countingKey());
    EXPECT_NE(uri, PairUri("h", 1, key, "x"));
    EXPECT_NE(uri, PairUri("h", 1, countingKey(), "y"));
    // The first two elements are equal and must collapse into one, which needs equal URIs to have
    // equal hashes. The third differs in its port alone, so two remain.
    std::unordered_set<PairUri> set{uri, PairUri("h", 1, countingKey(), "x"), PairUri("h", 2, countingKey(), "x")};
    EXPECT_EQ(set.size(), 2u);
}

TEST(PairUri, TextFormHidesKeyAndName) {
    const PairUri uri = PairUri::parse(pairLink(validQuery()));
    const std::string text = uri.toString();
    EXPECT_EQ(text, "PairUri(host=192.168.1.5, port=8080, key=redacted)");
    // The exact comparison above already implies this and the next check; they state the rule that
    // must survive a change of format.
    EXPECT_EQ(text.find("Mac"), std::string::npos);
    EXPECT_EQ(text.find(kCountingKeyText), std::string::npos);
}

TEST(PairUri, EncodeKeepsExactlyTheUnreservedCharacters) {
    // RFC 3986 section 2.3: unreserved = ALPHA / DIGIT / "-" / "." / "_" / "~".
    const auto unreserved = [](int c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~';
    };
    static constexpr char kUpperHex[] = "0123456789ABCDEF";
    // Runs through all of ASCII, NUL included. For a reserved character the two halves of the byte
    // index the hex digits: "/" is 0x2F, so 2 and 15 give "%2F", in upper case.
    for (int c = 0; c < 0x80; ++c) {
        SCOPED_TRACE(c);
        const std::string text(1, static_cast<char>(c));
        const std::string expected = unreserved(c) ? text : std::string{'%', kUpperHex[c >> 4], kUpperHex[c & 0x0F]};
        EXPECT_EQ(PairUri::encode(text), expected);
        EXPECT_EQ(PairUri::decode(expected), text);
    }
    EXPECT_EQ(PairUri::encode("a b:c%d"), "a%20b%3Ac%25d");
    EXPECT_EQ(PairUri::encode("ç"), "%C3%A7");
    EXPECT_EQ(PairUri::encode("😀"), "%F0%9F%98%80");
    // Encoding ill-formed UTF-8 loses the original byte, so decoding cannot restore it. The
    // round-trip test below therefore builds its texts from code points.
    EXPECT_EQ(PairUri::encode("a\xff"), "a%EF%BF%BD"); // ill-formed input becomes U+FFFD
}

TEST(PairUri, EncodeAgreesWithPythonAndDecodeInvertsIt) {
    // The fixed seed and plain modulo make the same texts on every run, so a failure can be
    // repeated.
    std::mt19937 random(11);
    std::vector<std::string> texts;
    std::string all;
    for (int i = 0; i < 200; ++i) {
        std::u32string chars;
        const int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) {
            char32_t c;
            // One case for each UTF-8 length from one to four bytes: 1 to 0x7F, 0x80 to 0x7FF,
            // 0x800 to 0xD7FF, and 0x10000 to 0x10FFFE.
            switch (random() % 4) {
            case 0:
                c = static_cast<char32_t>(1 + random() % 0x7f);
                break;
            case 1:
                c = static_cast<char32_t>(0x80 + random() % 0x780);
                break;
            case 2:
                c = static_cast<char32_t>(0x800 + random() % 0xd000);
                break; // below the surrogates
            default:
                c = static_cast<char32_t>(0x10000 + random() % 0xfffff);
                break;
            }
            // A line feed separates the texts in the file given to Python; one inside a text would
            // split it and shift every later result.
            if (c == U'\n') {
                c = U'n';
            }
            chars.push_back(c);
        }
        texts.push_back(runtime::encodeUtf8(chars));
        all += texts.back() + "\n";
    }
    // The script reads bytes, so no text decoding intervenes, and [:-1] drops the empty piece
    // after the last line feed. safe='' is needed because quote leaves "/" alone by default. The
    // four backslashes become two in the command and one within shell double quotes, so Python
    // sees \n.
    const std::string python =
        testing::runWithInputFile("/usr/bin/python3 -c \"import sys, urllib.parse\n"
                                  "for line in open(sys.argv[1], 'rb').read().split(b'\\\\n')[:-1]: "
                                  "print(urllib.parse.quote(line, safe=''))\" {}",
                                  std::vector<std::uint8_t>(all.begin(), all.end()));
    std::vector<std::string> expected;
    // Keeps empty lines, since a text of length zero must still have its own result at the same
    // index.
    for (std::size_t start = 0, end; (end = python.find('\n', start)) != std::string::npos; start = end + 1) {
        expected.push_back(python.substr(start, end - start));
    }
    // Stops here if Python failed or lines were lost, because the loop below indexes both lists
    // together.
    ASSERT_EQ(expected.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(PairUri::encode(texts[i]), expected[i]);
        EXPECT_EQ(PairUri::decode(PairUri::encode(texts[i])), texts[i]);
    }
}

TEST(PairUri, DecodeRefusesBrokenEscapes) {
    // Decoding takes hex digits in either case and escapes that were not needed, and leaves "+" as
    // it is instead of making it a blank.
    EXPECT_EQ(PairUri::decode("%c3%A7+%41"), "ç+A");
    EXPECT_EQ(PairUri::decode(""), "");
    // The texts fail in different ways: too few digits, digits that are not hex, and escapes that
    // are well formed but give bad UTF-8. "%C3" lacks its second byte, "%C3%28" follows it with
    // "(", and "%ED%A0%80" spells the surrogate U+D800. In "%%41" the first % takes "%4" as its
    // digits.
    for (std::string_view text : {"%", "%4", "a%4", "%zz", "%4g", "%C3", "%C3%28", "%ED%A0%80", "%FF", "%%41"}) {
        SCOPED_TRACE(text);
        expectRefusal([&] { PairUri::decode(text); }, "BadUri", "invalid pairing URI");
    }
}

} // namespace
} // namespace tandrel::session
