/*
 * Serves transfer content from memory in place of real files, with repeatable bytes to fill it. A
 * test puts items under tokens; retain reports the version an item has at that moment, and open
 * hands out a reader over its own copy of the item. Both look the token up through the same locked
 * search, which is also where missing or failing content throws. Replacing an item therefore
 * affects later calls but not readers already open.
 */
#pragma once

#include "transfer/model/ContentAccessException.h"
#include "transfer/model/ContentReader.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::transfer::test {

// Deterministic bytes, different for every seed.
inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    // Adding 1 keeps seed 0 from starting at state 0. The unsigned arithmetic wraps at 32 bits,
    // and the odd multiplier gives each seed its own start.
    std::uint32_t state = 0x9e3779b9u * (seed + 1u);
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat quickly: the lowest
        // byte cycles after 256 steps.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// Content held in memory under tokens, each with a version; a test may change what a token
// yields behind the reader's back, or make it fail.
class MemoryContent final : public ContentReader {
public:
    struct Item {
        explicit Item(std::vector<std::uint8_t> content, std::optional<std::string> contentVersion = std::nullopt,
                      std::optional<ContentAccessFailure> readFailure = std::nullopt, std::int32_t limit = 1 << 20)
            : bytes(std::move(content)), version(std::move(contentVersion)), failure(readFailure), readLimit(limit) {}

        std::vector<std::uint8_t> bytes;
        std::optional<std::string> version;
        std::optional<ContentAccessFailure> failure;
        // Largest count one read returns, so readers see short reads.
        std::int32_t readLimit;
    };

    void put(const std::string& token, Item item) {
        std::lock_guard lock(mutex_);
        items_.insert_or_assign(token, std::move(item));
    }
    void put(const std::string& token, std::vector<std::uint8_t> bytes) { put(token, Item(std::move(bytes))); }

    // Called with the token whenever a reader is opened.
    std::function<void(const std::string&)> onOpen = [](const std::string&) {};

    ContentReference retain(const ContentReference& reference, std::stop_token) override {
        // The version comes from the stored item, not from the reference passed in, so the result
        // shows a change made since that reference was created.
        const auto item = find(reference.token());
        return ContentReference(reference.token(), item.version);
    }

    std::unique_ptr<AssetReader> open(const ContentReference& reference, std::stop_token) override {
        // Runs before the lookup and without the lock, so the hook can call put and this very
        // reader gets the new item.
        onOpen(reference.token());
        return std::make_unique<Reader>(find(reference.token()));
    }

private:
    class Reader final : public AssetReader {
    public:
        explicit Reader(Item item) : item_(std::move(item)) {}
        std::int32_t read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                          std::stop_token) override {
            // The end is reported as -1, which empty content returns on the first read; 0 is
            // returned only when a read before the end asks for no bytes.
            if (position_ == item_.bytes.size()) {
                return -1;
            }
            // Ten bytes with a readLimit of 4, read with length 8, arrive as 4, 4 and 2, then -1.
            // The caller's buffer must have room for offset plus length.
            const auto n = std::min<std::size_t>({static_cast<std::size_t>(length), item_.bytes.size() - position_,
                                                  static_cast<std::size_t>(item_.readLimit)});
            std::copy_n(item_.bytes.begin() + static_cast<std::ptrdiff_t>(position_), n, buffer.begin() + offset);
            position_ += n;
            return static_cast<std::int32_t>(n);
        }
        void close() override {}

    private:
        Item item_;
        std::size_t position_ = 0;
    };

    Item find(const std::string& token) {
        std::lock_guard lock(mutex_);
        const auto found = items_.find(token);
        if (found == items_.end()) {
            throw ContentAccessException(ContentAccessFailure::UNAVAILABLE, "content is gone");
        }
        if (found->second.failure) {
            throw ContentAccessException(*found->second.failure, "content cannot be read");
        }
        // Returned by value while the lock is held, so a later put cannot change bytes that a
        // reader is going through.
        return found->second;
    }

    std::mutex mutex_;
    std::map<std::string, Item> items_;
};

} // namespace tandrel::transfer::test
