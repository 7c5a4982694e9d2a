#pragma once
// The list of one mailbox's messages: a status picture, sender, date, size,
// subject and recipients per row, sortable by any column with the left
// (ascending) or right (descending) mouse button. It reads the summaries
// once when its mailbox is set and then follows the store's change notices.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPixmap>
#include <QStringList>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <string>
#include <vector>

#include "store/nmailbox.h"

namespace quill {

// A message size as the list shows it: "870 B", "12 kB", "1,1 MB" (the
// column sorts by the bytes).
std::string Sizetext(int64_t bytes);

class Nmailboxviewer;

// One row: the summary of a message in fixed-size fields (length-prefixed
// texts of at most 80 characters, as in the index), so a list of 100,000
// messages is built without one allocation per text.
struct TMbSummary {
  char from[81] = {0}, to[81] = {0}, subject[81] = {0}, date[81] = {0};
  int32_t Size = 0;
  char Flag = ' ';
  bool Attachment = false;
  int64_t Datekey = 0;  // seconds since year 0; invalid dates sort first

  std::string_view From() const { return Text(from); }
  std::string_view To() const { return Text(to); }
  std::string_view Subject() const { return Text(subject); }
  std::string_view Date() const { return Text(date); }
  static std::string_view Text(const char* f) {
    return std::string_view(f + 1, std::min<unsigned>(static_cast<unsigned char>(f[0]), 80u));
  }
};

// "dd.mm.yyyy hh:mm" (seconds allowed) as a sort key; INT64_MIN when it is no valid date.
int64_t Datesortkey(std::string_view text);

// The status picture for a letter ("U", "V", "R", "Q", "O", "E", "A", either
// case), with the attachment mark beside it; a null pixmap for no picture.
QPixmap Statuspicture(char letter, bool attachment);

class TMbModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TMbModel(Nmailboxviewer* owner) : QAbstractTableModel(nullptr), owner_(owner) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void Reset(std::function<void()> change);
  void Insert(int row, std::function<void()> change);
  void Remove(int row, std::function<void()> change);
  void Repaint(int row);
  void RepaintAll();

 private:
  Nmailboxviewer* owner_;
};

// The column header: remembers where the mouse went down and sorts when it
// comes up at exactly the same point.
class Tmbheader : public QHeaderView {
  Q_OBJECT
 public:
  explicit Tmbheader(Nmailboxviewer* owner);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  Nmailboxviewer* owner_;
  QPoint down_{-1, -1};
  bool down_valid_ = false;
};

// The rows: multi-select with extended selection, drag source and drop target.
class Tmbcustomlistbox : public QTreeView {
  Q_OBJECT
 public:
  explicit Tmbcustomlistbox(Nmailboxviewer* owner);
  Nmailboxviewer* Owner() const { return owner_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  Nmailboxviewer* owner_;
  QPoint press_;
  bool may_drag_ = false;
};

class Nmailboxviewer : public QWidget, public Tmailboxviewercontrol {
  Q_OBJECT
 public:
  explicit Nmailboxviewer(QWidget* parent = nullptr);
  ~Nmailboxviewer() override;

  Tnmailbox* Mailbox() const { return store_; }
  void SetMailbox(Tnmailbox* store);
  int Mailboxnumber() const { return number_; }
  void SetMailboxnumber(int number);
  const std::string& Registeredname() const { return name_; }
  void Reload();

  bool Newmessagetop() const { return newest_top_; }
  void SetNewmessagetop(bool v);
  QStringList Sectionnames() const { return captions_; }
  void SetSectionnames(const QStringList& names);
  void SetFont(const QFont& f);
  void SetColumnwidth(int column, int width);  // column 1 to 6
  int Columnwidth(int column) const;
  bool Dragenabled = true;
  bool Dropenabled = true;

  int Count() const { return static_cast<int>(order_.size()); }
  int ItemIndex() const;  // focused row from 0, -1 for none
  void SetItemIndex(int row);
  bool Selected(int row) const;
  void SetSelected(int row, bool value);
  void Selectall();
  void Unselectall();
  int Messagenumberat(int row) const;  // row from 0
  const TMbSummary& Summary(int number) const { return rows_[static_cast<size_t>(number - 1)]; }
  // Message numbers of the selected rows, in row order.
  std::vector<int> Selectedmessages() const;
  void Copyselected(int target, bool move);
  void Deleteselected();
  // Asked during a long copy or move (done, total); false cancels the rest.
  // Empty: no progress is shown.
  Tnmailbox::TProgress Progress;
  // Sorts by column 1 to 6; descending for the right mouse button.
  void Sortby(int column, bool descending);
  int Lastsortcolumn() const { return last_sort_; }

  void Mailboxchanged(const TMailboxNotice& notice) override;
  // Several messages deleted at once (numbers ascending, as before the delete).
  void Mailboxesdeleted(const std::vector<int>& numbers);

  Tmbcustomlistbox* Listbox() const { return list_; }
  Tmbheader* Header() const { return header_; }

 signals:
  void Onmessageclick(int number);
  void Onmessagedoubleclick(int number);
  void OnChange();
  // A copy, move or delete the list started did not complete; the text says
  // why (German, for a message box).
  void Onstoreerror(const QString& reason);

 private:
  friend class TMbModel;
  friend class Tmbcustomlistbox;
  void Unregister();
  static TMbSummary Build(const char* raw_record);
  void Clear();
  void OnSectionResized(int logical, int old_size, int new_size);

  Tnmailbox* store_ = nullptr;
  int number_ = 0;
  std::string name_;
  bool registered_ = false;
  bool newest_top_ = true;
  std::vector<TMbSummary> rows_;  // by message number - 1
  std::vector<int> order_;        // row -> message number
  QStringList captions_;
  std::vector<int> min_width_;
  int last_sort_ = 0;
  TMbModel* model_ = nullptr;
  Tmbheader* header_ = nullptr;
  Tmbcustomlistbox* list_ = nullptr;
};

}  // namespace quill
