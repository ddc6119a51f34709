// Reader of the STR0 string tables that hold the user-visible texts of the
// serial and fax layers (error texts, dispatch-log names, fax status texts).
//
// Layout, little-endian: "STR0", u32 count, count index entries of 12 bytes
// (u32 id, u32 byte offset of the text from the table start, u32 length in
// UTF-16 units) sorted by id, then the UTF-16LE texts without terminators.
#pragma once

#include "platform/exceptions.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// The reader's own failure; its messages come from the QFXSRMGR_STRINGS table.
class EQfxStringResourceError : public platform::Exception {
public:
  using platform::Exception::Exception;
};

// One index entry of a table.
struct TQfxStrEntry {
  std::uint32_t Id;
  std::uint32_t Offset; // bytes from the start of the table
  std::uint32_t Length; // UTF-16 code units
};

class TQfxStringResource {
public:
  // Opens the embedded table `resourceName` (see platform::FindResource).
  // Raises EQfxStringResourceError "String resource not found: <name>" when there
  // is no such resource, "Invalid QFString resource" when the table is malformed.
  explicit TQfxStringResource(std::string_view resourceName);

  // Opens a table held in memory; the bytes are copied. Raises
  // EQfxStringResourceError "Invalid QFString resource" when malformed.
  explicit TQfxStringResource(std::span<const std::byte> table);

  TQfxStringResource(const TQfxStringResource &) = delete;
  TQfxStringResource &operator=(const TQfxStringResource &) = delete;

  // The text of `id` in UTF-8; empty when the table has no such id.
  std::string Text(std::uint32_t id) const;

  // Writes the text of `id` into buf as a NUL-terminated UTF-8 string of at most
  // size - 1 bytes; a text too long loses whole characters from its end. An
  // unknown id gives an empty string; size 0 writes nothing. Returns buf.
  char *TextToBuf(std::uint32_t id, char *buf, std::size_t size) const;

  // The index entry of `id`, by binary search.
  std::optional<TQfxStrEntry> FindEntry(std::uint32_t id) const;

  std::uint32_t Count() const { return count_; }

private:
  void Open(std::span<const std::byte> table);
  std::u16string Units(std::uint32_t id) const;

  std::vector<std::byte> owned_;
  std::span<const std::byte> data_;
  std::uint32_t count_ = 0;
};

// Process-wide readers, opened on first use (so they work before any port or
// dispatcher exists) and alive until the program ends. A reader never changes
// after it is opened, so any thread may look texts up at the same time.
TQfxStringResource &ReaderMessages(); // QFXSRMGR_STRINGS
TQfxStringResource &ErrorStrings();   // QFX_ERROR_STRINGS_ENGLISH
TQfxStringResource &FaxStrings();     // QFX_FAX_STRINGS_ENGLISH

} // namespace runtime
