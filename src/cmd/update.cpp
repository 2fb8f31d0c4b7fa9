// The update decision (configDns) and the `update` command.
#include "cmd/update.h"

#include <cstdio>

#include "business/dns/dns.h"
#include "cmd/decision.h"
#include "cmd/public_ipv4.h"
#include "model/setting.h"
#include "options/options.h"
#include "platform/log/log.h"
#include "tools/debian/debian.h"

namespace dynamicdns::cmd {
namespace {

void PrintLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Tells the service and records what it was told, but only once it has accepted: a failed
// request leaves the file as it was, so the next run tries again.
void Register(const std::string& path, model::Setting setting, const Addresses& chosen) {
  const dns::Result result = dns::Register(RecordFor(setting, chosen));
  if (!result.accepted) {
    log::Line(result.reason);
    return;
  }
  setting.Ipv4 = chosen.ipv4;
  setting.Ipv6 = chosen.ipv6;
  model::WriteSetting(path, setting);
}

}  // namespace

void configDns(bool force) {
  const std::string path(options::kSettingsPath);
  const model::Setting setting = model::ReadSetting(path);
  if (const std::string_view missing = MissingField(setting); !missing.empty()) {
    PrintLine(missing);
    return;
  }
  // Both lookups always run, IPv4 first, whatever the enabled flags say.
  Addresses found;
  found.ipv4 = publicIPv4();
  found.ipv6 = debian::GetIPV6ByInterface(setting.Interface);
  const Addresses chosen = ChooseAddresses(setting, found);
  if (!NeedsRegistration(force, setting, chosen)) {
    PrintLine(kUnchangedLine);
    return;
  }
  Register(path, setting, chosen);
}

void RunUpdate(const std::vector<std::string>&) { configDns(true); }

}  // namespace dynamicdns::cmd
