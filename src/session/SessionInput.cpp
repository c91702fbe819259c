#include "session/SessionInput.h"

namespace trq {

void readSessionInput(Session&, int, const char* const*) {}

}  // namespace trq
