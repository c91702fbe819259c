#include "resolve/MagicNames.h"

namespace trq {

void readMagicList(Session&) {}

void resolveMagicRequest(Session&, RequestEntry&, const MagicEntry&) {}

}  // namespace trq
