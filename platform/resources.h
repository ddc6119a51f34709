// Read-only data built into the program: the files under resources/ (fax font,
// icons, cover template) and the string tables made from resources/strings/*.tsv.
// A resource is named by its path relative to resources/ ("faxfont.bin"); a string
// table by its file name without ".tsv" ("QFX_ERROR_STRINGS_ENGLISH").
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

// The bytes of the named resource (exact, case-sensitive name), or nothing.
// The bytes live as long as the program.
std::optional<std::span<const std::byte>> FindResource(std::string_view name);

namespace detail {

// Written by the resource generator: one entry per resource, and the index of
// all entries sorted by name (byte order).
struct TResourceEntry {
  const char *Name;
  const unsigned char *Data;
  std::size_t Size;
};

extern const TResourceEntry *const ResourceIndex[];
extern const std::size_t ResourceCount;

} // namespace detail
} // namespace platform
