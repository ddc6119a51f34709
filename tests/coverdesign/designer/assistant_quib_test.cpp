// The "Quick Tips" pop-up: topics paged five at a time, answers and Back,
// long answers, its place on the screen, and its topics value.
#include "coverdesign/ui/assistant_quib.h"
#include "coverdesign/ui/dovin_button.h"
#include "platform/qt/graphic_panel.h"
#include "tests/coverdesign/designer/support/designer_fixtures.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>

using namespace coverdesign;

namespace {

// Fixture holding one TAssistantQuib whose parent is a local widget; owner_ is declared before
// quib_, so it is built first and destroyed last, and quib_'s initialiser can take its address.
class AssistantTest : public qvtest::DesignerTest {
protected:
  // Fills Questions and Answers together and numbers them from 1, so topic i reads "Question i?"
  // and "Answer i."; a count of 0 leaves both lists empty.
  void SetTopics(int count) {
    quib_.Questions.clear();
    quib_.Answers.clear();
    for (int i = 1; i <= count; ++i) {
      quib_.Questions << QString("Question %1?").arg(i);
      quib_.Answers << QString("Answer %1.").arg(i);
    }
  }
  // How many topic buttons the page shows, checking that they come first.
  int Shown() {
    // Each shown button must also be enabled, and the visible ones must form a run starting at
    // button 1; for example, if button 3 shows then shown must already be 2.
    int shown = 0;
    for (int k = 1; k <= 5; ++k) {
      TDovinButton *b = form()->TopicButton(k);
      EXPECT_EQ(b->Showing(), b->Enabled());
      if (b->Showing()) {
        EXPECT_EQ(shown, k - 1) << "shown buttons come first";
        ++shown;
      }
    }
    return shown;
  }
  TAssistantQuibForm *form() { return quib_.Form(); }

