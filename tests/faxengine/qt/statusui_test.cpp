// The fax status window and its progress meter, offscreen: the form, the
// values it shows for a session, and the meter's blocks.
#include <QApplication>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>

#include "faxengine/fax_modem.h"
#include "faxengine/qt/fax_meter.h"
#include "faxengine/qt/fax_status_display.h"
#include "faxengine/receive_fax.h"
#include "faxengine/send_fax.h"
#include "platform/tick_source.h"
#include "tests/common/test_dirs.h"

namespace {

using faxengine::TStandardFaxDisplay;

// Texts that do not fit the label they are shown in.
std::vector<std::string> ClippedTexts(QWidget &form) {
  // Lists each label whose text overflows its contents rect, in width or in font height. Each
  // entry is the label's objectName followed by its quoted text, so a failure names the label that
  // clips.
  std::vector<std::string> clipped;
  for (QLabel *l : form.findChildren<QLabel *>()) {
    // isVisibleTo(&form) is judged against the form, so the hidden file-name rows are skipped even
    // before the form is shown; empty labels have no text to clip.
    if (!l->isVisibleTo(&form) || l->text().isEmpty())
      continue;
    const QFontMetrics fm = l->fontMetrics();
    const QRect room = l->contentsRect();
    // The label's own font metrics are measured against contentsRect, so frame and margins do not
    // count as room: for example, 95 px of text in an 80 px wide contents rect is reported.
    if (fm.horizontalAdvance(l->text()) > room.width() || fm.height() > room.height())
      clipped.push_back(l->objectName().toStdString() + " \"" + l->text().toStdString() + "\"");
  }
  return clipped;
}

void SaveShot(QWidget &w, const std::string &name) {
  const char *dir = std::getenv("QV_FORM_SHOTS");
  // With QV_FORM_SHOTS set, shots go to that folder; otherwise they go to the scratch folder,
  // which is joined directly to the name.
  const std::string path = (dir ? std::string(dir) + "/" : qvtest::ScratchDir()) + name + ".png";
  w.grab().save(QString::fromStdString(path));
}

TEST(StatusWindow, FormControlsAndInitialTexts) {
  TStandardFaxDisplay form;
  EXPECT_EQ(form.windowTitle(), "Fax Status");
  EXPECT_EQ(form.size(), QSize(529, 295));
  // An equal minimum and maximum size fixes the window at 529 by 295.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(form.font().family(), "Arial");
  EXPECT_EQ(form.font().pixelSize(), 12);
  EXPECT_EQ(form.palette().color(QPalette::WindowText), QColor(Qt::black));
  // The title bar offers no close button.
  EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(form.isModal());

  // The four upper panels are 249 wide, two to a row; the two bottom panels are 513 wide and span
  // the form.
  const std::map<std::string, QSize> panels = {{"fsPanel1", {249, 95}}, {"fsPanel2", {249, 95}},
                                               {"fsPanel3", {249, 47}}, {"fsPanel4", {249, 46}},
                                               {"fsPanel5", {513, 34}}, {"fsPanel6", {513, 36}}};
  for (const auto &[name, size] : panels) {
    auto *panel = form.findChild<QFrame *>(QString::fromStdString(name));
    // ASSERT stops the test at the first missing panel; the streamed name tells which one.
    ASSERT_NE(panel, nullptr) << name;
    EXPECT_EQ(panel->size(), size) << name;
  }
  // Panels left and right, top to bottom, inside the client area.
  EXPECT_LT(form.fsPanel1->x(), form.fsPanel2->x());
  // Each comparison takes one panel's bottom edge against the next one's top, so overlapping
  // panels fail as well as reordered ones.
  EXPECT_LT(form.fsPanel1->geometry().bottom(), form.fsPanel3->y());
  EXPECT_LT(form.fsPanel3->geometry().bottom(), form.fsPanel5->y());
  EXPECT_LT(form.fsPanel5->geometry().bottom(), form.fsPanel6->y());
  EXPECT_LT(form.fsPanel6->geometry().bottom(), form.fsCancel->y());
  EXPECT_TRUE(form.rect().contains(form.fsCancel->geometry()));

  // caption is a caption label's text, value is the objectName of the label beside it, text is
  // that label's initial text, and shown says whether both labels are visible.
  struct Row {
    const char *caption, *value, *text;
    bool shown;
  };
  // Only the fax and cover file-name rows start hidden.
  const Row rows[] = {
      {"Phone number:", "fsPhoneNumber", "555-1212", true},
      {"Fax file name:", "fsFaxFileName", "noname", false},
      {"Cover file name:", "fsCoverFileName", "noname", false},
      {"Total pages:", "fsTotalPages", "99", true},
      {"Dial attempt:", "fsDialAttempt", "1", true},
      {"Remote ID:", "fsRemoteID", "remoteid", true},
      {"Connect BPS:", "fsConnectBPS", "9600", true},
      {"Resolution:", "fsResolution", "Normal", true},
      {"Width:", "fsWidth", "1728", true},
      {"Error control:", "fsErrorControl", "off", true},
      {"Current page:", "fsCurrentPage", "1", true},
      {"Page length:", "fsPageLength", "9999", true},
      {"Bytes transferred:", "fsBytesTransferred", "9999", true},
      {"Elapsed time:", "fsElapsedTime", "99:99", true},
      {"Status:", "fsStatusMsg", "OK", true},
  };
  // Captions are found by their text, so two labels with equal text would leave only the last one
  // in the map.
  std::map<QString, QLabel *> captions;
  for (QLabel *l : form.findChildren<QLabel *>())
    captions[l->text()] = l;
  for (const Row &r : rows) {
    SCOPED_TRACE(r.value);
    auto *value = form.findChild<QLabel *>(r.value);
    ASSERT_NE(value, nullptr);
    // SCOPED_TRACE above names the row whose caption is missing.
    ASSERT_TRUE(captions.count(r.caption));
    QLabel *caption = captions[r.caption];
    EXPECT_EQ(value->text(), r.text);
    EXPECT_EQ(value->isVisibleTo(&form), r.shown);
    EXPECT_EQ(caption->isVisibleTo(&form), r.shown);
    // A caption shares its value's panel and top edge and sits to its left, so each row reads
    // across.
    EXPECT_EQ(caption->parentWidget(), value->parentWidget());
    EXPECT_EQ(caption->y(), value->y());
    EXPECT_LT(caption->x(), value->x());
    // Every value is right-aligned except the status message.
    const bool status = std::string(r.value) == "fsStatusMsg";
    EXPECT_EQ(bool(value->alignment() & Qt::AlignRight), !status);
  }
  EXPECT_EQ(form.fsLabel19->text(), "Page progress:");
  EXPECT_EQ(form.fsLabel19->objectName(), "fsLabel19");
  EXPECT_EQ(form.fsCancel->objectName(), "fsCancel");
  EXPECT_EQ(form.fsCancel->text(), "Cancel");
  EXPECT_EQ(form.fsCancel->size(), QSize(89, 27));
  EXPECT_EQ(form.fsCancel->geometry().center().x(), form.rect().center().x());
  EXPECT_EQ(form.Meter->parentWidget(), form.fsPanel6);
  // The geometry is in fsPanel6's coordinates, not the form's.
  EXPECT_EQ(form.Meter->geometry(), QRect(99, 7, 406, 20));
  // The form's meter uses 10-pixel cells, while a fresh meter starts at 8.
  EXPECT_EQ(form.Meter->Step(), 10);
  EXPECT_EQ(form.Meter->Position(), 0);
  EXPECT_FALSE(form.ElapsedRunning);
  EXPECT_FALSE(form.RedialRunning);

  // Showing the form and running the event loop lets layout and font resolution happen. QFontInfo
  // then reports the font actually used, not the one requested.
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(QFontInfo(form.fsStatusMsg->font()).pixelSize(), 12);
  for (const std::string &clip : ClippedTexts(form))
    ADD_FAILURE() << "clipped: " << clip;
}

TEST(StatusWindow, TextHelpers) {
  // Minutes are padded to three places and seconds to two: 75 s is 1 min 15 s. At 600000 s the
  // 10000 minutes widen the text rather than being cut.
  EXPECT_EQ(faxengine::MinSecText(75), "  1:15");
  EXPECT_EQ(faxengine::MinSecText(45), "  0:45");
  EXPECT_EQ(faxengine::MinSecText(0), "  0:00");
  EXPECT_EQ(faxengine::MinSecText(6000), "100:00");
  EXPECT_EQ(faxengine::MinSecText(600000), "10000:00");
  // The folder part is dropped. A name of 20 characters is kept whole; a 21-character name keeps
  // its first 20 characters and gains "...".
  EXPECT_EQ(faxengine::ShortFileName("/var/fax/out/doc.qff"), "doc.qff");
  EXPECT_EQ(faxengine::ShortFileName("twenty_chars_exact.q"), "twenty_chars_exact.q");
  EXPECT_EQ(faxengine::ShortFileName("/x/twenty_one_chars_xx.q"), "twenty_one_chars_xx....");
  EXPECT_EQ(faxengine::ShortFileName(""), "");
}

class StatusValues : public testing::Test {
protected:
  // Each test starts from a send session with one file, a cover and a 45 s redial wait. The form
  // reads from the send fax.
  void SetUp() override {
    send.FaxData()->Session->Sending = true;
    send.SetPhoneNumber("555-0199");
    send.SetFaxFileList({"/faxes/quarterly_report_2026.qff"});
    send.SetCoverFile("/faxes/cover.qff");
    send.SetDialRetryWait(45);
    form.Fax = &send;
  }
  // UpdateValues reads every field from the fax passed in, after the status code has been stored
  // in its session.
  void Status(faxengine::TQfxCustomAbstractFax &fax, int code) {
    fax.FaxData()->Session->StatusCode = code;
    form.UpdateValues(fax);
  }
  std::string Text(QLabel *l) { return l->text().toStdString(); }

