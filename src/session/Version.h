// The program's name and version, as the banner, the report packet and its
// tear line show them.
#pragma once

#include <string_view>

namespace trq {

constexpr std::string_view kProductName = "Tessaran Request Processor";
constexpr std::string_view kVersion = "1.13a";

}  // namespace trq
