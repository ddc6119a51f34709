// Drawing of the main window's fax lists: archived rows shown in red.
#pragma once

#include <QStyledItemDelegate>

namespace app {

// Cells of archived rows: red text, white when the cell is selected.
class TArchivedRowDelegate : public QStyledItemDelegate {
public:
  explicit TArchivedRowDelegate(QObject *parent = nullptr);
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace app
