// The report's text, rendered from TRQ.TPL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/Env.h"
#include "session/Session.h"

namespace trq {

// Reads the template from its current position to its end and gives the
// message text, every line ended by CR.
std::string renderTemplateText(const Session& s, host::File& templateFile);

// Replaces every occurrence of macro in text by value; the search never
// looks into an inserted value.
void replaceAll(std::string& text, std::string_view macro, std::string_view value);
// replaceAll with the number formatted "%ld".
void replaceNumber(std::string& text, std::string_view macro, int32_t number);

}  // namespace trq
