// The file base scan in its plain form, the reference that the scan is
// compared with: every index record taken one after the other, every
// request tried on it by wildMatch, an area's record read anew whenever a
// record needs it, the duplicates looked for among all matches, and each
// description looked up by fileListing as its match is made. It decides
// what scanFileBase decides, tells an observer the same, and leaves the
// same matches, console and files.
#pragma once

#include "resolve/FileBase.h"
#include "run/Session.h"
#include "session/Status.h"

namespace trq::test {

// The local copies are made through copies, as the scan makes them.
Status plainScanFileBase(Session& s, CopyFiles& copies);

}  // namespace trq::test
