// What the Preferences wizard shows and sets: one value per control, filled
// from the settings and copied back on Finish. Qt-free, so the rules (rings,
// rates, the receipt printer, whole numbers) are the same wherever they run.
#pragma once

#include <string>
#include <vector>

#include "app/settings.h"
#include "platform/exceptions.h"

namespace app {

// The wizard's controls and the settings they edit, page by page:
// X(control, kind, field, items). Kinds: Item (radio group, item = value,
// items = the group's count), Ring (item = ring less 1), Rate (the rate list's
// position), Number (a whole number typed as text), Text, Check and Printer
// (the receipt printer's row).
#define QV_PREFERENCE_CONTROLS(X)                                                                  \
  X(ComPort, Item, ComPort, 6)                                                                     \
  X(chkSM56, Check, UseMotorolaSM56Fix, 0)                                                         \
  X(ToneOrPulse, Item, ToneOrPulse, 2)                                                             \
  X(ResetString, Text, ResetString, 0)                                                             \
  X(ResetAfterString, Text, AfterResetString, 0)                                                   \
  X(FaxClass, Item, FaxClass, 4)                                                                   \
  X(TransferRate, Rate, MaximumBPS, 0)                                                             \
  X(ModemInit, Text, InitString, 0)                                                                \
  X(Name, Text, UserName, 0)                                                                       \
  X(FaxNumber, Text, UserFax, 0)                                                                   \
  X(Company, Text, UserCompany, 0)                                                                 \
  X(Voicenumber, Text, UserVoice, 0)                                                               \
  X(UseECM, Check, ECM, 0)                                                                         \
  X(DialPrefix, Text, DialPrefix, 0)                                                               \
  X(DialSuffix, Text, DialSuffix, 0)                                                               \
  X(DialAttempts, Number, DialAttempts, 0)                                                         \
  X(RetryWait, Number, RetryWait, 0)                                                               \
  X(RenegotiateBetween, Check, RenegotiateBetween, 0)                                              \
  X(CheckBlindDial, Check, BlindDial, 0)                                                           \
  X(CheckIgnoreBusy, Check, IgnoreBusy, 0)                                                         \
  X(FaxClassReceive, Item, FaxClassReceive, 4)                                                     \
  X(TransferRateReceive, Rate, MaximumBPSReceive, 0)                                               \
  X(ModemInitReceive, Text, InitStringReceive, 0)                                                  \
  X(AnswerOnRing, Ring, AnswerOnRing, 8)                                                           \
  X(ReceiveAtStartup, Check, ReceiveAtStartup, 0)                                                  \
  X(UseECMReceive, Check, ECMReceive, 0)                                                           \
  X(WaveFileEdit, Text, ReceiveWav, 0)                                                             \
  X(PrintFaxOnReceipt, Check, PrintOnReceipt, 0)                                                   \
  X(PrintFaxOnReceiptPrinter, Printer, PrintOnReceiptPrinter, 0)                                   \
  X(DisableReceivingFaxesNotification, Check, DisableReceivingFaxesNotification, 0)                \
  X(ImposeWaitBeforePrinting, Check, ImposeWaitBeforePrinting, 0)                                  \
  X(UseAltHeaderFont, Check, UseAlternateHeaderFont, 0)                                            \
  X(UseAlternateNameReceive, Check, GlobalUseAlternateNamingRec, 0)                                \
  X(UseLargerSendBuffer, Check, GlobalLargerSendBuffer, 0)                                         \
  X(UseLargerReceiveBuffer, Check, GlobalLargerReceiveBuffer, 0)

#define QV_PREFERENCE_TYPE_Item int           // selected item, -1 for none
#define QV_PREFERENCE_TYPE_Ring int           // selected item, -1 for none
#define QV_PREFERENCE_TYPE_Rate int           // position in the rate list
#define QV_PREFERENCE_TYPE_Number std::string // the edit's text
#define QV_PREFERENCE_TYPE_Text std::string
#define QV_PREFERENCE_TYPE_Check bool
#define QV_PREFERENCE_TYPE_Printer int // row of the receipt-printer list
#define QV_DECLARE_PREFERENCE(control, kind, field, items) QV_PREFERENCE_TYPE_##kind control{};

// The state of every control of the wizard that edits a setting.
struct TPreferenceControls {
  QV_PREFERENCE_CONTROLS(QV_DECLARE_PREFERENCE)
  bool operator==(const TPreferenceControls &) const = default;
};

#undef QV_DECLARE_PREFERENCE

// The rate lists' items, in list order.
inline constexpr const char *TransferRateItems[] = {"2400", "4800",  "7200",
                                                    "9600", "12000", "14400"};

// The receipt-printer list: "Default Windows Printer", then the system's printers.
std::vector<std::string> ReceiptPrinterRows(const std::vector<std::string> &printers);
// The row that equals the stored printer, row 0 when none does.
int ReceiptPrinterRow(const std::vector<std::string> &rows, const std::string &stored);
// What a picked row stores: "Default Windows Printer" for the system's own fax
// printer (its upper-cased name holds "QUORVAFAX"), else the row's text.
std::string ReceiptPrinterToStore(const std::string &row);

// A typed whole number that is not one: "'<text>' is not a valid integer value".
class EConvertError : public platform::Exception {
public:
  using Exception::Exception;
};

// A whole number in decimal, with an optional sign and surrounding blanks;
// anything else, or a number outside 32 bits, throws EConvertError.
int StrToInt(const std::string &text);

// The controls as the wizard opens on s. A stored value that has no item in
// its group selects none.
TPreferenceControls ControlsFromSettings(const TAppSettings &s,
                                         const std::vector<std::string> &printerRows);

// Copies the controls into s. A group with no item selected keeps the stored
// value. Both whole numbers are checked first: EConvertError leaves s as it was.
void CopyControlsToSettings(const TPreferenceControls &c,
                            const std::vector<std::string> &printerRows, TAppSettings &s);

} // namespace app
