// The settings file: the user's dynamic DNS choices and the last addresses registered.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// The record in the settings file's form: one member per line, tab-indented, `"key": value`,
// no line break after the closing brace.
std::string EncodeSetting(const Setting& setting);

// The record from the file's content; content that is not well-formed gives the all-zero
// Setting, members of the wrong type are left at their zero values.
Setting DecodeSetting(std::string_view content);

// Reads the settings file; any failure gives the all-zero Setting.
Setting ReadSetting(const std::string& path);

// Replaces the settings file atomically: a temporary file in the same directory is written,
// synced and renamed over it. The replaced file keeps its permission bits and, where allowed,
// its owner and group; a new file gets 0600. A symbolic link stays and the file it points to is
// replaced. Failures are reported in one log line and otherwise ignored; returns whether the
// file was replaced.
bool WriteSetting(const std::string& path, const Setting& setting);

}  // namespace dynamicdns::model
