// The Qt version of the message box service.
#pragma once

#include "platform/message_service.h"

namespace platform {

// Message boxes as QMessageBox, owned by the active window (else the modal
// dialog, else the main form) and opened centred over it: buttons, icon and
// default button come from the Windows flags, the answer goes back as an id.
class TQtMessageService : public TMessageService {
public:
  int MessageBox(const std::string &text, const std::string &caption, unsigned flags) override;
  void Beep() override;
};

} // namespace platform
