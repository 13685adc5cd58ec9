#pragma once

// Field tables: each record's fields are declared once, and that one declaration drives the body
// writer, the body reader and the scanner's guide.
//
// Adding a record or message:
//   1. Write the class: immutable, its constructor takes the fields in declaration order and runs
//      the record's checks (an ArgumentError with the fixed message); one getter per field.
//      A message also derives from Msg (or TransferControl), is final and has
//      `static constexpr std::uint8_t kTypeCode`. A message without fields that exists once gets a
//      private constructor and `static const std::shared_ptr<const T>& instance()`.
//   2. Right after the class, in namespace tandrel::wire, declare its fields in order:
//
//        template <> inline constexpr auto kFields<Hello> =
//            fields(required<ListOf<Int32>>("versions", &Hello::versions));
//
//      `required<Kind>(key, getter)` must be present when read; `defaulted<Kind>(key, getter)`
//      takes the kind's empty value (none, an empty list) when its key is absent. Kinds: Int32,
//      Int64, Text, Bytes, Enum<E, kNames> (kNames: the names in declaration order),
//      ListOf<Kind>, Optional<Kind> (null is no value; the scanner refuses an empty map there)
//      and Record<T> (a nested record with its own kFields).
//   3. A message also gets one line in the codec's table (wire/MsgCodec.cpp).
//
// Every field is written, defaults included, in table order under its key (the body writing
// rules); reading accepts keys in any order, skips unknown text keys and integer keys, takes the
// later of repeated keys, and builds the record through its constructor, so a decoded record
// passes the same checks as a built one.

#include "wire/BodyReadError.h"
#include "wire/Cbor.h"
#include "wire/CborReader.h"
#include "wire/CborWriter.h"
#include "wire/Guide.h"
#include "wire/WireStringSerializer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tandrel::wire {

// ---- kinds: how one value is written, read and guided ----

struct Int32 {
    using Value = std::int32_t;
    static void write(CborWriter& out, Value value) { out.integer(value); }
    static Value read(CborReader& in) { return in.readInt32(); }
    static const Guide& guide();
};

struct Int64 {
    using Value = std::int64_t;
    static void write(CborWriter& out, Value value) { out.integer(value); }
    static Value read(CborReader& in) { return in.readInt64(); }
    static const Guide& guide() { return Int32::guide(); }
};

struct Text {
    using Value = std::string;
    static void write(CborWriter& out, const Value& value) { WireStringSerializer::instance().write(out, value); }
    static Value read(CborReader& in) { return WireStringSerializer::instance().read(in); }
    static const Guide& guide() { return Int32::guide(); }
};

struct Bytes {
    using Value = std::vector<std::uint8_t>;
    static void write(CborWriter& out, const Value& value) { out.bytes(value); }
    static Value read(CborReader& in) { return in.readBytes(); }
    static const Guide& guide() { return Int32::guide(); }
};

// An enumeration travels as the text of its name; kNames lists the names in declaration order.
template <class E, const auto& kNames> struct Enum {
    using Value = E;
    static void write(CborWriter& out, E value) { out.text(kNames[static_cast<std::size_t>(value)]); }
    static E read(CborReader& in) {
        const std::string name = in.readText();
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (kNames[i] == name) {
                return static_cast<E>(i);
            }
        }
        throw BodyReadError("unknown enumeration name");
    }
    static const Guide& guide() { return Int32::guide(); }
};

// No limit on a list's length but the body's own size.
struct AnyLength {
    static constexpr std::size_t most(std::size_t) noexcept { return std::numeric_limits<std::size_t>::max(); }
};

// A list read from a peer takes at most Limit::most(body size) elements: a longer one is refused
// as soon as its length shows, before its elements are built. A definite length is reserved at
// once when the elements take at most four times the bytes that carry them, so a list's storage
// never grows by doubling past what the message is worth.
template <class K, class Limit = AnyLength> struct ListOf {
    using Value = std::vector<typename K::Value>;
    static void write(CborWriter& out, const Value& list) {
        out.head(cbor::kArray, list.size());
        for (const auto& element : list) {
            K::write(out, element);
        }
    }
    static Value read(CborReader& in) {
        const std::size_t most = Limit::most(in.size());
        Value list;
        in.readArray(
            [&](std::optional<std::uint64_t> count) {
                if (count && *count > most) {
                    throw BodyReadError("list longer than its record allows");
                }
                const std::size_t left = in.size() - in.position();
                if (count && *count <= left && *count * sizeof(typename K::Value) <= 4 * left) {
                    list.reserve(static_cast<std::size_t>(*count));
                }
            },
            [&] {
                if (list.size() == most) {
                    throw BodyReadError("list longer than its record allows");
                }
                list.push_back(K::read(in));
            });
        return list;
    }
    static const Guide& guide() {
        static const Guide guide = Guide::list(K::guide());
        return guide;
    }
};

