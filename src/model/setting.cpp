#include "model/setting.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include "model/setting_replace.h"
#include "platform/json/decode.h"
#include "platform/json/json.h"
#include "platform/json/stream.h"
#include "platform/json/write.h"
#include "platform/log/log.h"
#include "platform/text/text.h"

namespace dynamicdns::model {
namespace {

constexpr std::string_view kNotRead = "settings not read: ";
constexpr std::string_view kNotSaved = "settings not saved: ";
constexpr std::string_view kSaved = "settings saved, ";

// One line about the settings file. Its texts name the file and where a link in its folder leads,
// which the folder's owner chose: a "<" there is escaped, as in any outside text a line quotes.
void LogAboutFile(std::string_view head, std::string_view text) {
  log::Line(std::string(head) + text::EscapeLessThan(text));
}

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
Composed ContentToWrite(const SettingFile& file, const Setting& setting) {
  if (!file.content) return {EncodeSetting(setting), {}};
  const FileContent now = ReadAt(*file.place);
  if (now.status == FileContent::Status::Read && now.content == *file.content) {
    return {EncodeSetting(setting), {}};
  }
  std::optional<Setting> fresh;
  if (now.status == FileContent::Status::Read) fresh = ParseSetting(now.content);
  if (!fresh) {
    // Writing the run's record would undo the other writer's change; the next run reads it.
    return {std::nullopt, file.place->Path() + " changed during the run and can no longer be read"};
  }
  fresh->Ipv4 = setting.Ipv4;
  fresh->Ipv6 = setting.Ipv6;
  return {EncodeSetting(*fresh), {}};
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
  FoundPlace found = FindPlace(path);
  file.place = std::move(found.place);
  if (!file.place) {
    // A folder that is not there holds no file: like a missing file, that is no fault.
    if (!found.missing) LogAboutFile(kNotRead, found.error);
    return Setting{};
  }
  FileContent read = ReadAt(*file.place);
  if (read.status != FileContent::Status::Read) {
    if (read.status != FileContent::Status::Missing) LogAboutFile(kNotRead, read.error);
    return Setting{};
  }
  file.content = std::move(read.content);
  return DecodeSetting(*file.content);
}

Setting ReadSetting(const std::string& path) {
  SettingFile file;
  return ReadSetting(path, file);
}

namespace {

constexpr std::size_t kWatchedPiece = 4096;
// Longer than any key of the watched fields (a case-folded one included) and than any interface
// name: what a text holds beyond this changes no field the watch reads, and is not kept.
constexpr std::size_t kMostKept = 256;

// Hands the root object's members to the watched fields as the stream reader meets them: a
// boolean or a string, the only values these fields take; anything else leaves them as they are.
class WatchedMembers {
 public:
  explicit WatchedMembers(Setting& setting)
      : fields_{{"enabledIPv4", json::Bool(setting.EnabledIPv4)},
                {"enabledIPv6", json::Bool(setting.EnabledIPv6)},
                {"interface", json::Text(setting.Interface)}} {}

  void operator()(const json::Event& event) {
    using Kind = json::Event::Kind;
    switch (event.kind) {
      case Kind::BeginObject:
      case Kind::BeginArray:
        ++depth_;
        break;
      case Kind::EndObject:
      case Kind::EndArray:
        --depth_;
        field_ = nullptr;
        break;
      case Kind::BeginKey:
      case Kind::BeginString:
        text_.clear();
        in_key_ = event.kind == Kind::BeginKey;
        break;
      case Kind::Text:
        if (text_.size() < kMostKept) text_.append(event.text.substr(0, kMostKept));
        break;
      case Kind::EndText:
        if (in_key_) {
          field_ = depth_ == 1 ? json::FindField(fields_, text_) : nullptr;
          in_key_ = false;
        } else {
          json::Value value;
          value.kind = json::Value::Kind::String;
          value.text = text_;
          Take(value);
        }
        break;
      case Kind::Boolean: {
        json::Value value;
        value.kind = json::Value::Kind::Boolean;
        value.boolean = event.boolean;
        Take(value);
      } break;
      case Kind::Null:
      case Kind::Number:
        field_ = nullptr;
        break;
    }
  }

 private:
  void Take(const json::Value& value) {
    if (depth_ == 1 && field_ != nullptr) field_->set(value);
    field_ = nullptr;
  }

  std::vector<json::Field> fields_;
  std::size_t depth_ = 0;               // containers open; the root's members are at depth 1
  const json::Field* field_ = nullptr;  // where the value of the member being read goes
  bool in_key_ = false;
  std::string text_;  // the key or string being read, at most kMostKept bytes of it
};

}  // namespace

Setting ReadWatchedSetting(const std::string& path) {
  const std::optional<Place> place = FindPlace(path).place;
  if (!place) return Setting{};
  // Non-blocking, as a run reads it: a lease on the file cannot stall the daemon.
  const OpenFile file = OpenRegular(*place, O_RDONLY | O_NONBLOCK);
  if (file.status != OpenFile::Status::Opened ||
      static_cast<std::size_t>(file.st.st_size) > kMaxSettingSize) {
    return Setting{};
  }
  Setting setting;
  json::StreamReader reader(WatchedMembers{setting});
  std::array<char, kWatchedPiece> piece;
  std::size_t total = 0;
  for (;;) {
    const ssize_t got = ::read(file.fd.Get(), piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Setting{};
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
    // The size may change while it is read; past the limit it is too large, as for a run.
    if (total > kMaxSettingSize) return Setting{};
    if (!reader.Feed({piece.data(), static_cast<std::size_t>(got)})) return Setting{};
  }
  if (!reader.Finish()) return Setting{};
  return setting;
}

bool WriteSetting(SettingFile& file, const Setting& setting) {
  ReplaceResult result;
  if (!file.place) {
    file.content.reset();
    FoundPlace found = FindPlace(file.path);
    file.place = std::move(found.place);
    result.error = std::move(found.error);
  }
  if (file.place) {
    result = ReplaceFile(*file.place, [&file, &setting] { return ContentToWrite(file, setting); });
  }
  for (const std::string& note : result.notes) LogAboutFile(kSaved, note);
  if (!result.error.empty()) LogAboutFile(kNotSaved, result.error);
  return result.replaced;
}

bool WriteSetting(const std::string& path, const Setting& setting) {
  SettingFile file;
  file.path = path;
  return WriteSetting(file, setting);
}

}  // namespace dynamicdns::model
