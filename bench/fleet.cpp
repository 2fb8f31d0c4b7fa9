// A fleet of daemons on a virtual clock: how many requests per second the echo service and the
// registration service receive, for the daemon's timing settings. Every agent is timed exactly as
// the daemon times itself: its run's outcome goes through TakeInRun and AfterRun
// (cmd/daemon/pacing.h) into NextRun (cmd/daemon/schedule.h), and a service's Retry-After through
// http::RequestedWait.
//
// Usage: dynamicdns-fleet --out DIR [--agents N] [--period SECONDS] [--seed N]
//                         --setting NAME:SPREAD:CAP ...
// Writes DIR/restore.dat and DIR/outage.dat (one line per second: the requests each service
// received under each setting) and prints the figures as Markdown tables.
//
// Scenarios, each over one hour from t = 0:
// - restore: every agent starts at t = 0 (power comes back); a tenth of them find a changed
//   address at their first run, and register it.
// - outage: the agents started at random moments over the two hours before (so their runs are
//   spread as a running fleet's are); at t = 0 a tenth hold a pending change; the registration
//   service answers 503 for 30 minutes, then accepts: once without Retry-After, once with a
//   Retry-After of the time left in the outage (a service that knows its maintenance window).
//   The agents still pending at the end of the hour are followed until they have registered.
// A run starts when it is due; its registration's reply comes kReplyAfter later.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/daemon/pacing.h"
#include "cmd/daemon/schedule.h"
#include "cmd/outcome.h"
#include "platform/http/retry_after.h"
#include "platform/random/random.h"

namespace {

using dynamicdns::cmd::Pacing;
using dynamicdns::cmd::RunOutcome;
using dynamicdns::cmd::Timing;
using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kOutage = 1800;
constexpr std::int64_t kWarmUp = 7200;
constexpr std::int64_t kLongestFollow = 7 * 86400;
constexpr int kPendingOneIn = 10;
// Any moment will do: only the delay-seconds form of Retry-After is sent.
constexpr std::int64_t kWallClock = 1767225600;
// How long after its run began a registration's reply comes (a Retry-After counts from then).
constexpr double kReplyAfter = 0.2;

struct Setting {
  std::string name;
  int spread_percent = 0;
  std::int64_t cap = 0;
};

struct Options {
  std::string out;
  int agents = 100'000;
  std::int64_t period = 300;
  std::uint64_t seed = 19;
  std::vector<Setting> settings;
};

// Requests per second of the simulated hour.
struct Load {
  std::vector<std::uint32_t> echo = std::vector<std::uint32_t>(kHour);
  std::vector<std::uint32_t> registration = std::vector<std::uint32_t>(kHour);
};

struct Figures {
  std::uint32_t busiest = 0;
  double mean = 0;
  std::uint32_t p99 = 0;
};

struct Result {
  Load load;
  std::int64_t attempts_in_outage = 0;  // registration requests while the service was down
  std::int64_t last_registered = -1;    // seconds after t = 0 of the last pending change's
  std::int64_t pending = 0;             // changes pending when the scenario began
};

// The virtual clock's t = 0 lies a day after the steady clock's epoch, so that the moments
// before it (the outage scenario's warm-up) are still positive, as the daemon's always are.
constexpr seconds kZero{86400};

Clock::time_point At(double seconds_after_zero) {
  return Clock::time_point(kZero) + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds_after_zero));
}

double SecondsOf(Clock::time_point moment) {
  return std::chrono::duration<double>(moment - Clock::time_point(kZero)).count();
}

Timing TimingOf(const Setting& setting, std::int64_t period) {
  return Timing{seconds(period), setting.spread_percent, seconds(setting.cap)};
}

void Count(std::vector<std::uint32_t>& per_second, double when) {
  if (when >= 0 && when < kHour) ++per_second[static_cast<std::size_t>(when)];
}

// One agent from its first run due at `due` until the hour is over and it has nothing pending.
struct Agent {
  Clock::time_point due;
  Pacing pacing;
  bool pending = false;
  dynamicdns::random::Source random;
};

// What a 503 of the registration service says about when to come back.
enum class RetryAfter {
  None,      // nothing: the agents' own waits decide
  TimeLeft,  // the seconds from the reply to the end of the outage, rounded up
};

// The Retry-After value of a 503 replied `reply` seconds after t = 0, in delay-seconds. Rounded
// up so that no agent is invited back before the service is.
std::string TimeLeftInOutage(double reply) {
  const auto left = static_cast<std::int64_t>(std::ceil(static_cast<double>(kOutage) - reply));
  return std::to_string(std::max<std::int64_t>(left, 0));
}

// What a run registering at `when` hears from the registration service.
struct Service {
  bool down_in_outage = false;
  RetryAfter retry_after = RetryAfter::None;

