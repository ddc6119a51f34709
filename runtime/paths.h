// Path operations on strings (directory part, name, extension), for our paths
// and for DOS-style paths found in data.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

// Path operations on strings. The separator set is a parameter: the program's
// own paths use "/" (the default); kDosPathSeparators gives the drive-and-
// backslash rules of paths that come from DOS-style data. In a set, ':' acts as
// a drive separator; the separator that PathAddSlash appends is the set's first
// one other than ':'.
inline constexpr std::string_view kPathSeparators = "/";
inline constexpr std::string_view kDosPathSeparators = ":\\";

// An extension is the text from the last '.' that follows the last separator.

// Directory part: empty without a separator; the separator alone when it is the
// first character ("/a" gives "/"); through a drive ':' ("C:B" gives "C:") and
// through a folder separator right after a drive ("C:\A" gives "C:\"); else the
// text before the last separator ("C:\A\B" gives "C:\A", "/a/b" gives "/a").
std::string PathDirPart(std::string_view path, std::string_view separators = kPathSeparators);

// The text after the last separator (all of path without one), at most 255 characters.
std::string PathNamePart(std::string_view path, std::string_view separators = kPathSeparators);

// The extension without its dot, at most 3 characters ("a.html" gives "htm");
// empty when the name part has no dot.
std::string PathExtPart(std::string_view path, std::string_view separators = kPathSeparators);

// path with a separator appended, unless it is empty or already ends in one.
std::string PathAddSlash(std::string_view path, std::string_view separators = kPathSeparators);
// The same rule (kept for callers that used the counted-string form).
std::string PathAddSlashStr(std::string_view path, std::string_view separators = kPathSeparators);

// True when something other than a folder exists at path.
bool PathFileExists(const std::string &path);

// path with its extension replaced by "." + ext, or "." + ext appended when it has none.
std::string PathForceExt(std::string_view path, std::string_view ext,
                         std::string_view separators = kPathSeparators);

// path unchanged when it has an extension, else path + "." + ext.
std::string PathDefaultExt(std::string_view path, std::string_view ext,
                           std::string_view separators = kPathSeparators);

} // namespace runtime
