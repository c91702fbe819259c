/*
 * Converts network addresses between text and their four 16-bit fields. Parsing goes left to right
 * and stops at the first part that is missing or malformed, so "2:5020/1" returns 3 and leaves the
 * point as the caller had it, while formatting writes all four parts.
 */
#include "session/Session.h"

namespace trq {

const char* const monthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int parseAddress(std::string_view text, NetAddress& address) {
  uint16_t* fields[4] = {&address.zone, &address.net, &address.node, &address.point};
  const char separators[4] = {'\0', ':', '/', '.'};
  size_t i = 0;
  int read = 0;
  for (int f = 0; f < 4; ++f) {
    if (f > 0) {
      if (i >= text.size() || text[i] != separators[f]) break;
      ++i;
    }
    // Like "%hu": white space, an optional sign, then at least one digit.
    size_t j = i;
    while (j < text.size() && (text[j] == ' ' || (text[j] >= '\t' && text[j] <= '\r'))) ++j;
    bool negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
    if (j >= text.size() || !isDigit(text[j])) break;
    uint32_t value = 0;
    while (j < text.size() && isDigit(text[j])) value = value * 10u + uint32_t(text[j++] - '0');
    // Unsigned negation wraps and the cast keeps the low 16 bits: "-1" is stored as 65535, "65537"
    // as 1.
    if (negative) value = 0u - value;
    *fields[f] = static_cast<uint16_t>(value);
    ++read;
    i = j;
  }
  return read;
}

std::string addressText(const NetAddress& a) {
  return formatText("%hu:%hu/%hu.%hu", a.zone, a.net, a.node, a.point);
}

}  // namespace trq
