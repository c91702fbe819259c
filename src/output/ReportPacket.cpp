#include "output/ReportPacket.h"

namespace trq {

bool reportWanted(const Session&) {
  return false;
}

bool preparePacketPath(Session&) {
  return false;
}

void writeReport(Session&) {}

}  // namespace trq
