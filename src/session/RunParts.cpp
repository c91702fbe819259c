/*
 * Turns month numbers and network addresses into text, and reads addresses back from text.
 */
#include "session/RunParts.h"

namespace trq {

const char* monthName(int month) {
  static constexpr const char* kNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 0 && month < 12 ? kNames[month] : "???";
}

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
    Decimal<uint16_t> number = readDecimal<uint16_t>(text.substr(i), Overflow::Wrap);
    // With "2:5020/x" the slash is taken but no digit follows: zone and net are stored, node and
    // point stay as they were, and 2 is returned.
    if (!number.digits) break;
    *fields[f] = number.value;
    ++read;
    i += number.end;
  }
  // Text after the fourth field is not looked at, so "1:2/3.4 x" also gives 4.
  return read;
}

std::string addressText(const NetAddress& a) {
  return formatText("%hu:%hu/%hu.%hu", a.zone, a.net, a.node, a.point);
}

}  // namespace trq
