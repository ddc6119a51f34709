// Finding a template's files in any letter case, reading them within a size
// bound, the description file, and new cover file names.
#include "coverdesign/template_files.h"

#include "coverdesign/template_text.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/program_files.h"

#include <fstream>

namespace coverdesign {
namespace {

struct TSplitPath {
  std::string Dir;  // "." when path has no folder
  std::string Name; // may be empty
};

// Splits at the last slash, for example "x.FCT" into "." and "x.FCT", "/a.FCS" into "/" and
// "a.FCS", and "dir/" into "dir" and an empty name.
TSplitPath SplitPath(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

std::string ExistingSpelling(const std::string &path) {
  TSplitPath split = SplitPath(path);
  // When the name part is not a bare name, the path comes back unchanged and no folder is
  // searched.
  if (!platform::IsBareName(split.Name))
    return path;
  std::optional<std::string> found = platform::FindFileNoCase(split.Dir, split.Name);
  if (!found)
    return path;
  // Keep the caller's folder spelling ("x.FCT" stays relative).
  size_t slash = found->rfind('/');
  // The found name after its last slash; with no slash, rfind gives npos, npos + 1 wraps to 0, and
  // the whole string is taken.
  std::string name = found->substr(slash + 1);
  size_t own = path.rfind('/');
  // For example "covers/a.fcs" with "A.FCS" found on disk gives "covers/A.FCS".
  return own == std::string::npos ? name : path.substr(0, own + 1) + name;
}

std::optional<std::string> FindTemplateFile(const std::string &path) {
  TSplitPath split = SplitPath(path);
  if (!platform::IsBareName(split.Name))
    return std::nullopt;
  // The folder is searched twice: here to decide whether the file exists, and again in
  // ExistingSpelling to get its spelling.
  if (!platform::FindFileNoCase(split.Dir, split.Name))
    return std::nullopt;
  return ExistingSpelling(path);
}

std::string SiblingFile(const std::string &path, const std::string &extension) {
  size_t slash = path.rfind('/');
  // A dot counts only after the last slash, so "a/T1.FCS" gives "a/T1" + extension, while
  // "dir.v/name" keeps its whole text and gets the extension appended.
  size_t dot = path.rfind('.');
  std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                         ? path.substr(0, dot)
                         : path;
  return ExistingSpelling(base + extension);
}

std::optional<std::string> ReadTemplateBytes(const std::string &path, size_t maxBytes) {
  std::optional<std::string> found = FindTemplateFile(path);
  if (!found)
    return std::nullopt;
  std::ifstream in(*found, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string bytes;
  char buffer[65536];
  // Reads chunks of at most 64 KiB, never more than what remains of maxBytes, so the result is at
  // most maxBytes long; a maxBytes of 0 yields an empty string.
  while (bytes.size() < maxBytes && in) {
    size_t want = std::min(sizeof buffer, maxBytes - bytes.size());
    in.read(buffer, std::streamsize(want));
    // A short read at end of file sets eofbit and failbit, which ends the loop, but gcount still
    // reports the bytes that arrived, so they are kept.
    bytes.append(buffer, size_t(in.gcount()));
  }
  // Only badbit counts as failure; the failbit set by reaching end of file is the normal way out.
  if (in.bad())
    return std::nullopt;
  return bytes;
}

std::string ReadDescription(const std::string &path) {
  // The first line is all that is wanted; a description file is tiny.
  std::optional<std::string> bytes = ReadTemplateBytes(path, 64 * 1024);
  if (!bytes)
    return "";
  // With no line break, end is npos and substr takes the whole text.
  size_t end = bytes->find_first_of("\r\n");
  return DecodeTemplateText(bytes->substr(0, end));
}

void WriteDescription(const std::string &path, const std::string &text) {
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  platform::WriteFileAtomic(ExistingSpelling(path), line + "\r\n");
}

std::string NextCoverFileName() { return platform::UniqueSendFileName("COV"); }

} // namespace coverdesign
