// Decodes the report packet field by field for the output tests.
#include "PacketReader.h"

namespace trq::test {

namespace {

// Turns the bytes of a packet into a DecodedPacket and checks their layout on the way.
// decodePacket first makes sure that the fixed part is there, because le16 reads two bytes without
// looking at the size. It then takes numbers from fixed offsets and lets zeroEnded carry one
// offset through the texts. A fault sets error, mostly with an early return that leaves later
// fields at their defaults, so callers look at error first.
uint16_t le16(std::string_view b, size_t at) {
  return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

// A zero-ended text starting at `at`; moves `at` behind its zero byte.
bool zeroEnded(std::string_view b, size_t& at, std::string& out) {
  size_t end = b.find('\0', at);
  if (end == std::string_view::npos) return false;
  out = std::string(b.substr(at, end - at));
  at = end + 1;
  return true;
}

}  // namespace

DecodedPacket decodePacket(std::string_view b) {
  DecodedPacket p;
  // These 92 bytes cover the fixed offsets used below, the highest of which is 91.
  if (b.size() < 58 + 14 + 20) {
    p.error = "shorter than its headers and date";
    return p;
  }
  p.origNode = le16(b, 0);
  p.destNode = le16(b, 2);
  p.year = le16(b, 4);
  p.month = le16(b, 6);
  p.day = le16(b, 8);
  p.hour = le16(b, 10);
  p.minute = le16(b, 12);
  p.second = le16(b, 14);
  p.baud = le16(b, 16);
  p.packetType = le16(b, 18);
  p.origNet = le16(b, 20);
  p.destNet = le16(b, 22);
  p.productCodeLow = uint8_t(b[24]);
  p.revisionMajor = uint8_t(b[25]);
  for (size_t i = 0; i < 8; ++i) p.password[i] = uint8_t(b[26 + i]);
  p.qOrigZone = le16(b, 34);
  p.qDestZone = le16(b, 36);
  p.auxNet = le16(b, 38);
  p.capabilityValidation = le16(b, 40);
  p.productCodeHigh = uint8_t(b[42]);
  p.revisionMinor = uint8_t(b[43]);
  p.capabilityWord = le16(b, 44);
  p.origZone = le16(b, 46);
  p.destZone = le16(b, 48);
  p.origPoint = le16(b, 50);
  p.destPoint = le16(b, 52);
  for (size_t i = 0; i < 4; ++i) p.productData[i] = uint8_t(b[54 + i]);

  p.messageType = le16(b, 58);
  p.msgOrigNode = le16(b, 60);
  p.msgDestNode = le16(b, 62);
  p.msgOrigNet = le16(b, 64);
  p.msgDestNet = le16(b, 66);
  p.attribute = le16(b, 68);
  p.cost = le16(b, 70);

  if (b[91] != '\0') {
    p.error = "date field not ended by a zero byte at offset 91";
    return p;
  }
  p.dateText = std::string(b.substr(72, 19));
  if (p.dateText.find('\0') != std::string::npos) {
    p.error = "date text shorter than 19 characters";
    return p;
  }

  size_t at = 92;
  // Evaluated from left to right, as each text starts where the one before it ended; the first
  // failure stops the chain.
  if (!zeroEnded(b, at, p.toName) || !zeroEnded(b, at, p.fromName) ||
      !zeroEnded(b, at, p.subject) || !zeroEnded(b, at, p.text)) {
    p.error = "a text field has no zero byte";
    return p;
  }
  // `at` is at most b.size() here, so the subtraction cannot wrap, and testing the size first
  // keeps both indexes in range.
  if (b.size() - at != 2 || b[at] != '\0' || b[at + 1] != '\0') {
    p.error = "the packet does not end with exactly two zero bytes after the message";
    return p;
  }

  // The loop below relies on this: without a last carriage return, find would give npos, end + 1
  // would wrap to 0 and the cutting would start over.
  if (p.text.empty() || p.text.back() != '\r') {
    p.error = "message text does not end with a carriage return";
    return p;
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < p.text.size()) {
    size_t end = p.text.find('\r', start);
    lines.push_back(p.text.substr(start, end - start));
    start = end + 1;
  }
  size_t i = 0;
  while (i < lines.size() && !lines[i].empty() && lines[i][0] == '\x01')
    p.kludges.push_back(lines[i++].substr(1));
  // Stops before the last line, which is the tear line. A Ctrl-A line behind the first ordinary
  // line lands here too.
  for (; i + 1 < lines.size(); ++i) p.body.push_back(lines[i]);
  p.tearLine = lines.back();
  if (p.text.find('\n') != std::string::npos) p.error = "message text holds a line feed";
  return p;
}

}  // namespace trq::test
