// The settings file: the user's dynamic DNS choices and the last addresses registered.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/setting_file.h"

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

// One run's hold on the settings file: where it is (links resolved once, folder kept open) and
// the bytes read at the start of the run, so the write at its end goes to the same file and
// can tell whether another writer changed it meanwhile.
struct SettingFile {
  std::string path;                    // as configured
  std::optional<Place> place;          // nullopt when the folder could not be opened
  std::optional<std::string> content;  // nullopt when nothing was read
};

// Reads the settings file; any failure gives the all-zero Setting. A file that exists but cannot
// be read (not a regular file, no permission, larger than kMaxSettingSize) is reported in one log
// line; a missing one is not.
Setting ReadSetting(const std::string& path, SettingFile& file);
Setting ReadSetting(const std::string& path);

// The members a waiting daemon's address watch looks at, enabledIPv4, enabledIPv6 and interface,
// as ReadSetting would give them (the other fields stay at zero). The file is read piece by
// piece and nothing else it holds is kept, so that a large file costs the waiting daemon no
// memory. Quiet: a file that cannot be read, is too large or is not well-formed gives the
// all-zero Setting, and the run that follows says why.
Setting ReadWatchedSetting(const std::string& path);

// Replaces the settings file atomically (see ReplaceFile): the replaced file keeps its
// permission bits and, where allowed, its owner and group; a new file gets 0600; a symbolic
// link stays and the file it pointed to when the run read it is replaced. When the file changed
// since the run read it, its fresh content is written with only ipv4 and ipv6 taken from
// setting. Failures are reported in one log line and otherwise ignored; returns whether the
// file was replaced.
bool WriteSetting(SettingFile& file, const Setting& setting);
bool WriteSetting(const std::string& path, const Setting& setting);

}  // namespace dynamicdns::model
