#include "cmd/update.h"

#include <string>

#include "business/dns/dns.h"
#include "cmd/decision.h"
#include "cmd/ipv4_source.h"
#include "cmd/ipv6_lookup.h"
#include "cmd/load_network.h"
#include "cmd/output.h"
#include "cmd/public_ipv4.h"
#include "model/setting.h"
#include "options/options.h"
#include "options/runtime.h"
#include "platform/log/log.h"
#include "platform/text/one_line.h"
#include "tools/debian/debian.h"

namespace dynamicdns::cmd {
namespace {

// Why a request failed, as the HTTP client says it: a few hundred bytes at most, which may
// quote what a server or a proxy sent.
constexpr std::size_t kMaxFailure = 512;

// Records in the outcome how the request ended, and logs why when it was not accepted.
void LogAndRecordReply(const dns::Result& result, RunOutcome& outcome) {
  outcome.reply = result.ending;
  switch (result.ending) {
    case dns::Result::Ending::Accepted:
      outcome.http_status = result.http_status;
      return;
    case dns::Result::Ending::Rejected:
      outcome.http_status = result.http_status;
      log::Line(std::string(kRegistrationRejected) + std::to_string(result.http_status));
      return;
    case dns::Result::Ending::Failed:
      break;
  }
  outcome.failure = result.error;
  log::Line(std::string(kRegistrationFailed) + text::OneLine(result.error, kMaxFailure));
}

// Tells the service, echoing its reply, and records what it was told, but only once it has
// accepted: a failed request leaves the file as it was, so the next run tries again.
void Register(model::SettingFile& file, model::Setting setting, const Addresses& chosen,
              RunOutcome& outcome) {
  outcome.sent = true;
  Echo echo = StartEcho();
  const dns::Result result = dns::UpdatePowerDNS(
      RecordFor(setting, chosen), [&echo](std::string_view piece) { EchoPiece(echo, piece); });
  EndEcho(echo, result.echoed);
  outcome.registration_busy_until = result.busy_until;
  LogAndRecordReply(result, outcome);
  if (outcome.reply != dns::Result::Ending::Accepted) return;
  setting.Ipv4 = chosen.ipv4;
  setting.Ipv6 = chosen.ipv6;
  outcome.saved = model::WriteSetting(file, setting);
}

}  // namespace

RunOutcome configDns(bool force, const std::vector<bool>& skipped_echo) {
  RunOutcome outcome;
  model::SettingFile file;
  const model::Setting setting = model::ReadSetting(std::string(options::kSettingsPath), file);
  outcome.line = MissingField(setting);
  if (outcome.line != StatusLine::None) {
    Print(LineOf(outcome.line));
    return outcome;
  }
  // The network module is loaded at the run's first request, so a run that stops at a missing
  // setting never maps it; a module that cannot be loaded is fatal, like a failing ip utility.
  if (std::string error = LoadNetwork(); !error.empty()) {
    outcome.fatal = std::move(error);
    return outcome;
  }
  // Both lookups always run, IPv4 first, whatever the enabled flags say.
  Addresses found;
  ip::Lookup ipv4 = Ipv4ForRun(skipped_echo, outcome);
  found.ipv4 = ipv4.address;
  outcome.echo_busy_until = std::move(ipv4.busy_until);
  const debian::IPv6Lookup ipv6 =
      debian::GetIPV6ByInterface(setting.Interface, setting.EnabledIPv6);
  if (!ipv6.error.empty()) {
    outcome.fatal = ipv6.error;
    return outcome;
  }
  found.ipv6 = ipv6.address;
  const Addresses chosen = ChooseAddresses(setting, found);
  outcome.ipv4 = chosen.ipv4;
  outcome.ipv6 = chosen.ipv6;
  outcome.ipv4_lookup_failed = setting.EnabledIPv4 && found.ipv4.empty();
  outcome.ipv6_lookup_failed = setting.EnabledIPv6 && found.ipv6.empty();
  if (outcome.ipv4_lookup_failed) outcome.ipv4_failure = ipv4.error;
  if (outcome.ipv6_lookup_failed) outcome.ipv6_failure = ipv6.why;
  if (!NeedsRegistration(force, setting, chosen)) {
    outcome.line = StatusLine::Unchanged;
    Print(LineOf(outcome.line));
    return outcome;
  }
  Register(file, setting, chosen, outcome);
  return outcome;
}

int FailIfFatal(const RunOutcome& outcome) {
  if (outcome.fatal.empty()) return 0;
  return Fail(kFatalExitStatus, log::Stamped(outcome.fatal));
}

int RunUpdate(const std::vector<std::string>&) {
  // A bad run-time value shows at the first command a person tries, before anything is done.
  if (const auto error = options::TakeEnvironment()) return Fail(kAbnormalExitStatus, *error);
  const RunOutcome outcome = configDns(true);
  // A single run has no earlier lookup: a failed one is always told.
  bool failing = false;
  if (const auto line = LookupChange(outcome, failing)) log::Line(*line);
  std::string ipv6_failing;
  if (const auto line = IPv6LookupChange(outcome, ipv6_failing)) log::Line(*line);
  ip::Network network = ip::Network::None;
  if (const auto line = NetworkChange(outcome, network)) LogNetworkLine(*line);
  return FailIfFatal(outcome);
}

}  // namespace dynamicdns::cmd
