// Our INI module for QV.INI and QVPD.INI, with the rules of the Windows
// profile calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Profile files (QV.INI, QVPD.INI) with the rules of the Windows profile calls:
// - a "[Section]" line starts a section, "key=value" lines follow; section and
//   key names compare without regard to ASCII case and the first match wins;
// - comments (";..."), blank and unknown lines, unknown keys and the order of
//   everything are kept on rewrite;
// - values are trimmed and lose one pair of surrounding quotes (" or '); reads
//   give at most kMaxIniValueLength characters;
// - integers are decimal or "0x"/"0X" hexadecimal (up to 32 bits); anything else
//   gives the default ("12abc" too); Booleans are written "1"/"0" and read as
//   integers (non-zero is true);
// - CR LF and LF line ends are read (CRs before the LF belong to the line end),
//   LF is written; text is UTF-8;
// - files over kMaxIniFileSize give EIniFileException naming the file;
// - a bare file name (no '/') means the Windows folder (GetWindowsDir); the last
//   part of every path is looked up without regard to case;
// - writes replace the file atomically with mode 0600; a failed write throws
//   EIniFileException "Unable to write to <full path>: <system error>" and leaves the file as
//   it was. A file that exists but cannot be read is never overwritten.
// Resolving a bare name may throw GetWindowsDir's EInOutError.
// Writes refuse (EIniFileException, file untouched) names that could not be
// read back: empty or blank-edged names, '[' or ';' at the start or '=' in a
// key, ']' in a section, and line breaks or NUL anywhere. A value with blanks
// at its edges or that looks quoted is written in quotes so it reads back as given.

inline constexpr std::size_t kMaxIniValueLength = 1023;
// Larger files are refused (EIniFileException) rather than loaded.
inline constexpr std::int64_t kMaxIniFileSize = 16 << 20;

// The lines of a profile file in one text buffer with their end offsets: a file
// of many short lines costs four bytes a line.
class TIniLines {
public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const;
  std::string_view back() const { return (*this)[size() - 1]; }
  void push_back(std::string_view line) { insert(size(), line); }
  void set(std::size_t i, std::string_view line);
  void insert(std::size_t i, std::string_view line);
  // Removes lines [first, last).
  void erase(std::size_t first, std::size_t last);

private:
  std::size_t Begin(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  void Shift(std::size_t from, std::int64_t by);

  std::string text_;
  std::vector<std::uint32_t> ends_;
};

// The file loaded once into memory: reads and edits work on that copy and
// UpdateFile writes all edits in one rewrite. For several reads or writes in
// one pass over the file.
class TMemIniFile {
public:
  explicit TMemIniFile(const std::string &fileName);

  const std::string &FileName() const { return path_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // Removes the key (every copy of it in the section's first occurrence, so it
  // then reads as absent).
  void DeleteKey(std::string_view section, std::string_view key);
  // Removes the section (every section of that name) with all its lines.
  void EraseSection(std::string_view section);
  // Key names of the section in file order, each name once.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // Section names in file order, each name once.
  std::vector<std::string> ReadSections() const;
  // The file has a "[section]" line (even with no keys below it).
  bool SectionExists(std::string_view section) const;

  bool Modified() const { return modified_; }
  // Writes the edits (when there are any) atomically; see the rules above.
  void UpdateFile();

private:
  struct Span {
    std::size_t begin; // the section's header line
    std::size_t end;   // one past its last line
  };
  std::vector<Span> FindSections(std::string_view section) const;
  // The line of the key's value, or lines_.size() when there is none.
  std::size_t FindValueLine(std::string_view section, std::string_view key) const;

  std::string path_;
  TIniLines lines_;
  bool hasBom_ = false;
  bool unreadable_ = false;
  std::string unreadableWhy_; // the system's reason it could not be read, when known
  bool modified_ = false;
};

// One profile file used call by call: each operation opens the file by its
// path, reads or rewrites it and closes it, caching nothing in between, so two
// programs can share the file.
class TIniFile {
public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  // The full path the next operation opens.
  std::string FileName() const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);
  std::vector<std::string> ReadSection(std::string_view section) const;
  std::vector<std::string> ReadSections() const;
  bool SectionExists(std::string_view section) const;

private:
  template <class Edit> void Change(Edit edit);

  std::string fileName_;
};

// Parses a profile integer: optional sign, then decimal digits or "0x"/"0X"
// and up to 8 hex digits (taken as a 32-bit pattern, 0xFFFFFFFF is -1).
// Gives defaultValue for anything else, out-of-range decimals included.
int ParseProfileInt(std::string_view text, int defaultValue);

} // namespace platform
