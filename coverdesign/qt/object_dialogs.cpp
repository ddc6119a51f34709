// The label text and symbol dialogs, and the context help base they share.
#include "coverdesign/qt/object_dialogs.h"

#include "coverdesign/cover_objects.h"
#include "coverdesign/qt/design_surface_widget.h"
#include "coverdesign/qt/gdi_painter.h"
#include "coverdesign/qt/symbol_font.h"
#include "platform/desktop_services.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWhatsThis>

namespace coverdesign {
namespace {

// Property name under which SetHelp stores each widget's help text; WhatsthisClick and eventFilter
// read it back.
constexpr const char *kHelpProperty = "qvHelpText";

// Each dialog uses 11-pixel Arial.
QFont DialogFont() {
  QFont f("Arial");
  f.setPixelSize(11);
  return f;
}

// The help text with the link to the dialog's topic.
QString HelpHtml(const QString &text, int topic) {
  // The text is HTML-escaped. Clicking the link sends a WhatsThisClicked event to the widget,
  // which eventFilter turns into the dialog's help topic.
  return "<p>" + text.toHtmlEscaped() + "</p><p><a href=\"help:" + QString::number(topic) + "\">" +
         kHelpLinkText + "</a></p>";
}

} // namespace

// The window flags give a title bar without the default extra title buttons; the dialog is modal.
TContextHelpDialog::TContextHelpDialog(QWidget *parent, int helpTopic)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      helpTopic_(helpTopic) {
  setFont(DialogFont());
  setModal(true);
}

// Ok ends the dialog with 1 and Cancel with 2, and callers compare the result with 1. Ok is the
// default button, so Enter accepts. Help and the mouse-help button are not auto-default, so Enter
// never triggers them.
QWidget *TContextHelpDialog::MakeButtonPanel() {
  auto *panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFixedHeight(49);
  auto *row = new QHBoxLayout(panel);
  row->setContentsMargins(8, 8, 8, 8);
  OKButton = new QPushButton("Ok", panel);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  OKButton->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  Cancelbutton = new QPushButton("Cancel", panel);
  Cancelbutton->setObjectName("Cancelbutton");
  Cancelbutton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  Helpbutton = new QPushButton("Help", panel);
  Helpbutton->setObjectName("Helpbutton");
  Helpbutton->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  MouseHelpButton = new QPushButton(panel);
  MouseHelpButton->setObjectName("MouseHelpButton");
  MouseHelpButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarContextHelpButton));
  MouseHelpButton->setFixedWidth(32);
  MouseHelpButton->setAutoDefault(false);
  Helpbutton->setAutoDefault(false);
  for (QPushButton *b : {OKButton, Cancelbutton, Helpbutton})
    b->setMinimumWidth(80);
  row->addWidget(OKButton);
  row->addWidget(Cancelbutton);
  row->addWidget(Helpbutton);
  row->addStretch();
  row->addWidget(MouseHelpButton);
  connect(OKButton, &QPushButton::clicked, this, [this] { done(1); });
  connect(Cancelbutton, &QPushButton::clicked, this, [this] { done(2); });
  connect(Helpbutton, &QPushButton::clicked, this, [this] { HelpbuttonClick(); });
  connect(MouseHelpButton, &QPushButton::clicked, this, [this] { MouseHelpButtonClick(); });
  SetHelp(Cancelbutton, "Click to cancel and return to the previous screen");
  SetHelp(Helpbutton, "Click to bring up Help for the program");
  SetHelp(OKButton, "Click to accept and return to the previous screen");
  return panel;
}

// The text is stored twice: as whatsThis for Qt's own mode, and as the property the filter reads.
// withMenu adds a right-click menu with a "What's this?" entry.
void TContextHelpDialog::SetHelp(QWidget *w, const char *text, bool withMenu) {
  w->setWhatsThis(QString::fromUtf8(text));
  w->setProperty(kHelpProperty, QString::fromUtf8(text));
  w->installEventFilter(this);
  if (withMenu)
    w->setContextMenuPolicy(Qt::CustomContextMenu);
  if (withMenu)
    connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint &pos) {
      QMenu menu(this);
      QAction *a = menu.addAction("What's this?");
      connect(a, &QAction::triggered, this, [this, w] { WhatsthisClick(w); });
      menu.exec(w->mapToGlobal(pos));
    });
}

