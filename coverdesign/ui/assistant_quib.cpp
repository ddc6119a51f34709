// The "Quick Tips" pop-up: its buttons, topic pages and rounded outline, and
// the topics it pages through.
#include "coverdesign/ui/assistant_quib.h"

#include "coverdesign/ui/dovin_button.h"
#include "coverdesign/value_codec.h"
#include "platform/desktop_services.h"
#include "platform/qt/graphic_panel.h"

#include <QBitmap>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>

namespace coverdesign {
namespace {

// The page area sits inside the form; the see-also strip takes the last 32 pixels of each page, so
// its top is 309 - 32 = 277.
constexpr int kFormWidth = 228;
constexpr int kFormHeight = 372;
constexpr int kPageWidth = 198;
constexpr int kPageHeight = 309;
constexpr int kSeeAlsoHeight = 32;
constexpr int kCaptionHeight = 45;
constexpr int kPanelHeight = 25;
constexpr int kTopicHeight = 43;

// The two topic glyphs: a pointer for the topic under the mouse, a ring for
// the others; the top-left pixel's colour is transparent.
QImage TopicGlyph(bool on) {
  // The pointer glyph is 13 pixels square and the ring is 17; both start filled with magenta.
  const int size = on ? 13 : 17;
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 255));
  QPainter p(&image);
  if (on) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    const QPoint arrow[] = {{3, 1}, {10, 6}, {3, 11}};
    p.drawPolygon(arrow, 3);
  } else {
    p.setPen(QPen(QColor(0, 0, 128), 2));
    p.drawEllipse(QRect(4, 4, 8, 8));
  }
  return image;
}

QFrame *MakeBevel(QWidget *parent, const char *name, int y) {
  auto *bevel = new QFrame(parent);
  bevel->setObjectName(name);
  bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  bevel->setGeometry(0, y, kPageWidth, 2);
  return bevel;
}

// Gives the new button its caption, highlight style, caption offset and the parent's font.
TDovinButton *MakeButton(QWidget *parent, const char *name, const QString &caption,
                         THighlightStyle style, int captionX) {
  auto *b = new TDovinButton(parent);
  b->setObjectName(name);
  b->SetCaption(caption);
  b->SetHighlightStyle(style);
  b->SetCaptionX(captionX);
  b->SetFont(parent->font());
  return b;
}

} // namespace

