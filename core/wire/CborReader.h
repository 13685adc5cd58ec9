#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::wire {

// Reads CBOR items under the body reading rules: heads of any width, definite or indefinite
// lengths (string chunks joined), tags in front of any item passed over, ill-formed UTF-8 read as
// U+FFFD. Every breach is a BodyReadError; the reader checks its own bounds, so it is safe on
// input that no scanner has seen.
class CborReader {
public:
    CborReader(std::span<const std::uint8_t> bytes, std::size_t pos) noexcept : bytes_(bytes), pos_(pos) {}

    std::size_t position() const noexcept { return pos_; }
    // The whole input's size: what bounds every list a body can hold.
    std::size_t size() const noexcept { return bytes_.size(); }

    // Reading rule 1: the body is one item that ends at the input's last byte.
    void expectEnd() const;

    // A signed 32-bit value: -2^31 .. 2^32-1, the upper half taken modulo 2^32.
    std::int32_t readInt32();
    // A signed 64-bit value: the argument as two's complement, modulo 2^64.
    std::int64_t readInt64();
    std::string readText();
    std::vector<std::uint8_t> readBytes();

    // Consumes an untagged null and returns true; anything else is left in place. A tagged null is
    // not "no value": the value's own reader refuses it.
    bool readNull();

    // Calls element() once per element of an array; element() reads exactly one item.
    template <class Element> void readArray(Element&& element) {
        readArray([](std::optional<std::uint64_t>) {}, std::forward<Element>(element));
    }

    // The same, after start(count) with the array's definite length, or none for an indefinite
    // one. The body scanner has already seen every element, so a definite count is real.
    template <class Start, class Element> void readArray(Start&& start, Element&& element) {
        const auto count = openContainer(kArrayMajor, "expected array");
        start(count);
        for (std::uint64_t i = 0; count ? i < *count : !atBreak(); ++i) {
            element();
        }
    }

    // Calls field(name) for each entry with a text key; field() reads or skips exactly the value.
    // Entries with an integer key are skipped here; a key of any other kind is refused.
    template <class Field> void readMap(Field&& field) {
        const auto count = openContainer(kMapMajor, "expected map");
        for (std::uint64_t i = 0; count ? i < *count : !atBreak(); ++i) {
            if (auto name = readKey()) {
                field(std::string_view(*name));
            } else {
                skipItem();
            }
        }
    }

    // Passes over one whole item of any kind.
    void skipItem();

    // The major type of the next item behind any tags; the position is left unchanged.
    int peekUntaggedMajor();

private:
    static constexpr int kArrayMajor = 4;
    static constexpr int kMapMajor = 5;

    struct Head {
        int major;
        bool indefinite;
        std::uint64_t argument;
    };

    std::uint8_t peek() const;
    Head readHead();
    Head readUntaggedHead();
    std::span<const std::uint8_t> take(std::uint64_t count);
    bool atBreak();
    std::optional<std::uint64_t> openContainer(int major, const char* expected);
    std::optional<std::string> readKey();
    void readStringInto(int major, const char* expected, std::vector<std::uint8_t>* bytes, std::string* text);

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
};

} // namespace tandrel::wire
