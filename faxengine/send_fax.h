// Send fax component: one outgoing session on its port, with the phone number,
// the fax files (joined into one temporary file when there are several) and a
// cover file, answering the engine's question for the next fax.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "faxengine/abstract_fax.h"
#include "faximage/text_reader.h"

namespace faxengine {

struct TFaxSenderData;

class TQfxCustomSendFax : public TQfxAbstractFax {
public:
  explicit TQfxCustomSendFax(platform::TComponent *owner = nullptr);
  ~TQfxCustomSendFax() override;

  bool EnhTextEnabled() const;
  void SetEnhTextEnabled(bool Value);
  faximage::FontSpec EnhHeaderFont() const;
  void SetEnhHeaderFont(const faximage::FontSpec &Value);
  faximage::FontSpec EnhFont() const;
  void SetEnhFont(const faximage::FontSpec &Value);
  const std::vector<std::string> &FaxFileList() const { return FaxFileListValue; }
  void SetFaxFileList(const std::vector<std::string> &Value);
  bool BlindDial() const;
  void SetBlindDial(bool Value);
  bool DetectBusy() const;
  void SetDetectBusy(bool Value);
  bool ToneDial() const;
  void SetToneDial(bool Value);
  std::string DialPrefix() const;
  void SetDialPrefix(const std::string &Value);
  uint16_t DialWait() const;
  void SetDialWait(uint16_t Value);
  uint16_t DialAttempts() const;
  void SetDialAttempts(uint16_t Value);
  uint16_t DialRetryWait() const;
  void SetDialRetryWait(uint16_t Value);
  uint16_t MaxSendCount() const;
  void SetMaxSendCount(uint16_t Value);
  uint16_t BufferMinimum() const;
  void SetBufferMinimum(uint16_t Value);
  std::string HeaderLine() const;
  void SetHeaderLine(const std::string &Value);
  const std::string &CoverFile() const { return CoverFileValue; }
  void SetCoverFile(const std::string &Value);
  const std::string &PhoneNumber() const { return PhoneNumberValue; }
  void SetPhoneNumber(const std::string &Value);
  bool SafeMode() const;
  void SetSafeMode(bool Value);
  // 1 during the first attempt.
  uint16_t DialAttempt() const;
  // Pages the far end accepted in the current or the last session.
  int32_t PagesSent() const;
  const TFaxNextEvent &OnFaxNext() const { return OnFaxNextValue; }
  void SetOnFaxNext(TFaxNextEvent Value) { OnFaxNextValue = std::move(Value); }
  std::string HeaderSender() const;
  void SetHeaderSender(const std::string &Value);
  std::string HeaderRecipient() const;
  void SetHeaderRecipient(const std::string &Value);
  std::string HeaderTitle() const;
  void SetHeaderTitle(const std::string &Value);

  // True: pages after the first follow without renegotiating the session.
  void SetSkipPageRenegotiation(bool Value);

  // Checks the port, joins several fax files into one and starts the session;
  // returns at once, the session runs on the port's triggers.
  void StartTransmit();

  // The first line of FaxFileList ("" when empty); writing makes it the only line.
  std::string GetFaxFile() const override;
  void SetFaxFile(const std::string &Value) override;

  bool SingleFaxGiven() const { return SingleFaxGivenValue; }

  // The post-page status names the message that ends the page (MPS, EOM or EOP).
  std::string StatusMsg(uint16_t Code) const override;

protected:
  virtual void DoFaxNext(TQfxCustomAbstractFax &CP, std::string &APhoneNumber,
                         std::string &AFaxFile, std::string &ACoverFile);
  platform::LRESULT FaxNotice(platform::UINT Msg, platform::WPARAM wParam,
                              platform::LPARAM lParam) override;

  // A new empty file "~QF" + six characters + ".TMP" in the temporary folder, mode 0600.
  std::string MakeTempFileName();
  // Joins the fax files of FaxFileList into Target (one header, summed pages).
  void JoinFaxFiles(const std::string &Target);

  TFaxSenderData &Sender() const;

  bool SingleFaxGivenValue = false;
  std::string CoverFileValue;
  std::vector<std::string> FaxFileListValue;
  std::string PhoneNumberValue;
  std::string DialPrefixValue; // as given; checked and handed to the engine at the start
  TFaxNextEvent OnFaxNextValue;
};

// Publishes the properties of TQfxCustomSendFax; adds nothing else.
class TQfxSendFax : public TQfxCustomSendFax {
public:
  using TQfxCustomSendFax::TQfxCustomSendFax;
};

} // namespace faxengine
