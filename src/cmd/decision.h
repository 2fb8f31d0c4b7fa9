// The pieces of one update run that need no outside world: which status line a setting earns,
// which addresses are chosen, whether the service must be told, and what it is told.
#pragma once

#include <string>
#include <string_view>

#include "model/record.h"
#include "model/setting.h"

namespace dynamicdns::cmd {

struct Addresses {
  std::string ipv4;
  std::string ipv6;
};

// The status line (with its line break) of the first required field that is missing, checked
// as interface, name, domain, then both stored addresses; the empty text when none is missing.
std::string_view MissingField(const model::Setting& setting);

// The addresses to send: a disabled family gets the empty text; an enabled family whose lookup
// found nothing keeps the address stored for it, so a failed lookup never erases a record.
Addresses ChooseAddresses(const model::Setting& setting, const Addresses& found);

// Whether the service must be told: when forced, or when a chosen address differs from the
// stored one (compared byte for byte).
bool NeedsRegistration(bool force, const model::Setting& setting, const Addresses& chosen);

// The request for the chosen addresses; sn, token and ts are left empty.
model::Record RecordFor(const model::Setting& setting, const Addresses& chosen);

// The status line (with its line break) of a run in which nothing changed.
extern const std::string_view kUnchangedLine;

// The status lines (with their line breaks) of the missing required fields.
extern const std::string_view kNoInterfaceLine;
extern const std::string_view kNoNameLine;
extern const std::string_view kNoDomainLine;
extern const std::string_view kNoAddressLine;

}  // namespace dynamicdns::cmd
