// The mailer's files as trq2-check reads them, which the user binkd runs as
// may write while the check runs as root: the input as a shell script
// (a wrapper), as binkd's configuration (including itself) and as a
// systemd unit, and each of its lines as an exec line's mask. Whatever the
// input, the words put in for a script's arguments are the arguments,
// includes stop at their depth, and every sandbox entry is a directory.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "check/BinkdConfig.h"
#include "check/EnvFile.h"
#include "check/ServiceUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trq::check;
  const std::string text(trq::fuzz::bytesOf(data, size));

  const EnvFile script = readEnvFile(text, [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return std::string("/home/sysop");
    return std::nullopt;
  });
  for (const ShellCommand& c : script.commands) {
    const std::vector<std::string> words = withArguments(c.words, "/w", {"/out/1.srf"});
    for (const std::string& w : words) FUZZ_CHECK(!passesArguments(w));
  }

  const BinkdConfig config = readBinkdConfig("/b.cfg", [&](const std::string& path) {
    return path == "/b.cfg" ? std::optional<std::string>(text) : std::nullopt;
  });
  FUZZ_CHECK(config.files.size() == 1);  // it includes itself only
  for (const std::string& d : config.addressDomains) (void)binkdDomain(config, d);

  ServiceUnit unit;
  applyUnitText(unit, text);
  for (const SandboxEntry& e : sandboxOf(unit)) {
    FUZZ_CHECK(e.directory == "/" || e.directory.empty() || e.directory.back() != '/');
    (void)sandboxRuleFor({e}, "/var/lib/trq2");
  }

  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string mask = text.substr(start, end - start);
    (void)binkdMaskMatches(mask, "139c0002.req");
    (void)binkdMaskMatches(mask, mask);
    start = end + 1;
  }
  return 0;
}