void TContextHelpDialog::WhatsthisClick(QWidget *w) {
  const QString text = w->property(kHelpProperty).toString();
  // The text is shown below the widget's centre; an empty text shows nothing.
  if (!text.isEmpty())
    QWhatsThis::showText(w->mapToGlobal(QPoint(w->width() / 2, w->height())),
                         HelpHtml(text, helpTopic_), w);
}

void TContextHelpDialog::HelpbuttonClick() { platform::ShowHelpContext(helpTopic_); }

void TContextHelpDialog::MouseHelpButtonClick() { QWhatsThis::enterWhatsThisMode(); }

// A WhatsThis event on a registered widget shows its text with the help link. Returning true stops
// Qt's own plain display.
bool TContextHelpDialog::eventFilter(QObject *watched, QEvent *event) {
  auto *w = qobject_cast<QWidget *>(watched);
  if (w && event->type() == QEvent::WhatsThis) {
    // Click-for-help mode: the text with its link.
    const QString text = w->property(kHelpProperty).toString();
    QWhatsThis::showText(static_cast<QHelpEvent *>(event)->globalPos(), HelpHtml(text, helpTopic_),
                         w);
    return true;
  }
  if (w && event->type() == QEvent::WhatsThisClicked) {
    platform::ShowHelpContext(helpTopic_);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TContextHelpDialog::keyPressEvent(QKeyEvent *e) {
  // F1 opens the help topic; every other key goes to QDialog.
  if (e->key() == Qt::Key_F1) {
    HelpbuttonClick();
    return;
  }
  QDialog::keyPressEvent(e);
}

// ---- label text ----

TGetLabelText::TGetLabelText(QWidget *parent) : TContextHelpDialog(parent, kLabelTextHelpTopic) {
  setWindowTitle("Text");
  setObjectName("GetLabelText");
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto *body = new QWidget(this);
  auto *col = new QVBoxLayout(body);
  col->setContentsMargins(16, 12, 16, 8);
  Label1 = new QLabel("Enter Text", body);
  Label1->setObjectName("Label1");
  LabelText = new QLineEdit(body);
  LabelText->setObjectName("LabelText");
  LabelText->setFixedWidth(321);
  col->addWidget(Label1);
  col->addWidget(LabelText);
  col->addStretch();
  outer->addWidget(body);
  Panel1 = MakeButtonPanel();
  outer->addWidget(Panel1);
  SetHelp(LabelText, "Enter the text you wish displayed here");
  // The dialog has a fixed size, and focus starts in the edit so typing goes straight there.
  setFixedSize(356, 133);
  LabelText->setFocus();
}

// ---- symbol ----

TGetSymbol::TGetSymbol(QWidget *parent) : TContextHelpDialog(parent, kSymbolHelpTopic) {
  // Each of the 224 items holds its index in UserRole; SetListFont fills in their text. A double
  // click accepts with 1.
  setWindowTitle("Sigilo");
  setObjectName("GetSymbol");
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto *top = new QFrame(this);
  top->setObjectName("TopPanel");
  top->setFrameShape(QFrame::Panel);
  top->setFixedHeight(37);
  TopPanel = top;
  auto *row = new QHBoxLayout(top);
  row->setContentsMargins(8, 4, 8, 4);
  Label1 = new QLabel("&Font", top);
  Label1->setObjectName("Label1");
  Fontbutton = new QPushButton(top);
  Fontbutton->setObjectName("Fontbutton");
  Fontbutton->setFixedWidth(217);
  Fontbutton->setAutoDefault(false);
  Label1->setBuddy(Fontbutton);
  row->addWidget(Label1);
  row->addWidget(Fontbutton);
  row->addStretch();
  outer->addWidget(top);
  SymbolList = new QListWidget(this);
  SymbolList->setObjectName("SymbolList");
  SymbolList->setFlow(QListView::TopToBottom);
  SymbolList->setWrapping(true);
  SymbolList->setResizeMode(QListView::Adjust);
  SymbolList->setUniformItemSizes(true);
  SymbolList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  for (int i = 0; i < 224; ++i) {
    auto *item = new QListWidgetItem(SymbolList);
    item->setSizeHint(QSize(30, 30));
    item->setData(Qt::UserRole, i);
  }
  outer->addWidget(SymbolList, 1);
  Panel1 = MakeButtonPanel();
  outer->addWidget(Panel1);
  SetHelp(Fontbutton, "Click here to change the font from which the symbol is selected");
  SetHelp(SymbolList, "Select the symbol from this list");
  connect(Fontbutton, &QPushButton::clicked, this, [this] { FontbuttonClick(); });
  connect(SymbolList, &QListWidget::itemDoubleClicked, this, [this] { done(1); });

  // As designed: the sample in Wingdings 24 px bold, the list in 27 px.
  SelectedChar.Name = "Wingdings";
  // A negative Height is a pixel size, which SetListFont uses negated, so -27 gives 27 pixels.
  SelectedChar.Height = -24;
  SelectedChar.Bold = true;
  TObjectFont list;
  list.Name = "Wingdings";
  list.Height = -27;
  SetListFont(list);
  setFixedSize(474, 327);
}

void TGetSymbol::SetListFont(const TObjectFont &font) {
  ListFont = font;
  const QString family = QString::fromStdString(font.Name);
  const TResolvedText resolved = ResolveSymbolText(family, QString());
  SymbolList->setFont(
      CoverQFont(resolved.Family, -font.Height, font.Bold, font.Italic, font.Underline));
  for (int i = 0; i < SymbolList->count(); ++i) {
    const QString ch = QString::fromStdString(SymbolCharacter(i));
    SymbolList->item(i)->setText(ResolveSymbolText(family, ch).Text);
  }
}

void TGetSymbol::SetSymbolListcolumns() {
  const int size = ListFont.Size();
  // Column count by point size: for example, 20 gives 10 columns and 27 gives 8. Sizes below 6 or
  // above 72 give 1.
  columns_ = size >= 6 && size <= 10    ? 14
             : size >= 11 && size <= 20 ? 10
             : size >= 21 && size <= 30 ? 8
             : size >= 31 && size <= 40 ? 6
             : size >= 41 && size <= 50 ? 4
             : size >= 51 && size <= 60 ? 3
             : size >= 61 && size <= 72 ? 2
                                        : 1;
  LayOutList();
}

void TGetSymbol::LayOutList() {
  // Column-major like a multi-column list box: a column is the list's width
  // divided by the column count; items are 30 pixels high.
  const int width = std::max(1, SymbolList->viewport()->width() / columns_);
  SymbolList->setGridSize(QSize(width, 30));
  for (int i = 0; i < SymbolList->count(); ++i)
    SymbolList->item(i)->setSizeHint(QSize(width, 30));
}

void TGetSymbol::UpdateFontbutton() {
  QString caption =
      QString::fromStdString(ListFont.Name) + ", " + QString::number(ListFont.Size()) + "pt ";
  // Italic takes precedence over Bold, so a bold italic font shows only "Italic".
  if (ListFont.Italic)
    caption += "Italic ";
  else if (ListFont.Bold)
    caption += "Bold ";
  Fontbutton->setText(caption);
}

void TGetSymbol::FontbuttonClick() {
  // The chooser offers effects and scalable fonts only. The sample takes the chosen font whole,
  // while the list keeps its own size.
  auto chosen = ChooseDesignerFont(SelectedChar, true, this, true);
  if (!chosen)
    return;
  SelectedChar = *chosen;
  TObjectFont list = ListFont;
  list.Name = chosen->Name;
  list.Color = chosen->Color;
  list.Bold = chosen->Bold;
  list.Italic = chosen->Italic;
  list.Underline = chosen->Underline;
  list.StrikeOut = chosen->StrikeOut;
  SetListFont(list);
  UpdateFontbutton();
}

void TGetSymbol::showEvent(QShowEvent *e) {
  // The column count is computed when the dialog is shown. A resize only recomputes column widths,
  // not the column count.
  TContextHelpDialog::showEvent(e);
  SetSymbolListcolumns();
  UpdateFontbutton();
}

void TGetSymbol::resizeEvent(QResizeEvent *e) {
  TContextHelpDialog::resizeEvent(e);
  LayOutList();
}

} // namespace coverdesign
