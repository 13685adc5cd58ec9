/*
 * Checks that a table of field descriptions is enough to write a record as a CBOR map, read it
 * back and steer a scanner over its bytes. A bundle holding a list of items serves as the sample:
 * the kFields entries tie map keys to getters, and write() and read() run whole records through
 * them. Most input bodies are spelled out by hand, so a map or array head that carries a count
 * must agree with the entries joined after it.
 */
#include "wire/FieldTable.h"

#include "WireTestSupport.h"
#include "runtime/Failure.h"
#include "wire/BodyScanner.h"

#include <gtest/gtest.h>

// A nested record family declared the way every protocol record is, covering the kinds and
// presences that the session control messages do not use.
namespace tandrel::wire {
namespace {

enum class Colour { RED, GREEN };
inline constexpr std::array<std::string_view, 2> kColourNames = {"RED", "GREEN"};

class Item {
public:
    Item(std::string name, std::optional<std::int64_t> size) : name_(std::move(name)), size_(size) {
        // Tests the member, as the parameter has been moved from by now. Throwing here keeps items
        // with a blank name from existing, whether a test or readRecord builds them.
        if (runtime::isBlank(name_)) {
            throw runtime::ArgumentError("item name is empty");
        }
    }
    const std::string& name() const noexcept { return name_; }
    const std::optional<std::int64_t>& size() const noexcept { return size_; }
    bool operator==(const Item&) const = default;

private:
    std::string name_;
    std::optional<std::int64_t> size_;
};

class Bundle {
public:
    Bundle(std::vector<std::uint8_t> key, std::vector<Item> items, std::vector<std::string> tags,
           std::optional<Colour> colour)
        : key_(std::move(key)), items_(std::move(items)), tags_(std::move(tags)), colour_(colour) {}
    const std::vector<std::uint8_t>& key() const noexcept { return key_; }
    const std::vector<Item>& items() const noexcept { return items_; }
    const std::vector<std::string>& tags() const noexcept { return tags_; }
    const std::optional<Colour>& colour() const noexcept { return colour_; }
    bool operator==(const Bundle&) const = default;

private:
    std::vector<std::uint8_t> key_;
    std::vector<Item> items_;
    std::vector<std::string> tags_;
    std::optional<Colour> colour_;
};

} // namespace

// Stands outside the unnamed namespace because a specialisation must be declared in a namespace
// that encloses its template. The key size must be present, though its value may be null.
template <>
inline constexpr auto kFields<Item> = fields(required<Text>("name", &Item::name),
                                             required<Optional<Int64>>("size", &Item::size));

// The order here is the order of the map on the wire. When a body lacks tags or colour, reading
// gives an empty list or no value; key and items have to be there.
template <>
inline constexpr auto kFields<Bundle> = fields(required<Bytes>("key", &Bundle::key),
                                               required<ListOf<Record<Item>>>("items", &Bundle::items),
                                               defaulted<ListOf<Text>>("tags", &Bundle::tags),
                                               defaulted<Optional<Enum<Colour, kColourNames>>>("colour",
                                                                                               &Bundle::colour));

namespace {

using test::ascii;
using test::bytesOf;
using test::concat;

std::vector<std::uint8_t> write(const Bundle& bundle) {
    std::vector<std::uint8_t> out;
    CborWriter writer(out);
    writeRecord(writer, bundle);
    return out;
}

Bundle read(const std::vector<std::uint8_t>& body) {
    CborReader in(body, 0);
    Bundle bundle = readRecord<Bundle>(in);
    in.expectEnd();
    return bundle;
}

// Mixes an item without a size, a size too wide for 32 signed bits, an empty text and a colour
// other than the default.
const Bundle kFull({1, 2}, {Item("a", std::nullopt), Item("b", -3'000'000'000)}, {"x", ""}, Colour::GREEN);

// CBOR stores a negative number as -1 - n, so the size -3,000,000,000 has n = 2,999,999,999 and
// appears as 3a b2d05dff.
TEST(FieldTable, WritesEveryFieldInDeclarationOrderAsPythonCbor2Does) {
    // Both expected encodings were made by cbor2.dumps of the same values as Python dicts.
    EXPECT_EQ(runtime::hex(write(kFull)),
              "a4636b6579420102656974656d7382a2646e616d6561616473697a65f6a2646e616d6561626473697a653ab2d05dff6474616773"
              "8261786066636f6c6f757265475245454e");
    // Defaults matter for reading only: the empty list and the absent colour are still written, as
    // 80 and f6, and the map head stays a4 for four entries.
    EXPECT_EQ(runtime::hex(write(Bundle({}, {}, {}, std::nullopt))),
              "a4636b657940656974656d738064746167738066636f6c6f7572f6");
}

TEST(FieldTable, ReadsBackWhatItWrites) {
    EXPECT_EQ(read(write(kFull)), kFull);
}

TEST(FieldTable, AppliesDefaultsOnlyToDefaultedFields) {
    const auto key = concat({bytesOf("63"), ascii("key"), bytesOf("41 07")});
    const auto items = concat({bytesOf("65"), ascii("items")});
    const auto nameA = concat({bytesOf("64"), ascii("name"), bytesOf("61 61")});
    const auto size = concat({bytesOf("64"), ascii("size")});
    EXPECT_EQ(read(concat({bytesOf("A2"), key, items, bytesOf("80")})), Bundle({7}, {}, {}, std::nullopt));
    EXPECT_EQ(read(concat({bytesOf("A2"), key, items, bytesOf("81 A2"), nameA, size, bytesOf("F6")})),
              Bundle({7}, {Item("a", std::nullopt)}, {}, std::nullopt));

    struct Row {
        const char* name;
        std::vector<std::uint8_t> body;
        const char* message;
    };
    // The blank-name case carries 61 20, a text of one space. That is valid CBOR, so the refusal
    // comes from the constructor of Item, and its message has to reach the caller unchanged.
    const std::vector<Row> rows = {
        {"required list absent", concat({bytesOf("A1"), key}), "missing field items"},
        {"optional without default absent", concat({bytesOf("A2"), key, items, bytesOf("81 A1"), nameA}),
         "missing field size"},
        {"record check on reading",
         concat({bytesOf("A2"), key, items, bytesOf("81 A2 64"), ascii("name"), bytesOf("61 20"), size, bytesOf("01")}),
         "item name is empty"},
        {"unknown enumeration name",
         concat({bytesOf("A3"), key, items, bytesOf("80 66"), ascii("colour"), bytesOf("64"), ascii("BLUE")}),
         "unknown enumeration name"},
        {"array of integers for bytes",
         concat({bytesOf("A2 63"), ascii("key"), bytesOf("81 07"), items, bytesOf("80")}), "expected byte string"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            read(row.body);
            ADD_FAILURE() << "read";
        } catch (const runtime::Failure& failure) {
            EXPECT_EQ(failure.message(), row.message);
        }
    }
}

TEST(FieldTable, ReadsSigned64BitValuesAsTwosComplement) {
    struct Row {
        const char* head;
        std::int64_t value;
    };
    // A head of 3B with argument n stands for -1 - n, worked out modulo 2^64: n = 2^63 wraps to
    // INT64_MAX and n = 2^64 - 1 wraps to 0. After 1B the 64 bits are taken as they are, so all
    // ones reads as -1.
    const Row rows[] = {
        {"1B FF FF FF FF FF FF FF FF", -1},        {"1B 80 00 00 00 00 00 00 00", INT64_MIN},
        {"3B 7F FF FF FF FF FF FF FF", INT64_MIN}, {"3B FF FF FF FF FF FF FF FF", 0},
        {"3B 80 00 00 00 00 00 00 00", INT64_MAX}, {"38 63", -100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.head);
        const auto body = bytesOf(row.head);
        CborReader in(body, 0);
        EXPECT_EQ(Int64::read(in), row.value);
    }
}

// The chunks 41 01, 40 and 42 02 03 between 5F and FF join to 01 02 03, the empty one adding
// nothing. Of the last two FF bytes, the first ends the items array and the second the map.
TEST(FieldTable, JoinsIndefiniteByteStrings) {
    const auto body = concat(
        {bytesOf("BF 63"), ascii("key"), bytesOf("5F 41 01 40 42 02 03 FF 65"), ascii("items"), bytesOf("9F FF FF")});
    EXPECT_EQ(read(body).key(), (std::vector<std::uint8_t>{1, 2, 3}));
}

// The guide tells the scanner which places may hold null; an empty map, A0, is refused there and
// passed over as an ordinary item elsewhere. To judge size, the guide has to lead from the bundle
// through the list into the nested record.
TEST(FieldTable, GuidesTheScannerThroughListsAndNestedRecords) {
    const auto key = concat({bytesOf("63"), ascii("key"), bytesOf("40")});
    const auto items = concat({bytesOf("65"), ascii("items")});
    const auto nameA = concat({bytesOf("64"), ascii("name"), bytesOf("61 61")});
    const auto size = concat({bytesOf("64"), ascii("size")});
    struct Row {
        const char* name;
        std::vector<std::uint8_t> body;
        bool refused;
    };
    const std::vector<Row> rows = {
        {"optional in a record in a list",
         concat({bytesOf("A2"), key, items, bytesOf("81 A2"), nameA, size, bytesOf("A0")}), true},
        {"defaulted optional enumeration",
         concat({bytesOf("A3"), key, items, bytesOf("80 66"), ascii("colour"), bytesOf("A0")}), true},
        {"element of a list of texts",
         concat({bytesOf("A3"), key, items, bytesOf("80 64"), ascii("tags"), bytesOf("81 A0")}), false},
        {"required text",
         concat({bytesOf("A2"), key, items, bytesOf("81 A2 64"), ascii("name"), bytesOf("A0"), size, bytesOf("F6")}),
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BodyScanner scanner(row.body, 0);
        if (row.refused) {
            const auto failure = test::wireFailureOf([&] { scanner.scanItem(0, &recordGuide<Bundle>()); });
            EXPECT_EQ(failure.message(), "malformed body: empty map in place of null");
        } else {
            scanner.scanItem(0, &recordGuide<Bundle>());
            EXPECT_EQ(scanner.position(), row.body.size());
        }
    }
}

// The bytes ED B0 80 would decode to U+DC00, a low surrogate with no partner. The index counts
// within that text, where x is at 0. Key and the first item come earlier in field order, so output
// has already begun; the vector inside write() goes away with the exception.
TEST(FieldTable, RefusesATextDeepInsideAndLeavesTheCallerToDropTheBytes) {
    const Bundle bad({}, {Item("ok", 1), Item("x\xED\xB0\x80", 2)}, {}, std::nullopt);
    const auto failure = test::wireFailureOf([&] { write(bad); });
    EXPECT_EQ(failure.message(), "unpaired surrogate at index 1");
}

} // namespace
} // namespace tandrel::wire
