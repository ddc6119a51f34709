// Receive fax component: waits for calls on its port, answers them and
// receives each fax into a QFF file it names through its events or a naming mode.
#pragma once

#include <cstdint>
#include <string>

#include "faxengine/abstract_fax.h"

namespace faxengine {

struct TFaxReceiverData;

class TQfxCustomReceiveFax : public TQfxAbstractFax {
public:
  explicit TQfxCustomReceiveFax(platform::TComponent *owner = nullptr);
  ~TQfxCustomReceiveFax() override;

  uint16_t AnswerOnRing() const;
  void SetAnswerOnRing(uint16_t Value);
  bool FaxAndData() const;
  void SetFaxAndData(bool Value);
  bool OneFax() const;
  void SetOneFax(bool Value);
  bool ConstantStatus() const;
  void SetConstantStatus(bool Value);
  std::string DestinationDir() const;
  void SetDestinationDir(const std::string &Value);
  const TFaxAcceptEvent &OnFaxAccept() const { return OnFaxAcceptValue; }
  void SetOnFaxAccept(TFaxAcceptEvent Value) { OnFaxAcceptValue = std::move(Value); }
  const TFaxNameEvent &OnFaxName() const { return OnFaxNameValue; }
  void SetOnFaxName(TFaxNameEvent Value) { OnFaxNameValue = std::move(Value); }

  // How a received file is named without OnFaxName: 1 "FAX" and a number,
  // 2 month, day and a number, anything else "noname.qff".
  uint8_t FaxNameMode = 1;

  // Checks the port and starts waiting for calls; returns at once.
  void StartReceive();

protected:
  virtual void DoFaxAccept(TQfxCustomAbstractFax &CP, bool &Accept);
  virtual void DoFaxName(TQfxCustomAbstractFax &CP, std::string &Name);
  platform::LRESULT FaxNotice(platform::UINT Msg, platform::WPARAM wParam,
                              platform::LPARAM lParam) override;

  TFaxReceiverData &Receiver() const;

  TFaxAcceptEvent OnFaxAcceptValue;
  TFaxNameEvent OnFaxNameValue;
};

// Publishes the properties of TQfxCustomReceiveFax; adds nothing else.
class TQfxReceiveFax : public TQfxCustomReceiveFax {
public:
  using TQfxCustomReceiveFax::TQfxCustomReceiveFax;
};

} // namespace faxengine
