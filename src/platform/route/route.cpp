#include "platform/route/route.h"

#include <fcntl.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/fd/fd.h"

namespace dynamicdns::route {
namespace {

// RTF_UP and RTF_GATEWAY of <linux/route.h>.
constexpr unsigned kUp = 0x1;
constexpr unsigned kThroughGateway = 0x2;

// A routing table of a host is a few kilobytes; a longer text is not read further.
constexpr std::size_t kMostRead = 1 << 20;

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t begin = line.find_first_not_of(" \t", at);
    if (begin == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t", begin), line.size());
    fields.push_back(line.substr(begin, end - begin));
    at = end;
  }
  return fields;
}

template <typename Number>
bool Parse(std::string_view text, int base, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::optional<Gateway> DefaultGatewayOf(std::string_view table) {
  std::optional<Gateway> best;
  std::uint32_t best_metric = std::numeric_limits<std::uint32_t>::max();
  // The first line names the columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
  std::size_t at = table.find('\n');
  while (at != std::string_view::npos && at + 1 < table.size()) {
    const std::size_t next = table.find('\n', at + 1);
    const std::string_view line = table.substr(
        at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
    at = next;
    const std::vector<std::string_view> fields = Fields(line);
    std::uint32_t destination = 0;
    std::uint32_t gateway = 0;
    unsigned flags = 0;
    std::uint32_t metric = 0;
    std::uint32_t mask = 0;
    if (fields.size() < 8 || !Parse(fields[1], 16, destination) || !Parse(fields[2], 16, gateway) ||
        !Parse(fields[3], 16, flags) || !Parse(fields[6], 10, metric) ||
        !Parse(fields[7], 16, mask)) {
      continue;
    }
    if (destination != 0 || mask != 0 ||
        (flags & (kUp | kThroughGateway)) != (kUp | kThroughGateway)) {
      continue;
    }
    if (best && metric >= best_metric) continue;
    // The kernel prints the address as the 32-bit word it stores, in network order, read as a
    // number of the host's own order: its bytes in memory are the address's.
    Gateway found;
    std::memcpy(found.address.data(), &gateway, found.address.size());
    found.interface = std::string(fields[0]);
    best = std::move(found);
    best_metric = metric;
  }
  return best;
}

std::optional<Gateway> DefaultGateway(const char* path) {
  const fd::Fd file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (text.size() < kMostRead) {
    const ssize_t size = ::read(file.Get(), buffer, sizeof(buffer));
    if (size < 0 && errno == EINTR) continue;
    if (size <= 0) break;
    text.append(buffer, static_cast<std::size_t>(size));
  }
  return DefaultGatewayOf(text);
}

std::string DottedQuad(std::array<std::uint8_t, 4> address) {
  std::string text;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(address[i]);
  }
  return text;
}

}  // namespace dynamicdns::route
