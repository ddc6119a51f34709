// What a message box shows: the whole text, however long the path it names,
// and the caption cut on a character boundary.
#include "platform/message_service.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A message naming a folder deep in a long checkout, as the installer and the
// controller give it: far longer than 255 characters, with two-byte letters.
std::string LongPathMessage() {
  std::string path = "/home/ci/Überall";
  while (path.size() < 400)
    path += "/a-rather-long-folder-name";
  return "The folder " + path +
         "/inst/home can be changed by users other than root.\n\nRun qvntinst as administrator "
         "to install the fax printer.";
}

TEST(MessageBox, TheWholeTextReachesTheUserWhateverItsLength) {
  TScriptedMessageService messages;
  TMessageServiceScope scope(messages);
  const std::string text = LongPathMessage();
  ASSERT_GT(text.size(), 500u);
  messages.Script(IDYES);
  messages.Script(IDNO);
  AppMessageBox(text, "Cap", MB_OK | MB_ICONSTOP);
  ShowErrorMessage(text);
  InfoBox(text);
  AskYesNo(text, "Question");
  AskYesNoDefaultNo(text, "Question");
  ASSERT_EQ(messages.Boxes().size(), 5u);
  for (const TMessageRecord &box : messages.Boxes())
    EXPECT_EQ(box.Text, text) << box.Caption;
}

TEST(MessageBox, TheCaptionIsCutToItsLengthOnACharacterBoundary) {
  TScriptedMessageService messages;
  TMessageServiceScope scope(messages);
  std::string umlauts;
  for (int i = 0; i < 300; ++i)
    umlauts += "\xC3\xA4"; // two bytes each
  AppMessageBox("text", umlauts, MB_OK);
  AppMessageBox("text", std::string(255, 'a'), MB_OK);
  EXPECT_EQ(messages.Boxes().at(0).Caption, umlauts.substr(0, 2 * MaxMessageBoxCaption));
  EXPECT_EQ(messages.Boxes().at(1).Caption, std::string(255, 'a'));

  struct Case {
    std::string text;
    std::size_t chars;
    std::string cut;
  } cases[] = {
      {"ab\xE2\x82\xAC"
       "cd",
       3, "ab\xE2\x82\xAC"},
      {"ab\xE2\x82\xAC", 2, "ab"},
      {"short", 255, "short"},
      {"", 3, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CutToCharacters(c.text, c.chars), c.cut) << c.text;
}

} // namespace
} // namespace platform