  // Members are destroyed in reverse order, so the form goes first and the scoped tick source is
  // removed before the fake clock it points at.
  platform::TFakeTickSource clock;
  platform::TScopedTickSource scoped{clock};
  faxengine::TQfxSendFax send;
  faxengine::TQfxReceiveFax receive;
  TStandardFaxDisplay form;
};

TEST_F(StatusValues, SendSession) {
  faxengine::TFaxSessionData &s = *send.FaxData()->Session;
  faxengine::TFaxModemData &m = *send.FaxData()->Modem;
  struct Case {
    bool fine, wide, ecm;
    const char *resolution, *width, *ecmText;
  };
  // FineRes selects "high" over "standard", WideWidth selects "2048" over "1728", and ECMActive
  // selects "on" over "off". Both cases go through the same form, so each field is rewritten both
  // ways.
  const Case cases[] = {{false, false, false, "standard", "1728", "off"},
                        {true, true, true, "high", "2048", "on"}};
  for (const Case &c : cases) {
    m.FineRes = c.fine;
    m.WideWidth = c.wide;
    m.ECMActive = c.ecm;
    Status(send, faxengine::scSendPageData);
    EXPECT_EQ(Text(form.fsResolution), c.resolution);
    EXPECT_EQ(Text(form.fsWidth), c.width);
    EXPECT_EQ(Text(form.fsErrorControl), c.ecmText);
  }
  m.BPS = 14400;
  m.QffHeader.PageCount = 3;
  s.RemoteID = "+49 30 1234 5678 90";
  s.SendingCover = true;
  s.PageLength = 1000;
  s.PageBytes = 335;
  Status(send, faxengine::scSendPageData);
  EXPECT_EQ(Text(form.fsPhoneNumber), "555-0199");
  // "quarterly_report_2026.qff" keeps its first 20 characters, "quarterly_report_202", then "...".
  EXPECT_EQ(Text(form.fsFaxFileName), "quarterly_report_202...");
  EXPECT_EQ(Text(form.fsCoverFileName), "cover.qff");
  // The stored dial attempt is shown plus one: the default shows "1", and 2 later shows "3".
  EXPECT_EQ(Text(form.fsDialAttempt), "1");
  EXPECT_EQ(Text(form.fsTotalPages), "3");
  EXPECT_EQ(Text(form.fsRemoteID), "+49 30 1234 5678 90");
  EXPECT_EQ(Text(form.fsConnectBPS), "14400");
  // While SendingCover is set, the current page reads "<cover page>" instead of a number.
  EXPECT_EQ(Text(form.fsCurrentPage), "<cover page>");
  EXPECT_EQ(Text(form.fsPageLength), "1000");
  EXPECT_EQ(Text(form.fsBytesTransferred), "335");
  // The elapsed clock has not been started here, so the idle "00:00" is shown, not MinSecText(0).
  EXPECT_EQ(Text(form.fsElapsedTime), "00:00");
  EXPECT_EQ(Text(form.fsStatusMsg), send.StatusMsg(faxengine::scSendPageData));
  EXPECT_FALSE(Text(form.fsStatusMsg).empty());
  EXPECT_TRUE(form.Meter->isVisibleTo(&form));
  EXPECT_EQ(Text(form.fsLabel19), "Page progress:");
  // The meter shows percent of the page: 335 * 100 / 1000 = 33.5, shown as 34 of Max 100.
  EXPECT_EQ(form.Meter->Position(), 34); // 33.5 rounds up
  EXPECT_EQ(form.Meter->Max(), 100);

  // The far end confirms the cover; then page 2's data starts.
  s.SendingCover = false;
  // On scPageOK the current-page field keeps its old text; only the next scSendPageData shows page
  // 2.
  s.CurrentPage = 2;
  Status(send, faxengine::scPageOK);
  EXPECT_EQ(Text(form.fsCurrentPage), "<cover page>");
  s.DialAttempt = 2;
  s.PageLength = 0;
  Status(send, faxengine::scSendPageData);
  EXPECT_EQ(Text(form.fsCurrentPage), "2");
  EXPECT_EQ(Text(form.fsDialAttempt), "3");
  // A zero page length leaves the meter at 0 rather than dividing by it.
  EXPECT_EQ(form.Meter->Position(), 0);

  s.PageLength = 2000;
  s.PageBytes = 1300;
  Status(send, faxengine::scSendPageData);
  // 1300 of 2000 bytes is 65 percent.
  EXPECT_EQ(form.Meter->Position(), 65);
  form.show();
  QApplication::processEvents();
  for (const std::string &clip : ClippedTexts(form))
    ADD_FAILURE() << "clipped: " << clip;
  SaveShot(form, "fax status send");
}

TEST_F(StatusValues, ElapsedTimeAndRedialCountdown) {
  // Dialing does not start the elapsed clock; the session parameters do.
  Status(send, faxengine::scDialing);
  EXPECT_EQ(Text(form.fsElapsedTime), "00:00");
  Status(send, faxengine::scSessionParams);
  EXPECT_TRUE(form.ElapsedRunning);
  clock.AdvanceMs(75000);
  Status(send, faxengine::scSendPageData);
  // 75000 ms on the fake clock is 75 s, shown as "  1:15".
  EXPECT_EQ(Text(form.fsElapsedTime), "  1:15");
  clock.AdvanceMs(5000);
  Status(send, faxengine::scGotRemoteID); // already running: keeps counting
  EXPECT_EQ(Text(form.fsElapsedTime), "  1:20");
  // Finishing stops the clock and returns the field to its idle "00:00".
  Status(send, faxengine::scFinished);
  EXPECT_FALSE(form.ElapsedRunning);
  EXPECT_EQ(Text(form.fsElapsedTime), "00:00");
  // For each stop code, scGotRemoteID first starts the clock from stopped, then 3 s pass, then the
  // stop code must halt it again.
  for (int stop : {faxengine::scUserAbort, faxengine::scGotFHNG}) {
    Status(send, faxengine::scGotRemoteID);
    clock.AdvanceMs(3000);
    Status(send, stop);
    EXPECT_FALSE(form.ElapsedRunning) << stop;
  }

  Status(send, faxengine::scBusyWait);
  // The countdown starts from the 45 s redial wait set in SetUp and is appended to the status text
  // in MinSecText form.
  EXPECT_EQ(Text(form.fsStatusMsg), "Busy, waiting until redial...  0:45");
  clock.AdvanceMs(10000);
  Status(send, faxengine::scBusyWait);
  // 10000 ms later, 45 - 10 = 35 s remain.
  EXPECT_EQ(Text(form.fsStatusMsg), "Busy, waiting until redial...  0:35");
  Status(send, faxengine::scDialing);
  // Dialing ends the countdown, so the next busy wait starts again from 45 s.
  EXPECT_FALSE(form.RedialRunning);
  Status(send, faxengine::scBusyWait); // a new wait starts from the full time
  EXPECT_EQ(Text(form.fsStatusMsg), "Busy, waiting until redial...  0:45");
}

TEST_F(StatusValues, ReceiveSession) {
  receive.SetFaxFile("/var/fax/in/FAX0001.QFF");
  receive.FaxData()->Session->CurrentPage = 2;
  receive.FaxData()->Session->PageBytes = 4321;
  form.Fax = &receive;
  Status(receive, faxengine::scGetPageData);
  // A receive session has no phone number or cover file, and total pages reads "0".
  EXPECT_EQ(Text(form.fsPhoneNumber), "");
  EXPECT_EQ(Text(form.fsFaxFileName), "FAX0001.QFF");
  EXPECT_EQ(Text(form.fsCoverFileName), "");
  EXPECT_EQ(Text(form.fsDialAttempt), "1");
  EXPECT_EQ(Text(form.fsTotalPages), "0");
  EXPECT_EQ(Text(form.fsCurrentPage), "2");
  EXPECT_EQ(Text(form.fsBytesTransferred), "4321");
  // While receiving, the meter is hidden and the caption gains "N/A".
  EXPECT_FALSE(form.Meter->isVisibleTo(&form));
  EXPECT_EQ(Text(form.fsLabel19), "Page progress: N/A");
  form.show();
  QApplication::processEvents();
  for (const std::string &clip : ClippedTexts(form))
    ADD_FAILURE() << "clipped: " << clip;
  SaveShot(form, "fax status receive");
}

TEST(StatusComponent, WindowFollowsTheComponent) {
  platform::TComponent owner;
  auto *fax = new faxengine::TQfxSendFax(&owner);
  auto *status = new faxengine::TQfxFaxStatus(&owner);
  // The status component creates its window; Display and StandardDisplay return the same window.
  status->SetFax(fax);
  TStandardFaxDisplay *window = status->StandardDisplay();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(status->Display(), window);
  EXPECT_EQ(status->Caption(), "Fax Status");
  EXPECT_EQ(window->windowTitle(), "Fax Status");
  // Defaults: centred on screen, 3D controls, hidden until told otherwise.
  EXPECT_EQ(status->Position(), faxengine::poScreenCenter);
  EXPECT_TRUE(status->Ctl3D());
  EXPECT_FALSE(status->Visible());

  // The caption goes straight to the window title.
  status->SetCaption("Sending");
  EXPECT_EQ(window->windowTitle(), "Sending");
  fax->FaxData()->Session->Sending = true;
  fax->SetPhoneNumber("555-0142");
  fax->FaxData()->Session->StatusCode = faxengine::scDialing;
  // With the first flag set, the window is shown, pointed at the fax, and filled from it.
  status->UpdateDisplay(true, false);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->Fax, fax);
  EXPECT_EQ(window->fsPhoneNumber->text(), "555-0142");
  fax->SetPhoneNumber("555-0143");
  // With the last flag set, the window is hidden without reading the fax, so the new number never
  // reaches the label.
  status->UpdateDisplay(false, true); // the last notice only hides
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->fsPhoneNumber->text(), "555-0142");
  status->SetVisible(true);
  EXPECT_TRUE(window->isVisible());
  status->SetVisible(false);

  // Removing the fax from the owner clears the status component's link to it.
  owner.RemoveComponent(fax);
  EXPECT_EQ(status->Fax(), nullptr);
  status->UpdateDisplay(true, false); // no fax: shown, nothing read
  EXPECT_TRUE(window->isVisible());
}

