#include "model/setting.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "model/setting_replace.h"
#include "platform/json/decode.h"
#include "platform/json/json.h"
#include "platform/json/write.h"
#include "platform/log/log.h"

namespace dynamicdns::model {
namespace {

constexpr std::string_view kNotRead = "settings not read: ";
constexpr std::string_view kNotSaved = "settings not saved: ";
constexpr std::string_view kSaved = "settings saved, ";

// The record from content, or nullopt when content is not well-formed. Members no field takes
// are parsed but never stored, so a large file of them costs no memory beyond its own bytes.
std::optional<Setting> ParseSetting(std::string_view content) {
  Setting setting;
  const bool ok = json::DecodeDocument(
      content,
      {
          {"enabled", json::Bool(setting.Enabled)},
          {"enabledIPv4", json::Bool(setting.EnabledIPv4)},
          {"enabledIPv6", json::Bool(setting.EnabledIPv6)},
          {"name", json::Text(setting.Name)},
          {"domain", json::Text(setting.Domain)},
          {"interface", json::Text(setting.Interface)},
          {"domainList", json::TextList(setting.DomainList), json::TextElement(setting.DomainList)},
          {"ipv6", json::Text(setting.Ipv6)},
          {"ipv4", json::Text(setting.Ipv4)},
          {"license", json::Text(setting.License)},
          {"sn", json::Text(setting.Sn)},
      });
  if (!ok) return std::nullopt;
  return setting;
}

// What to write at the end of the run: the run's record or, when another writer changed the file
// since the run read it, the fresh content with the run's two addresses.
std::optional<std::string> ContentToWrite(const SettingFile& file, const Setting& setting,
                                          std::string& error) {
  if (!file.content) return EncodeSetting(setting);
  const FileContent now = ReadAt(*file.place);
  if (now.status == FileContent::Status::Read && now.content == *file.content) {
    return EncodeSetting(setting);
  }
  std::optional<Setting> fresh;
  if (now.status == FileContent::Status::Read) fresh = ParseSetting(now.content);
  if (!fresh) {
    // Writing the run's record would undo the other writer's change; the next run reads it.
    error = file.place->Path() + " changed during the run and can no longer be read";
    return std::nullopt;
  }
  fresh->Ipv4 = setting.Ipv4;
  fresh->Ipv6 = setting.Ipv6;
  return EncodeSetting(*fresh);
}

}  // namespace

std::string EncodeSetting(const Setting& setting) {
  json::ObjectWriter writer;
  writer.Bool("enabled", setting.Enabled);
  writer.Bool("enabledIPv4", setting.EnabledIPv4);
  writer.Bool("enabledIPv6", setting.EnabledIPv6);
  writer.Text("name", setting.Name);
  writer.Text("domain", setting.Domain);
  writer.Text("interface", setting.Interface);
  writer.TextList("domainList", setting.DomainList);
  writer.Text("ipv6", setting.Ipv6);
  writer.Text("ipv4", setting.Ipv4);
  writer.Text("license", setting.License);
  writer.Text("sn", setting.Sn);
  return json::Indent(writer.Finish());
}

Setting DecodeSetting(std::string_view content) {
  return ParseSetting(content).value_or(Setting{});
}

Setting ReadSetting(const std::string& path, SettingFile& file) {
  file.path = path;
  std::string error;
  file.place = FindPlace(path, error);
  if (!file.place) {
    // A folder that is not there holds no file: like a missing file, that is no fault.
    if (errno != ENOENT) log::Line(std::string(kNotRead) + error);
    return Setting{};
  }
  FileContent read = ReadAt(*file.place);
  if (read.status != FileContent::Status::Read) {
    if (read.status != FileContent::Status::Missing) log::Line(std::string(kNotRead) + read.error);
    return Setting{};
  }
  file.content = std::move(read.content);
  return DecodeSetting(*file.content);
}

Setting ReadSetting(const std::string& path) {
  SettingFile file;
  return ReadSetting(path, file);
}

bool WriteSetting(SettingFile& file, const Setting& setting) {
  ReplaceResult result;
  if (!file.place) {
    file.content.reset();
    file.place = FindPlace(file.path, result.error);
  }
  if (file.place) {
    result = ReplaceFile(*file.place, [&file, &setting](std::string& error) {
      return ContentToWrite(file, setting, error);
    });
  }
  for (const std::string& note : result.notes) log::Line(std::string(kSaved) + note);
  if (!result.error.empty()) log::Line(std::string(kNotSaved) + result.error);
  return result.replaced;
}

bool WriteSetting(const std::string& path, const Setting& setting) {
  SettingFile file;
  file.path = path;
  return WriteSetting(file, setting);
}

}  // namespace dynamicdns::model
