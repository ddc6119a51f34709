// "Quick Tips": a small stay-on-top pop-up with rounded corners that lists
// questions five at a time and shows the answer to the one clicked.
// TAssistantQuib holds the questions and answers and shows the pop-up.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>
#include <string_view>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace platform {
class TGraphicPanel;
}

namespace coverdesign {

class TDovinButton;

inline constexpr int kAssistantSeeAlsoHelpTopic = 911;

class TAssistantQuibForm : public QWidget {
  Q_OBJECT
public:
  explicit TAssistantQuibForm(QWidget *parent = nullptr);
  ~TAssistantQuibForm() override;

  platform::TGraphicPanel *TitleBar;
  QStackedWidget *Notebook1; // pages Main, LabelPage, MemoPage
  QWidget *Main;
  QWidget *LabelPage;
  QWidget *MemoPage;
  QFrame *DVPrevPanel;
  TDovinButton *DVPrev;
  TDovinButton *DV1;
  TDovinButton *DV2;
  TDovinButton *DV3;
  TDovinButton *DV4;
  TDovinButton *DV5;
  QFrame *DVNextPanel;
  TDovinButton *DVNext;
  TDovinButton *DovinButton2; // "See also" on each page
  TDovinButton *DovinButton3;
  TDovinButton *DovinButton4;
  QLabel *LabelPageCaption;
  QLabel *LabelPageLabel;
  QLabel *MemoPageCaption;
  QPlainTextEdit *MemoPageMemo;
  QFrame *Bevel1;
  QFrame *Bevel2;
  QFrame *Bevel3;
  QFrame *Bevel4;
  QFrame *Bevel5;
  QFrame *Panel3;
  TDovinButton *Backbutton;
  TDovinButton *DovinButton1; // "Close"
  QFrame *Panel1;             // hidden: the topic buttons' two glyphs
  QLabel *onImage;
  QLabel *offimage;

  void AddTopic(const QString &question, const QString &answer);
  void ClearTopics();
  // Back to the first page of the topics added.
  void StartTopics();
  void InitPageOfTopics();
  // True when the answer needs more height than the answer label has.
  bool AnswerTooLong(const QString &text) const;

  void Notebook1PageChanged();
  void DovinButton1Click();
  void WendleButton4Click(); // "Back  "
  void DovinButton2Click();  // see also
  void DVNextClick();
  void DVPrevClick();
  void DVButtonclick(TDovinButton *button);

  int TopicCount() const { return topicCount_; }
  int CurrentPage() const { return currentPage_; }
  int PageCount() const { return pageCount_; }
  TDovinButton *TopicButton(int k) const; // DV1 .. DV5 for k = 1 .. 5

protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QStringList questions_;
  QStringList answers_;
  int topicCount_ = 0;
  int firstTopic_ = 0;
  int pageCount_ = 0;
  int topicsShown_ = 0;
  int currentPage_ = 0;
  QPoint dragOffset_; // where the title bar was grabbed, from the window's corner
  bool dragging_ = false;
};

class TAssistantQuib : public QObject {
  Q_OBJECT
public:
  // owner: the window the pop-up is placed beside.
  explicit TAssistantQuib(QWidget *owner);
  ~TAssistantQuib() override;

  int Toggle = 0;                 // kept with the topics, read by nothing
  QString Caption = "Quick Tips"; // the pop-up's title
  QStringList Questions;
  QStringList Answers; // entry i answers question i

  // Fills the pop-up with the topics, page 1, beside the owner, not modal.
  void Execute();
  // The pop-up; nullptr before the first Execute.
  TAssistantQuibForm *Form() const { return form_; }

  // The stored "Topics" value: N - 1, the N questions, the N answers; empty
  // without questions.
  std::string WriteTopics() const;
  // Reads such a value; false (and no topics) when it is damaged.
  bool ReadTopics(std::string_view bytes);

  // Left: beside the owner's right edge, half the pop-up over it; top: the
  // owner's client area. Moved back inside the screen at the right and bottom.
  static QPoint PopupPosition(const QRect &ownerFrame, const QPoint &clientOrigin,
                              const QSize &popup, const QSize &screen);

private:
  QPointer<QWidget> owner_;
  QPointer<TAssistantQuibForm> form_;
};

} // namespace coverdesign
