#include "resolve/RequestList.h"

namespace trq {

void readRequestList(Session&) {}

void buildPatterns(RequestEntry&, std::string_view, bool) {}

}  // namespace trq
