// Folders of print-to-fax tests that other local users (the print system,
// test users) must reach: the link folder as the installer makes it, and
// folders that hold sockets.
#pragma once

#include <string>

namespace linktest {

// A new folder (mode 0755) for this test that every user can reach and whose
// socket addresses fit: name in the scratch folder when each folder above it
// lets others through and the path stays within maxLength bytes, else a fresh
// folder under /tmp. The caller removes it.
std::string ReachableFolder(const std::string &name, std::size_t maxLength = 60);

// The link folder of one test: owned by lp, mode 0755, named in
// $QV_FAX_LINK_DIR while the object lives; removed again afterwards.
// Needs root and the lp user (Ok() says whether it was made).
class TLinkFolder {
public:
  TLinkFolder();
  ~TLinkFolder();
  TLinkFolder(const TLinkFolder &) = delete;
  TLinkFolder &operator=(const TLinkFolder &) = delete;

  bool Ok() const { return !path_.empty(); }
  const std::string &Path() const { return path_; }

private:
  std::string path_;
};

} // namespace linktest
