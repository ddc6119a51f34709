// What both ends of the printer-driver link share: the socket's name, the
// peer's credentials and records that carry a file descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include "ntctl/driver_message.h"

namespace ntctl {

// Base name of the link; $QV_DRIVER_LINK replaces it (tests give every run its own).
inline constexpr const char *kDriverLinkBase = "QfFaxCnv";

// "<base>.<uid>", the abstract socket name of uid's controller.
std::string DriverLinkName(uid_t uid);

// The abstract address of name (a leading NUL, no terminator); *length is set.
sockaddr_un DriverLinkAddress(const std::string &name, socklen_t *length);

// Credentials of the process at the other end of a connected socket; false
// when the kernel gives none.
bool PeerCredentials(int fd, ucred &cred);

// The uid of the print system's user "lp", or -1 when there is none.
long PrintSystemUid();

// Sends one record with fd attached (fd < 0: none). False on failure.
bool SendDriverRecord(int socketFd, const TFaxDriverMessage &message, int fd = -1);

// Receives one record; *fd gets an attached descriptor (else -1; extra ones are
// closed). Returns the record's real size (more than 257 when it was cut), 0
// at the end of the connection, -1 on failure.
long ReceiveDriverRecord(int socketFd, std::uint8_t (&buffer)[kFaxDriverMessageSize], int *fd);

} // namespace ntctl
