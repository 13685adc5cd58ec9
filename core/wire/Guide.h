#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::wire {

// The expected structure of a value, as the scanner sees it: built from the same field tables as
// the reader (wire/FieldTable.h). It serves one rule only: an empty map where an optional value
// stands is refused.
class Guide {
public:
    struct Field {
        std::string_view name;
        const Guide* guide;
    };

    static Guide scalar() { return Guide(); }
    static Guide list(const Guide& element) {
        Guide guide;
        guide.element_ = &element;
        return guide;
    }
    static Guide record(std::vector<Field> fields) {
        Guide guide;
        guide.isRecord_ = true;
        guide.fields_ = std::move(fields);
        return guide;
    }
    Guide asOptional() const {
        Guide guide = *this;
        guide.optional_ = true;
        return guide;
    }

    bool optional() const noexcept { return optional_; }
    // The element structure of a list; none for anything else.
    const Guide* element() const noexcept { return element_; }
    // The structure of a record's field by name; none for an unknown name or a non-record.
    const Guide* field(std::string_view name) const noexcept {
        for (const Field& field : fields_) {
            if (field.name == name) {
                return field.guide;
            }
        }
        return nullptr;
    }
    bool isRecord() const noexcept { return isRecord_; }

private:
    Guide() = default;

    bool optional_ = false;
    bool isRecord_ = false;
    const Guide* element_ = nullptr;
    std::vector<Field> fields_;
};

} // namespace tandrel::wire
