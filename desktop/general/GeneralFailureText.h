#pragma once

#include <exception>
#include <string>

// The one Turkish sentence the general screen shows for a failed action, chosen by the failure's
// type alone: its message never reaches the user.
namespace tandrel::ios {

std::string generalFailureText(const std::exception& failure);

} // namespace tandrel::ios
