// Fixed facts of the fax printer queue and its backend.
#pragma once

namespace printdriver {

inline constexpr const char *kQueueName = "QuorvaFAX_Printer_Driver";
inline constexpr const char *kDeviceUri = "printfax:/";
inline constexpr const char *kBackendName = "printfax";
// What CUPS lists when it runs the backend without arguments.
inline constexpr const char *kDiscoveryLine =
    "direct printfax:/ \"Unknown\" \"QuorvaFAX Printer Driver\"";
inline constexpr const char *kErrorPrefix = "ERROR: QuorvaFAX fax printer: ";
// The status of a job held because its user's controller was not running; the
// controller releases jobs held with it once its link listens.
inline constexpr const char *kHeldText = "the print-to-fax controller is not running for user";

inline constexpr int kMaxPages = 1000;        // a QFF page count is what a fax can carry
inline constexpr int kFaxWidth = 1728;        // pixels of a fax line
inline constexpr long kCpuLimitSeconds = 300; // Ghostscript's CPU time per document
inline constexpr int kConnectWaitMs = 5000;   // how long the controller is looked for
inline constexpr int kConnectRetryMs = 250;

// CUPS backend exit codes.
inline constexpr int kBackendOk = 0;
inline constexpr int kBackendFailed = 1;
inline constexpr int kBackendHold = 3;
inline constexpr int kBackendStop = 4;
inline constexpr int kBackendCancel = 5;

} // namespace printdriver
