#include "output/ResponseList.h"

namespace trq {

void writeResponseList(Session&, bool) {}

}  // namespace trq
