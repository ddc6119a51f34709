// Message box helpers and their flags, the scripted service, and links, help and sound through the
// services.
#include "app/app_utils.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(MessageHelpers, PassTheirFlagsAndCaptions) {
  TScriptedMessageService messages;
  TMessageServiceScope scope(messages);
  // The three answers are consumed in order by the three questions. InfoBox and the MB_OK box get
  // IDOK without a scripted answer, so none is left over.
  messages.Script(IDYES);
  messages.Script(IDNO);
  messages.Script(IDYES);
  EXPECT_TRUE(AskYesNo("Delete?", "Delete"));
  EXPECT_FALSE(AskYesNo("Archive?", "Archive"));
  EXPECT_TRUE(AskYesNoDefaultNo("Purge?", "Purge"));
  InfoBox("Done.");
  EXPECT_EQ(AppMessageBox("Stop", "Cap", MB_OK | MB_ICONSTOP), IDOK);
  MessageBeep(0);

  // Six records include the beep, and Boxes() returns only the five message boxes.
  ASSERT_EQ(messages.Records.size(), 6u);
  auto boxes = messages.Boxes();
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[0].Flags, 0x24u);
  EXPECT_EQ(boxes[0].Caption, "Delete");
  // The default-no question's flags differ from the plain question's only by 0x100.
  EXPECT_EQ(boxes[2].Flags, 0x124u);
  EXPECT_EQ(boxes[2].Text, "Purge?");
  EXPECT_EQ(boxes[3].Flags, 0x40u);
  EXPECT_EQ(boxes[3].Caption, "Information");
  EXPECT_EQ(boxes[3].Text, "Done.");
  EXPECT_EQ(boxes[4].Flags, 0x10u);
  EXPECT_EQ(messages.BeepCount(), 1);
  EXPECT_EQ(messages.PendingAnswers(), 0u);
}

TEST(MessageHelpers, ButtonsAndDefaultsFollowTheFlags) {
  struct Case {
    unsigned flags;
    std::vector<int> buttons;
    int defaultButton;
  } cases[] = {
      {MB_OK, {IDOK}, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO},
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(MessageBoxButtons(c.flags), c.buttons) << std::hex << c.flags;
    EXPECT_EQ(MessageBoxDefaultButton(c.flags), c.defaultButton) << std::hex << c.flags;
  }
}

TEST(ScriptedMessageService, AnUnscriptedQuestionFailsTheTest) {
  TScriptedMessageService messages;
  TMessageServiceScope scope(messages);
  // A question with no scripted answer and no OnUnscripted hook ends the process, naming the
  // caption. Once the hook is set, its answer is used instead.
  EXPECT_DEATH(AskYesNo("Really?", "Question"), "unscripted question: caption \"Question\"");
  messages.OnUnscripted = [](const TMessageRecord &) { return IDNO; };
  EXPECT_FALSE(AskYesNo("Really?", "Question"));
}

TEST(OpenUrl, HandsOnlyWebAndMailAddressesToTheService) {
  TRecordingUrlService urls;
  SetUrlService(&urls);
  const char *accepted[] = {"http://www.example.com/", "HTTPS://example.com/a?b=c",
                            "mailto:support@example.com"};
  // Only http, https and mailto addresses with something after the scheme are accepted. Spaces,
  // control characters and bare host names are refused before the service is called.
  const char *refused[] = {"file:///etc/passwd",
                           "javascript:alert(1)",
                           "/usr/bin/xterm",
                           "ftp://example.com",
                           "http:",
                           "http://",
                           "mailto:",
                           "http://example.com/a b",
                           "http://example.com/\n",
                           "www.example.com",
                           "data:text/html,x"};
  for (const char *url : accepted)
    EXPECT_TRUE(OpenUrl(url)) << url;
  for (const char *url : refused)
    EXPECT_FALSE(OpenUrl(url)) << url;
  // The service sees only the accepted addresses, in order. With Answer false, OpenUrl's result
  // follows the service's answer.
  EXPECT_EQ(urls.Urls, std::vector<std::string>(std::begin(accepted), std::end(accepted)));
  urls.Answer = false;
  EXPECT_FALSE(OpenUrl("http://example.com/"));
  // Uninstalling the service keeps later calls from reaching this test's local object after it is
  // destroyed.
  SetUrlService(nullptr);
}

TEST(HelpAndSound, GoThroughTheInstalledServices) {
  TRecordingHelpService help;
  TRecordingSoundService sound;
  SetHelpService(&help);
  SetSoundService(&sound);
  // The problem-solver help shows context 10000, recorded ahead of the explicit context 1016.
  app::ShowProblemSolverHelp();
  ShowHelpContext(1016);
  PlaySoundFile("/tmp/ring.wav");
  EXPECT_EQ(help.Contexts, (std::vector<int>{10000, 1016}));
  EXPECT_EQ(sound.Paths, std::vector<std::string>{"/tmp/ring.wav"});
  SetHelpService(nullptr);
  SetSoundService(nullptr);
}
