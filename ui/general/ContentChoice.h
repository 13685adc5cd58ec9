#pragma once

#include <array>
#include <string_view>

namespace tandrel::ui {

// The kinds of content the send screen offers to add, one button each, in this order.
enum class ContentChoice {
    FILES,
    FOLDER,
    MEDIA,
    TEXT,
};

inline constexpr std::array<ContentChoice, 4> kContentChoices{ContentChoice::FILES, ContentChoice::FOLDER,
                                                              ContentChoice::MEDIA, ContentChoice::TEXT};

// The button caption of a choice.
constexpr std::string_view label(ContentChoice choice) noexcept {
    switch (choice) {
    case ContentChoice::FILES:
        return "Dosya";
    case ContentChoice::FOLDER:
        return "Klasör";
    case ContentChoice::MEDIA:
        return "Fotoğraf / Video";
    case ContentChoice::TEXT:
        return "Metin / Bağlantı";
    }
    return {};
}

} // namespace tandrel::ui
