// INI reading and writing with the profile rules: section and key lookup,
// value cuts and quotes, integer parsing, and the in-memory variant.
#include "platform/ini_file.h"

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/stream.h"

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

constexpr std::string_view kBlanks = " \t";
// When this UTF-8 byte-order mark is present at load, it is remembered and written back first.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

bool IsBlankLine(std::string_view line) { return Trim(line).empty(); }

// Text after the first ']' is ignored, so "[Main] ; note" names "Main". A line with '[' but no ']'
// is no header, and its leading '[' keeps it from being a key too.
bool ParseSectionLine(std::string_view line, std::string_view &name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[')
    return false;
  auto close = line.find(']');
  if (close == std::string_view::npos)
    return false;
  name = Trim(line.substr(1, close - 1));
  return true;
}

// The key is what comes before the first '=' and must not be empty, so "a=b=c" gives key "a" and
// value "b=c". Lines starting with ';' or '[' are never keys.
bool ParseKeyLine(std::string_view line, std::string_view &key, std::string_view &value) {
  line = Trim(line);
  if (line.empty() || line.front() == ';' || line.front() == '[')
    return false;
  auto eq = line.find('=');
  if (eq == std::string_view::npos)
    return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return !key.empty();
}

bool LooksQuoted(std::string_view v) {
  // Needs two matching quote characters: "\"\"" reads as an empty value, while a lone quote or
  // "'x\"" is kept as it is.
  return v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\'');
}

// At most kMaxIniValueLength UTF-8 characters.
std::string CutValue(std::string_view v) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Only bytes that do not have the form 10xxxxxx start a character, so the cut falls on the
    // byte that starts character 1024 and a multibyte character is never split.
    bool starts = (static_cast<unsigned char>(v[i]) & 0xC0) != 0x80;
    if (starts && ++chars > kMaxIniValueLength)
      return std::string(v.substr(0, i));
  }
  return std::string(v);
}

bool HasLineBreakOrNul(std::string_view s) {
  // The set is built with an explicit length of 3 so that the NUL is part of it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void CheckName(std::string_view name, std::string_view what, std::string_view forbidden) {
  // Blank edges are refused because reading trims them, so such a name could never be found again.
  bool bad = name.empty() || Trim(name) != name || HasLineBreakOrNul(name) ||
             name.find_first_of(forbidden) != std::string_view::npos;
  if (bad)
    throw EIniFileException("Invalid " + std::string(what) + " name \"" + std::string(name) + "\"");
}

void CheckKey(std::string_view key) {
  CheckName(key, "key", "=");
  // A key starting with ';' or '[' would read back as a comment or a section header.
  if (key.front() == ';' || key.front() == '[')
    throw EIniFileException("Invalid key name \"" + std::string(key) + "\"");
}

// Only the last part is looked up without regard to case: "conf/QV.INI" becomes
// ResolveFileNoCase("conf/", "QV.INI"). A path ending in '/' has an empty, non-bare last part and
// is returned unchanged.
std::string ResolveIniPath(const std::string &fileName) {
  if (fileName.empty())
    throw EIniFileException("Invalid file name \"\"");
  auto slash = fileName.rfind('/');
  if (slash == std::string::npos)
    return ResolveFileNoCase(GetWindowsDir(), fileName);
  std::string name = fileName.substr(slash + 1);
  if (!IsBareName(name))
    return fileName;
  return ResolveFileNoCase(fileName.substr(0, slash + 1), name);
}

} // namespace

std::string_view TIniLines::operator[](std::size_t i) const {
  // Lines are stored without their line ends; line i runs from the end of line i-1 to its own end.
  return std::string_view(text_).substr(Begin(i), ends_[i] - Begin(i));
}

// After line from changes length, every end from it on moves by the same amount so that later
// lines keep pointing at their own text.
void TIniLines::Shift(std::size_t from, std::int64_t by) {
  for (std::size_t j = from; j < ends_.size(); ++j)
    ends_[j] = static_cast<std::uint32_t>(static_cast<std::int64_t>(ends_[j]) + by);
}

void TIniLines::set(std::size_t i, std::string_view line) {
  // Replacing "a=1" (3 bytes) with "a=10" moves the end of line i and of every later line by +1.
  std::size_t begin = Begin(i), old = ends_[i] - begin;
  text_.replace(begin, old, line);
  Shift(i, static_cast<std::int64_t>(line.size()) - static_cast<std::int64_t>(old));
}

void TIniLines::insert(std::size_t i, std::string_view line) {
  std::size_t at = Begin(i);
  text_.insert(at, line);
  // The new end starts at the insertion point and is then shifted, with every later end, by the
  // line's length.
  ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(i), static_cast<std::uint32_t>(at));
  Shift(i, static_cast<std::int64_t>(line.size()));
}

void TIniLines::erase(std::size_t first, std::size_t last) {
  if (first >= last)
    return;
  // Removes the text from the start of line first to the end of line last-1; an empty range
  // returns before any offset is read.
  std::size_t begin = Begin(first), end = ends_[last - 1];
  text_.erase(begin, end - begin);
  ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(first),
              ends_.begin() + static_cast<std::ptrdiff_t>(last));
  Shift(first, -static_cast<std::int64_t>(end - begin));
}