  RunOutcome Answer(double when) const {
    RunOutcome outcome;
    outcome.sent = true;
    if (down_in_outage && when >= 0 && when < kOutage) {
      outcome.reply = dynamicdns::dns::Result::Ending::Rejected;
      outcome.http_status = 503;
      if (retry_after == RetryAfter::TimeLeft) {
        const double reply = when + kReplyAfter;
        if (const auto wait =
                dynamicdns::http::RequestedWait(503, TimeLeftInOutage(reply), kWallClock)) {
          outcome.registration_busy_until = At(reply) + *wait;
        }
      }
      return outcome;
    }
    outcome.reply = dynamicdns::dns::Result::Ending::Accepted;
    outcome.http_status = 200;
    return outcome;
  }
};

// Runs the agent until `end` (and on while it has a change pending), counting its requests.
void Live(Agent& agent, const Timing& timing, const Service& service, double end, Result* result) {
  for (;;) {
    const double when = SecondsOf(agent.due);
    if (when >= end && !(agent.pending && when < kLongestFollow)) return;
    RunOutcome outcome;
    outcome.line = dynamicdns::cmd::StatusLine::Unchanged;
    if (result) Count(result->load.echo, when);
    if (agent.pending) {
      outcome = service.Answer(when);
      if (result) {
        Count(result->load.registration, when);
        if (when >= 0 && when < kOutage && service.down_in_outage) ++result->attempts_in_outage;
      }
      if (outcome.reply == dynamicdns::dns::Result::Ending::Accepted) {
        agent.pending = false;
        if (result) {
          result->last_registered =
              std::max(result->last_registered, static_cast<std::int64_t>(when));
        }
      }
    }
    TakeInRun(agent.pacing, outcome);
    const auto input =
        AfterRun(agent.pacing, agent.due, agent.due, dynamicdns::random::Next(agent.random));
    agent.due = dynamicdns::cmd::At(agent.due, NextRun(timing, input));
  }
}

dynamicdns::random::Source SourceFor(std::uint64_t seed, int agent) {
  dynamicdns::random::Source source{seed * 0x9e3779b97f4a7c15u + static_cast<std::uint64_t>(agent)};
  dynamicdns::random::Next(source);
  return source;
}

Result Restore(const Options& options, const Setting& setting) {
  const Timing timing = TimingOf(setting, options.period);
  Result result;
  for (int i = 0; i < options.agents; ++i) {
    Agent agent{.due = {},
                .pacing = {},
                .pending = i % kPendingOneIn == 0,
                .random = SourceFor(options.seed, i)};
    result.pending += agent.pending ? 1 : 0;
    agent.due = dynamicdns::cmd::At(
        At(0), NextRun(timing, {.random = dynamicdns::random::Next(agent.random)}));
    Live(agent, timing, Service{}, kHour, &result);
  }
  return result;
}

Result Outage(const Options& options, const Setting& setting, RetryAfter retry_after) {
  const Timing timing = TimingOf(setting, options.period);
  const Service service{.down_in_outage = true, .retry_after = retry_after};
  Result result;
  for (int i = 0; i < options.agents; ++i) {
    Agent agent{.due = {}, .pacing = {}, .pending = false, .random = SourceFor(options.seed, i)};
    // Started at a random moment of the two hours before, nothing to register until t = 0.
    const double started =
        -kWarmUp * (static_cast<double>(dynamicdns::random::Next(agent.random) >> 11) / 0x1p53);
    agent.due = dynamicdns::cmd::At(
        At(started), NextRun(timing, {.random = dynamicdns::random::Next(agent.random)}));
    Live(agent, timing, service, 0, nullptr);
    agent.pending = i % kPendingOneIn == 0;
    result.pending += agent.pending ? 1 : 0;
    Live(agent, timing, service, kHour, &result);
  }
  return result;
}

