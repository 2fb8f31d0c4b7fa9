#include "platform/log/log.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/text/credentials.h"
#include "platform/text/text.h"

namespace dynamicdns::log {
namespace {

// The bytes of the UTF-8 character that c begins (a byte that is not UTF-8 counts as the widest
// character); 0 when c continues one.
std::size_t CharacterWidth(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x80) return 1;
  if (byte < 0xC0) return 0;
  if (byte < 0xE0) return 2;
  if (byte < 0xF0) return 3;
  return 4;
}

}  // namespace

std::string Timestamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return std::string(text, n);
}

std::string Stamped(std::string_view text) {
  std::string line = Timestamp(std::time(nullptr));
  line += ' ';
  line += text::WithoutCredentials(text);
  line += '\n';
  return line;
}

bool NamesStream(std::string_view journal_stream, dev_t device, ino_t inode) {
  const std::size_t colon = journal_stream.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long long named_device = 0;
  unsigned long long named_inode = 0;
  // from_chars takes no sign and no white space, so only plain decimal digits pass.
  return text::ParseDecimal(journal_stream.substr(0, colon), named_device) &&
         text::ParseDecimal(journal_stream.substr(colon + 1), named_inode) &&
         named_device == static_cast<unsigned long long>(device) &&
         named_inode == static_cast<unsigned long long>(inode);
}

bool IsJournal(int fd) {
  const char* journal_stream = std::getenv("JOURNAL_STREAM");
  if (journal_stream == nullptr) return false;
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  return NamesStream(journal_stream, status.st_dev, status.st_ino);
}

bool StderrIsJournal() { return IsJournal(fileno(stderr)); }

bool StdoutIsJournal() { return IsJournal(fileno(stdout)); }

std::string Prefixed(std::string_view text, Priority priority, bool journal) {
  if (!journal) return std::string(text);
  JournalLines lines{priority};
  return PrefixPiece(lines, text);
}

std::string PrefixPiece(JournalLines& lines, std::string_view piece) {
  const std::string prefix = "<" + std::to_string(static_cast<int>(lines.priority)) + ">";
  std::string out;
  out.reserve(piece.size() + prefix.size());
  for (const char c : piece) {
    const bool ends_line = c == '\n' || c == '\0';
    const std::size_t width = CharacterWidth(c);
    // The byte that ends a line goes on it, even past the bound.
    if (lines.line_open && !ends_line && width > 0 &&
        lines.line_bytes + width > kJournalLineBytes) {
      out += '\n';
      lines.line_open = false;
    }
    if (!lines.line_open) {
      out += prefix;
      lines.line_open = true;
      lines.line_bytes = 0;
    }
    out += c;
    ++lines.line_bytes;
    if (ends_line) lines.line_open = false;
  }
  return out;
}

void Write(Priority priority, std::string_view text) {
  if (text.empty()) return;
  const std::string out = Prefixed(text, priority, StderrIsJournal());
  // One write call, so that the lines are not interleaved with other output.
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void Line(std::string_view text) { Write(Priority::Warning, Stamped(text)); }

}  // namespace dynamicdns::log
