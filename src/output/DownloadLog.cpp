#include "output/DownloadLog.h"

namespace trq {

void updateDownloadLog(Session&) {}

}  // namespace trq