// width is the meter width; step is the cell width; min, max and position are the range and value;
// blocks, partial and partialWidth are the expected whole cells and trailing part cell.
struct MeterCase {
  int width, step, min, max, position;
  int blocks;
  bool partial;
  int partialWidth;
};

TEST(Meter, BlocksForPositionAndSize) {
  faxengine::TQfxMeter fresh;
  EXPECT_EQ(fresh.size(), QSize(150, 16));
  EXPECT_EQ(fresh.Step(), 8);
  EXPECT_EQ(fresh.Min(), 0);
  EXPECT_EQ(fresh.Max(), 100);
  EXPECT_EQ(fresh.BevelStyle(), faxengine::bsLowered);
  EXPECT_TRUE(fresh.BarColor() == faxengine::TMeterColor(QPalette::Highlight));

  // Position is kept inside Min..Max: 500 fills like Max, and -5 draws nothing like Min. An empty
  // range, a zero step, or a width leaving no inner room give no blocks instead of dividing by
  // zero.
  const MeterCase cases[] = {
      {150, 8, 0, 100, 50, 10, false, 0},  // 147 / 8 = 18; 18 * 50 / 100 + 1
      {150, 8, 0, 100, 0, 0, false, 0},    // at Min: nothing
      {150, 8, 0, 100, 100, 18, true, 2},  // at Max: to the edge, 146 mod 8 = 2
      {148, 8, 0, 100, 100, 18, false, 0}, // 144 is a multiple of 8
      {150, 8, 20, 20, 50, 0, false, 0},   // empty range
      {150, 0, 0, 100, 50, 0, false, 0},   // no cell width
      {150, 8, 0, 100, 500, 18, true, 2},  // beyond Max stays inside
      {150, 8, 0, 100, -5, 0, false, 0},   // below Min
      {3, 8, 0, 100, 100, 0, false, 0},    // too narrow for the bevel
  };
  for (const MeterCase &c : cases) {
    // The trace names each case by its width, step, range and position.
    SCOPED_TRACE(testing::Message() << c.width << " " << c.step << " " << c.min << ".." << c.max
                                    << " @" << c.position);
    faxengine::TQfxMeter meter;
    // SetMin and SetMax only store their value. SetPosition, called last, makes Blocks reflect
    // every field set above it.
    meter.SetBounds(0, 0, c.width, 16);
    meter.SetMin(c.min);
    meter.SetMax(c.max);
    meter.SetStep(c.step);
    meter.SetPosition(c.position);
    EXPECT_EQ(meter.Blocks(), c.blocks);
    EXPECT_EQ(meter.Partial(), c.partial);
    // PartialWidth is checked only when a part cell is drawn.
    if (c.partial) {
      EXPECT_EQ(meter.PartialWidth(), c.partialWidth);
    }
  }
}

