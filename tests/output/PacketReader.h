// Decodes a type-2+ packet with one message, field by field, so the tests
// can check every byte the report writer produces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trq::test {

struct DecodedPacket {
  // Empty when the packet was read whole; otherwise what was wrong.
  std::string error;

  // Packet header, 58 bytes.
  uint16_t origNode = 0, destNode = 0;
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint16_t baud = 0, packetType = 0;
  uint16_t origNet = 0, destNet = 0;
  uint8_t productCodeLow = 0, revisionMajor = 0;
  std::array<uint8_t, 8> password{};
  uint16_t qOrigZone = 0, qDestZone = 0;
  uint16_t auxNet = 0;
  uint16_t capabilityValidation = 0;
  uint8_t productCodeHigh = 0, revisionMinor = 0;
  uint16_t capabilityWord = 0;
  uint16_t origZone = 0, destZone = 0;
  uint16_t origPoint = 0, destPoint = 0;
  std::array<uint8_t, 4> productData{};

  // Packed message header, 14 bytes.
  uint16_t messageType = 0;
  uint16_t msgOrigNode = 0, msgDestNode = 0, msgOrigNet = 0, msgDestNet = 0;
  uint16_t attribute = 0, cost = 0;

  std::string dateText;  // the 19 characters before the field's zero byte
  std::string toName, fromName, subject;
  std::string text;  // the message text, up to its zero byte

  // The message text cut at its carriage returns: kludge lines (without their
  // Ctrl-A), the body lines, and the last line.
  std::vector<std::string> kludges;
  std::vector<std::string> body;
  std::string tearLine;
};

DecodedPacket decodePacket(std::string_view bytes);

}  // namespace trq::test
