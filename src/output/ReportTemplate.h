// The report's text, rendered from TRQ.TPL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/Env.h"
#include "session/RunParts.h"

namespace trq {

// What the report tells of the session: the caller, its requests and the
// files chosen for them, the totals, the outcome, and the settings that
// hold the caller's limits.
struct ReportFacts {
  host::Env& env;  // for the local time of an update request's date
  const Settings& settings;
  const Caller& caller;
  const RequestTable& requests;
  const MatchTable& matches;
  const Totals& totals;
  const Outcome& outcome;
};

// Reads the template from its current position to its end and gives the
// message text, every line ended by CR.
std::string renderTemplateText(const ReportFacts& facts, host::File& templateFile);

// Replaces every occurrence of macro in text by value; the search never
// looks into an inserted value.
void replaceAll(std::string& text, std::string_view macro, std::string_view value);
// replaceAll with the number formatted "%ld".
void replaceNumber(std::string& text, std::string_view macro, int32_t number);

}  // namespace trq
