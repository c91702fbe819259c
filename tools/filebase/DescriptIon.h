// Descriptions kept in a DESCRIPT.ION file, and the listing in trq2's form
// that the index mode makes of them.
//
// A DESCRIPT.ION line is a file name, one or more blanks and the
// description; a name with blanks in it is written in double quotes
// ("Long Name.zip"). A description that ends in the bytes 0x04 0xC2 holds
// several lines, separated by the two characters "\n"; whatever follows a
// 0x04 byte is data of other programs and is not part of the description.
//
// The listing has an entry line for each file (the name, one space, the
// description) and a continuation line ("+" and the text) for each further
// line. trq2 reads listings in pieces of 118 characters, so longer lines are
// wrapped into continuation lines, at a blank where there is one.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace trq::filebase {

// The descriptions of a DESCRIPT.ION text (as read in text mode: lines end
// in LF), by the name upper-cased; lines are separated by LF. The first line
// of a name counts; names longer than 12 characters are passed over, since
// no such file can be indexed.
std::unordered_map<std::string, std::string> readDescriptIon(std::string_view text);

// The lines of a file's entry in a listing, each ended by LF: nothing for an
// empty description.
std::string listingEntry(std::string_view name, std::string_view description);

}  // namespace trq::filebase
