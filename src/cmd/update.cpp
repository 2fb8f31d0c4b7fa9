// The update decision (configDns) and the `update` command.
#include "cmd/update.h"

#include <cstdio>

#include "business/dns/dns.h"
#include "cmd/decision.h"
#include "model/setting.h"
#include "options/options.h"
#include "platform/log/log.h"
#include "tools/debian/debian.h"
#include "tools/ip/ip.h"

namespace dynamicdns::cmd {
namespace {

void PrintLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Tells the service and records what it was told, but only once it has accepted: a failed
// request leaves the file as it was, so the next run tries again.
void Register(model::SettingFile& file, model::Setting setting, const Addresses& chosen) {
  const dns::Result result = dns::Register(RecordFor(setting, chosen));
  if (!result.accepted) {
    log::Line(result.reason);
    return;
  }
  setting.Ipv4 = chosen.ipv4;
  setting.Ipv6 = chosen.ipv6;
  model::WriteSetting(file, setting);
}

}  // namespace

void configDns(bool force) {
  model::SettingFile file;
  const model::Setting setting = model::ReadSetting(std::string(options::kSettingsPath), file);
  if (const std::string_view missing = MissingField(setting); !missing.empty()) {
    PrintLine(missing);
    return;
  }
  // Both lookups always run, IPv4 first, whatever the enabled flags say.
  Addresses found;
  found.ipv4 = ip::GetIPv4();
  found.ipv6 = debian::GetIPV6ByInterface(setting.Interface);
  const Addresses chosen = ChooseAddresses(setting, found);
  if (!NeedsRegistration(force, setting, chosen)) {
    PrintLine(kUnchangedLine);
    return;
  }
  Register(file, setting, chosen);
}

void RunUpdate(const std::vector<std::string>&) { configDns(true); }

}  // namespace dynamicdns::cmd