int ParseProfileInt(std::string_view text, int defaultValue) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // "0x" alone is too short to count as hexadecimal, so its 'x' fails as a decimal digit and
  // defaultValue is given.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex)
    text.remove_prefix(2);
  if (text.empty())
    return defaultValue;
  std::uint64_t value = 0;
  // "-2147483648" reaches exactly 0x80000000 and "2147483648" exceeds 0x7FFFFFFF, giving the
  // default. With each digit the value is checked against a limit below 2^32, so the 64-bit sum
  // cannot overflow.
  const std::uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return defaultValue;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (value > limit)
      return defaultValue;
  }
  auto bits = static_cast<std::uint32_t>(value);
  // Negation works on the unsigned 32-bit pattern, so "-2147483648" stays 0x80000000 (INT_MIN) and
  // "-0x1" gives 0xFFFFFFFF, which is -1.
  if (negative)
    bits = 0u - bits;
  return static_cast<int>(bits);
}

TMemIniFile::TMemIniFile(const std::string &fileName) : path_(ResolveIniPath(fileName)) {
  std::string text;
  try {
    TFileStream file(path_);
    if (file.Size() > kMaxIniFileSize)
      throw EIniFileException("The settings file " + path_ + " is larger than " +
                              std::to_string(kMaxIniFileSize >> 20) + " MB");
    char buf[65536];
    while (std::size_t n = file.Read(buf, sizeof buf)) {
      text.append(buf, n);
      // The size is checked again while reading, because the file may grow after Size() was taken.
      if (static_cast<std::int64_t>(text.size()) > kMaxIniFileSize)
        throw EIniFileException("The settings file " + path_ + " is larger than " +
                                std::to_string(kMaxIniFileSize >> 20) + " MB");
    }
  } catch (const EInOutError &e) {
    // A missing file reads as empty; any other failure must keep writes away
    // from a file whose contents we could not see.
    unreadable_ = e.ErrorCode != 2; // 2: file not found
    if (unreadable_ && e.SystemError != 0)
      unreadableWhy_ = std::strerror(e.SystemError);
    return;
  }
  std::string_view rest = text;
  if (rest.starts_with(kBom)) {
    hasBom_ = true;
    rest.remove_prefix(kBom.size());
  }
  // A last line without LF is still a line, while a file ending in LF gives no extra empty line:
  // "a\n" yields just "a".
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // Every CR before the LF: a value read from a CR CR LF line must not keep a CR
    // that the next rewrite of the file would drop.
    while (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines_.push_back(line);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
}

// Each matching header opens a span that ends at the next header of any name, or at the end of the
// file; repeated sections give several spans in file order.
std::vector<TMemIniFile::Span> TMemIniFile::FindSections(std::string_view section) const {
  std::vector<Span> spans;
  bool inside = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name;
    if (!ParseSectionLine(lines_[i], name))
      continue;
    if (inside)
      spans.back().end = i;
    inside = SameTextNoCase(name, section);
    if (inside)
      spans.push_back({i, lines_.size()});
  }
  return spans;
}

std::size_t TMemIniFile::FindValueLine(std::string_view section, std::string_view key) const {
  auto spans = FindSections(section);
  if (spans.empty())
    return lines_.size();
  // Only the first section of that name is searched, and the first matching key wins.
  for (std::size_t i = spans[0].begin + 1; i < spans[0].end; ++i) {
    std::string_view k, v;
    if (ParseKeyLine(lines_[i], k, v) && SameTextNoCase(k, key))
      return i;
  }
  return lines_.size();
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
  std::size_t line = FindValueLine(section, key);
  if (line == lines_.size())
    return std::string(defaultValue);
  std::string_view k, v;
  ParseKeyLine(lines_[line], k, v);
  // One pair of quotes is removed before the cut: a stored "\" x \"" reads back as " x ".
  if (LooksQuoted(v))
    v = v.substr(1, v.size() - 2);
  return CutValue(v);
}

