// The "Select Port" dialog on pseudo-terminal ports: the list, a busy port, no
// port, its layout, its results and the port component asking it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <unistd.h>

#include "runtime/errors.h"
#include "serial/com_port.h"
#include "serial/port_resolver.h"
#include "serial/qt/com_select_form.h"
#include "serial/testsupport/pty_pair.h"

namespace serial {
namespace {

// COM1 and COM3 on ptys; every other number up to 50 links to nothing, so
// the machine's own /dev/ttyS nodes stay out of the list.
class PortDialogTest : public testing::Test {
protected:
  // The ptys are members, so they exist before these checks. Every other number from 1 to 50
  // becomes a dangling link, leaving only COM1 and COM3 to be listed.
  void SetUp() override {
    ASSERT_TRUE(com1.Ok()) << com1.Error();
    ASSERT_TRUE(com3.Ok()) << com3.Error();
    for (int n = 1; n <= 50; ++n)
      if (n != 1 && n != 3)
        Unlinked(n);
  }
  // Removes the dangling links made in SetUp, skipping 1 and 3.
  void TearDown() override {
    for (int n = 1; n <= 50; ++n)
      if (n != 1 && n != 3)
        unlink((PortFolder() + "COM" + std::to_string(n)).c_str());
  }
  // Replaces any existing entry with a link to a path that does not exist, so that port number
  // counts as absent.
  static void Unlinked(int n) {
    std::string link = PortFolder() + "COM" + std::to_string(n);
    unlink(link.c_str());
    ASSERT_EQ(symlink("/nonexistent/tty", link.c_str()), 0);
  }
  // Collects the combo box entries in display order.
  static QStringList Items(const TComSelectForm &form) {
    QStringList items;
    for (int i = 0; i < form.PortsComboBox->count(); ++i)
      items << form.PortsComboBox->itemText(i);
    return items;
  }
  // Runs act on the dialog once it is up and modal.
  static void WhenShown(std::function<void(TComSelectForm &)> act) {
    // A zero-delay timer fires on the first pass of the event loop that exec() or the port's
    // prompt enters, so the active modal widget is then the dialog. An ASSERT failure here returns
    // only from this lambda.
    QTimer::singleShot(0, [act] {
      auto *form = qobject_cast<TComSelectForm *>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      act(*form);
    });
  }

