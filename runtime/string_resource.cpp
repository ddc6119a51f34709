// STR0 table reading: the table checked before use, entries found by id, and
// UTF-16 texts turned into UTF-8.
#include "runtime/string_resource.h"

#include "platform/byte_order.h"
#include "platform/resources.h"

#include <cstring>

namespace runtime {
namespace {

// Resource names handed to platform::FindResource; the messages table holds the reader's own error
// texts.
constexpr std::string_view kMessagesTable = "QFXSRMGR_STRINGS";
constexpr std::string_view kErrorTable = "QFX_ERROR_STRINGS_ENGLISH";
constexpr std::string_view kFaxTable = "QFX_FAX_STRINGS_ENGLISH";

// Ids of the QFXSRMGR_STRINGS texts.
enum : std::uint32_t { srNotFound = 3, srInvalid = 5 };

// Little-endian 32-bit value at byte offset at; callers keep at + 4 within d, which ValidTable
// ensures for the header and every entry slot.
std::uint32_t U32At(std::span<const std::byte> d, std::size_t at) {
  return platform::GetLE32(&d[at]);
}

// Every check in 64 bits, so no count or offset can wrap around.
bool ValidTable(std::span<const std::byte> d) {
  // Layout: "STR0", a 32-bit entry count, then 12-byte entries (id, byte offset, length in UTF-16
  // units), then the texts. With two entries the texts start at byte 32 or later.
  if (d.size() < 8 || std::memcmp(d.data(), "STR0", 4) != 0)
    return false;
  std::uint64_t count = U32At(d, 4);
  std::uint64_t textStart = 8 + 12 * count;
  if (textStart > d.size())
    return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::size_t at = 8 + 12 * i;
    std::uint64_t offset = U32At(d, at + 4);
    std::uint64_t length = U32At(d, at + 8);
    // Each text must lie wholly in the texts area; 2 * length because each unit takes two bytes.
    if (offset < textStart || offset + 2 * length > d.size())
      return false;
    // Ids must rise strictly, since FindEntry binary-searches them; a duplicate id fails the whole
    // table.
    if (i > 0 && U32At(d, at) <= U32At(d, at - 12))
      return false;
  }
  return true;
}

void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 to UTF-8 one character at a time; a lone surrogate becomes U+FFFD.
// Stops before the first character that would make the result exceed maxBytes.
std::string ToUtf8(const std::u16string &units, std::size_t maxBytes) {
  std::string out;
  for (std::size_t i = 0; i < units.size();) {
    char32_t cp = units[i];
    std::size_t used = 1;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      used = 2;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    std::size_t before = out.size();
    AppendUtf8(out, cp);
    // A character that overflows is dropped whole: with maxBytes 3 and "éé" the first two bytes
    // stay and the second é is not half-written.
    if (out.size() > maxBytes) {
      out.resize(before);
      break;
    }
    i += used;
  }
  return out;
}

// "%s" or "%d" in a message takes the argument; "%%" is a percent sign.
std::string FormatReaderMessage(std::string_view format, std::string_view arg) {
  std::string out;
  bool argUsed = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      char spec = format[i + 1];
      // Only the first %s or %d takes the argument; later ones, other specifiers and a '%' at the
      // very end are copied as they stand.
      if (spec == '%' || ((spec == 's' || spec == 'd') && !argUsed)) {
        out += spec == '%' ? std::string_view("%") : arg;
        argUsed = argUsed || spec != '%';
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

// A message of the reader itself. The messages table is checked before it is
// opened, so a broken one cannot recurse into raising while it is being opened.
std::string ReaderMessageText(std::uint32_t id, std::string_view arg) {
  // Decided once per process; when the table is missing or broken, every later message uses the
  // plain fallback text.
  static const TQfxStringResource *const messages = []() -> const TQfxStringResource * {
    auto data = platform::FindResource(kMessagesTable);
    if (!data || !ValidTable(*data))
      return nullptr;
    return &ReaderMessages();
  }();
  if (!messages)
    return std::string(kMessagesTable) + " unusable: message " + std::to_string(id) + " " +
           std::string(arg);
  return FormatReaderMessage(messages->Text(id), arg);
}

[[noreturn]] void RaiseReaderError(std::uint32_t id, std::string_view arg = {}) {
  throw EQfxStringResourceError(ReaderMessageText(id, arg));
}

} // namespace

TQfxStringResource::TQfxStringResource(std::string_view resourceName) {
  auto data = platform::FindResource(resourceName);
  // The name, cut to 255 bytes, becomes the argument of the not-found message.
  if (!data)
    RaiseReaderError(srNotFound, resourceName.substr(0, 255));
  Open(*data);
}

TQfxStringResource::TQfxStringResource(std::span<const std::byte> table)
    : owned_(table.begin(), table.end()) {
  // data_ views the copy in owned_, so the caller's buffer need not outlive the object.
  Open(owned_);
}

void TQfxStringResource::Open(std::span<const std::byte> table) {
  if (!ValidTable(table))
    RaiseReaderError(srInvalid);
  data_ = table;
  // Validation comes before storing, so FindEntry and Units read entries and texts without bounds
  // checks of their own.
  count_ = U32At(table, 4);
}

std::optional<TQfxStrEntry> TQfxStringResource::FindEntry(std::uint32_t id) const {
  std::uint32_t low = 0, high = count_;
  while (low < high) {
    // Ids 1, 3, 5 and a search for 4: mid 1 (3 < 4) moves low to 2, mid 2 (5 > 4) moves high to 2,
    // and the loop ends with nullopt.
    std::uint32_t mid = low + (high - low) / 2;
    std::size_t at = 8 + 12 * static_cast<std::size_t>(mid);
    std::uint32_t entryId = U32At(data_, at);
    if (entryId == id)
      return TQfxStrEntry{entryId, U32At(data_, at + 4), U32At(data_, at + 8)};
    if (entryId < id)
      low = mid + 1;
    else
      high = mid;
  }
  return std::nullopt;
}

std::u16string TQfxStringResource::Units(std::uint32_t id) const {
  std::u16string units;
  // An unknown id gives an empty text, which LookupErrorText takes as having no table text.
  if (auto e = FindEntry(id)) {
    units.resize(e->Length);
    for (std::uint32_t i = 0; i < e->Length; ++i) {
      std::size_t at = e->Offset + 2 * static_cast<std::size_t>(i);
      units[i] = static_cast<char16_t>(platform::GetLE16(&data_[at]));
    }
  }
  return units;
}

std::string TQfxStringResource::Text(std::uint32_t id) const {
  return ToUtf8(Units(id), std::string::npos);
}

char *TQfxStringResource::TextToBuf(std::uint32_t id, char *buf, std::size_t size) const {
  // Size 0 leaves buf untouched; otherwise one byte is held back for the terminating NUL and the
  // text is cut on a character boundary.
  if (size == 0)
    return buf;
  std::string text = ToUtf8(Units(id), size - 1);
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  return buf;
}

TQfxStringResource &ReaderMessages() {
  // Built on the first call; a constructor that throws leaves the static unbuilt, so the next call
  // tries again.
  static TQfxStringResource reader(kMessagesTable);
  return reader;
}

TQfxStringResource &ErrorStrings() {
  static TQfxStringResource reader(kErrorTable);
  return reader;
}

TQfxStringResource &FaxStrings() {
  static TQfxStringResource reader(kFaxTable);
  return reader;
}

} // namespace runtime