// A frameless tool window that stays on top of the others and has no system frame to drag, which
// is why the title bar is given an event filter.
TAssistantQuibForm::TAssistantQuibForm(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("AssistantQuibForm");
  setFixedSize(kFormWidth, kFormHeight);
  QFont font("MS Sans Serif");
  font.setPixelSize(11);
  setFont(font);
  // Takes the tooltip colours for the window background and text, so the pop-up is painted like a
  // tooltip.
  QPalette tip = palette();
  tip.setColor(QPalette::Window, tip.color(QPalette::ToolTipBase));
  tip.setColor(QPalette::WindowText, tip.color(QPalette::ToolTipText));
  setPalette(tip);
  setAutoFillBackground(true);
  // Tracking delivers mouse moves even with no button held, so mouseMoveEvent also runs while the
  // mouse just passes over.
  setMouseTracking(true);

  TitleBar = new platform::TGraphicPanel(this);
  TitleBar->setObjectName("TitleBar");
  TitleBar->setGeometry(0, 0, kFormWidth, 16);
  TitleBar->SetColor(palette().color(QPalette::Active, QPalette::Highlight));
  QPalette title = TitleBar->palette();
  title.setColor(QPalette::WindowText,
                 palette().color(QPalette::Active, QPalette::HighlightedText));
  TitleBar->setPalette(title);
  TitleBar->SetCaption("Assistant");
  TitleBar->installEventFilter(this);

  Notebook1 = new QStackedWidget(this);
  Notebook1->setObjectName("Notebook1");
  Notebook1->setGeometry(12, 21, kPageWidth, kPageHeight);
  // The pages are created without a parent; addWidget reparents them into Notebook1, which then
  // owns them.
  Main = new QWidget;
  Main->setObjectName("Main");
  LabelPage = new QWidget;
  LabelPage->setObjectName("LabelPage");
  MemoPage = new QWidget;
  MemoPage->setObjectName("MemoPage");
  for (QWidget *page : {Main, LabelPage, MemoPage})
    Notebook1->addWidget(page);

  // Main: "Previous", five topics, "More", see also.
  const int seeAlsoTop = kPageHeight - kSeeAlsoHeight;
  DVPrevPanel = new QFrame(Main);
  DVPrevPanel->setObjectName("DVPrevPanel");
  DVPrevPanel->setGeometry(0, 0, kPageWidth, kPanelHeight);
  DVNextPanel = new QFrame(Main);
  DVNextPanel->setObjectName("DVNextPanel");
  // "More" sits just above the bevel over the see-also strip: 277 - 2 - 25 = 250.
  DVNextPanel->setGeometry(0, seeAlsoTop - 2 - kPanelHeight, kPageWidth, kPanelHeight);
  for (QFrame *panel : {DVPrevPanel, DVNextPanel})
    panel->setContentsMargins(2, 2, 2, 2);
  DVPrev = MakeButton(DVPrevPanel, "DVPrev", "Previous", dvhNone, 80);
  DVNext = MakeButton(DVNextPanel, "DVNext", "More", dvhNone, 80);
  for (TDovinButton *b : {DVPrev, DVNext}) {
    b->SetGlyphPosition(50);
    b->SetBorderColor(QColor(128, 128, 128));
    b->setGeometry(2, 2, kPageWidth - 4, kPanelHeight - 4);
  }
  TDovinButton **topics[] = {&DV1, &DV2, &DV3, &DV4, &DV5};
  const QImage on = TopicGlyph(true);
  const QImage off = TopicGlyph(false);
  for (int k = 0; k < 5; ++k) {
    const QByteArray name = "DV" + QByteArray::number(k + 1);
    TDovinButton *b = MakeButton(Main, name.constData(), "", dvhNone, 25);
    b->SetGlyphPosition(2);
    b->SetRoundedCornerSize(10);
    b->SetBorderColor(Qt::black);
    b->SetShadowColor(Qt::black);
    // Topic k starts at 25 + k * 43, so the fifth topic spans 197 to 240 and ends above the "More"
    // panel at 250.
    b->setGeometry(0, kPanelHeight + k * kTopicHeight, kPageWidth, kTopicHeight);
    b->SetBitmapOn(on);
    b->SetBitmapOff(off);
    // The lambda captures the button, so DVButtonclick can read the Tag that InitPageOfTopics gave
    // it.
    b->OnClick = [this, b] { DVButtonclick(b); };
    *topics[k] = b;
  }
  Bevel1 = MakeBevel(Main, "Bevel1", seeAlsoTop - 2);

  // The answer pages: caption, answer, see also.
  auto makeCaption = [](QWidget *page, const char *name) {
    auto *caption = new QLabel(page);
    caption->setObjectName(name);
    caption->setGeometry(0, 0, kPageWidth, kCaptionHeight);
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    return caption;
  };
  // Answers start under the caption and its bevel at 47 and run to the bevel above see also: 277 -
  // 2 - 47 = 228 pixels.
  const int answerTop = kCaptionHeight + 2;
  const int answerHeight = seeAlsoTop - 2 - answerTop;
  LabelPageCaption = makeCaption(LabelPage, "LabelPageCaption");
  Bevel2 = MakeBevel(LabelPage, "Bevel2", kCaptionHeight);
  LabelPageLabel = new QLabel(LabelPage);
  LabelPageLabel->setObjectName("LabelPageLabel");
  LabelPageLabel->setWordWrap(true);
  LabelPageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LabelPageLabel->setGeometry(0, answerTop, kPageWidth, answerHeight);
  Bevel3 = MakeBevel(LabelPage, "Bevel3", seeAlsoTop - 2);
  MemoPageCaption = makeCaption(MemoPage, "MemoPageCaption");
  Bevel4 = MakeBevel(MemoPage, "Bevel4", kCaptionHeight);
  MemoPageMemo = new QPlainTextEdit(MemoPage);
  MemoPageMemo->setObjectName("MemoPageMemo");
  MemoPageMemo->setFrameStyle(QFrame::NoFrame);
  MemoPageMemo->setReadOnly(true);
  MemoPageMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoPageMemo->setGeometry(0, answerTop, kPageWidth, answerHeight);
  Bevel5 = MakeBevel(MemoPage, "Bevel5", seeAlsoTop - 2);

  TDovinButton **seeAlso[] = {&DovinButton2, &DovinButton3, &DovinButton4};
  QWidget *pages[] = {Main, LabelPage, MemoPage};
  // There is one see-also button per page, and all three open the same help topic.
  for (int i = 0; i < 3; ++i) {
    const QByteArray name = "DovinButton" + QByteArray::number(i + 2);
    TDovinButton *b = MakeButton(pages[i], name.constData(), "See also: Frequently Asked Questions",
                                 dvhEllipse, 25);
    b->SetFontColor(QColor(0, 128, 0));
    b->setGeometry(0, seeAlsoTop, kPageWidth, kSeeAlsoHeight);
    b->OnClick = [this] { DovinButton2Click(); };
    *seeAlso[i] = b;
  }

  // Panel3 lies below the notebook, which ends at 21 + 309 = 330, so Back and Close stay visible
  // whichever page is showing.
  Panel3 = new QFrame(this);
  Panel3->setObjectName("Panel3");
  Panel3->setGeometry(13, 337, 193, 30);
  Backbutton = MakeButton(Panel3, "Backbutton", "Back  ", dvhNone, 30);
  Backbutton->setGeometry(0, 0, 90, 30);
  // Back stays hidden on Main; Notebook1PageChanged shows it on either answer page.
  Backbutton->hide();
  Backbutton->OnClick = [this] { WendleButton4Click(); };
  DovinButton1 = MakeButton(Panel3, "DovinButton1", "Close", dvhNone, 30);
  DovinButton1->setGeometry(103, 0, 90, 30);
  DovinButton1->OnClick = [this] { DovinButton1Click(); };

  // Panel1 is never shown; its labels only hold the two glyph images.
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->hide();
  onImage = new QLabel(Panel1);
  onImage->setObjectName("onImage");
  onImage->setPixmap(QPixmap::fromImage(on));
  offimage = new QLabel(Panel1);
  offimage->setObjectName("offimage");
  offimage->setPixmap(QPixmap::fromImage(off));

  // The window's outline: a rectangle with corners of an eighth of its size.
  QBitmap mask(size());
  mask.fill(Qt::color0);
  {
    QPainter p(&mask);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    // The radii are half an eighth of each side: 228 / 8 = 28 gives 14.0, and 372 / 8 = 46 gives
    // 23.0, measured before the conversion to double.
    p.drawRoundedRect(rect(), kFormWidth / 8 / 2.0, kFormHeight / 8 / 2.0);
  }
  setMask(mask);

  connect(Notebook1, &QStackedWidget::currentChanged, this, [this] { Notebook1PageChanged(); });
  // Main, as the first page added, is already current, so this emits no currentChanged; Back is
  // hidden by the hide() call made earlier instead.
  Notebook1->setCurrentWidget(Main);
}