  PtyPort com1{1};
  PtyPort com3{3};
};

TEST_F(PortDialogTest, ListsThePortsThatExistAndSelectsTheFirst) {
  TComSelectForm form;
  EXPECT_EQ(Items(form), QStringList({"COM1", "COM3"}));
  EXPECT_EQ(form.PortsComboBox->currentIndex(), 0);
  EXPECT_EQ(form.SelectedPort(), 1);
  EXPECT_TRUE(form.OkBtn->isEnabled());
  EXPECT_FALSE(TComSelectForm::PortExists(0));
  EXPECT_FALSE(TComSelectForm::PortExists(2));

  // An item added by hand shows that SelectedPort takes the number from the item's text.
  form.PortsComboBox->addItem("COM12");
  form.PortsComboBox->setCurrentIndex(2);
  EXPECT_EQ(form.SelectedPort(), 12);
}

// A port opened by another component still counts as existing and stays in the list.
TEST_F(PortDialogTest, APortHeldByAnotherProgramIsListed) {
  TQfxComPort holder;
  holder.SetComNumber(3);
  holder.SetOpen(true);
  ASSERT_EQ(holder.PortState(), cpsOpen);
  EXPECT_TRUE(TComSelectForm::PortExists(3));
  TComSelectForm form;
  EXPECT_EQ(Items(form), QStringList({"COM1", "COM3"}));
}

TEST_F(PortDialogTest, NoPortDisablesOk) {
  // Dangling the links of both ptys leaves no port at all.
  for (int n : {1, 3})
    Unlinked(n);
  TComSelectForm form;
  EXPECT_EQ(form.PortsComboBox->count(), 0);
  EXPECT_FALSE(form.OkBtn->isEnabled());
  EXPECT_EQ(form.SelectedPort(), 0);
}

TEST_F(PortDialogTest, ControlsCaptionsAndGeometry) {
  TComSelectForm form;
  EXPECT_EQ(form.windowTitle(), "Select Port");
  EXPECT_EQ(form.size(), QSize(220, 131));
  struct Case {
    QWidget *w;
    const char *name;
    QRect rect;
  } cases[] = {
      {form.Bevel1, "Bevel1", {8, 8, 201, 42}},
      {form.OkBtn, "OkBtn", {6, 96, 85, 27}},
      {form.AbortBtn, "AbortBtn", {126, 95, 85, 27}},
      {form.PortsComboBox, "PortsComboBox", {8, 64, 201, 21}},
  };
  for (auto &c : cases) {
    EXPECT_EQ(c.w->objectName(), c.name);
    EXPECT_EQ(c.w->geometry(), c.rect) << c.name;
  }
  EXPECT_EQ(form.Label1->objectName(), "Label1");
  EXPECT_EQ(form.Label1->text(), "The configured serial port is not valid.");
  EXPECT_EQ(form.Label1->pos(), QPoint(18, 14));
  EXPECT_EQ(form.Label2->objectName(), "Label2");
  EXPECT_EQ(form.Label2->text(), "Please choose another port.");
  EXPECT_EQ(form.Label2->pos(), QPoint(18, 30));
  EXPECT_NE(form.Bevel1->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(form.OkBtn->text(), "OK");
  EXPECT_TRUE(form.OkBtn->isDefault());
  EXPECT_EQ(form.AbortBtn->text(), "Cancel");
  EXPECT_FALSE(form.PortsComboBox->isEditable());
  EXPECT_EQ(form.OkBtn->nextInFocusChain(), form.AbortBtn);
  EXPECT_EQ(form.AbortBtn->nextInFocusChain(), form.PortsComboBox);
}

TEST_F(PortDialogTest, ButtonsAndClosingGiveTheirResults) {
  struct Case {
    const char *what;
    std::function<void(TComSelectForm &)> act;
    int result;
  } cases[] = {
      {"OK", [](TComSelectForm &f) { f.OkBtn->click(); }, 1},
      {"Cancel", [](TComSelectForm &f) { f.AbortBtn->click(); }, 3},
      {"closed", [](TComSelectForm &f) { f.close(); }, 2},
  };
  for (auto &c : cases) {
    TComSelectForm form;
    // WhenShown is queued before exec, so the action runs inside the modal loop and ends it.
    WhenShown(c.act);
    EXPECT_EQ(form.exec(), c.result) << c.what;
  }
}

TEST_F(PortDialogTest, ThePortComponentAsksTheDialog) {
  // Makes a port with no number ask this dialog when it is opened.
  InstallComSelectPrompt();
  {
    TQfxComPort port;
    WhenShown([](TComSelectForm &f) { f.AbortBtn->click(); });
    // Cancelling must raise ENoPortSelected and leave the number at 0.
    EXPECT_THROW(port.SetOpen(true), runtime::ENoPortSelected);
    EXPECT_EQ(port.ComNumber(), 0);
  }
  {
    TQfxComPort port;
    WhenShown([](TComSelectForm &f) {
      // Index 1 is COM3. The hook shows the number is set before the open runs, and the text then
      // arrives on the COM3 pty.
      f.PortsComboBox->setCurrentIndex(1);
      f.OkBtn->click();
    });
    uint16_t numberAtOpen = 0;
    port.PortOpenHook = [&](TQfxCustomComPort &p) { numberAtOpen = p.ComNumber(); };
    port.SetOpen(true);
    EXPECT_EQ(port.ComNumber(), 3);
    EXPECT_EQ(numberAtOpen, 3);
    port.SendText("AT\r");
    EXPECT_EQ(com3.Receive(3), "AT\r");
  }
  // Removes the prompt so that later tests never get a dialog.
  SetPortPrompt({});
}

} // namespace
} // namespace serial
