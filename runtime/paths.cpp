// Directory, name and extension parts of a path, with the separators the
// caller names.
#include "runtime/paths.h"

#include <sys/stat.h>

namespace runtime {
namespace {

// ':' counts as a drive separator only when the caller's set contains it; with the default "/" set
// it is ordinary text.
constexpr char kDrive = ':';
constexpr std::size_t kMaxNameChars = 255;
constexpr std::size_t kMaxExtChars = 3;

bool IsSeparator(char c, std::string_view separators) {
  return separators.find(c) != std::string_view::npos;
}

// Start of the name part: one past the last separator.
std::size_t NameStart(std::string_view path, std::string_view separators) {
  auto last = path.find_last_of(separators);
  return last == std::string_view::npos ? 0 : last + 1;
}

// Position of the extension's dot, or npos.
std::size_t ExtDot(std::string_view path, std::string_view separators) {
  // A dot before the name part belongs to a folder: in "d.x/file" the dot at 1 lies before the
  // name start 4, so there is no extension. A leading dot, as in ".rc", makes the whole name the
  // extension.
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < NameStart(path, separators))
    return std::string_view::npos;
  return dot;
}

// At most max UTF-8 characters of s.
std::string_view CutChars(std::string_view s, std::size_t max) {
  // Only lead bytes (anything but 10xxxxxx) are counted, and the cut falls just before the lead
  // byte of character max + 1, so no sequence is split.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++chars > max)
      return s.substr(0, i);
  return s;
}

} // namespace

std::string PathDirPart(std::string_view path, std::string_view separators) {
  auto last = path.find_last_of(separators);
  if (last == std::string_view::npos)
    return {};
  // The separator at index 0 is the root and is kept, so the directory part is never empty here.
  if (last == 0)
    return std::string(path.substr(0, 1));
  // A ':' right before the last separator makes that separator the drive's root, which is kept: in
  // "D:\f" the last separator is at 2 and the result is "D:\".
  bool afterDrive = path[last - 1] == kDrive && IsSeparator(kDrive, separators);
  if (path[last] == kDrive || afterDrive)
    return std::string(path.substr(0, last + 1));
  return std::string(path.substr(0, last));
}

std::string PathNamePart(std::string_view path, std::string_view separators) {
  return std::string(CutChars(path.substr(NameStart(path, separators)), kMaxNameChars));
}

std::string PathExtPart(std::string_view path, std::string_view separators) {
  auto dot = ExtDot(path, separators);
  if (dot == std::string_view::npos)
    return {};
  return std::string(CutChars(path.substr(dot + 1), kMaxExtChars));
}

std::string PathAddSlash(std::string_view path, std::string_view separators) {
  // For kDosPathSeparators this picks '\'; a set of ':' alone finds none, and the path comes back
  // unchanged.
  auto slash = separators.find_first_not_of(kDrive);
  if (path.empty() || IsSeparator(path.back(), separators) || slash == std::string_view::npos)
    return std::string(path);
  return std::string(path) + separators[slash];
}

std::string PathAddSlashStr(std::string_view path, std::string_view separators) {
  return PathAddSlash(path, separators);
}

bool PathFileExists(const std::string &path) {
  struct stat st {};
  // An empty path is false without calling stat; stat follows symbolic links, so a link to a file
  // counts and a broken link does not.
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string PathForceExt(std::string_view path, std::string_view ext, std::string_view separators) {
  auto dot = ExtDot(path, separators);
  // substr with npos keeps the whole path, so "a" becomes "a.txt" and "a.doc" also becomes
  // "a.txt".
  return std::string(path.substr(0, dot)) + "." + std::string(ext);
}

std::string PathDefaultExt(std::string_view path, std::string_view ext,
                           std::string_view separators) {
  if (ExtDot(path, separators) != std::string_view::npos)
    return std::string(path);
  return std::string(path) + "." + std::string(ext);
}

} // namespace runtime
