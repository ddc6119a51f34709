// Receive mode without windows: the status line, the log lines, the dialog
// texts and the port's buffer marks.
#include <gtest/gtest.h>

#include "app/receive_mode.h"

using namespace app;

namespace {

// Each case gives a status message, a page number, a byte count and the far end's ID. Blanks
// around the message and the ID are trimmed, and an ID of only blanks counts as none. The FHNG
// message is reworded. Only "Getting page data" gets the sender and page form. A byte count of
// zero leaves out the "(N bytes)" part. The last two cases expect an empty line, one of them when
// only the ID holds the word abort.
TEST(ReceiveStatusLine, BuildsTheLineFromTheComponentValues) {
  struct Case {
    TReceiveStatus in;
    std::string want;
  };
  const Case cases[] = {
      {{"  Waiting for call ", 0, 0, ""}, "Waiting for call"},
      {{"Got Class 2 FHNG code", 0, 0, ""}, "Hangup successful"},
      {{"Getting page data", 2, 1234, "  +1 555 0100 "},
       "Receiving fax from: +1 555 0100, page 2 (1234 bytes)"},
      {{"Getting page data", 0, 0, "ID"}, "Receiving fax from: ID"},
      {{"Getting page data", 1, 0, ""}, "Receiving fax, page 1"},
      {{"Getting page data", 1, 0, "                    "}, "Receiving fax, page 1"},
      {{"Getting page data", 3, 900, "   "}, "Receiving fax, page 3 (900 bytes)"},
      {{"Getting end-of-page signal", 1, 0, "    "}, "Getting end-of-page signal"},
      {{"Answering call", 0, 0, ""}, "Answering call"},
      {{"Session aborted", 0, 0, "X"}, ""},
      {{"Sending DIS", 0, 0, "abort me"}, ""},
  };
  // The status message is streamed with each failure so the failing case can be told apart.
  for (const Case &c : cases)
    EXPECT_EQ(ReceiveStatusLine(c.in), c.want) << c.in.statusMsg;
  // "modem ANSWERING" passing shows the match ignores case and the word may sit anywhere in the
  // text.
  EXPECT_TRUE(StatusMeansAnswering("Answering call"));
  EXPECT_TRUE(StatusMeansAnswering("modem ANSWERING"));
  EXPECT_FALSE(StatusMeansAnswering("Waiting for call"));
}

// With ECM on and pulse dialing chosen there are five lines. With both off only three are left,
// and an empty init string still writes its label.
TEST(ReceiveLogLines, SettingsAndResultLines) {
  TAppSettings s;
  s.MaximumBPSReceive = 14400;
  s.ECMReceive = true;
  // A ToneOrPulse of 1 gives the pulse line; 0 gives no dialing line at all.
  s.ToneOrPulse = 1;
  s.FaxClassReceive = 1;
  s.InitStringReceive = "S7=60";
  EXPECT_EQ(
      ReceiveSettingsLogLines(s),
      (std::vector<std::string>{"Desired BPS: 14400", "Desired ECM: ON", "Using Pulse Dialing ***",
                                "Fax Class: Class 1", "User INIT String: S7=60"}));
  s.ECMReceive = false;
  s.ToneOrPulse = 0;
  s.FaxClassReceive = 2;
  s.InitStringReceive.clear();
  EXPECT_EQ(
      ReceiveSettingsLogLines(s),
      (std::vector<std::string>{"Desired BPS: 14400", "Fax Class: Class 2", "User INIT String: "}));
  // A tab sits between the sender part and the page count in both result lines.
  EXPECT_EQ(ReceivedOkLine("ID 1", 2), "Received OK   From: ID 1\t  Pages: 2");
  EXPECT_EQ(KeptIncompleteLine("ID 1", 1), "Kept incomplete fax   From: ID 1\t  Pages: 1");
  // The noun follows the count: 1 gives "page", 2 gives "pages".
  EXPECT_EQ(IncompleteNotes(1), "Incomplete: 1 page received");
  EXPECT_EQ(IncompleteNotes(2), "Incomplete: 2 pages received");
}

TEST(ReceiveTexts, FailedFaxSaysWhatWasKept) {
  const std::string plain =
      "QuorvaFAX failed to receive an incoming fax.\n\nThe error message was:   Line dropped";
  // A count of zero adds nothing to the base text. A count of 1 adds a sentence with "page ...
  // was", and 3 adds one with "pages ... were".
  EXPECT_EQ(ReceiveFailedText("Line dropped", 0), plain);
  EXPECT_EQ(ReceiveFailedText("Line dropped", 1),
            plain + "\n\n1 page received before the error was kept in the Incoming Faxes list.");
  EXPECT_EQ(ReceiveFailedText("Line dropped", 3),
            plain + "\n\n3 pages received before the error were kept in the Incoming Faxes list.");
  // The port number is placed into "COMn", so 2 gives COM2.
  EXPECT_EQ(ReceivePortOpenErrorText("Port busy", 2),
            "Port busy\n\nIs the Communications Port (COM2) correct? Please\nclick on the Find "
            "Modem button in Preferences to be sure.");
  EXPECT_NE(ReceiveNoModemText(3).find("If you are sure there is a modem on COM3, press CONTINUE"),
            std::string::npos);
  EXPECT_NE(ReceiveResetFailedText("ATZ", 1).find("reset string:   (ATZ)\n\nIs the "
                                                  "Communications Port (COM1)"),
            std::string::npos);
}

// Each mark is the size times 0.9 or 0.1 with the fraction dropped. 8192 gives 7372.8 → 7372 and
// 819.2 → 819; 16384 gives 14745.6 → 14745 and 1638.4 → 1638.
TEST(ReceiveBuffer, MarksAreNinetyAndTenPercentTruncated) {
  TReceiveBuffer normal = ReceiveBufferFor(false);
  EXPECT_EQ(normal.inSize, 8192u);
  EXPECT_EQ(normal.bufferFull, 7372u);
  EXPECT_EQ(normal.bufferResume, 819u);
  TReceiveBuffer larger = ReceiveBufferFor(true);
  EXPECT_EQ(larger.inSize, 16384u);
  EXPECT_EQ(larger.bufferFull, 14745u);
  EXPECT_EQ(larger.bufferResume, 1638u);
}

} // namespace
