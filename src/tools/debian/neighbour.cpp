#include "tools/debian/neighbour.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "platform/deadline/deadline.h"
#include "platform/fd/fd.h"
#include "platform/json/json.h"
#include "platform/proc/proc.h"

namespace dynamicdns::debian {
namespace {

constexpr std::chrono::milliseconds kPoll{100};

// The output of one short command is small; more is not a neighbour table.
constexpr std::size_t kMaxNeighbourOutput = 64 * 1024;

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

Neighbour Ask(const std::string& program, const std::string& name, const std::string& address,
              std::chrono::milliseconds limit) {
  const proc::Result result = proc::Run(
      program, {"-json", "neigh", "show", "to", address, "dev", name}, limit, kMaxNeighbourOutput);
  if (!result.started || !result.exited || result.exit_status != 0) return {false, "unknown"};
  return ReadNeighbour(result.out, address);
}

// One empty datagram to the discard port: the kernel resolves the address on the link first.
void Probe(const std::string& address) {
  const std::optional<in6_addr> bytes = Bytes(address);
  if (!bytes) return;
  const fd::Fd socket(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.Valid()) return;
  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  to.sin6_port = htons(9);
  to.sin6_addr = *bytes;
  ::sendto(socket.Get(), "", 0, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace

Neighbour ReadNeighbour(std::string_view output, std::string_view address) {
  Neighbour neighbour{false, "none"};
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

Neighbour AskNeighbour(const std::string& program, const std::string& name,
                       const std::string& address, std::chrono::milliseconds limit) {
  Neighbour neighbour = Ask(program, name, address, limit);
  if (neighbour.answers) return neighbour;
  Probe(address);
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
