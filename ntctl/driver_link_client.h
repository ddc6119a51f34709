// The backend's end of the printer-driver link: one connection per record,
// the server's uid checked before anything is sent.
#pragma once

#include <string>
#include <sys/types.h>

namespace ntctl {

enum TLinkStatus {
  lsOk,        // done
  lsNoServer,  // nothing listened within the wait
  lsOtherUser, // the server runs as another uid
  lsRefused,   // the answer came without a descriptor
  lsBroken,    // the connection failed midway
};

class TDriverLinkClient {
public:
  // name: the link's socket name; serverUid: the uid its server must run as;
  // waitMs: how long to keep trying (every retryMs) while nothing listens.
  TDriverLinkClient(std::string name, uid_t serverUid, int waitMs = 5000, int retryMs = 250);

  // Announces a document; on lsOk, path is the name handed out and fd the
  // descriptor to write the QFF into (the caller closes it).
  TLinkStatus DocStart(const std::string &docName, std::string &path, int &fd);
  // Ends the document and waits until the controller closes the connection
  // (the user answered its dialog).
  TLinkStatus DocEnd(const std::string &path);

private:
  TLinkStatus Connect(int &fd);

  std::string name_;
  uid_t serverUid_;
  int waitMs_;
  int retryMs_;
};

} // namespace ntctl