template <class K> struct Optional {
    using Value = std::optional<typename K::Value>;
    static void write(CborWriter& out, const Value& value) {
        if (value) {
            K::write(out, *value);
        } else {
            out.null();
        }
    }
    static Value read(CborReader& in) {
        if (in.readNull()) {
            return std::nullopt;
        }
        return K::read(in);
    }
    static const Guide& guide() {
        static const Guide guide = K::guide().asOptional();
        return guide;
    }
};

template <class T> struct Record;

// ---- field declarations ----

enum class Presence {
    REQUIRED,
    DEFAULTED,
};

template <class K, class Getter> struct Field {
    using Kind = K;
    std::string_view name;
    Getter get;
    Presence presence;
};

template <class K, class Getter> constexpr Field<K, Getter> required(std::string_view name, Getter get) {
    return {name, get, Presence::REQUIRED};
}

template <class K, class Getter> constexpr Field<K, Getter> defaulted(std::string_view name, Getter get) {
    return {name, get, Presence::DEFAULTED};
}

template <class... Fs> struct FieldList {
    std::tuple<Fs...> fields;
    static constexpr std::size_t size = sizeof...(Fs);
};

template <class... Fs> constexpr FieldList<Fs...> fields(Fs... declared) {
    return {std::tuple<Fs...>(declared...)};
}

struct NoFieldTable {};

// Given right after each record (see the top of this file).
template <class T> inline constexpr NoFieldTable kFields{};

// ---- writer, reader and guide, all driven by kFields<T> ----

// The record's fields as key-value pairs, without the map's head: for a record stored with keys
// of its own beside them, whose writer gives the head with their count.
template <class T> void writeFields(CborWriter& out, const T& record) {
    constexpr const auto& table = kFields<T>;
    static_assert(!std::is_same_v<std::decay_t<decltype(table)>, NoFieldTable>, "record has no field table");
    std::apply(
        [&](const auto&... field) {
            ((out.text(field.name), std::decay_t<decltype(field)>::Kind::write(out, std::invoke(field.get, record))),
             ...);
        },
        table.fields);
}

template <class T> void writeRecord(CborWriter& out, const T& record) {
    out.head(cbor::kMap, kFields<T>.size);
    writeFields(out, record);
}

namespace detail {

template <class Table> struct Slots;
template <class... Fs> struct Slots<FieldList<Fs...>> {
    using Type = std::tuple<std::optional<typename Fs::Kind::Value>...>;
};

template <class Table, class SlotTuple, std::size_t... I>
bool readNamedField(const Table& table, SlotTuple& values, std::string_view name, CborReader& in,
                    std::index_sequence<I...>) {
    [[maybe_unused]] const auto readInto = [&](const auto& field, auto& slot) {
        if (field.name != name) {
            return false;
        }
        slot = std::decay_t<decltype(field)>::Kind::read(in);
        return true;
    };
    return (readInto(std::get<I>(table.fields), std::get<I>(values)) || ...);
}

// A nested record has no empty value, so it can only be required.
template <class Field, class Slot> auto valueOrDefault(const Field& field, Slot& slot) {
    if (!slot) {
        if constexpr (std::is_default_constructible_v<typename Slot::value_type>) {
            if (field.presence == Presence::DEFAULTED) {
                slot.emplace();
                return std::move(*slot);
            }
        }
        throw BodyReadError("missing field " + std::string(field.name));
    }
    return std::move(*slot);
}

} // namespace detail

// Reads the map of a record into its field values, in declaration order, without building it.
template <class T> auto readFieldValues(CborReader& in) {
    constexpr const auto& table = kFields<T>;
    using Table = std::decay_t<decltype(table)>;
    static_assert(!std::is_same_v<Table, NoFieldTable>, "record has no field table");
    typename detail::Slots<Table>::Type values;
    constexpr auto indices = std::make_index_sequence<Table::size>();
    in.readMap([&](std::string_view name) {
        if (!detail::readNamedField(table, values, name, in, indices)) {
            in.skipItem();
        }
    });
    return std::apply(
        [&](auto&... slot) {
            return std::apply([&](const auto&... field) { return std::tuple{detail::valueOrDefault(field, slot)...}; },
                              table.fields);
        },
        values);
}

// Reads a record and builds it through its constructor, which runs the record's checks.
template <class T> T readRecord(CborReader& in) {
    return std::apply([](auto&&... values) { return T(std::move(values)...); }, readFieldValues<T>(in));
}

template <class T> const Guide& recordGuide() {
    static const Guide guide = std::apply(
        [](const auto&... field) {
            return Guide::record({Guide::Field{field.name, &std::decay_t<decltype(field)>::Kind::guide()}...});
        },
        kFields<T>.fields);
    return guide;
}

template <class T> struct Record {
    using Value = T;
    static void write(CborWriter& out, const T& value) { writeRecord(out, value); }
    static T read(CborReader& in) { return readRecord<T>(in); }
    static const Guide& guide() { return recordGuide<T>(); }
};

} // namespace tandrel::wire
