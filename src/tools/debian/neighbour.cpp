#include "tools/debian/neighbour.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#include "platform/deadline/deadline.h"
#include "platform/fd/fd.h"
#include "platform/json/json.h"
#include "platform/proc/proc.h"

namespace dynamicdns::debian {
namespace {

constexpr std::chrono::milliseconds kPoll{100};

// The output of one short command is small; more is not one neighbour entry or route.
constexpr std::size_t kMaxShortOutput = 64 * 1024;

std::optional<in6_addr> Bytes(std::string_view text) {
  in6_addr bytes{};
  if (::inet_pton(AF_INET6, std::string(text).c_str(), &bytes) != 1) return std::nullopt;
  return bytes;
}

bool Same(const in6_addr& a, const in6_addr& b) {
  return std::equal(a.s6_addr, a.s6_addr + 16, b.s6_addr);
}

const json::Value* Member(const json::Value& object, std::string_view key) {
  for (const auto& [name, value] : object.members) {
    if (name == key) return &value;
  }
  return nullptr;
}

Neighbour Unanswered(std::string state) {
  Neighbour neighbour;
  neighbour.state = std::move(state);
  return neighbour;
}

Neighbour Ask(const std::string& program, const std::string& name, const std::string& address,
              std::chrono::milliseconds limit) {
  const proc::Result result = proc::Run(
      program, {"-json", "neigh", "show", "to", address, "dev", name}, limit, kMaxShortOutput);
  if (!result.started || !result.exited || result.exit_status != 0) return Unanswered("unknown");
  return ReadNeighbour(result.out, address);
}

// The lookup the probe's send makes too: a socket held to one interface, with no source address
// of its own, takes only the routes out of that interface, so the two agree.
Route AskRoute(const std::string& program, const std::string& name, const std::string& address,
               std::chrono::milliseconds limit) {
  const proc::Result result =
      proc::Run(program, {"-json", "route", "get", address, "oif", name}, limit, kMaxShortOutput);
  if (!result.started || !result.exited) return {false, "unknown"};
  // The utility says "Network is unreachable" when no route leads there out of the interface.
  if (result.exit_status != 0) return {false, "none"};
  return ReadRoute(result.out, name);
}

// One empty datagram to the discard port: the kernel resolves the address on the link first.
// It is meant for the link alone: hop limit 1, so that a router on the way (were the routes to
// change since they were read) drops it, and out of the interface only, whatever route the rest
// of the table has for the address. IPV6_UNICAST_IF needs no privilege, where SO_BINDTODEVICE
// needs CAP_NET_RAW before Linux 5.7, which the service does not keep; a scope id would not
// count for a global address. Unless both options take, nothing is sent.
void Probe(const std::string& name, const std::string& address) {
  const std::optional<in6_addr> bytes = Bytes(address);
  if (!bytes) return;
  const unsigned index = ::if_nametoindex(name.c_str());
  if (index == 0) return;
  const fd::Fd socket(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.Valid()) return;
  const int hops = 1;
  const std::uint32_t interface = htonl(index);  // the kernel takes it in network order
  if (::setsockopt(socket.Get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops) != 0 ||
      ::setsockopt(socket.Get(), IPPROTO_IPV6, IPV6_UNICAST_IF, &interface, sizeof interface) !=
          0) {
    return;
  }
  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  to.sin6_port = htons(9);
  to.sin6_addr = *bytes;
  ::sendto(socket.Get(), "", 0, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace

Neighbour ReadNeighbour(std::string_view output, std::string_view address) {
  Neighbour neighbour = Unanswered("none");
  const std::optional<json::Value> value = json::Parse(output);
  const std::optional<in6_addr> wanted = Bytes(address);
  if (!value || !wanted || value->kind != json::Value::Kind::Array) return neighbour;
  for (const json::Value& entry : value->items) {
    if (entry.kind != json::Value::Kind::Object) continue;
    const json::Value* dst = Member(entry, "dst");
    if (dst == nullptr || dst->kind != json::Value::Kind::String) continue;
    const std::optional<in6_addr> bytes = Bytes(dst->text);
    if (!bytes || !Same(*bytes, *wanted)) continue;
    const json::Value* lladdr = Member(entry, "lladdr");
    const json::Value* state = Member(entry, "state");
    std::string states;
    bool unanswered = false;
    if (state != nullptr && state->kind == json::Value::Kind::Array) {
      for (const json::Value& word : state->items) {
        if (word.kind != json::Value::Kind::String) continue;
        if (!states.empty()) states += ',';
        states += word.text;
        if (word.text == "INCOMPLETE" || word.text == "FAILED") unanswered = true;
      }
    }
    neighbour.state = states.empty() ? "unknown" : states;
    neighbour.answers = !unanswered && lladdr != nullptr &&
                        lladdr->kind == json::Value::Kind::String && !lladdr->text.empty();
    return neighbour;
  }
  return neighbour;
}

Route ReadRoute(std::string_view output, std::string_view name) {
  const std::optional<json::Value> value = json::Parse(output);
  if (!value || value->kind != json::Value::Kind::Array || value->items.empty() ||
      value->items.front().kind != json::Value::Kind::Object) {
    return {false, "unknown"};
  }
  const json::Value& route = value->items.front();
  const auto text = [&route](std::string_view key) -> std::optional<std::string> {
    const json::Value* member = Member(route, key);
    if (member == nullptr || member->kind != json::Value::Kind::String) return std::nullopt;
    return member->text;
  };
  if (const std::optional<std::string> gateway = text("gateway")) return {false, "via " + *gateway};
  // A next hop of another family comes as "via": {"family": ..., "host": ...}.
  if (const json::Value* via = Member(route, "via"); via != nullptr) {
    const json::Value* host =
        via->kind == json::Value::Kind::Object ? Member(*via, "host") : nullptr;
    if (host == nullptr || host->kind != json::Value::Kind::String) return {false, "unknown"};
    return {false, "via " + host->text};
  }
  // The utility names the type only when it is not unicast: local, unreachable, multicast, ...
  if (const std::optional<std::string> type = text("type"); type && *type != "unicast") {
    return {false, *type};
  }
  const std::optional<std::string> dev = text("dev");
  if (!dev) return {false, "unknown"};
  if (*dev != name) return {false, "dev " + *dev};
  return {true, {}};
}

Neighbour AskNeighbour(const std::string& program, const std::string& name,
                       const std::string& address, std::chrono::milliseconds limit) {
  // Only a machine the kernel reaches on the link itself answers there: one behind a router
  // would take the probe into another network, and its neighbour entry means nothing here.
  Route route = AskRoute(program, name, address, limit);
  if (!route.on_link) {
    Neighbour off_link = Unanswered("none");
    off_link.on_link = false;
    off_link.route = std::move(route.route);
    return off_link;
  }
  Neighbour neighbour = Ask(program, name, address, limit);
  if (neighbour.answers) return neighbour;
  Probe(name, address);
  const auto until = deadline::At(std::chrono::steady_clock::now(), kProbeWait);
  for (;;) {
    std::this_thread::sleep_for(kPoll);
    const Neighbour now = Ask(program, name, address, limit);
    if (now.answers || std::chrono::steady_clock::now() >= until) {
      // The state before the probe tells more than INCOMPLETE, which the probe itself makes.
      if (!now.answers && now.state == "INCOMPLETE" && neighbour.state != "none") return neighbour;
      return now;
    }
  }
}

}  // namespace dynamicdns::debian