TAssistantQuibForm::~TAssistantQuibForm() = default;

void TAssistantQuibForm::AddTopic(const QString &question, const QString &answer) {
  questions_ << question;
  answers_ << answer;
}

void TAssistantQuibForm::ClearTopics() {
  questions_.clear();
  answers_.clear();
}

void TAssistantQuibForm::StartTopics() {
  topicCount_ = int(questions_.size());
  // Rounds up: 12 topics give 2 + 1 = 3 pages, 10 give 2, and none give 0.
  pageCount_ = topicCount_ / 5 + (topicCount_ % 5 > 0 ? 1 : 0);
  currentPage_ = 1;
  InitPageOfTopics();
}

TDovinButton *TAssistantQuibForm::TopicButton(int k) const {
  TDovinButton *const buttons[] = {DV1, DV2, DV3, DV4, DV5};
  return k >= 1 && k <= 5 ? buttons[k - 1] : nullptr;
}

void TAssistantQuibForm::InitPageOfTopics() {
  // a is the last topic number on the page, counted from 1; for 12 topics on page 3, a = 15,
  // firstTopic_ = 11 and topicsShown_ = 12 - 15 + 5 = 2, while page 2 has a = 10 < 12 and shows 5.
  const int a = currentPage_ * 5;
  firstTopic_ = a - 4;
  topicsShown_ = a < topicCount_ ? 5 : topicCount_ - a + 5;
  for (int k = 1; k <= 5; ++k) {
    TDovinButton *b = TopicButton(k);
    // The zero-based index into questions_: on page 3, k = 1 gives 11 + 1 - 2 = 10, the eleventh
    // question.
    const int topic = firstTopic_ + k - 2;
    if (k <= topicsShown_)
      b->SetCaption(questions_[topic]);
    // Hidden buttons also get a Tag, which may point past the last topic, so DVButtonclick checks
    // the range.
    b->Tag = topic;
    b->SetShowing(k <= topicsShown_);
    b->SetEnabled(k <= topicsShown_);
  }
  // Previous shows from page 2 on, where firstTopic_ is 6 or more; with no topics nothing is shown
  // and both paging buttons stay hidden.
  DVPrev->setVisible(firstTopic_ > 1);
  DVNext->setVisible(currentPage_ < pageCount_);
}

