// File descriptions from the area listings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "session/Session.h"

namespace trq {

// Finds the entry line of fileName in the listing and places its description
// (continuation lines joined by LF) in buffer, never longer than
// bufferSize - 1. Returns its length; 0 when there is none (buffer is then
// unchanged unless the entry had an empty description).
int fileListing(Session& s, std::string_view listingPath, std::string_view fileName,
                std::string& buffer, size_t bufferSize);

}  // namespace trq
