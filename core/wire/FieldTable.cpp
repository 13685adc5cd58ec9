/*
 * Builds the scalar guide once, on first call; Int64, Text, Bytes and Enum share it.
 */
#include "wire/FieldTable.h"

namespace tandrel::wire {

const Guide& Int32::guide() {
    static const Guide guide = Guide::scalar();
    return guide;
}

} // namespace tandrel::wire