  QWidget owner_;
  TAssistantQuib quib_{&owner_};
};

// Expected button counts per page; for example, 11 topics give pages of 5, 5 and 1, and 0 topics
// give a single empty page with neither arrow showing.
TEST_F(AssistantTest, TopicsArePagedFiveAtATime) {
  struct Case {
    int topics;
    std::vector<int> pages; // buttons shown on each page
  } cases[] = {{7, {5, 2}}, {10, {5, 5}}, {11, {5, 5, 1}}, {3, {3}}, {0, {0}}};
  for (const Case &c : cases) {
    SetTopics(c.topics);
    quib_.Execute();
    for (size_t page = 0; page < c.pages.size(); ++page) {
      SCOPED_TRACE(testing::Message() << c.topics << " topics, page " << page + 1);
      EXPECT_EQ(Shown(), c.pages[page]);
      // Prev shows from page 2 on, and Next shows only while a later page exists.
      EXPECT_EQ(form()->DVPrev->isVisible(), page > 0);
      EXPECT_EQ(form()->DVNext->isVisible(), page + 1 < c.pages.size() && c.topics > 0);
      if (c.pages[page] > 0) {
        // On page 2 (page index 1), first is 5, so DV1 must read "Question 6?" and carry Tag 5,
        // the zero-based index into Questions.
        const int first = int(page) * 5;
        EXPECT_EQ(form()->DV1->Caption(), QString("Question %1?").arg(first + 1));
        EXPECT_EQ(form()->DV1->Tag, first);
      }
      if (page + 1 < c.pages.size())
        form()->DVNextClick();
    }
    // Clicks Prev once for every page after the first; with 11 topics that is two clicks back to
    // page 1.
    for (size_t page = c.pages.size(); page > 1; --page)
      form()->DVPrevClick();
    EXPECT_EQ(form()->CurrentPage(), 1);
    EXPECT_EQ(Shown(), c.pages[0]);
  }
}

TEST_F(AssistantTest, AnswersOpenTheirPageAndBackReturns) {
  SetTopics(2);
  // Repeating the sentence 40 times makes the second answer long enough for the memo page instead
  // of the label page.
  quib_.Answers[1] = QString("A long answer that goes on and on. ").repeated(40);
  quib_.Execute();
  EXPECT_EQ(form()->TitleBar->Caption(), "Quick Tips");
  EXPECT_TRUE(form()->isVisible());
  EXPECT_FALSE(form()->Backbutton->isVisibleTo(form()));

  form()->DV1->OnClick();
  EXPECT_EQ(form()->Notebook1->currentWidget(), form()->LabelPage);
  EXPECT_EQ(form()->LabelPageLabel->text(), "Answer 1.");
  EXPECT_EQ(form()->LabelPageCaption->text(), "Question 1?");
  EXPECT_TRUE(form()->Backbutton->isVisibleTo(form()));
  form()->Backbutton->OnClick();
  EXPECT_EQ(form()->Notebook1->currentWidget(), form()->Main);
  EXPECT_FALSE(form()->Backbutton->isVisibleTo(form()));

  form()->DV2->OnClick();
  EXPECT_EQ(form()->Notebook1->currentWidget(), form()->MemoPage);
  EXPECT_EQ(form()->MemoPageMemo->toPlainText(), quib_.Answers[1]);
  EXPECT_EQ(form()->MemoPageCaption->text(), "Question 2?");
  EXPECT_TRUE(form()->Backbutton->isVisibleTo(form()));

  // Both of these buttons ask the help source for the same context; help is recorded by the
  // DesignerTest fixture.
  form()->DovinButton2->OnClick();
  form()->DovinButton4->OnClick();
  EXPECT_EQ(help.Contexts, std::vector<int>({911, 911}));

  // Close only hides the pop-up, so the next Execute reuses the same form, returns to Main and
  // pages 6 topics into 2.
  form()->DovinButton1->OnClick();
  EXPECT_FALSE(form()->isVisible()) << "Close hides";
  TAssistantQuibForm *kept = form();
  SetTopics(6);
  quib_.Execute();
  EXPECT_EQ(form(), kept) << "the pop-up is kept for the next time";
  EXPECT_EQ(form()->Notebook1->currentWidget(), form()->Main);
  EXPECT_EQ(form()->PageCount(), 2);
}

// The label holds height / lineHeight whole lines (integer division); for a 100-pixel label with
// 14-pixel lines, 7 lines fit and 8 are too long.
TEST_F(AssistantTest, AnswerTooLongComparesWithTheLabelsHeight) {
  // With no topics, Execute only creates the form so that its label can be measured.
  SetTopics(0);
  quib_.Execute();
  const int lineHeight = form()->LabelPageLabel->fontMetrics().height();
  const int lines = form()->LabelPageLabel->height() / lineHeight;
  QStringList fitting, overflowing;
  for (int i = 0; i < lines; ++i)
    fitting << "x";
  overflowing = fitting;
  overflowing << "x";
  EXPECT_FALSE(form()->AnswerTooLong(fitting.join('\n')));
  EXPECT_TRUE(form()->AnswerTooLong(overflowing.join('\n')));
}

// x is the owner's right edge less half the popup width (114); case 1 gives 500 - 114 = 386. Case
// 2 gives 886, and 886 + 228 passes 1024, so x becomes 796. Case 3 gives y = 530, and 530 + 372
// passes 768, so y becomes 396.
TEST_F(AssistantTest, PopupStaysOnTheScreen) {
  const QSize popup(228, 372);
  const QSize screen(1024, 768);
  struct Case {
    QRect owner;
    QPoint client;
    QPoint expected;
  } cases[] = {
      {{100, 50, 400, 300}, {104, 80}, {100 + 400 - 114, 80}},
      {{600, 50, 400, 300}, {604, 80}, {1024 - 228, 80}},
      {{100, 500, 400, 300}, {104, 530}, {386, 768 - 372}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TAssistantQuib::PopupPosition(c.owner, c.client, popup, screen), c.expected);
}

TEST_F(AssistantTest, TopicsValueRoundTripsAndIsAbsentWhenEmpty) {
  SetTopics(0);
  EXPECT_EQ(quib_.WriteTopics(), "");
  SetTopics(3);
  // The third answer runs 400 characters with non-ASCII letters, so the round trip covers a long
  // string and non-ASCII text.
  quib_.Answers[2] = QString("Long ").repeated(80) + "Grüße";
  const std::string bytes = quib_.WriteTopics();
  EXPECT_EQ(bytes.substr(0, 3), std::string("\x01\x02\x02", 3)) << "list, then N - 1 = 2";

  TAssistantQuib other(&owner_);
  // The stale entry checks that ReadTopics replaces the lists and does not append to them.
  other.Questions << "stale";
  ASSERT_TRUE(other.ReadTopics(bytes));
  EXPECT_EQ(other.Questions, quib_.Questions);
  EXPECT_EQ(other.Answers, quib_.Answers);

  // Cuts at nothing, at the bare three-byte header and at one byte short of the end; each read
  // must fail and leave both lists empty, even after the earlier successful read filled them.
  for (size_t cut : {size_t(0), size_t(3), bytes.size() - 1}) {
    EXPECT_FALSE(other.ReadTopics(bytes.substr(0, cut))) << cut;
    EXPECT_TRUE(other.Questions.isEmpty());
    EXPECT_TRUE(other.Answers.isEmpty());
  }
}

} // namespace
