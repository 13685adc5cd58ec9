#pragma once

#include "runtime/Failure.h"

#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tandrel::transfer {

// A map from job id that remembers in which order ids first arrived: putting a value under an
// existing id keeps its place, and an id removed and put again goes to the end. The coordinator's
// scheduler and publication follow this order.
template <class V> class JobMap {
public:
    // Null when the id is absent.
    const V* find(const std::string& id) const {
        const auto found = index_.find(id);
        return found == index_.end() ? nullptr : &found->second->second;
    }
    V* find(const std::string& id) {
        const auto found = index_.find(id);
        return found == index_.end() ? nullptr : &found->second->second;
    }

    // ArgumentError "unknown transfer job" when the id is absent.
    const V& at(const std::string& id) const {
        if (const V* value = find(id)) {
            return *value;
        }
        throw runtime::ArgumentError("unknown transfer job");
    }

    bool contains(const std::string& id) const { return index_.contains(id); }

    void put(const std::string& id, V value) {
        if (V* existing = find(id)) {
            *existing = std::move(value);
            return;
        }
        entries_.emplace_back(id, std::move(value));
        index_.emplace(id, std::prev(entries_.end()));
    }

    void erase(const std::string& id) {
        const auto found = index_.find(id);
        if (found == index_.end()) {
            return;
        }
        entries_.erase(found->second);
        index_.erase(found);
    }

    // In arrival order.
    const std::list<std::pair<std::string, V>>& entries() const noexcept { return entries_; }
    std::vector<std::pair<std::string, V>> snapshot() const { return {entries_.begin(), entries_.end()}; }

private:
    std::list<std::pair<std::string, V>> entries_;
    std::unordered_map<std::string, typename std::list<std::pair<std::string, V>>::iterator> index_;
};

} // namespace tandrel::transfer
