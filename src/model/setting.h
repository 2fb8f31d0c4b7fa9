// The settings file: the user's dynamic DNS choices and the last addresses registered.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dynamicdns::model {

struct Setting {
  bool Enabled = false;
  bool EnabledIPv4 = false;
  bool EnabledIPv6 = false;
  std::string Name;
  std::string Domain;
  std::string Interface;
  std::optional<std::vector<std::string>> DomainList;  // nullopt: absent (written as null)
  std::string Ipv6;
  std::string Ipv4;
  std::string License;
  std::string Sn;
};

// Reads the settings file; any failure gives the all-zero Setting.
Setting ReadSetting(const std::string& path);

// Replaces the settings file atomically. Failures are reported in one log line and otherwise
// ignored; returns whether the file was replaced.
bool WriteSetting(const std::string& path, const Setting& setting);

}  // namespace dynamicdns::model
