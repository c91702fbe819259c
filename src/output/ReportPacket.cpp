#include "output/ReportPacket.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/ByteOrder.h"
#include "output/ReportTemplate.h"
#include "session/Console.h"
#include "session/FileNames.h"
#include "session/LogBlock.h"
#include "session/Version.h"

namespace trq {

namespace {

constexpr size_t kPacketHeaderSize = 58;
constexpr size_t kMessageHeaderSize = 14;
// The subject field holds 72 bytes with its NUL.
constexpr size_t kSubjectLength = 71;
// The numbers after the first that a packet's name may take when names are
// taken: 2^24 of them, more than a burst of thousands of runs a second
// takes in hours.
constexpr uint64_t kPacketNameWindow = uint64_t(1) << 24;
// How often a run tries again when another run takes the free name it found
// in the moment before it is given.
constexpr int kPacketNameClaims = 64;

constexpr char kKludgeMark = '\x01';

constexpr const char* kSubject = "Response to your file request";

std::string templatePath(const std::string& programDir) {
  return programDir + std::string(fileNames::kTemplate);
}

std::unique_ptr<host::File> openTemplate(host::Env& env, const std::string& programDir) {
  return env.open(templatePath(programDir), host::Access::Read, host::Share::DenyNone,
                  host::Mode::Text);
}

std::string packetName(uint32_t time) {
  return formatText("%08lX.PKT", static_cast<unsigned long>(time));
}

void warnPathTooLong(host::Env& env, const std::string& path) {
  printConsole(env, "Warning: packet path %s too long, packet not written\n", path.c_str());
}

// A packet's path by the number in its name.
using PacketPathOf = std::function<std::string(uint32_t)>;

// True when anything has the name.
bool nameTaken(host::Env& env, const std::string& path) {
  return env.pathStatus(path).kind != host::PathKind::Missing;
}

// The first number from `from` on, up to `last`, whose name is free, found
// with a few looks also when thousands of names after it are taken: the
// next few one by one, then steps that double until a name is free, then
// halves back to the first free name after a taken one. None when the
// names looked at up to `last` are all taken.
std::optional<uint64_t> freeNumber(uint64_t from, uint64_t last,
                                   const std::function<bool(uint64_t)>& taken) {
  constexpr uint64_t kNear = 8;
  for (uint64_t n = from; n < from + kNear; ++n) {
    if (n > last) return std::nullopt;
    if (!taken(n)) return n;
  }
  uint64_t low = from + kNear - 1;  // taken
  uint64_t step = kNear;
  uint64_t high = 0;  // free
  for (;;) {
    if (low >= last) return std::nullopt;
    high = std::min(low + step, last);
    if (!taken(high)) break;
    low = high;
    step *= 2;
  }
  while (high - low > 1) {
    const uint64_t middle = low + (high - low) / 2;
    if (taken(middle))
      low = middle;
    else
      high = middle;
  }
  return high;
}

// The directory part of the main packet's path, from TEMP: its value and a
// backslash unless it ends with a separator already.
std::string tempDirectory(const std::string& temp) {
  if (!temp.empty() && isPathSeparator(temp.back())) return temp;
  return temp + '\\';
}

// The packet's 58-byte header, field by field.
void encodePacketHeader(unsigned char* p, const NetAddress& from, const NetAddress& to,
                        const host::LocalTime& t) {
  for (size_t i = 0; i < kPacketHeaderSize; ++i) p[i] = 0;
  writeLE16(p + 0, from.node);
  writeLE16(p + 2, to.node);
  writeLE16(p + 4, uint16_t(t.year));
  writeLE16(p + 6, uint16_t(t.month));
  writeLE16(p + 8, uint16_t(t.day));
  writeLE16(p + 10, uint16_t(t.hour));
  writeLE16(p + 12, uint16_t(t.minute));
  writeLE16(p + 14, uint16_t(t.second));
  writeLE16(p + 16, 0);  // baud
  writeLE16(p + 18, 2);  // packet type
  writeLE16(p + 20, from.net);
  writeLE16(p + 22, to.net);
  p[24] = 0x00;  // product code, low byte
  p[25] = 0x01;  // product revision, major
  // 26..33: packet password, eight zero bytes
  writeLE16(p + 34, from.zone);
  writeLE16(p + 36, to.zone);
  writeLE16(p + 38, 0);       // auxiliary net
  writeLE16(p + 40, 0x0100);  // capability word, bytes swapped
  p[42] = 0x01;               // product code, high byte
  p[43] = 0x00;               // product revision, minor
  writeLE16(p + 44, 0x0001);  // capability word
  writeLE16(p + 46, from.zone);
  writeLE16(p + 48, to.zone);
  writeLE16(p + 50, from.point);
  writeLE16(p + 52, to.point);
  p[54] = 'T';
  p[55] = 'R';
  p[56] = 'Q';
  p[57] = 0;
}

// The packed message's 14-byte header, field by field.
void encodeMessageHeader(unsigned char* p, const NetAddress& from, const NetAddress& to) {
  writeLE16(p + 0, 2);  // message type
  writeLE16(p + 2, from.node);
  writeLE16(p + 4, to.node);
  writeLE16(p + 6, from.net);
  writeLE16(p + 8, to.net);
  writeLE16(p + 10, 0);  // attribute
  writeLE16(p + 12, 0);  // cost
}

// "DD Mon YY  HH:MM:SS" and its NUL: always the 20 bytes of the field.
std::string dateText(const host::LocalTime& t) {
  std::string text = formatText("%02d %-3s %02d  %02d:%02d:%02d%c", t.day, monthName(t.month),
                                t.year % 100, t.hour, t.minute, t.second, 0);
  text.resize(19, ' ');
  text += '\0';
  return text;
}

std::string nameField(std::string_view name) {
  std::string field(untilNul(name).substr(0, kPacketNameLength));
  field += '\0';
  return field;
}

struct PacketParts {
  NetAddress destination;
  std::string toName;
  std::string subject;
};

// Publishes one whole packet under a temporary name next to the path of the
// number `first` and renames it to that path, or to the path of the next
// number that is free. Gives the path the packet has; empty when it could not
// be written whole (nothing is then left). The main packet, which the
// response list names, is noted in the run's record; it is sent in this
// session only. The sysop's copy waits for the sysop's mail system and must
// outlive a crash of the machine.
std::string writePacket(RecordKeeper& keeper, const Settings& settings, const std::string& message,
                        const PacketParts& parts, uint32_t first, const PacketPathOf& pathOf,
                        bool forTheMailer) {
  host::Env& env = keeper.env;
  const std::string firstPath = pathOf(first);
  if (firstPath.size() > decltype(RunFiles::packetPath)::capacity) {
    warnPathTooLong(env, firstPath);
    return {};
  }
  host::Publication published(env, temporaryPath(keeper, firstPath),
                              forTheMailer ? host::Lasting::Session : host::Lasting::Crash);
  if (!published.create(host::Mode::Binary)) {
    forgetTemporary(env, keeper.record, published.temporary());
    return {};
  }
  host::File* packet = &published.file();

  const NetAddress& from = settings.localAddress;
  const NetAddress& to = parts.destination;
  const host::LocalTime t = env.localTime(env.now());

  std::array<unsigned char, kPacketHeaderSize + kMessageHeaderSize> headers{};
  encodePacketHeader(headers.data(), from, to, t);
  encodeMessageHeader(headers.data() + kPacketHeaderSize, from, to);
  (void)packet->write(headers.data(), headers.size());

  std::string fields = dateText(t);
  fields += nameField(parts.toName);
  fields += nameField(std::string(kProductName) + " for OS/2");
  fields += std::string(untilNul(parts.subject).substr(0, kSubjectLength));
  fields += '\0';
  // Kludge lines: Ctrl-A, the text, a carriage return.
  fields += kKludgeMark;
  fields += formatText("INTL %hu:%hu/%hu %hu:%hu/%hu\r", to.zone, to.net, to.node, from.zone,
                       from.net, from.node);
  if (from.point != 0) {
    fields += kKludgeMark;
    fields += formatText("FMPT %u\r", unsigned(from.point));
  }
  if (to.point != 0) {
    fields += kKludgeMark;
    fields += formatText("TOPT %u\r", unsigned(to.point));
  }
  (void)packet->write(fields);

  // Failed writes into the packet are not detected.
  if (!message.empty()) (void)packet->write(message);

  std::string tail = "--- TRQ/2 v" + std::string(kVersion) + "\r";
  tail.append(3, '\0');
  (void)packet->write(tail);
  // A packet under a packet's name is whole. It takes the first free name,
  // or, when another run takes that in the moment between, the next.
  if (published.finish()) {
    // A path that is not made from its number has that one name only.
    const bool oneName = pathOf(first + 1) == firstPath;
    const uint64_t last = oneName ? first : first + kPacketNameWindow;
    uint64_t next = first;
    for (int claim = 0; claim < kPacketNameClaims && next <= last; ++claim) {
      const std::optional<uint64_t> free =
          freeNumber(next, last, [&](uint64_t n) { return nameTaken(env, pathOf(uint32_t(n))); });
      if (!free) break;
      const std::string path = pathOf(uint32_t(*free));
      if (path.size() > decltype(RunFiles::packetPath)::capacity) break;
      next = *free + 1;
      if (forTheMailer) {
        if (placeFile(env, keeper.record, published, path)) return path;
        continue;
      }
      // The copy for the sysop is delivered once it is in place: a later
      // run has nothing of it to remove.
      if (!published.publish(path, host::RenameMode::NoReplace) && !published.published()) continue;
      forgetTemporary(env, keeper.record, published.temporary());
      return path;
    }
  }
  discardTemporary(env, keeper.record, published);
  return {};
}

}  // namespace

bool reportWanted(const Settings& settings, const Outcome& outcome) {
  switch (settings.reportMode) {
    case ReportMode::ReportAlways:
      return true;
    case ReportMode::ReportOnErrors:
      return !outcome.allGood;
    case ReportMode::ReportNever:
      return false;
  }
  return false;
}

std::string reportPacketWarning(std::string_view path) {
  return formatText("Warning: report packet %.*s can't be written, no report sent\n",
                    int(path.size()), path.data());
}

std::string tempPacketPath(const std::string& temp, uint32_t number) {
  return tempDirectory(temp) + packetName(number);
}

namespace {

// The main packet's path by the number in its name: in TEMP, or without
// TEMP in the current directory, named by its full path.
PacketPathOf mainPacketPathOf(host::Env& env) {
  std::optional<std::string> temp = env.variable("TEMP");
  if (temp) return [temp = *temp](uint32_t t) { return tempPacketPath(temp, t); };
  return [&env](uint32_t t) { return env.fullPath(packetName(t)); };
}

}  // namespace

bool preparePacketPath(host::Env& env, const Settings& settings, const std::string& programDir,
                       const Outcome& outcome, RunFiles& files) {
  if (!reportWanted(settings, outcome)) return false;
  if (!openTemplate(env, programDir)) return false;

  // The name of the time, or of the next number that no file has. Nothing is
  // made here: the packet is written and given its name by writeReport, so
  // that no file has a packet's name before it is whole.
  const uint32_t time = env.now();
  const PacketPathOf pathOf = mainPacketPathOf(env);
  if (pathOf(time).size() > decltype(files.packetPath)::capacity) {
    warnPathTooLong(env, pathOf(time));
    return false;
  }
  const std::optional<uint64_t> free =
      freeNumber(time, uint64_t(time) + kPacketNameWindow,
                 [&](uint64_t n) { return nameTaken(env, pathOf(uint32_t(n))); });
  if (!free || pathOf(uint32_t(*free)).size() > decltype(files.packetPath)::capacity) return false;
  files.packetPath = pathOf(uint32_t(*free));
  files.packetNumber = uint32_t(*free);
  return true;
}

void writeReport(RecordKeeper& keeper, const Settings& settings, const Outcome& outcome,
                 const std::optional<std::string>& message, RunFiles& files) {
  if (!reportWanted(settings, outcome)) return;
  host::Env& env = keeper.env;
  const Caller& caller = keeper.caller;
  // An empty packetPath: preparePacketPath found no name for the main packet.
  const bool mainDue = !files.packetPath.empty();
  // From here on packetPath is the packet as it comes to be: the name it has
  // (another run may have taken the one it was given meanwhile), or empty
  // when it could not be written.
  const std::string mainPacket = files.packetPath.str();
  files.packetPath.clear();

  if (!message) {
    printConsole(env, "Warning: template file %s not found\n",
                 templatePath(keeper.programDir).c_str());
    return;
  }
  printConsole(env, "Generating response...\n");

  if (mainDue) {
    // Another run may have taken the name meanwhile: then the next free one.
    PacketPathOf pathOf = mainPacketPathOf(env);
    if (pathOf(files.packetNumber) != mainPacket)  // a name not made from its number: that one only
      pathOf = [mainPacket](uint32_t) { return mainPacket; };
    files.packetPath = writePacket(keeper, settings, *message,
                                   {caller.address, caller.name.str(), std::string(kSubject)},
                                   files.packetNumber, pathOf, true);
    // The caller gets no report; the response list is put in place
    // without its line.
    if (files.packetPath.empty()) {
      const std::string warning = reportPacketWarning(mainPacket);
      env.writeConsole(warning);
      writeLogLine(keeper.log, warning);
    }
  }

  if (!settings.ccPacketDir.empty()) {
    const std::string directory = settings.ccPacketDir.str();
    const std::string subject = formatText("CC of response message to %s", caller.name.c_str());
    const uint32_t first = env.now() + 1;
    const PacketPathOf pathOf = [&](uint32_t t) { return directory + packetName(t); };
    const std::string copy = writePacket(keeper, settings, *message,
                                         {settings.localAddress, settings.sysopName.str(), subject},
                                         first, pathOf, false);
    // A path too long has been warned of already.
    if (copy.empty() && pathOf(first).size() <= decltype(files.packetPath)::capacity) {
      const std::string line = formatText(
          "Warning: the copy of the report could not be written in %s\n", directory.c_str());
      printConsole(env, "%s", line.c_str());
      writeLogLine(keeper.log, line);
    }
  }
}

std::optional<std::string> reportText(const std::string& programDir, const ReportFacts& facts) {
  if (!reportWanted(facts.settings, facts.outcome)) return std::nullopt;
  auto templateFile = openTemplate(facts.env, programDir);
  if (!templateFile) return std::nullopt;
  return renderTemplateText(facts, *templateFile);
}

}  // namespace trq
