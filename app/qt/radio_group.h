// A framed group of radio buttons in columns with one chosen item index.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace app {

// A framed group of radio buttons laid out in Columns columns (filled column
// by column); ItemIndex -1 means none is chosen.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
public:
  explicit TRadioGroup(QWidget *parent = nullptr);

  // Replaces the items; "&&" in a caption shows one ampersand.
  void SetItems(const QStringList &items);
  int Count() const { return static_cast<int>(buttons_.size()); }
  QRadioButton *Button(int index) const { return buttons_.value(index); }

  int Columns() const { return columns_; }
  void SetColumns(int columns);

  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);

signals:
  void ItemIndexChanged(int index);

private:
  void Arrange();

  QList<QRadioButton *> buttons_;
  QButtonGroup *group_;
  QGridLayout *layout_;
  int columns_ = 1;
  int itemIndex_ = -1;
};

} // namespace app
