/*
 * Works out, without any input or output of its own, whether a run has enough settings, which
 * addresses it stands for and what it would register. The addresses from ChooseAddresses go to
 * NeedsRegistration, which compares them with the stored ones, and to RecordFor, which puts them
 * in the record.
 */
#include "cmd/decision.h"

namespace dynamicdns::cmd {
namespace {

std::string Choose(bool enabled, const std::string& found, const std::string& stored) {
  // A disabled family gives an empty address even when one is stored, so NeedsRegistration sees a
  // change until the stored one is empty too.
  if (!enabled) return {};
  return found.empty() ? stored : found;
}

}  // namespace

const std::string_view kNoInterfaceLine = "{\"code\": 2010,\"msg\":  \"未设置网卡\"}\n";
const std::string_view kNoNameLine = "{\"code\": 2011,\"msg\":  \"未设置子域名\"}\n";
const std::string_view kNoDomainLine = "{\"code\": 2012,\"msg\":  \"未设置二级域名\"}\n";
const std::string_view kNoAddressLine = "{\"code\": 2013,\"msg\":  \"ipv4和ipv6不可用\"}\n";

const std::string_view kUnchangedLine = "{\"code\": 0, \"msg\":  \"success\"}\n";

// The line for the first gap found, or an empty view when there is none; one stored address of
// either family is enough.
std::string_view MissingField(const model::Setting& setting) {
  if (setting.Interface.empty()) return kNoInterfaceLine;
  if (setting.Name.empty()) return kNoNameLine;
  if (setting.Domain.empty()) return kNoDomainLine;
  if (setting.Ipv4.empty() && setting.Ipv6.empty()) return kNoAddressLine;
  return {};
}

Addresses ChooseAddresses(const model::Setting& setting, const Addresses& found) {
  return {Choose(setting.EnabledIPv4, found.ipv4, setting.Ipv4),
          Choose(setting.EnabledIPv6, found.ipv6, setting.Ipv6)};
}

bool NeedsRegistration(bool force, const model::Setting& setting, const Addresses& chosen) {
  return force || chosen.ipv4 != setting.Ipv4 || chosen.ipv6 != setting.Ipv6;
}

model::Record RecordFor(const model::Setting& setting, const Addresses& chosen) {
  model::Record record;
  record.Enabled = setting.Enabled;
  record.Name = setting.Name;
  record.IPV4 = chosen.ipv4;
  record.IPV6 = chosen.ipv6;
  record.Domain = setting.Domain;
  record.License = setting.License;
  return record;
}

}  // namespace dynamicdns::cmd
