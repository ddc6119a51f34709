// The radio group's items, columns and chosen item, laid out in columns.
#include "app/qt/radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace app {

TRadioGroup::TRadioGroup(QWidget *parent)
    : QGroupBox(parent), group_(new QButtonGroup(this)), layout_(new QGridLayout(this)) {
  group_->setExclusive(true);
  connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked && id != itemIndex_) {
      itemIndex_ = id;
      emit ItemIndexChanged(id);
    }
  });
}

void TRadioGroup::SetItems(const QStringList &items) {
  for (QRadioButton *b : buttons_) {
    group_->removeButton(b);
    delete b;
  }
  buttons_.clear();
  itemIndex_ = -1;
  for (int i = 0; i < items.size(); ++i) {
    // Radio buttons take '&' as a mnemonic mark, as the caption expects.
    auto *b = new QRadioButton(items[i], this);
    buttons_.push_back(b);
    group_->addButton(b, i);
  }
  Arrange();
}

void TRadioGroup::SetColumns(int columns) {
  columns_ = columns < 1 ? 1 : columns;
  Arrange();
}

void TRadioGroup::SetItemIndex(int index) {
  if (index < 0 || index >= Count()) {
    // Unchecking needs the group to allow none for a moment.
    group_->setExclusive(false);
    for (QRadioButton *b : buttons_)
      b->setChecked(false);
    group_->setExclusive(true);
    if (itemIndex_ != -1) {
      itemIndex_ = -1;
      emit ItemIndexChanged(-1);
    }
    return;
  }
  buttons_[index]->setChecked(true);
}

void TRadioGroup::Arrange() {
  for (QRadioButton *b : buttons_)
    layout_->removeWidget(b);
  const int rows = (Count() + columns_ - 1) / columns_;
  for (int i = 0; i < Count(); ++i)
    layout_->addWidget(buttons_[i], rows ? i % rows : 0, rows ? i / rows : 0);
}

} // namespace app