int TMemIniFile::ReadInteger(std::string_view section, std::string_view key,
                             int defaultValue) const {
  if (FindValueLine(section, key) == lines_.size())
    return defaultValue;
  return ParseProfileInt(ReadString(section, key, ""), defaultValue);
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view key,
                           bool defaultValue) const {
  // "yes" or "true" is not an integer and gives the default; "2" reads as true.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  CheckName(section, "section", "]");
  CheckKey(key);
  if (HasLineBreakOrNul(value))
    throw EIniFileException("Invalid value for key \"" + std::string(key) +
                            "\": line breaks are not allowed");
  std::string stored(value);
  // " a" is stored as "\" a\"" and "'x'" as "\"'x'\"", so ReadString's trim and quote removal give
  // back exactly what was written.
  if (Trim(value) != value || LooksQuoted(value))
    stored = "\"" + stored + "\"";

  auto spans = FindSections(section);
  if (spans.empty()) {
    // A new section goes at the end of the file, after a blank separator line unless the file is
    // empty or already ends in one.
    if (!lines_.empty() && !IsBlankLine(lines_.back()))
      lines_.push_back("");
    // Appended, not "[" + ...: GCC 12's -Wrestrict misreads the inlined insert at -O3.
    std::string header(1, '[');
    header.append(section).push_back(']');
    lines_.push_back(std::move(header));
    lines_.push_back(std::string(key) + "=" + stored);
    modified_ = true;
    return;
  }
  const Span &span = spans[0];
  for (std::size_t i = span.begin + 1; i < span.end; ++i) {
    std::string_view k, v;
    if (ParseKeyLine(lines_[i], k, v) && SameTextNoCase(k, key)) {
      lines_.set(i, std::string(k) + "=" + stored); // keeps the file's spelling of the key
      modified_ = true;
      return;
    }
  }
  std::size_t at = span.end;
  // The key goes after the section's last non-blank line, keeping the blank lines that part it
  // from the next section below it; the bound keeps it under the header.
  while (at > span.begin + 1 && IsBlankLine(lines_[at - 1]))
    --at;
  lines_.insert(at, std::string(key) + "=" + stored);
  modified_ = true;
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view key) {
  auto spans = FindSections(section);
  if (spans.empty())
    return;
  // Every copy in the section goes, so that the key then reads as absent.
  for (std::size_t i = spans[0].end; i-- > spans[0].begin + 1;) {
    std::string_view k, v;
    if (ParseKeyLine(lines_[i], k, v) && SameTextNoCase(k, key)) {
      lines_.erase(i, i + 1);
      modified_ = true;
    }
  }
}

void TMemIniFile::EraseSection(std::string_view section) {
  auto spans = FindSections(section);
  // Erased from the last span to the first, so that the earlier spans' indices stay valid.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    lines_.erase(it->begin, it->end);
    modified_ = true;
  }
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  auto spans = FindSections(section);
  if (spans.empty())
    return keys;
  for (std::size_t i = spans[0].begin + 1; i < spans[0].end; ++i) {
    std::string_view k, v;
    if (!ParseKeyLine(lines_[i], k, v))
      continue;
    bool seen = false;
    // Duplicates are matched without regard to case, and the first spelling in the file is kept.
    for (const std::string &known : keys)
      seen = seen || SameTextNoCase(known, k);
    if (!seen)
      keys.emplace_back(k);
  }
  return keys;
}

std::vector<std::string> TMemIniFile::ReadSections() const {
  std::vector<std::string> sections;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name;
    if (!ParseSectionLine(lines_[i], name))
      continue;
    bool seen = false;
    for (const std::string &known : sections)
      seen = seen || SameTextNoCase(known, name);
    if (!seen)
      sections.emplace_back(name);
  }
  return sections;
}

bool TMemIniFile::SectionExists(std::string_view section) const {
  return !FindSections(section).empty();
}

void TMemIniFile::UpdateFile() {
  // Without edits nothing is written, so a missing file is not created.
  if (!modified_)
    return;
  if (unreadable_)
    throw EIniFileException("Unable to write to " + path_ +
                            (unreadableWhy_.empty() ? "" : ": " + unreadableWhy_));
  std::string text = hasBom_ ? std::string(kBom) : std::string();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    text += lines_[i];
    // Every line, the last included, ends in LF, so a CR LF file comes back with LF ends.
    text += '\n';
  }
  try {
    WriteFileAtomic(path_, text, 0600);
  } catch (const EInOutError &e) {
    // Its text names the file and the system's reason.
    throw EIniFileException(e.Message());
  }
  // Cleared only after a successful write, so a failed UpdateFile keeps the edits and can be
  // called again.
  modified_ = false;
}

// Resolved again on every call, so a file that was renamed in letter case is still found.
std::string TIniFile::FileName() const { return ResolveIniPath(fileName_); }

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  // Each read loads and parses the whole file afresh.
  return TMemIniFile(fileName_).ReadString(section, key, defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  return TMemIniFile(fileName_).ReadInteger(section, key, defaultValue);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return TMemIniFile(fileName_).ReadBool(section, key, defaultValue);
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  return TMemIniFile(fileName_).ReadSection(section);
}

std::vector<std::string> TIniFile::ReadSections() const {
  return TMemIniFile(fileName_).ReadSections();
}

bool TIniFile::SectionExists(std::string_view section) const {
  return TMemIniFile(fileName_).SectionExists(section);
}

// Load, edit and rewrite in one call; an edit that throws, such as for an invalid name, never
// reaches UpdateFile, so the file stays untouched.
template <class Edit> void TIniFile::Change(Edit edit) {
  TMemIniFile ini(fileName_);
  edit(ini);
  ini.UpdateFile();
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Change([&](TMemIniFile &ini) { ini.WriteString(section, key, value); });
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  Change([&](TMemIniFile &ini) { ini.WriteInteger(section, key, value); });
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  Change([&](TMemIniFile &ini) { ini.WriteBool(section, key, value); });
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Change([&](TMemIniFile &ini) { ini.DeleteKey(section, key); });
}

void TIniFile::EraseSection(std::string_view section) {
  Change([&](TMemIniFile &ini) { ini.EraseSection(section); });
}

} // namespace platform