Figures FiguresOf(std::vector<std::uint32_t> per_second) {
  Figures figures;
  std::uint64_t total = 0;
  for (const std::uint32_t n : per_second) total += n;
  std::sort(per_second.begin(), per_second.end());
  figures.busiest = per_second.back();
  figures.mean = static_cast<double>(total) / static_cast<double>(per_second.size());
  // The nearest-rank 99th percentile: 99 % of the seconds saw at most this many requests.
  const std::size_t rank = (per_second.size() * 99 + 99) / 100;
  figures.p99 = per_second[rank - 1];
  return figures;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Ratio(const Figures& figures) {
  return figures.mean > 0 ? Fixed(figures.busiest / figures.mean, 1) + "×" : "–";
}

std::string FiguresRow(const Figures& figures) {
  return std::to_string(figures.busiest) + " | " + Fixed(figures.mean, 1) + " | " +
         std::to_string(figures.p99) + " | " + Ratio(figures);
}

std::string Duration(std::int64_t seconds_) {
  if (seconds_ < 0) return "–";
  return std::to_string(seconds_ / 60) + " min " + std::to_string(seconds_ % 60) + " s";
}

std::string SettingText(const Setting& setting) {
  return setting.name + " (spread " + std::to_string(setting.spread_percent) + " %, cap " +
         (setting.cap > 0 ? std::to_string(setting.cap) + " s" : "none") + ")";
}

void WriteSeries(const std::string& path, const std::vector<Setting>& settings,
                 const std::vector<const Load*>& loads) {
  std::ofstream out(path);
  out << "# second";
  for (std::size_t i = 0; i < loads.size(); ++i) {
    out << " | " << settings[i % settings.size()].name << ": echo, registration";
  }
  out << "\n";
  for (std::int64_t t = 0; t < kHour; ++t) {
    out << t;
    for (const Load* load : loads) {
      out << ' ' << load->echo[static_cast<std::size_t>(t)] << ' '
          << load->registration[static_cast<std::size_t>(t)];
    }
    out << '\n';
  }
}

std::optional<Setting> ParseSetting(std::string_view text) {
  const auto first = text.find(':');
  const auto second = text.find(':', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  Setting setting;
  setting.name = std::string(text.substr(0, first));
  setting.spread_percent = std::atoi(std::string(text.substr(first + 1)).c_str());
  setting.cap = std::atoll(std::string(text.substr(second + 1)).c_str());
  return setting;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--out") {
      options.out = value;
    } else if (flag == "--agents") {
      options.agents = std::atoi(value.c_str());
    } else if (flag == "--period") {
      options.period = std::atoll(value.c_str());
    } else if (flag == "--seed") {
      options.seed = std::strtoull(value.c_str(), nullptr, 10);
    } else if (flag == "--setting") {
      auto setting = ParseSetting(value);
      if (!setting) return std::nullopt;
      options.settings.push_back(*setting);
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || options.out.empty() || options.settings.empty() || options.agents <= 0 ||
      options.period <= 0) {
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> parsed = ParseOptions(argc, argv);
  if (!parsed) {
    std::cerr << "usage: dynamicdns-fleet --out DIR [--agents N] [--period SECONDS] [--seed N] "
                 "--setting NAME:SPREAD:CAP ...\n";
    return 2;
  }
  const Options& options = *parsed;
  std::vector<Result> restore;
  std::vector<Result> outage;
  std::vector<Result> outage_time_left;
  for (const Setting& setting : options.settings) {
    restore.push_back(Restore(options, setting));
    outage.push_back(Outage(options, setting, RetryAfter::None));
    outage_time_left.push_back(Outage(options, setting, RetryAfter::TimeLeft));
  }

  std::vector<const Load*> restore_loads;
  std::vector<const Load*> outage_loads;
  for (const Result& result : restore) restore_loads.push_back(&result.load);
  for (const Result& result : outage) outage_loads.push_back(&result.load);
  for (const Result& result : outage_time_left) outage_loads.push_back(&result.load);
  WriteSeries(options.out + "/restore.dat", options.settings, restore_loads);
  WriteSeries(options.out + "/outage.dat", options.settings, outage_loads);

  std::cout << "Scenario (a), power restored: " << options.agents
            << " agents start in the same second, period " << options.period
            << " s, one hour; a tenth find a changed address at their first run.\n\n"
            << "| setting | service | busiest second | mean per second | 99th percentile | "
               "busiest ÷ mean |\n|---|---|---|---|---|---|\n";
  for (std::size_t i = 0; i < options.settings.size(); ++i) {
    std::cout << "| " << SettingText(options.settings[i]) << " | echo | "
              << FiguresRow(FiguresOf(restore[i].load.echo)) << " |\n";
    std::cout << "| " << SettingText(options.settings[i]) << " | registration | "
              << FiguresRow(FiguresOf(restore[i].load.registration)) << " |\n";
  }
  std::cout << "\nScenario (b), registration service down: " << outage[0].pending
            << " agents (a tenth) hold a pending change at t = 0; the service answers 503 for "
            << kOutage / 60 << " minutes, then accepts; one hour.\n\n"
            << "| setting | 503 with | registration: busiest second | mean | 99th percentile | "
               "attempts during the outage | ÷ default without Retry-After | every change "
               "registered after recovery "
               "| echo: busiest second | mean |\n"
               "|---|---|---|---|---|---|---|---|---|---|\n";
  // Both passes are measured against the default build's attempts without Retry-After.
  for (const RetryAfter retry_after : {RetryAfter::None, RetryAfter::TimeLeft}) {
    const std::vector<Result>& results =
        retry_after == RetryAfter::TimeLeft ? outage_time_left : outage;
    for (std::size_t i = 0; i < options.settings.size(); ++i) {
      const Result& result = results[i];
      const Figures registration = FiguresOf(result.load.registration);
      const Figures echo = FiguresOf(result.load.echo);
      const double share = static_cast<double>(result.attempts_in_outage) /
                           static_cast<double>(outage[0].attempts_in_outage);
      std::cout << "| " << SettingText(options.settings[i]) << " | "
                << (retry_after == RetryAfter::TimeLeft ? "Retry-After: time left in the outage"
                                                        : "no Retry-After")
                << " | " << registration.busiest << " | " << Fixed(registration.mean, 1) << " | "
                << registration.p99 << " | " << result.attempts_in_outage << " | "
                << Fixed(share, 2) << " | " << Duration(result.last_registered - kOutage) << " | "
                << echo.busiest << " | " << Fixed(echo.mean, 1) << " |\n";
    }
  }
  return 0;
}
