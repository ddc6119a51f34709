// Fixed facts of the fax printer queue that the backend, the controller and
// the installer share: its names, the held-job status and the size limits.
#pragma once

#include <string>
#include <sys/statvfs.h>

namespace printlink {

inline constexpr const char *kQueueName = "QuorvaFAX_Printer_Driver";
inline constexpr const char *kDeviceUri = "printfax:/";
inline constexpr const char *kBackendName = "printfax";
// What CUPS lists when it runs the backend without arguments.
inline constexpr const char *kDiscoveryLine =
    "direct printfax:/ \"Unknown\" \"QuorvaFAX Printer Driver\"";
// The scheduler's notifier that removes, as soon as it is made, a job naming
// an owner beside the one the scheduler authenticated; the name is also the
// scheme of the queue's subscription that runs it.
inline constexpr const char *kGuardName = "printfaxguard";
inline constexpr const char *kGuardUri = "printfaxguard:/";
// The print system's user: backends and notifiers run as it.
inline constexpr const char *kPrintSystemUser = "lp";
inline constexpr const char *kErrorPrefix = "ERROR: QuorvaFAX fax printer: ";
// Every status of a job the backend holds ends with this; a controller that
// starts releases its own user's jobs held with it. Job statuses are read by
// every user: they never name a user or a user's file.
inline constexpr const char *kHeldSuffix =
    "; the job is held until the print-to-fax controller starts";
// What earlier backends held jobs with (one named the user, one held refused
// documents for good): released the same way, so none of them stays held.
inline constexpr const char *kEarlierHeldTexts[] = {
    "the print-to-fax controller is not running for user",
    "the print-to-fax controller refused the document",
};

// How long the backend holds a user's jobs, without offering them, after her
// controller failed to take one: none of hers connected (absent), or hers
// connected and did not answer (silent). Her controller releases its held jobs
// as often as the shorter.
inline constexpr int kAbsentHoldSeconds = 10;
inline constexpr int kSilentHoldSeconds = 30;

// The most bytes one fax may take, in the print system's spool while it is
// rendered and in the outgoing folder after; $QV_FAX_MAX_BYTES replaces it.
inline constexpr long long kMaxFaxBytes = 200'000'000;
// What must stay free on either disk once the fax is written;
// $QV_FAX_MIN_FREE_BYTES replaces it.
inline constexpr long long kMinFreeBytes = 100'000'000;

long long MaxFaxBytes();
long long MinFreeBytes();

// "200 MB" for whole millions of bytes, else "<n> bytes".
std::string SizeText(long long bytes);

// Why adding bytes to disk would leave less than margin free ("less than
// 100 MB would stay free " + where), or empty.
std::string FreeSpaceShortfall(const struct statvfs &disk, long long bytes, long long margin,
                               const std::string &where);

// Copies from's contents from its current offset into to like CopyAll,
// stopping past MaxFaxBytes() or where less than MinFreeBytes() would stay
// free on to's disk; limit then says why ("the document takes more than
// 200 MB", or the shortfall with where).
bool CopyWithinLimits(int from, int to, const std::string &where, std::string &limit);

} // namespace printlink
