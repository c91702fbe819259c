#include "resolve/FileBase.h"

namespace trq {

void scanFileBase(Session&) {}

int wildMatch(std::string_view, std::string_view) {
  return 1;
}

int64_t copyFile(host::Env&, std::string_view, std::string_view) {
  return -1;
}

std::string localCopyName(std::string_view fileName, int) {
  return std::string(fileName);
}

}  // namespace trq
