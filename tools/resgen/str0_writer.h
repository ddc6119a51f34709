// Build-time side of the embedded resources: reads string-table TSV files,
// writes the STR0 table layout and the C++ sources that embed resources.
// Used by the qv_resgen host tool and by tests that need hand-made tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace resgen {

// Bad input: the message says what is wrong and where.
class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TStringRow {
  std::uint32_t Id;
  std::string Text; // UTF-8
};

// Parses "id<TAB>text" lines (LF ends a line; escapes \t, \n and \\ in the text).
// Refuses malformed lines, unknown escapes, invalid UTF-8, and ids that are not
// strictly ascending. `source` names the input in messages ("file.tsv:12: ...").
std::vector<TStringRow> ParseStringTsv(std::string_view content, std::string_view source);

// UTF-8 to UTF-16 code units; throws Error on invalid UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included).
std::u16string Utf8ToUtf16(std::string_view text);

// The STR0 table: "STR0", count, 12-byte index entries (id, offset, length in
// UTF-16 units), then the UTF-16LE texts in index order. Throws Error when ids are
// unsorted or repeated or a text is not valid UTF-8.
std::vector<std::byte> WriteStr0(std::span<const TStringRow> rows);

// The C++ symbol that holds the bytes of the resource `name`: letters and digits
// are kept, every other byte becomes _XX (hex), so distinct names never collide.
std::string SymbolFor(std::string_view name);

// One translation unit defining the byte array of a resource (one spare zero byte
// after the data, so an empty resource is still a valid array).
std::string ResourceSource(std::string_view name, std::span<const std::byte> data);

// The index translation unit: every resource by name, sorted, as
// platform::detail::ResourceIndex / ResourceCount. Throws Error on a repeated name.
std::string IndexSource(std::vector<std::string> names);

} // namespace resgen
