// The component stream writer and checked reader, the registry of design
// classes, and the design file, clipboard and clone operations.
#include "coverdesign/object_filer.h"

#include "coverdesign/design_surface.h"
#include "coverdesign/template_text.h"
#include "platform/byte_order.h"
#include "platform/files.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <unordered_set>

namespace coverdesign {
namespace {

// The registry is a function-local static, so it is built on the first call and exists for any
// registration whenever that happens.
std::map<std::string, TObjectFactory> &Registry() {
  static std::map<std::string, TObjectFactory> registry;
  return registry;
}

const char kSignature[] = "TPF0";

// Letters, digits and underscores only, not starting with a digit; the empty string is rejected.
// Each char is cast to unsigned char before the ctype calls.
bool IsIdentifier(const std::string &s) {
  if (s.empty())
    return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
      return false;
  return !std::isdigit(static_cast<unsigned char>(s[0]));
}

} // namespace

void TComponentWriter::ShortText(std::string_view text) {
  // The length must fit one byte, so longer text is cut: 300 characters write a length of 255 and
  // drop the last 45.
  const size_t n = std::min<size_t>(text.size(), 255);
  Byte(uint8_t(n));
  out_.append(text.substr(0, n));
}

void TComponentWriter::Integer(int32_t v) {
  auto le = [this](int32_t value, int bytes) {
    char b[4];
    platform::PutLE32(b, uint32_t(value));
    out_.append(b, size_t(bytes));
  };
  // Chooses the smallest of three widths and writes the low bytes of the little-endian form: 100
  // gives type 2 and 64; 200 gives type 3 and C8 00; -1 gives type 2 and FF.
  if (v >= -128 && v <= 127) {
    Byte(2);
    le(v, 1);
  } else if (v >= -32768 && v <= 32767) {
    Byte(3);
    le(v, 2);
  } else {
    Byte(4);
    le(v, 4);
  }
}

void TComponentWriter::String(std::string_view bytes) {
  // Up to 255 bytes use type 6 with one length byte; longer strings use type 12 with a 4-byte
  // little-endian length, e.g. 300 bytes write 12, 2C 01 00 00, then the bytes.
  if (bytes.size() <= 255) {
    Byte(6);
    ShortText(bytes);
    return;
  }
  Byte(12);
  char n[4];
  platform::PutLE32(n, uint32_t(bytes.size()));
  out_.append(n, sizeof n);
  out_.append(bytes);
}

void TComponentWriter::Ident(std::string_view name) {
  Byte(vaIdent);
  ShortText(name);
}

// Names must be non-empty, because the terminating zero byte reads back as an empty name and the
// reader stops there.
void TComponentWriter::Set(const std::vector<std::string> &names) {
  Byte(vaSet);
  for (const std::string &n : names)
    ShortText(n);
  Byte(0);
}

void TComponentWriter::Extended(double value) {
  // 80-bit extended: 64-bit mantissa with explicit integer bit, 15-bit exponent.
  Byte(vaExtended);
  uint64_t mant = 0;
  uint16_t se = 0;
  if (value != 0 && std::isfinite(value)) {
    int exp = 0;
    // value = (2m) times 2^(exp-1), so the biased exponent is exp - 1 + 16383. For 1.0, frexp
    // gives m = 0.5 and exp = 1, so mant = 2^63 and se = 0x3FFF. Zero and non-finite values leave
    // both fields at 0 and keep only the sign.
    const double m = std::frexp(std::fabs(value), &exp); // 0.5 <= m < 1
    mant = uint64_t(std::ldexp(m, 64));
    se = uint16_t(exp - 1 + 16383);
  }
  if (std::signbit(value))
    se |= 0x8000;
  char b[10];
  platform::PutLE64(b, mant);
  platform::PutLE16(b + 8, se);
  out_.append(b, sizeof b);
}

void TComponentReader::Fail(const std::string &what) const {
  // The message ends with the position reached, so the byte where reading stopped is reported.
  throw EFilerError(what + " at byte " + std::to_string(pos_));
}

const uint8_t *TComponentReader::Take(size_t count) {
  // Comparing with the bytes left, rather than adding count to pos_, cannot overflow for a huge
  // count and keeps pos_ within the stream.
  if (count > bytes_.size() - pos_)
    Fail("Unexpected end of stream");
  const uint8_t *p = bytes_.data() + pos_;
  pos_ += count;
  return p;
}

uint8_t TComponentReader::Byte() { return *Take(1); }

uint8_t TComponentReader::PeekByte() {
  if (AtEnd())
    Fail("Unexpected end of stream");
  return bytes_[pos_];
}

std::string TComponentReader::ShortText() {
  // One length byte, then that many bytes; a zero length reads an empty string.
  const uint8_t n = Byte();
  const uint8_t *p = Take(n);
  return std::string(reinterpret_cast<const char *>(p), n);
}

int32_t TComponentReader::Integer() {
  const uint8_t type = Byte();
  const uint8_t *p;
  switch (type) {
  case 2:
    // The int8_t and int16_t casts sign-extend, so FF reads as -1, as the writer encoded it.
    return int8_t(*Take(1));
  case 3:
    p = Take(2);
    return int16_t(platform::GetLE16(p));
  case 4:
    p = Take(4);
    return int32_t(platform::GetLE32(p));
  default:
    // Stepping back makes Fail report the position of the bad type byte itself.
    --pos_;
    Fail("Invalid property value (integer expected)");
  }
}

std::string TComponentReader::String() {
  const uint8_t type = Byte();
  std::string bytes;
  if (type == 6) {
    bytes = ShortText();
  } else if (type == 12) {
    const uint8_t *p = Take(4);
    const uint32_t n = platform::GetLE32(p);
    // Checked against the bytes left before anything is allocated.
    const uint8_t *data = Take(n);
    bytes.assign(reinterpret_cast<const char *>(data), n);
  } else {
    --pos_;
    Fail("Invalid property value (string expected)");
  }
  return DecodeTemplateText(bytes);
}

bool TComponentReader::Boolean() {
  const uint8_t type = Byte();
  // 8 and 9 are the two type bytes the writer uses for false and true.
  if (type == 8)
    return false;
  if (type == 9)
    return true;
  --pos_;
  Fail("Invalid property value (Boolean expected)");
}

std::string TComponentReader::Ident() {
  if (Byte() != vaIdent) {
    --pos_;
    Fail("Invalid property value (identifier expected)");
  }
  std::string s = ShortText();
  // The text is checked after it is read, so a valid tag with an invalid name still fails.
  if (!IsIdentifier(s))
    Fail("Invalid identifier");
  return s;
}

std::vector<std::string> TComponentReader::Set() {
  if (Byte() != vaSet) {
    --pos_;
    Fail("Invalid property value (set expected)");
  }
  std::vector<std::string> names;
  for (;;) {
    std::string n = ShortText();
    if (n.empty())
      return names;
    // Reading stops at the first empty name; 32 names are accepted, and a 33rd fails.
    if (names.size() >= 32)
      Fail("Set too large");
    names.push_back(std::move(n));
  }
}

double TComponentReader::Extended() {
  if (Byte() != vaExtended) {
    --pos_;
    Fail("Invalid property value (number expected)");
  }
  const uint8_t *p = Take(10);
  const uint64_t mant = platform::GetLE64(p);
  const uint16_t se = platform::GetLE16(p + 8);
  const int exp = (se & 0x7FFF);
  // Inverse of the writer: value = mant times 2^(exp - 16383 - 63). For se 0x3FFF and mant 2^63
  // this gives 2^63 times 2^-63 = 1.0. The sign bit is applied last.
  double v = exp == 0 && mant == 0 ? 0.0 : std::ldexp(double(mant), exp - 16383 - 63);
  return (se & 0x8000) ? -v : v;
}

void TComponentReader::SkipValue() {
  // Only peeks, so each reader below consumes and checks the type byte itself; booleans and nil
  // are the type byte alone.
  const uint8_t type = PeekByte();
  switch (type) {
  case 2:
  case 3:
  case 4:
    Integer();
    break;
  case 6:
  case 12:
    String();
    break;
  case 8:
  case 9:
  case vaNil:
    Byte();
    break;
  case vaIdent:
    Ident();
    break;
  case vaSet:
    Set();
    break;
  case vaExtended:
    Extended();
    break;
  default:
    Fail("Invalid property value type " + std::to_string(type));
  }
}

void RegisterDesignClass(const std::string &className, TObjectFactory factory) {
  // A later registration under the same name replaces the earlier factory.
  Registry()[className] = factory;
}

std::unique_ptr<TKGraphicControl> CreateDesignObject(const std::string &className) {
  auto it = Registry().find(className);
  return it == Registry().end() ? nullptr : it->second();
}

std::string TKLabelObjectFiler::ListBytes(const std::vector<TKGraphicControl *> &objects) {
  TComponentWriter w;
  // Layout: a leading 1; per object the signature, class, name and properties, then one zero
  // ending the properties and one ending the children; a final zero ends the list. ReadList
  // expects exactly this.
  w.Byte(1);
  for (const TKGraphicControl *obj : objects) {
    for (int i = 0; i < 4; ++i)
      w.Byte(uint8_t(kSignature[i]));
    w.ShortText(obj->ClassName());
    w.ShortText(obj->Name);
    obj->WriteProperties(w);
    w.Byte(0);
    w.Byte(0);
  }
  w.Byte(0);
  return w.Bytes();
}

namespace {

std::vector<TKGraphicControl *> AllObjects(TKBasePanel &surface) {
  std::vector<TKGraphicControl *> all;
  for (const auto &o : surface.Objects())
    all.push_back(o.get());
  return all;
}

// The file's bytes; nothing when it does not exist.
std::optional<std::string> ReadWhole(const std::string &fileName) {
  // A missing or non-regular path yields nothing, while an existing file that cannot be opened
  // throws.
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  std::ifstream in(fileName, std::ios::binary);
  if (!in)
    throw EFilerError("Cannot open file " + fileName);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

void TKLabelObjectFiler::SaveToFile(TKBasePanel &surface, const std::string &fileName) {
  // The design file is written with the umask mode, unlike the selection and object files, which
  // are owner-only (0600).
  platform::WriteFileAtomic(fileName, ListBytes(AllObjects(surface)), platform::kUmaskMode);
}

void TKLabelObjectFiler::WriteSelection(TKBasePanel &surface, const std::string &fileName) {
  // Without a selection nothing is written, and any existing file is left as it was.
  if (!surface.Overlay().HasSelection())
    return;
  platform::WriteFileAtomic(fileName, ListBytes(surface.Overlay().Selection()), 0600);
}

void TKLabelObjectFiler::WriteObject(TKGraphicControl &object, const std::string &fileName) {
  platform::WriteFileAtomic(fileName, ListBytes({&object}), 0600);
}

void TKLabelObjectFiler::LoadFromFile(TKBasePanel &surface, const std::string &fileName) {
  const auto bytes = ReadWhole(fileName);
  if (!bytes)
    return;
  ReadList(surface, std::span(reinterpret_cast<const uint8_t *>(bytes->data()), bytes->size()));
}

void TKLabelObjectFiler::PasteFromFile(TKBasePanel &surface, const std::string &fileName) {
  // Pasting is reset on the throwing path too, so the paste offset applies only within this call.
  Pasting = true;
  try {
    LoadFromFile(surface, fileName);
  } catch (...) {
    Pasting = false;
    throw;
  }
  Pasting = false;
}

std::vector<TKGraphicControl *> TKLabelObjectFiler::ReadList(TKBasePanel &surface,
                                                             std::span<const uint8_t> bytes) {
  TComponentReader r(bytes);
  std::vector<TKGraphicControl *> read;
  // Seeded with the surface's names so that read objects never take a name already in use.
  std::unordered_set<std::string> held;
  for (const auto &o : surface.Objects())
    held.insert(o->Name);
  int nextName = 0; // names below it are all held
  // Every object read gets its Loaded call, also when a later one fails.
  auto finish = [&read] {
    for (TKGraphicControl *o : read)
      o->Loaded();
  };
  try {
    // The leading byte must be the 1 that ListBytes writes.
    if (r.Byte() != 1)
      r.Fail("Invalid stream format");
    while (r.PeekByte() != 0) {
      if (read.size() >= size_t(kMaxFiledObjects))
        r.Fail("Too many objects");
      std::string signature;
      for (int i = 0; i < 4; ++i)
        signature += char(r.Byte());
      if (signature != kSignature)
        r.Fail("Invalid stream format");
      const std::string className = r.ShortText();
      // An unknown class fails before any of its properties are read.
      std::unique_ptr<TKGraphicControl> obj = CreateDesignObject(className);
      if (!obj)
        r.Fail("Class " + className + " not found");
      const std::string streamName = r.ShortText();
      // An object that fails while its properties are read is destroyed with obj and is never
      // inserted or given Loaded.
      obj->SetLoading(true);
      while (r.PeekByte() != 0) {
        const std::string path = r.ShortText();
        // Only a name longer than "On" that starts with it and holds an identifier or nil is
        // skipped; any other property goes to ReadProperty, and a false result fails.
        if (path.size() > 2 && path.starts_with("On") &&
            (r.PeekByte() == vaIdent || r.PeekByte() == vaNil)) {
          // Event handlers named in a file never bind to anything.
          r.SkipValue();
          continue;
        }
        if (!obj->ReadProperty(path, r))
          r.Fail("Error reading " + streamName + "." + path + ": Property does not exist");
      }
      // This is the zero that ended the property loop; the next byte must be the empty child list.
      r.Byte();
      if (r.Byte() != 0)
        r.Fail("Design objects have no children");
      // A fresh name: Component0, Component1, ... not yet held on the surface.
      obj->Name = streamName;
      // nextName is incremented before the break because break skips the loop's own step. With
      // Component0 and Component2 held, the first object gets Component1 and the next gets
      // Component3. If Component0 through Component1000 are all held, the stream's name stays.
      for (; nextName <= 1000; ++nextName) {
        const std::string candidate = "Component" + std::to_string(nextName);
        if (!held.count(candidate)) {
          obj->Name = candidate;
          ++nextName;
          break;
        }
      }
      held.insert(obj->Name);
      if (Pasting) {
        // Pasted objects move 15 design pixels right and down from their stored position.
        obj->SetBounds(obj->Left() + 15, obj->Top() + 15, obj->Width(), obj->Height());
      }
      read.push_back(surface.Insert(std::move(obj)));
    }
    // Consumes the list's final zero; any bytes after it are not read.
    r.Byte();
  } catch (...) {
    // Objects already inserted stay on the surface and still get Loaded before the error is
    // rethrown.
    finish();
    throw;
  }
  finish();
  return read;
}

TKGraphicControl *TKLabelObjectFiler::CloneObject(TKGraphicControl &object, TKBasePanel &surface) {
  // Writes a one-object list and reads it back with a fresh filer, whose Pasting is false, so the
  // copy keeps its position, gets a fresh Component name and is inserted at the front.
  const std::string bytes = ListBytes({&object});
  TKLabelObjectFiler filer;
  auto read = filer.ReadList(
      surface, std::span(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
  return read.empty() ? nullptr : read.front();
}

} // namespace coverdesign