void TAssistantQuibForm::DVNextClick() {
  ++currentPage_;
  InitPageOfTopics();
}

void TAssistantQuibForm::DVPrevClick() {
  --currentPage_;
  InitPageOfTopics();
}

bool TAssistantQuibForm::AnswerTooLong(const QString &text) const {
  const QRect area(0, 0, LabelPageLabel->width(), LabelPageLabel->height());
  // Measures the text word-wrapped to the label's width, so the height it reports is the height
  // the label would need.
  const QRect needed = LabelPageLabel->fontMetrics().boundingRect(
      area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
  return LabelPageLabel->height() < needed.height();
}

void TAssistantQuibForm::DVButtonclick(TDovinButton *button) {
  const int i = button->Tag;
  if (i < 0 || i >= answers_.size())
    return;
  const QString &answer = answers_[i];
  // An answer too tall for the label goes to the memo page, which scrolls; a shorter one goes to
  // the label page. The clicked button's caption becomes the page's heading.
  if (AnswerTooLong(answer)) {
    MemoPageMemo->setPlainText(answer);
    MemoPageCaption->setText(button->Caption());
    Notebook1->setCurrentWidget(MemoPage);
  } else {
    LabelPageLabel->setText(answer);
    LabelPageCaption->setText(button->Caption());
    Notebook1->setCurrentWidget(LabelPage);
  }
}

void TAssistantQuibForm::Notebook1PageChanged() {
  Backbutton->setVisible(Notebook1->currentWidget() != Main);
}

void TAssistantQuibForm::WendleButton4Click() { Notebook1->setCurrentWidget(Main); }

void TAssistantQuibForm::DovinButton1Click() { close(); }

void TAssistantQuibForm::DovinButton2Click() {
  platform::ShowHelpContext(kAssistantSeeAlsoHelpTopic);
}

void TAssistantQuibForm::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setPen(Qt::black);
  p.setBrush(palette().color(QPalette::Window));
  // The outline is drawn one pixel inside, with width and height reduced by 3, so the pen stays
  // within the rounded mask; the radii follow the mask's formula, 14 and 23 at the fixed size.
  p.drawRoundedRect(QRect(1, 1, width() - 3, height() - 3), width() / 8 / 2.0, height() / 8 / 2.0);
}

void TAssistantQuibForm::mouseMoveEvent(QMouseEvent *event) {
  // A cursor set explicitly on this window is dropped whenever the mouse moves over it.
  if (testAttribute(Qt::WA_SetCursor))
    unsetCursor();
  QWidget::mouseMoveEvent(event);
}

