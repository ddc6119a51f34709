// Parsing string-table TSV files, writing STR0 tables, and generating the
// sources that embed resources.
#include "tools/resgen/str0_writer.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace resgen {
namespace {

std::string Where(std::string_view source, std::size_t line) {
  return std::string(source) + ":" + std::to_string(line) + ": ";
}

std::string Unescape(std::string_view text, std::string_view source, std::size_t line) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\t')
      throw Error(Where(source, line) + "a tab inside the text must be written \\t");
    if (c == '\r')
      throw Error(Where(source, line) + "carriage return in the line (use LF line ends)");
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == text.size())
      throw Error(Where(source, line) + "backslash at the end of the text");
    switch (text[i]) {
    case 't':
      out += '\t';
      break;
    case 'n':
      out += '\n';
      break;
    case '\\':
      out += '\\';
      break;
    default:
      throw Error(Where(source, line) + "unknown escape \\" + std::string(1, text[i]) +
                  " (only \\t, \\n and \\\\)");
    }
  }
  return out;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  const auto *s = reinterpret_cast<const unsigned char *>(text.data());
  std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char b = s[i];
    std::uint32_t cp;
    int extra;
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      extra = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      extra = 3;
    } else {
      throw Error("invalid UTF-8 byte 0x" +
                  [&] {
                    char hex[3];
                    std::snprintf(hex, sizeof hex, "%02X", b);
                    return std::string(hex);
                  }() +
                  " at byte " + std::to_string(i + 1) + " of the text");
    }
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= n)
        throw Error("truncated UTF-8 sequence at byte " + std::to_string(i + 1) + " of the text");
      if ((s[i + k] & 0xC0) != 0x80)
        throw Error("invalid UTF-8 sequence at byte " + std::to_string(i + 1) + " of the text");
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    static constexpr std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      throw Error("invalid UTF-8 sequence at byte " + std::to_string(i + 1) + " of the text");
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += extra + 1;
  }
  return out;
}

std::vector<TStringRow> ParseStringTsv(std::string_view content, std::string_view source) {
  std::vector<TStringRow> rows;
  std::size_t lineNo = 0;
  while (!content.empty()) {
    ++lineNo;
    std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
      throw Error(Where(source, lineNo) + "expected id<TAB>text");
    std::string_view idText = line.substr(0, tab);
    std::uint32_t id = 0;
    auto [ptr, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    if (idText.empty() || ec != std::errc() || ptr != idText.data() + idText.size())
      throw Error(Where(source, lineNo) + "id \"" + std::string(idText) +
                  "\" is not an unsigned 32-bit decimal number");
    if (!rows.empty() && id <= rows.back().Id)
      throw Error(Where(source, lineNo) + "id " + std::to_string(id) +
                  (id == rows.back().Id
                       ? " repeats the id before it"
                       : " is not above the id before it (" + std::to_string(rows.back().Id) +
                             "); ids must be sorted ascending"));
    std::string text = Unescape(line.substr(tab + 1), source, lineNo);
    try {
      Utf8ToUtf16(text);
    } catch (const Error &e) {
      throw Error(Where(source, lineNo) + e.what());
    }
    rows.push_back({id, std::move(text)});
  }
  return rows;
}

std::vector<std::byte> WriteStr0(std::span<const TStringRow> rows) {
  std::vector<std::u16string> texts;
  texts.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0 && rows[i].Id <= rows[i - 1].Id)
      throw Error("id " + std::to_string(rows[i].Id) +
                  (rows[i].Id == rows[i - 1].Id ? " is repeated" : " is out of order") +
                  "; ids must be strictly ascending");
    try {
      texts.push_back(Utf8ToUtf16(rows[i].Text));
    } catch (const Error &e) {
      throw Error("id " + std::to_string(rows[i].Id) + ": " + e.what());
    }
  }
  std::size_t offset = 8 + 12 * rows.size();
  std::size_t total = offset;
  for (const auto &t : texts)
    total += 2 * t.size();
  if (total > 0xFFFFFFFFu)
    throw Error("string table larger than 4 GiB");
  std::vector<std::byte> out(total);
  const char sig[4] = {'S', 'T', 'R', '0'};
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<std::byte>(sig[i]);
  platform::PutLE32(&out[4], static_cast<std::uint32_t>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    platform::PutLE32(&out[8 + 12 * i], rows[i].Id);
    platform::PutLE32(&out[12 + 12 * i], static_cast<std::uint32_t>(offset));
    platform::PutLE32(&out[16 + 12 * i], static_cast<std::uint32_t>(texts[i].size()));
    for (char16_t u : texts[i]) {
      platform::PutLE16(&out[offset], u);
      offset += 2;
    }
  }
  return out;
}

std::string SymbolFor(std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string sym = "qvres_";
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      sym += static_cast<char>(c);
    } else {
      sym += '_';
      sym += hex[c >> 4];
      sym += hex[c & 15];
    }
  }
  return sym;
}

namespace {

// A C++ string literal for `s`, every byte outside printable ASCII escaped.
std::string CppLiteral(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

} // namespace

std::string ResourceSource(std::string_view name, std::span<const std::byte> data) {
  std::string sym = SymbolFor(name);
  std::string out = "// Generated by qv_resgen from resource " + CppLiteral(name) +
                    "; do not edit.\n#include \"platform/resources.h\"\n\n"
                    "namespace {\nalignas(16) const unsigned char data[" +
                    std::to_string(data.size() + 1) + "] = {";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 20 == 0)
      out += "\n";
    out += std::to_string(static_cast<unsigned>(data[i]));
    out += ',';
  }
  out += "0};\n} // namespace\n\nextern const platform::detail::TResourceEntry " + sym +
         ";\nconst platform::detail::TResourceEntry " + sym + " = {" + CppLiteral(name) +
         ", data, " + std::to_string(data.size()) + "};\n";
  return out;
}

std::string IndexSource(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  auto dup = std::adjacent_find(names.begin(), names.end());
  if (dup != names.end())
    throw Error("two resources are named \"" + *dup + "\"");
  std::string out =
      "// Generated by qv_resgen; do not edit.\n#include \"platform/resources.h\"\n\n";
  for (const auto &n : names)
    out += "extern const platform::detail::TResourceEntry " + SymbolFor(n) + ";\n";
  out += "\nnamespace platform::detail {\n\nconst TResourceEntry *const ResourceIndex[] = {\n";
  for (const auto &n : names)
    out += "    &::" + SymbolFor(n) + ",\n";
  if (names.empty())
    out += "    nullptr,\n";
  out += "};\nconst std::size_t ResourceCount = " + std::to_string(names.size()) +
         ";\n\n} // namespace platform::detail\n";
  return out;
}

} // namespace resgen
