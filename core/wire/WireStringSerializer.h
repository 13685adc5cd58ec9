#pragma once

#include "wire/CborReader.h"
#include "wire/CborWriter.h"

#include <string>
#include <string_view>

namespace tandrel::wire {

// The text rule of every record: a text goes out unchanged or not at all. Texts are UTF-8; a
// surrogate code point that is not part of a pair in the UTF-16 view of the text fails with
// PROTOCOL_ERROR "unpaired surrogate at index N", and any other ill-formed UTF-8 with
// PROTOCOL_ERROR "ill-formed utf-8 at index N", N counted in UTF-16 code units from 0. Reading
// checks nothing: ill-formed bytes read as U+FFFD.
class WireStringSerializer {
public:
    static const WireStringSerializer& instance() noexcept;

    // Refuses a text that cannot be written; nothing is appended then.
    void write(CborWriter& out, std::string_view text) const;
    std::string read(CborReader& in) const { return in.readText(); }

    // The check of write() on its own.
    static void check(std::string_view text);

private:
    WireStringSerializer() = default;
};

} // namespace tandrel::wire
