// Date-and-time-stamped lines on standard error: "YYYY/MM/DD HH:MM:SS <text>" in local time.
// When standard error is the systemd journal, every line written there starts with a syslog
// priority prefix ("<3>", "<4>") that journald strips and files the line under.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace dynamicdns::log {

// How bad what a line tells is, as a syslog priority.
enum class Priority {
  Error = 3,    // the program ends
  Warning = 4,  // a failure the daemon will try again
  Info = 6,     // what the program passes on as it came (the registration reply)
};

// "YYYY/MM/DD HH:MM:SS" for the given moment, in local time.
std::string Timestamp(std::time_t when);

// The stamped line for text at the present moment, line break included, without credentials:
// an error text may quote a URL whole, a proxy's included.
std::string Stamped(std::string_view text);

// Whether `journal_stream` (the value of JOURNAL_STREAM, "<device>:<inode>" in decimal) names the
// file with this device and inode number.
bool NamesStream(std::string_view journal_stream, dev_t device, ino_t inode);

// Whether the descriptor is the journal stream that JOURNAL_STREAM names.
bool IsJournal(int fd);

// Whether standard error is the journal stream that JOURNAL_STREAM names.
bool StderrIsJournal();

// Whether standard output is the journal stream that JOURNAL_STREAM names.
bool StdoutIsJournal();

// `text` as PrefixPiece writes it to the journal, as one piece, when `journal` is set: every line
// begins with the priority's prefix. Unchanged otherwise.
std::string Prefixed(std::string_view text, Priority priority, bool journal);

// A text written to the journal piece by piece, every line of it under one priority. journald
// ends a line at a line break or a NUL byte and reads a "<N>" at its start as its priority, so
// each line gets the prefix. A line is written whole, one journal record, unless it would pass
// kJournalLineBytes: it is then continued on a new prefixed line. journald also cuts a line
// longer than its LineMax (48K unless set lower, 79 bytes at the least) and reads a priority at
// each cut; the callers keep that from mattering, as every "<" of the outside text they write
// is escaped (text::kLessThanEscape), so no piece of a line can begin with one.
struct JournalLines {
  Priority priority;
  bool line_open = false;      // a line has begun and not yet ended
  std::size_t line_bytes = 0;  // bytes of the open line after its prefix
};

// The most bytes of a line after its prefix, so that prefix, line and line break fit in 4096:
// far below journald's usual LineMax, and far above any line of the program's own, each of which
// quotes a bounded part of any outside text.
inline constexpr std::size_t kJournalLineBytes = 4092;

// The bytes to write for the next piece of the text; a line is never continued inside a UTF-8
// character.
std::string PrefixPiece(JournalLines& lines, std::string_view piece);

// Writes text (whole lines, each ending with a line break) to standard error in one write call,
// each line prefixed for the journal when standard error is the journal.
void Write(Priority priority, std::string_view text);

// Writes one stamped line to standard error (a line break is added): a failure that the program
// will try again.
void Line(std::string_view text);

}  // namespace dynamicdns::log
