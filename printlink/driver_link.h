// What both ends of the printer-driver link share: the folder the backend
// listens in, the sockets' names, who may stand at the other end, and records
// that carry a file descriptor.
//
// The backend (running as the print system's user) listens on a per-job
// socket in a folder that only the print system and root may create entries
// in; every controller tries each socket there, checks that the socket and
// the process behind it belong to the print system, and the backend hands the
// printed document only to a peer running as the job's user (others are
// closed unread). No other user can occupy the name, serve the link or take
// the document, and the names say nothing about who prints.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include "platform/fd.h"
#include "printlink/driver_message.h"

namespace printlink {

// Where the backend's sockets live; made by the installer, owned by the print
// system's user, mode 0755. $QV_FAX_LINK_DIR replaces it.
inline constexpr const char *kLinkFolder = "/var/spool/quorvafax";

// How long the backend waits for the job's user's controller to connect, and
// then for its answer; past either the job is held. The controller answers
// once its copy of the document is on disk: the wait for the answer grows
// with the document, by a second for each kCopyBytesPerSecond.
inline constexpr int kConnectWaitMs = 5000;
inline constexpr int kAnswerWaitMs = 5000;
inline constexpr long long kCopyBytesPerSecond = 20'000'000;

// The wait for the answer to an offer of a document of bytes.
int AnswerWaitMs(long long bytes);

using platform::TFd;

// Copies from's contents from its current offset to the end into to; false on
// any failed read or write (errno tells). Before each chunk is written,
// mayWrite (when given) gets the bytes read so far and the chunk's size; false
// stops the copy (and CopyAll gives false).
bool CopyAll(int from, int to,
             const std::function<bool(long long total, long long chunk)> &mayWrite = {});

// $QV_FAX_LINK_DIR, else kLinkFolder; without a trailing '/'.
std::string LinkFolder();

// The uid of the print system's user "lp", or -1 when there is none.
long PrintSystemUid();
// True for root and the print system's user: the only owners a link folder,
// a link socket or the process behind it may have.
bool IsPrintSystemUid(uid_t uid);

// Empty when folder is a folder (not a link to one) owned by a print-system
// uid that nobody else may write to; else why it cannot serve.
std::string CheckLinkFolder(const std::string &folder);

// A new socket name for a job: "fax-" and 16 random hex digits, so the folder
// never shows who prints or what. A name starting with '.' is one being set up.
std::string LinkSocketName();
// True when name is a (finished) socket name.
bool IsLinkSocketName(const std::string &name);

// The address of a socket path; false when the path does not fit.
bool LinkAddress(const std::string &path, sockaddr_un &address, socklen_t &length);

// Credentials of the process at the other end of a connected socket (for a
// client: the process that listened); false when the kernel gives none.
bool PeerCredentials(int fd, ucred &cred);

// Sends one record with fd attached (fd < 0: none), without waiting. False on
// failure.
bool SendDriverRecord(int socketFd, const TFaxDriverMessage &message, int fd = -1);

// Receives one record; *fd gets an attached descriptor (else -1; extra ones are
// closed). Returns the record's real size (more than 257 when it was cut), 0
// at the end of the connection, -1 on failure.
long ReceiveDriverRecord(int socketFd, std::uint8_t (&buffer)[kFaxDriverMessageSize], int *fd);

// Waits until fd is readable: 1 ready, 0 after limitMs (-1: no limit), -1 when
// quitFd (if >= 0) became readable or the wait failed.
int WaitReadable(int fd, int quitFd, int limitMs);

} // namespace printlink
