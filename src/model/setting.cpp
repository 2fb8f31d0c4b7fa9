#include "model/setting.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "model/setting_replace.h"
#include "platform/json/decode.h"
#include "platform/json/json.h"
#include "platform/json/write.h"
#include "platform/log/log.h"

namespace dynamicdns::model {
namespace {

constexpr std::string_view kNotSaved = "settings not saved: ";

// The whole content of the file, or nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return content;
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
  Setting setting;
  const std::optional<json::Value> value = json::Parse(content);
  if (!value) return setting;
  json::DecodeObject(*value, {
                                 {"enabled", json::Bool(setting.Enabled)},
                                 {"enabledIPv4", json::Bool(setting.EnabledIPv4)},
                                 {"enabledIPv6", json::Bool(setting.EnabledIPv6)},
                                 {"name", json::Text(setting.Name)},
                                 {"domain", json::Text(setting.Domain)},
                                 {"interface", json::Text(setting.Interface)},
                                 {"domainList", json::TextList(setting.DomainList)},
                                 {"ipv6", json::Text(setting.Ipv6)},
                                 {"ipv4", json::Text(setting.Ipv4)},
                                 {"license", json::Text(setting.License)},
                                 {"sn", json::Text(setting.Sn)},
                             });
  return setting;
}

Setting ReadSetting(const std::string& path) {
  const std::optional<std::string> content = ReadFile(path);
  if (!content) return Setting{};
  return DecodeSetting(*content);
}

bool WriteSetting(const std::string& path, const Setting& setting) {
  const ReplaceResult result = ReplaceFile(path, EncodeSetting(setting));
  if (!result.error.empty()) log::Line(std::string(kNotSaved) + result.error);
  return result.replaced;
}

}  // namespace dynamicdns::model