// The window has no frame: it is dragged by its title bar.
bool TAssistantQuibForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == TitleBar) {
    // Only the mouse events below are QMouseEvents.
    auto mouse = [event] { return static_cast<QMouseEvent *>(event); };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (mouse()->button() == Qt::LeftButton) {
        dragging_ = true;
        // The offset from the window corner to the grab point; for a window at (100, 50) grabbed
        // at (130, 58) it is (30, 8), so a mouse at (200, 100) moves the window to (170, 92).
        dragOffset_ = mouse()->globalPosition().toPoint() - frameGeometry().topLeft();
        // Consuming the press keeps the title bar itself from handling it.
        return true;
      }
      break;
    case QEvent::MouseMove:
      if (dragging_) {
        move(mouse()->globalPosition().toPoint() - dragOffset_);
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (dragging_ && mouse()->button() == Qt::LeftButton) {
        dragging_ = false;
        return true;
      }
      break;
    default:
      break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

TAssistantQuib::TAssistantQuib(QWidget *owner) : QObject(owner), owner_(owner) {}

// The form is a child of the owner, so if the owner is deleted first, the QPointer is null and the
// delete does nothing.
TAssistantQuib::~TAssistantQuib() { delete form_.data(); }

QPoint TAssistantQuib::PopupPosition(const QRect &ownerFrame, const QPoint &clientOrigin,
                                     const QSize &popup, const QSize &screen) {
  // For an owner frame at left 800 and width 200, with a 228-wide pop-up, left is 1000 - 114 =
  // 886; on a 1024-wide screen 886 + 228 = 1114 is too far, so left becomes 796. Only the right
  // and bottom edges are checked.
  int left = ownerFrame.left() + ownerFrame.width() - popup.width() / 2;
  if (screen.width() < left + popup.width())
    left = screen.width() - popup.width();
  int top = clientOrigin.y();
  if (screen.height() < top + popup.height())
    top = screen.height() - popup.height();
  return {left, top};
}

void TAssistantQuib::Execute() {
  // The form is made once and reused, so Caption is applied to it only on the first Execute.
  if (!form_) {
    form_ = new TAssistantQuibForm(owner_);
    form_->TitleBar->SetCaption(Caption);
    form_->setWindowTitle(Caption);
  }
  form_->ClearTopics();
  for (qsizetype i = 0; i < Questions.size(); ++i)
    form_->AddTopic(Questions[i], i < Answers.size() ? Answers[i] : QString());
  form_->StartTopics();
  form_->Notebook1->setCurrentWidget(form_->Main);
  if (owner_) {
    QScreen *screen = owner_->screen() ? owner_->screen() : QGuiApplication::primaryScreen();
    // Without any screen, a 1024 by 768 area is assumed for the clamping.
    const QSize screenSize = screen ? screen->geometry().size() : QSize(1024, 768);
    form_->move(PopupPosition(owner_->frameGeometry(), owner_->mapToGlobal(QPoint(0, 0)),
                              form_->size(), screenSize));
  }
  form_->show();
}

std::string TAssistantQuib::WriteTopics() const {
  if (Questions.isEmpty())
    return {};
  TValueWriter writer;
  writer.WriteListBegin();
  // The count is stored as N - 1, so 3 questions are written as 2.
  writer.WriteInteger(int32_t(Questions.size()) - 1);
  for (const QString &q : Questions)
    writer.WriteString(q.toStdString());
  for (qsizetype i = 0; i < Questions.size(); ++i)
    writer.WriteString(i < Answers.size() ? Answers[i].toStdString() : std::string());
  writer.WriteListEnd();
  return writer.Bytes();
}

bool TAssistantQuib::ReadTopics(std::string_view bytes) {
  Questions.clear();
  Answers.clear();
  TValueReader reader(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
  int32_t last = 0;
  // A value of -1, an empty list, is accepted; anything lower fails.
  bool ok = reader.ReadListBegin() && reader.ReadInteger(last) && last >= -1;
  QStringList questions, answers;
  // The loops stop at the first failed read; whatever was gathered before it is dropped, because
  // Questions and Answers are replaced only after the list's end has been read.
  for (int32_t i = 0; ok && i <= last; ++i) {
    std::string text;
    ok = reader.ReadString(text);
    questions << QString::fromStdString(text);
  }
  for (int32_t i = 0; ok && i <= last; ++i) {
    std::string text;
    ok = reader.ReadString(text);
    answers << QString::fromStdString(text);
  }
  if (!ok || !reader.ReadListEnd())
    return false;
  Questions = questions;
  Answers = answers;
  return true;
}

} // namespace coverdesign
