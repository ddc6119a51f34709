// File-name rules of the system: bare names only, case-insensitive lookup and
// new unique names taken with exclusive create.
#pragma once

#include "platform/exceptions.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// A file name from a record, a job file or the user that is not a bare name.
class EBadFileName : public Exception {
public:
  using Exception::Exception;
};

// True for a bare name inside a folder: non-empty, no '/' or NUL, not "." or "..".
bool IsBareName(std::string_view name);

// Throws EBadFileName "Invalid file name \"<name>\"" unless IsBareName(name).
void CheckBareName(std::string_view name);

// ASCII case-insensitive equality, the rule for file names, INI sections and keys.
bool SameTextNoCase(std::string_view a, std::string_view b);

// The folder of a path: "." for a bare name, "/" for a name in the root.
std::string DirOf(const std::string &path);

// $TMPDIR, else /tmp: where temporary files go.
std::string TemporaryFolder();

// dir + name, with one '/' between them when dir lacks it.
std::string JoinPath(std::string_view dir, std::string_view name);

// Finds an entry of folder dir whose name equals name without regard to ASCII
// case: the exact spelling when it exists, else the first match in byte order.
// Gives the full path (JoinPath(dir, found)), or nothing when there is no match
// or the folder cannot be read. name must be a bare name (else EBadFileName).
std::optional<std::string> FindFileNoCase(std::string_view dir, std::string_view name);

// FindFileNoCase, or JoinPath(dir, name) when nothing matches: the path to open
// for reading or to create.
std::string ResolveFileNoCase(std::string_view dir, std::string_view name);

// Creates a new empty file dir/prefix + the number in `digits` decimal digits
// with leading zeros + extension (extension with its dot, e.g. ".QFF") with the
// first free number from firstNumber up, exclusively (O_CREAT|O_EXCL, mode
// 0600), so concurrent callers never get the same name. A name that exists in
// any letter case counts as taken. Gives the full path. Throws EBadFileName
// when the name would not be bare, EInOutError "Unable to create <path>: <system error>" when
// the folder refuses, and EInOutError "No free file name for <prefix>NNNNN<extension>
// in <dir>" (one N per digit) when every number up to the last of `digits` digits is taken.
std::string CreateUniqueFile(std::string_view dir, std::string_view prefix,
                             std::string_view extension, int digits = 5, int firstNumber = 0);

// The mode argument of WriteFileAtomic for a file the user may share: 0666
// less the process's umask (and as the folder's default ACL says), as open()
// gives a new file. Every other mode is set exactly, whatever the umask.
inline constexpr mode_t kUmaskMode = static_cast<mode_t>(-1);

// Creates a new file from temp, a path ending in "XXXXXX" whose X's it replaces,
// exclusively: mode 0666 under the umask for kUmaskMode (the kernel applies the
// umask and the folder's default ACL), else 0600. The descriptor (close-on-exec),
// or -1 with errno.
int CreateTempFile(std::string &temp, mode_t mode);

// Replaces the file at path with data: a temporary file in the same folder is
// written, fsync'ed, given mode and renamed over path; then the folder is
// fsync'ed. On any failure the old file stays untouched, the temporary file is
// removed and EInOutError "Unable to write to <path>: <system error>" is thrown (its code from
// IoCodeFromErrno). A symbolic link at path is replaced, not followed.
void WriteFileAtomic(const std::string &path, std::string_view data, mode_t mode = 0600);

} // namespace platform
