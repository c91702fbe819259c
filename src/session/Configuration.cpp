#include "session/Configuration.h"

namespace trq {

std::string programDirOf(std::string_view argument0) {
  size_t cut = argument0.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string() : std::string(argument0.substr(0, cut + 1));
}

void loadSettings(Session& s, std::string_view argument0) {
  s.programDir = programDirOf(argument0);
}

}  // namespace trq
