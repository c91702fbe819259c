// File descriptions from the area listings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Env.h"

namespace trq {

// Finds the entry line of fileName in the listing and places its description
// (continuation lines joined by LF) in buffer, never longer than
// bufferSize - 1. Returns its length; 0 when there is none (buffer is then
// unchanged unless the entry had an empty description).
int fileListing(host::Env& env, std::string_view listingPath, std::string_view fileName,
                std::string& buffer, size_t bufferSize);

// The description look-ups of a scan, answered after it with the results and
// the messages that one fileListing per look-up would give, in the same
// order; but each listing is read once, from its start up to the last entry
// that its look-ups need (to its end when a name is not in it).
class ListingLookups {
 public:
  // A look-up of fileName in the listing, on behalf of target.
  void add(std::string_view listingPath, std::string_view fileName, int32_t target);
  // The run has just created a file at this path (a local copy): a listing of
  // that path was not there for the look-ups made before.
  void created(std::string_view path);
  bool empty() const { return lookups_.empty(); }

  // Answers the look-ups in the order they were made: prints fileListing's
  // message for each whose listing cannot be opened, and gives deliver the
  // target and the description (at most bufferSize - 1 characters) of each
  // that has one. Forgets them all.
  void answer(host::Env& env, size_t bufferSize,
              const std::function<void(int32_t target, std::string description)>& deliver);

 private:
  struct Lookup {
    std::string listingPath;
    std::string fileName;
    int32_t target;
  };
  struct Created {
    std::string path;
    size_t lookupsBefore;
  };
  std::vector<Lookup> lookups_;
  std::vector<Created> created_;
};

}  // namespace trq
