#include "resolve/FileListing.h"

namespace trq {

int fileListing(Session&, std::string_view, std::string_view, std::string&, size_t) {
  return 0;
}

}  // namespace trq
