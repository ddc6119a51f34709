// The design file (.FCS), the surface's clipboard file and clones: design
// objects as a list of components in the component stream format, each a
// "TPF0" signature, class name, object name and its properties as tagged
// values. Reading is checked against the bytes left at every step.
#pragma once

#include "coverdesign/design_object.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace coverdesign {

class TKBasePanel;

// A damaged or foreign stream; the message says where.
class EFilerError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Type bytes of the component values besides those of the render file.
enum TComponentValueType : uint8_t {
  vaExtended = 5, // 10-byte extended real
  vaIdent = 7,    // 1 length byte, then the characters
  vaSet = 11,     // names, each 1 length byte + characters, then an empty name
  vaNil = 13,
};

class TComponentWriter {
public:
  void Byte(uint8_t b) { out_ += char(b); }
  void ShortText(std::string_view text); // 1 length byte + characters (<= 255)
  void Integer(int32_t value);
  void String(std::string_view bytes);
  void Boolean(bool value) { Byte(value ? 9 : 8); }
  void Ident(std::string_view name);
  void Set(const std::vector<std::string> &names);
  void Extended(double value);
  // A property: its path, then the value written by the caller.
  void Path(std::string_view path) { ShortText(path); }

  const std::string &Bytes() const { return out_; }

private:
  std::string out_;
};

// Reads one value at a time; every failure throws EFilerError.
class TComponentReader {
public:
  explicit TComponentReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint8_t Byte();
  uint8_t PeekByte();
  std::string ShortText();
  int32_t Integer();
  std::string String(); // as UTF-8 (Windows-1252 bytes converted)
  bool Boolean();
  std::string Ident();
  std::vector<std::string> Set();
  double Extended();
  // Skips a value of any known type (for dropped event properties).
  void SkipValue();

  size_t Position() const { return pos_; }
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  [[noreturn]] void Fail(const std::string &what) const;

private:
  const uint8_t *Take(size_t count);

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// Creates an object of a registered class; nullptr for an unknown name.
using TObjectFactory = std::unique_ptr<TKGraphicControl> (*)();
void RegisterDesignClass(const std::string &className, TObjectFactory factory);
std::unique_ptr<TKGraphicControl> CreateDesignObject(const std::string &className);

inline constexpr int kMaxFiledObjects = 10000;

class TKLabelObjectFiler {
public:
  // Bytes of a list holding objects in the given order.
  static std::string ListBytes(const std::vector<TKGraphicControl *> &objects);
  // Every object of the surface in z-order.
  static void SaveToFile(TKBasePanel &surface, const std::string &fileName);
  // Reads a list into the surface; a missing file reads nothing. A damaged
  // stream throws EFilerError after the objects before it were added.
  void LoadFromFile(TKBasePanel &surface, const std::string &fileName);
  static void WriteSelection(TKBasePanel &surface, const std::string &fileName);
  static void WriteObject(TKGraphicControl &object, const std::string &fileName);
  void PasteFromFile(TKBasePanel &surface, const std::string &fileName);
  // Reads bytes into the surface; returns the objects added, in order.
  std::vector<TKGraphicControl *> ReadList(TKBasePanel &surface, std::span<const uint8_t> bytes);
  static TKGraphicControl *CloneObject(TKGraphicControl &object, TKBasePanel &surface);

  bool Pasting = false;
};

} // namespace coverdesign
