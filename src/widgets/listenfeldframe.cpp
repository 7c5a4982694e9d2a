/*
 * Pairs a list with a line edit below it as an editor for a list of strings. Clicking a row copies
 * its text into the edit, typing in the edit writes straight into the current item, and the Delete
 * and Insert keys on the list remove or add rows. edited_ holds the row the edit belongs to;
 * Commitedit writes the edit back to that row before another row is taken. Every method that
 * changes the selection also updates edited_.
 */
#include "widgets/listenfeldframe.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "platform/qtext.h"

namespace quill {

TListenfeldFrame::TListenfeldFrame(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ListenfeldFrame"));
  liste = new QListWidget(this);
  liste->setObjectName(QStringLiteral("liste"));
  Eingabe = new QLineEdit(this);
  Eingabe->setObjectName(QStringLiteral("Eingabe"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(liste, 1);
  auto* row = new QHBoxLayout;
  // The input field stays a little narrower than the list.
  row->setContentsMargins(0, 0, 30, 0);
  row->addWidget(Eingabe);
  lay->addLayout(row);

  // Sends the list's key presses to eventFilter below.
  liste->installEventFilter(this);
  connect(liste, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* it) { Clickentry(liste->row(it)); });
  // The double-click first goes through Clickentry, so the edit already shows the row when the
  // signal is emitted.
  connect(liste, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
    const int row = liste->row(it);
    Clickentry(row);
    emit entryDoubleClicked(row);
  });
  connect(Eingabe, &QLineEdit::textEdited, this, [this](const QString& text) {
    // textEdited fires only for typing, not for setText, so Clickentry and SetInputtext never
    // overwrite an item.
    if (QListWidgetItem* it = liste->currentItem()) it->setText(text);
  });
}

std::vector<std::string> TListenfeldFrame::Items() const {
  std::vector<std::string> out;
  for (int i = 0; i < liste->count(); ++i) out.push_back(FromQ(liste->item(i)->text()));
  return out;
}

void TListenfeldFrame::SetItems(const std::vector<std::string>& items) {
  liste->clear();
  for (const auto& s : items) liste->addItem(ToQ(s));
  edited_ = -1;
  Enterframe();
}

std::string TListenfeldFrame::Inputtext() const { return FromQ(Eingabe->text()); }

void TListenfeldFrame::SetInputtext(const std::string& text) { Eingabe->setText(ToQ(text)); }

void TListenfeldFrame::Enterframe() {
  int row = -1;
  const QString t = Eingabe->text();
  for (int i = 0; i < liste->count(); ++i)
    if (liste->item(i)->text() == t) {
      row = i;
      break;
    }
  // Example: items "a", "b" and edit text "b" give row 1; edit text "z" gives row 0; an empty list
  // gives -1.
  if (row < 0 && liste->count() > 0) row = 0;
  liste->setCurrentRow(row);
  edited_ = row;
}

void TListenfeldFrame::Commitedit() {
  // An empty edit is never written back, and an out-of-range edited_ is ignored.
  if (edited_ >= 0 && edited_ < liste->count() && !Eingabe->text().isEmpty())
    liste->item(edited_)->setText(Eingabe->text());
}

void TListenfeldFrame::Clickentry(int row) {
  if (row < 0 || row >= liste->count()) return;
  Commitedit();
  liste->setCurrentRow(row);
  Eingabe->setText(liste->item(row)->text());
  edited_ = row;
}

void TListenfeldFrame::Deleteselected() {
  int row = liste->currentRow();
  if (row < 0) return;
  delete liste->takeItem(row);
  // Deleting the last row selects the new last row; deleting the only row leaves -1 and an empty
  // edit.
  if (row >= liste->count()) row = liste->count() - 1;
  liste->setCurrentRow(row);
  Eingabe->setText(row >= 0 ? liste->item(row)->text() : QString());
  edited_ = row;
}

void TListenfeldFrame::Insertentry() {
  int row = liste->currentRow();
  // With no current row the blank entry goes to the top; otherwise it goes before the current row.
  if (row < 0) row = 0;
  liste->insertItem(row, QString());
  liste->setCurrentRow(row);
  edited_ = row;
  Eingabe->clear();
  Eingabe->setFocus();
}

bool TListenfeldFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == liste && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Delete) {
      Deleteselected();
      // Returning true consumes the key, so the list does not handle it itself.
      return true;
    }
    if (key == Qt::Key_Insert) {
      Insertentry();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quill
