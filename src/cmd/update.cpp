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
void Register(const std::string& path, model::Setting setting, RunOutcome& outcome) {
  const dns::Result result = dns::Register(RecordFor(setting, outcome.addresses));
  if (!result.accepted) {
    log::Line(result.reason);
    outcome.kind = RunOutcome::Kind::NotRegistered;
    outcome.failure = result.reason;
    return;
  }
  setting.Ipv4 = outcome.addresses.ipv4;
  setting.Ipv6 = outcome.addresses.ipv6;
  outcome.kind = RunOutcome::Kind::Registered;
  outcome.saved = model::WriteSetting(path, setting);
}

}  // namespace

RunOutcome configDns(bool force) {
  RunOutcome outcome;
  const std::string path(options::kSettingsPath);
  const model::Setting setting = model::ReadSetting(path);
  if (const std::string_view missing = MissingField(setting); !missing.empty()) {
    PrintLine(missing);
    outcome.kind = RunOutcome::Kind::Incomplete;
    outcome.status_line = missing;
    return outcome;
  }
  // Both lookups always run, IPv4 first, whatever the enabled flags say.
  Addresses found;
  found.ipv4 = ip::GetIPv4();
  found.ipv6 = debian::GetIPV6ByInterface(setting.Interface);
  outcome.addresses = ChooseAddresses(setting, found);
  outcome.ipv4_lookup_failed = setting.EnabledIPv4 && found.ipv4.empty();
  outcome.ipv6_lookup_failed = setting.EnabledIPv6 && found.ipv6.empty();
  if (!NeedsRegistration(force, setting, outcome.addresses)) {
    PrintLine(kUnchangedLine);
    outcome.status_line = kUnchangedLine;
    return outcome;
  }
  Register(path, setting, outcome);
  return outcome;
}

void RunUpdate(const std::vector<std::string>&) { configDns(true); }

}  // namespace dynamicdns::cmd
