#include "output/ReportTemplate.h"

namespace trq {

void renderTemplate(Session&, host::File&, host::File&) {}

void replaceAll(std::string&, std::string_view, std::string_view) {}

void replaceNumber(std::string&, std::string_view, int32_t) {}

}  // namespace trq
