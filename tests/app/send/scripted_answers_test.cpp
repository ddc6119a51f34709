// Unattended answers: which line a box takes, what is logged, and that a
// writer adding lines never loses one while the program takes them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/message_service.h"
#include "platform/qt/scripted_answers.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

using namespace platform;
using qvtest::ReadFile;
using qvtest::WriteFile;

namespace {

// A Yes/No question whose default is No; a box that takes no line gets IDNO.
constexpr unsigned kYesNo = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;

// The file is written after answers_ is built, so lines are looked up when a box asks for them.
class ScriptedAnswersTest : public testing::Test {
protected:
  std::string file_ = qvtest::ScratchDir() + "answers.txt";
  TScriptedAnswers answers_{file_};
};

TEST_F(ScriptedAnswersTest, BoxesTakeOnlyAFirstLineOfTheirKind) {
  WriteFile(file_, "no\ncommand\tSendButton\tphone=555\nyes\n");
  // The first line is "no", of this box's kind, so it is taken and answers IDNO.
  EXPECT_EQ(answers_.MessageBox("Delete it?", "Delete", kYesNo), IDNO);
  // One button: no line taken, the text logged.
  EXPECT_EQ(answers_.MessageBox("Done.\nReally.", "Info", MB_OK), IDOK);
  // The first line is another kind's: left, the default taken, "unscripted" logged.
  EXPECT_EQ(answers_.MessageBox("Again?", "Ask", kYesNo), IDNO);
  // An OK/Cancel box also finds the command line first and gets its default, IDCANCEL.
  EXPECT_EQ(answers_.MessageBox("Go on?", "Ask", MB_OKCANCEL), IDCANCEL);
  // Takes no line; only "beep" is logged.
  answers_.Beep();
  // Of the three lines, only the "no" line was taken.
  EXPECT_EQ(ReadFile(file_), "command\tSendButton\tphone=555\nyes\n");

  // Taking by kind removes the command line; the fields after the action are key=value pairs.
  std::optional<TScriptedLine> line = answers_.TakeFirst("command");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->Action, "SendButton");
  EXPECT_EQ(line->Value("phone"), "555");
  // With the command line gone, "yes" is first and answers IDYES.
  EXPECT_EQ(answers_.MessageBox("Sure?", "Ask", kYesNo), IDYES);
  EXPECT_EQ(ReadFile(file_), "");
  EXPECT_EQ(ReadFile(file_ + ".log"), "Delete\tno\n"
                                      "Info\tDone.\\nReally.\n"
                                      "Ask\tunscripted\n"
                                      "Ask\tunscripted\n"
                                      "beep\n"
                                      "Ask\tyes\n");
}

TEST_F(ScriptedAnswersTest, ValuesKeepTheirEscapedTabsBreaksAndBackslashes) {
  std::string value = "a\tb\nc\\d=e";
  // Tab, line break and backslash are escaped; '=' is kept as it is, and parsing restores the
  // value.
  EXPECT_EQ(EscapeScriptedValue(value), "a\\tb\\nc\\\\d=e");
  TScriptedLine line =
      ParseScriptedLine("send\tnow\tnumber=" + EscapeScriptedValue(value) + "\tnoprefix=1");
  EXPECT_EQ(line.Kind, "send");
  EXPECT_EQ(line.Action, "now");
  EXPECT_EQ(line.Value("number"), value);
  EXPECT_TRUE(line.Has("noprefix"));
  EXPECT_FALSE(line.Has("suffix"));

  // The controller's job line keeps its plain fields.
  WriteFile(file_, "job\tok\t555 1234\tBob\t\n");
  std::optional<TScriptedJob> job = answers_.TakeJob("Print To Fax");
  ASSERT_TRUE(job);
  EXPECT_TRUE(job->Ok);
  EXPECT_EQ(job->Phone, "555 1234");
  EXPECT_EQ(job->Recipient, "Bob");
  EXPECT_EQ(job->Subject, "");
  // With no job line left the result is empty, and "unscripted" is logged under the caption.
  EXPECT_FALSE(answers_.TakeJob("Print To Fax"));
  EXPECT_EQ(ReadFile(file_ + ".log"), "Print To Fax\tjob\tok\t555 1234\tBob\t\n"
                                      "Print To Fax\tunscripted\n");
}

TEST_F(ScriptedAnswersTest, NoLineIsLostBetweenAWriterAndATaker) {
  // A last line without its break gets one before the writer's lines.
  WriteFile(file_, "ok");
  constexpr int kLines = 300;
  // The forked writer appends 300 lines, one call each, while the parent takes lines.
  pid_t writer = fork();
  if (writer == 0) {
    for (int i = 0; i < kLines; ++i)
      AppendScriptedLines(file_, {"ok\tok\tn=" + std::to_string(i)});
    // _exit leaves the child without running the parent's exit handlers or the test framework's
    // teardown.
    _exit(0);
  }
  std::set<std::string> taken;
  // The spin bound ends the loop even if lines were lost; the drain after the writer exits catches
  // the rest.
  for (int spins = 0; taken.size() < kLines + 1 && spins < 2000000; ++spins)
    if (std::optional<TScriptedLine> line = answers_.TakeFirst("ok"))
      taken.insert(line->Value("n"));
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_EQ(status, 0);
  while (std::optional<TScriptedLine> line = answers_.TakeFirst("ok"))
    taken.insert(line->Value("n"));
  // 301 distinct values, the 300 numbers and the empty one, and nothing left in the file.
  EXPECT_EQ(taken.size(), std::size_t(kLines + 1));
  EXPECT_EQ(ReadFile(file_), "");
}

} // namespace
