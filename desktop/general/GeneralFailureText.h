#pragma once

#include "runtime/Failure.h"

#include <exception>
#include <string>

// The one Turkish sentence the general screen shows for a failed action, chosen by the failure's
// type alone: its message never reaches the user.
namespace tandrel::ios {

// The device chosen to send to has its receiving switched off.
class DeviceNotReceiving : public runtime::Failure {
public:
    DeviceNotReceiving() : Failure("the device does not accept transfers") {}
    std::string_view typeName() const noexcept override { return "DeviceNotReceiving"; }
};

std::string generalFailureText(const std::exception& failure);

} // namespace tandrel::ios
