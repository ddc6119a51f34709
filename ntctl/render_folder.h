// The private folder one rendering works in, in $TMPDIR (often the shared
// /tmp), and the removal of those a killed controller left behind.
#pragma once

#include <ctime>
#include <string>

namespace ntctl {

// A folder "qvntctl-XXXXXX" of mode 0700 in parent, held under a shared lock
// while the object lives and removed with what it holds when it goes. The
// helpers' files are named inside it, out of other users' reach, and it is
// their home.
class TRenderFolder {
public:
  explicit TRenderFolder(const std::string &parent);
  ~TRenderFolder();
  TRenderFolder(const TRenderFolder &) = delete;
  TRenderFolder &operator=(const TRenderFolder &) = delete;

  bool Ok() const { return fd_ >= 0; }
  const std::string &Path() const { return path_; } // with its final '/'
  const std::string &Error() const { return error_; }

private:
  std::string path_;
  std::string error_;
  int fd_ = -1; // the folder, locked
};

// Removes the render folders in parent that are this user's own, real
// folders (no link followed), held by no live controller, and unchanged for
// minAge seconds. Returns the number removed.
int RemoveStaleRenderFolders(const std::string &parent, std::time_t minAge = 60);

} // namespace ntctl
