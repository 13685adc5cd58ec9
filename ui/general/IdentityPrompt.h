#pragma once

#include <string>

namespace tandrel::ui {

// A pending comparison of the short code both devices show.
struct IdentityPrompt {
    // The confirmation's id, passed back with the user's answer.
    std::string id;
    // The other device's name.
    std::string name;
    std::string code;

    bool operator==(const IdentityPrompt&) const = default;
};

} // namespace tandrel::ui