TEST(Meter, ChangesAreToldAndPainted) {
  faxengine::TQfxMeter meter;
  int told = 0;
  // The callback runs when the block count changes, not on every position change.
  meter.SetOnPosChange([&](faxengine::TQfxMeter &sender) {
    EXPECT_EQ(&sender, &meter);
    ++told;
  });
  meter.SetPosition(50);
  EXPECT_EQ(told, 1);
  // 18 * 51 / 100 + 1 is still 10 blocks, so no call is made.
  meter.SetPosition(51); // still 10 blocks
  EXPECT_EQ(told, 1);
  meter.SetMax(200); // a plain field: nothing recalculated
  EXPECT_EQ(meter.Blocks(), 10);
  EXPECT_EQ(told, 1);
  meter.SetBounds(0, 0, 300, 16); // a new size recalculates: 297 / 8 = 37; 37 * 51 / 200 + 1
  EXPECT_EQ(meter.Blocks(), 10);
  meter.SetMax(100);
  // Step 4 fits 297 / 4 = 74 cells; 74 * 51 / 100 + 1 = 38 blocks, a new count, so the callback
  // runs a second time.
  meter.SetStep(4); // 74 * 51 / 100 + 1
  EXPECT_EQ(meter.Blocks(), 38);
  EXPECT_EQ(told, 2);

  meter.SetStep(8);
  meter.SetBounds(0, 0, 150, 16);
  meter.SetPosition(50);
  // The meter must be shown and painted before grab shows its blocks.
  meter.show();
  QApplication::processEvents();
  const QImage image = meter.grab().toImage();
  const QPalette pal = meter.palette();
  const QRgb bar = pal.color(QPalette::Highlight).rgb();
  // Cells start at x = 2 and repeat every 8 px, the eighth column being a gap. Bars fill rows 2 to
  // 13 of the 16-px height.
  EXPECT_EQ(image.pixel(2, 2), bar);         // first block
  EXPECT_EQ(image.pixel(7, 13), bar);        // its last pixel
  EXPECT_NE(image.pixel(8, 8), bar);         // the gap after it
  EXPECT_EQ(image.pixel(9 * 8 + 2, 8), bar); // tenth block
  EXPECT_NE(image.pixel(10 * 8 + 2, 8), bar);
  EXPECT_NE(image.pixel(2, 14), bar);                               // below the blocks
  // A lowered bevel draws Dark on the left edge and Light on the right; bsRaised swaps the two.
  EXPECT_EQ(image.pixel(0, 5), pal.color(QPalette::Dark).rgb());    // lowered: dark top-left
  EXPECT_EQ(image.pixel(149, 5), pal.color(QPalette::Light).rgb()); // light bottom-right
  meter.SetBevelStyle(faxengine::bsRaised);
  const QImage raised = meter.grab().toImage();
  EXPECT_EQ(raised.pixel(0, 5), pal.color(QPalette::Light).rgb());
  EXPECT_EQ(raised.pixel(149, 5), pal.color(QPalette::Dark).rgb());
}

} // namespace
