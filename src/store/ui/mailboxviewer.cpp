/*
 * Shows one mailbox of a Tnmailbox store as a six-column list with status pictures, sorting,
 * selection and drag between viewers. Nmailboxviewer keeps rows_, one summary per message at index
 * number minus one, and order_, which gives the message number for each view row. TMbModel reads
 * both through owner_, and every structural change runs inside its Reset, Insert or Remove
 * wrappers so the view is told. SetMailboxnumber registers with the store and calls Reload, which
 * builds rows_ from the raw index bytes. After that, Mailboxchanged applies the store's notices to
 * rows_ and order_ without reading the store again. Tmbheader turns a click into Sortby, and
 * Tmbcustomlistbox drags the focused message to another viewer, whose drop moves it through the
 * store.
 */
#include "store/ui/mailboxviewer.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QHash>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/qtext.h"

namespace quill {

namespace {

// The payload is the source list's address as a number; the drop handlers identify the source
// through e->source() instead.
const char* kDragMime = "application/x-quillpost-message";

// Row height from the font: the text height of "Aqgp" + 2.
class TRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& idx) const override {
    QSize s = QStyledItemDelegate::sizeHint(opt, idx);
    // Never below 18 pixels, whatever the font.
    s.setHeight(std::max(QFontMetrics(opt.font).boundingRect(QStringLiteral("Aqgp")).height() + 2, 18));
    return s;
  }
};

// Reads n decimal digits at pos. A missing or non-digit character clears ok and returns 0, and
// nothing sets ok true again, so one failure across several calls sticks.
int Digits(std::string_view s, size_t pos, size_t n, bool& ok) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') {
      ok = false;
      return 0;
    }
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// The closed envelope has its flap drawn as a V inside the body; the open one has a triangular
// flap above it and lines rising from the lower corners.
void DrawEnvelope(QPainter& p, bool open, QColor fill) {
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(fill);
  p.drawRect(1, 4, 13, 9);
  if (open) {
    QPolygon flap({QPoint(1, 4), QPoint(7, 0), QPoint(14, 4)});
    p.drawPolygon(flap);
    p.drawLine(1, 13, 7, 8);
    p.drawLine(14, 13, 8, 8);
  } else {
    p.drawLine(1, 4, 7, 9);
    p.drawLine(14, 4, 8, 9);
  }
}

}  // namespace

int64_t Datesortkey(std::string_view t) {
  // dd.mm.yyyy hh:mm[:ss]
  bool ok = t.size() >= 16 && t[2] == '.' && t[5] == '.' && t[10] == ' ' && t[13] == ':';
  int d = Digits(t, 0, 2, ok), m = Digits(t, 3, 2, ok), y = Digits(t, 6, 4, ok);
  int h = Digits(t, 11, 2, ok), mi = Digits(t, 14, 2, ok);
  int s = 0;
  // Seconds are read only when a colon stands at index 16 and the text is at least 19 long.
  if (ok && t.size() >= 19 && t[16] == ':') s = Digits(t, 17, 2, ok);
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Unparsable or out-of-range text gets INT64_MIN, so it sorts before every valid date in
  // ascending order; February is allowed 29 days in any year.
  if (!ok || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] || h > 23 || mi > 59 || s > 59) return INT64_MIN;
  // A mixed-radix number with 31-day months: it is not elapsed time, but a later moment always
  // gives a larger key, and one hour later on the same day adds 3600.
  return ((((static_cast<int64_t>(y) * 12 + (m - 1)) * 31 + (d - 1)) * 24 + h) * 60 + mi) * 60 + s;
}

QPixmap Statuspicture(char letter, bool attachment) {
  static QHash<int, QPixmap> cache;
  // Lowercase letters are folded, so 'u' and 'U' share a picture.
  char c = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
  // The character code is shifted left with the attachment bit below it: 'U' (85) with an
  // attachment gives 171.
  const int key = (static_cast<unsigned char>(c) << 1) | (attachment ? 1 : 0);
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  const bool known = std::string("UVRQOEA").find(c) != std::string::npos && c != 0;
  // An unknown status without an attachment caches a null pixmap, and data() then returns no
  // decoration.
  if (!known && !attachment) return cache.insert(key, QPixmap()).value();
  // 36 by 16 pixels: the status picture sits at the left, and the attachment clip starts at x 20.
  QPixmap pm(36, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  auto clip = [&p](int x) {  // the attachment mark: a paper clip
    p.setPen(QPen(QColor(90, 90, 110), 1.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(x + 10, 4);
    path.lineTo(x + 10, 12);
    path.arcTo(x + 5, 9, 5, 5, 0, -180);
    path.lineTo(x + 5, 3);
    path.arcTo(x + 5, 1, 4, 4, 180, -180);
    path.lineTo(x + 9, 11);
    p.drawPath(path);
  };
  switch (c) {
    case 'U': DrawEnvelope(p, false, QColor(255, 236, 150)); break;
    case 'V': DrawEnvelope(p, true, QColor(250, 250, 250)); break;
    case 'R':
      DrawEnvelope(p, true, QColor(250, 250, 250));
      p.setPen(QPen(QColor(30, 110, 200), 2));
      p.drawLine(4, 6, 10, 6);
      p.drawLine(4, 6, 7, 3);
      p.drawLine(4, 6, 7, 9);
      break;
    case 'Q':
      p.setPen(QPen(QColor(60, 60, 60), 1));
      p.setBrush(QColor(200, 220, 255));
      p.drawEllipse(1, 1, 13, 13);
      p.drawLine(7, 7, 7, 3);
      p.drawLine(7, 7, 11, 7);
      break;
    case 'O':
      p.setPen(QPen(QColor(20, 140, 40), 2.5));
      p.drawLine(2, 8, 6, 12);
      p.drawLine(6, 12, 14, 3);
      break;
    case 'E':
      p.setPen(QPen(QColor(200, 20, 20), 2.5));
      p.drawLine(3, 3, 13, 13);
      p.drawLine(13, 3, 3, 13);
      break;
    case 'A': clip(0); break;
    default: break;
  }
  // The attachment clip is drawn in addition to the status picture, so status 'A' with an
  // attachment shows two clips.
  if (attachment) clip(20);
  p.end();
  return cache.insert(key, pm).value();
}

// ---- model ----

std::string Sizetext(int64_t bytes) {
  // Bytes below 1000, then kB (rounded up, as no message is smaller than
  // what it shows), then MB with one decimal below 100 MB.
  if (bytes < 0) bytes = 0;
  if (bytes < 1000) return std::to_string(bytes) + " B";
  // Rounded up: 1000 bytes show as 1 kB, and 1025 bytes as 2 kB.
  const int64_t kb = (bytes + 1023) / 1024;
  if (kb < 1000) return std::to_string(kb) + " kB";
  // Tenths of a MB, rounded up: 1,048,577 bytes give (10,485,770 + 1,048,575) / 1,048,576 = 11,
  // which shows as "1,1 MB" with a comma as the decimal sign.
  const int64_t tenths = (bytes * 10 + 1024 * 1024 - 1) / (1024 * 1024);
  if (tenths < 1000) return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " MB";
  // From 100 MB up, whole MB are rounded up from the tenths: 1234 tenths show as 124 MB.
  return std::to_string((tenths + 9) / 10) + " MB";
}

int TMbModel::rowCount(const QModelIndex& parent) const {
  // A flat list: no row has children.
  return parent.isValid() ? 0 : static_cast<int>(owner_->order_.size());
}

int TMbModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QVariant TMbModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(owner_->order_.size())) return {};
  // The row gives a message number through order_, and the summary sits at that number minus one
  // in rows_.
  const TMbSummary& s = owner_->rows_[static_cast<size_t>(owner_->order_[static_cast<size_t>(index.row())] - 1)];
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case 1: return ToQ(s.From());
      case 2: return ToQ(s.Date());
      case 3: return ToQ(Sizetext(s.Size));
      case 4: return ToQ(s.Subject());
      case 5: return ToQ(s.To());
      default: return {};
    }
  }
  if (role == Qt::DecorationRole && index.column() == 0) {
    QPixmap pm = Statuspicture(s.Flag, s.Attachment);
    if (!pm.isNull()) return pm;
  }
  if (role == Qt::TextAlignmentRole && index.column() == 3) return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ToolTipRole && index.column() == 3) return QString::number(s.Size) + Utf8(" Bytes");
  // UserRole gives the status byte as a one-character string.
  if (role == Qt::UserRole) return QString(QChar(static_cast<char16_t>(static_cast<unsigned char>(s.Flag))));
  return {};
}

QVariant TMbModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < owner_->captions_.size())
    return owner_->captions_[section];
  return {};
}

Qt::ItemFlags TMbModel::flags(const QModelIndex& index) const {
  // The empty area has an invalid index and accepts drops, while real rows can be dragged.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::ItemIsDropEnabled;
}

void TMbModel::Reset(std::function<void()> change) {
  // change must be the only place rows_ and order_ are altered, between the begin and end notices.
  beginResetModel();
  change();
  endResetModel();
}

void TMbModel::Insert(int row, std::function<void()> change) {
  beginInsertRows(QModelIndex(), row, row);
  change();
  endInsertRows();
}

void TMbModel::Remove(int row, std::function<void()> change) {
  beginRemoveRows(QModelIndex(), row, row);
  change();
  endRemoveRows();
}

void TMbModel::Repaint(int row) { emit dataChanged(index(row, 0), index(row, 5)); }

void TMbModel::RepaintAll() {
  // Skipped when empty, because the last row would be -1.
  if (!owner_->order_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 5));
}

// ---- header ----

Tmbheader::Tmbheader(Nmailboxviewer* owner) : QHeaderView(Qt::Horizontal), owner_(owner) {
  // Clicks are handled in mouseReleaseEvent: the left button sorts ascending and the right button
  // sorts descending.
  setSectionsClickable(false);  // sorting is ours: left ascending, right descending
  setStretchLastSection(false);
  setSectionsMovable(false);
}

void Tmbheader::mousePressEvent(QMouseEvent* e) {
  down_ = e->position().toPoint();
  down_valid_ = true;
  QHeaderView::mousePressEvent(e);
}

void Tmbheader::mouseReleaseEvent(QMouseEvent* e) {
  QHeaderView::mouseReleaseEvent(e);
  const QPoint up = e->position().toPoint();
  // A click counts only when the release is at exactly the press position.
  if (!down_valid_ || up != down_) {
    down_valid_ = false;
    return;
  }
  down_valid_ = false;
  // A split cursor means the pointer is on a section border.
  if (cursor().shape() == Qt::SplitHCursor) return;  // a click on a section border resizes
  if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
  int column = 0, x = 0;
  // The 1-based column comes from summing section widths until the x position falls inside one.
  for (int i = 0; i < count(); ++i) {
    x += sectionSize(i);
    if (up.x() < x) {
      column = i + 1;
      break;
    }
  }
  // A click to the right of every section repeats the last sort column; if no sort has been made
  // yet, it does nothing.
  if (column == 0) column = owner_->Lastsortcolumn();  // right of all columns: the last one again
  if (column == 0) return;
  owner_->Sortby(column, e->button() == Qt::RightButton);
}

// ---- list box ----

Tmbcustomlistbox::Tmbcustomlistbox(Nmailboxviewer* owner) : QTreeView(owner), owner_(owner) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setItemDelegate(new TRowDelegate(this));
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDropIndicatorShown(false);
  setIconSize(QSize(36, 16));
}

void Tmbcustomlistbox::mousePressEvent(QMouseEvent* e) {
  QTreeView::mousePressEvent(e);
  // A drag is armed only by a plain left press on a row; Shift and Ctrl presses edit the
  // selection.
  may_drag_ = owner_->Dragenabled && e->button() == Qt::LeftButton &&
              !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) && indexAt(e->position().toPoint()).isValid();
  press_ = e->position().toPoint();
}

void Tmbcustomlistbox::mouseMoveEvent(QMouseEvent* e) {
  // Below the start distance, the event goes to the view, for example for rubber-band selection.
  if (!may_drag_ || !(e->buttons() & Qt::LeftButton) ||
      (e->position().toPoint() - press_).manhattanLength() < QApplication::startDragDistance()) {
    QTreeView::mouseMoveEvent(e);
    return;
  }
  // Disarmed so that one press starts at most one drag.
  may_drag_ = false;
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kDragMime), QByteArray::number(reinterpret_cast<quintptr>(this)));
  drag->setMimeData(mime);
  drag->exec(Qt::MoveAction);
}

void Tmbcustomlistbox::dragEnterEvent(QDragEnterEvent* e) {
  auto* src = qobject_cast<Tmbcustomlistbox*>(e->source());
  // Accepted only from another viewer's list while this viewer allows drops; a drop onto the same
  // list is refused.
  if (src && src != this && owner_->Dropenabled && e->mimeData()->hasFormat(QString::fromLatin1(kDragMime)))
    e->acceptProposedAction();
  else
    e->ignore();
}

void Tmbcustomlistbox::dragMoveEvent(QDragMoveEvent* e) {
  auto* src = qobject_cast<Tmbcustomlistbox*>(e->source());
  if (src && src != this && owner_->Dropenabled)
    e->acceptProposedAction();
  else
    e->ignore();
}

void Tmbcustomlistbox::dropEvent(QDropEvent* e) {
  auto* src = qobject_cast<Tmbcustomlistbox*>(e->source());
  if (!src || src == this || !owner_->Dropenabled) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
  // The focused row of the source moves to the mailbox shown here.
  Nmailboxviewer* from = src->Owner();
  Tnmailbox* store = from->Mailbox();
  const int row = from->ItemIndex();
  // No store, no focused row, or no mailbox shown here: nothing moves.
  if (!store || row < 0 || owner_->Mailboxnumber() == 0) return;
  const int number = from->Messagenumberat(row);
  const TStoreResult r = store->Move(from->Registeredname(), {number}, store->Mailboxname(owner_->Mailboxnumber()));
  // A failure is reported through the target viewer's signal, not the source's.
  if (!r.Ok()) emit owner_->Onstoreerror(ToQ(r.Reason));
}

// ---- the control ----

Nmailboxviewer::Nmailboxviewer(QWidget* parent) : QWidget(parent) {
  resize(350, 250);
  model_ = new TMbModel(this);
  // Parenting the model to the widget makes Qt delete it with the widget.
  model_->setParent(this);
  list_ = new Tmbcustomlistbox(this);
  header_ = new Tmbheader(this);
  list_->setHeader(header_);
  list_->setModel(model_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  // SetSectionnames also computes the minimum column widths, so it must run before any resizing.
  SetSectionnames({QStringLiteral("Status"), QStringLiteral("Von"), QStringLiteral("Datum"),
                   Utf8("Größe"), QStringLiteral("Betreff"), QStringLiteral("An:")});
  connect(header_, &QHeaderView::sectionResized, this, &Nmailboxviewer::OnSectionResized);
  connect(list_, &QTreeView::clicked, this, [this](const QModelIndex& i) {
    // Clicks report message numbers, not rows, so they stay valid after sorting.
    if (i.isValid()) emit Onmessageclick(Messagenumberat(i.row()));
  });
  connect(list_, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
    if (i.isValid()) emit Onmessagedoubleclick(Messagenumberat(i.row()));
  });
}

Nmailboxviewer::~Nmailboxviewer() { Unregister(); }

void Nmailboxviewer::Unregister() {
  // registered_ is false when registration failed or the store announced it is closing, and then
  // the store is not called.
  if (store_ && registered_) store_->Unregisterviewer(this);
  registered_ = false;
}

void Nmailboxviewer::SetMailbox(Tnmailbox* store) {
  Unregister();
  store_ = store;
  // A number set before a store existed is applied now, which registers and reloads.
  if (store_ && number_ != 0) SetMailboxnumber(number_);
}

void Nmailboxviewer::SetMailboxnumber(int number) {
  Unregister();
  number_ = number;
  // Number 0 leaves the viewer unregistered but keeps the rows already shown.
  if (!store_ || number_ == 0) return;
  name_ = store_->Mailboxname(number_);
  registered_ = store_->Registerviewer(this, name_);
  Reload();
}

TMbSummary Nmailboxviewer::Build(const char* raw) {
  using namespace recordfield;
  TMbSummary s;
  std::memcpy(s.from, raw + From, 81);
  std::memcpy(s.to, raw + To, 81);
  std::memcpy(s.subject, raw + Subject, 81);
  std::memcpy(s.date, raw + Date, 81);
  auto get = [raw](int off) {
    uint32_t u = 0;
    // Four bytes, least significant first: 10 00 00 00 gives 16.
    for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(raw[off + i]);
    return static_cast<int32_t>(u);
  };
  s.Size = get(Size);
  // Any positive Attachstart means the text begins with attachment lines.
  s.Attachment = get(Attachstart) > 0;
  s.Flag = raw[Flag];
  s.Datekey = Datesortkey(s.Date());
  return s;
}

void Nmailboxviewer::Reload() {
  if (!store_ || number_ == 0) return;
  // One read of the whole index instead of one seek per message; a damaged
  // count never reads past the records the file holds.
  std::string index;
  try {
    index = store_->Readindexbytes(name_);
  } catch (const EInOutError&) {
    // Nothing of another mailbox stays on show under this one's name.
    Clear();
    emit OnChange();
    // The view is cleared first, then the error goes to the caller.
    throw;
  }
  const size_t count = RecordsIn(DecodeHeader(index.data()), index.size());
  model_->Reset([&]() {
    rows_.clear();
    rows_.resize(count);
    // Record i sits at (i + 1) record sizes; the first slot holds the header.
    for (size_t i = 0; i < count; ++i) rows_[i] = Build(index.data() + (i + 1) * kIndexRecordSize);
    order_.resize(rows_.size());
    const int n = static_cast<int>(rows_.size());
    // With the newest on top, three messages give the order 3, 2, 1, otherwise 1, 2, 3; any
    // earlier sort is dropped.
    for (int k = 0; k < n; ++k) order_[static_cast<size_t>(k)] = newest_top_ ? n - k : k + 1;
  });
  emit OnChange();
}

void Nmailboxviewer::SetNewmessagetop(bool v) {
  newest_top_ = v;
  model_->Reset([&]() {
    const int n = static_cast<int>(order_.size());
    for (int k = 0; k < n; ++k) order_[static_cast<size_t>(k)] = newest_top_ ? n - k : k + 1;
  });
}

void Nmailboxviewer::SetSectionnames(const QStringList& names) {
  static const char* kDefaults[] = {"Status", "Von", "Datum", "Größe", "Betreff", "An:"};
  captions_ = names;
  while (captions_.size() < 6) captions_ << Utf8(kDefaults[captions_.size()]);
  for (int i = 0; i < 6; ++i)
    if (captions_[i].isEmpty()) captions_[i] = Utf8(kDefaults[i]);
  QFontMetrics fm(font());
  min_width_.assign(6, 0);
  for (int i = 0; i < 6; ++i) min_width_[static_cast<size_t>(i)] = fm.horizontalAdvance(captions_[i]) + 4;
  // The size column shows its widest text whole.
  for (int64_t widest : {999LL * 1024, 99LL * 1048576 + 900000, 2047LL * 1048576})
    min_width_[3] = std::max(min_width_[3], fm.horizontalAdvance(ToQ(Sizetext(widest))) + 12);
  // Makes the view read the new captions.
  emit model_->headerDataChanged(Qt::Horizontal, 0, 5);
}

void Nmailboxviewer::SetFont(const QFont& f) {
  setFont(f);
  list_->setFont(f);
  header_->setFont(f);
  // Minimum widths depend on font metrics, so they are recomputed.
  SetSectionnames(captions_);
  list_->doItemsLayout();
}

void Nmailboxviewer::SetColumnwidth(int column, int width) {
  if (column < 1 || column > 6) return;
  // Never narrower than the caption.
  header_->resizeSection(column - 1, std::max(width, min_width_[static_cast<size_t>(column - 1)]));
}

int Nmailboxviewer::Columnwidth(int column) const {
  return column >= 1 && column <= 6 ? header_->sectionSize(column - 1) : 0;
}

void Nmailboxviewer::OnSectionResized(int logical, int, int new_size) {
  // Setting the minimum fires sectionResized again, but then the size is no longer smaller, so it
  // stops.
  if (logical >= 0 && logical < 6 && new_size < min_width_[static_cast<size_t>(logical)])
    header_->resizeSection(logical, min_width_[static_cast<size_t>(logical)]);
}

int Nmailboxviewer::ItemIndex() const {
  QModelIndex i = list_->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void Nmailboxviewer::SetItemIndex(int row) {
  if (row < 0 || row >= Count()) {
    list_->setCurrentIndex(QModelIndex());
    return;
  }
  // Moves the focus and makes that row the only selection.
  list_->selectionModel()->setCurrentIndex(model_->index(row, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool Nmailboxviewer::Selected(int row) const {
  return row >= 0 && row < Count() && list_->selectionModel()->isRowSelected(row, QModelIndex());
}

void Nmailboxviewer::SetSelected(int row, bool value) {
  if (row < 0 || row >= Count()) return;
  list_->selectionModel()->select(model_->index(row, 0), (value ? QItemSelectionModel::Select
                                                                : QItemSelectionModel::Deselect) |
                                                             QItemSelectionModel::Rows);
}

void Nmailboxviewer::Selectall() { list_->selectAll(); }
void Nmailboxviewer::Unselectall() { list_->clearSelection(); }

int Nmailboxviewer::Messagenumberat(int row) const {
  // Gives 0 for any row out of range, including the -1 from ItemIndex.
  return row >= 0 && row < Count() ? order_[static_cast<size_t>(row)] : 0;
}

std::vector<int> Nmailboxviewer::Selectedmessages() const {
  std::vector<int> rows;
  for (const QModelIndex& i : list_->selectionModel()->selectedRows()) rows.push_back(i.row());
  // Sorting the rows gives the numbers in display order, which Copyselected relies on.
  std::sort(rows.begin(), rows.end());
  std::vector<int> out;
  out.reserve(rows.size());
  for (int r : rows) out.push_back(Messagenumberat(r));
  return out;
}

void Nmailboxviewer::Copyselected(int target, bool move) {
  if (!store_ || number_ == 0) return;
  const std::vector<int> numbers = Selectedmessages();
  if (numbers.empty()) return;
  const std::string target_name = store_->Mailboxname(target);
  if (target_name.empty()) return;
  // Copies in row order first, then removes the originals in one rewrite: an
  // interruption leaves a duplicate, never a lost message.
  TStoreResult r;
  if (move) {
    r = store_->Move(name_, numbers, target_name, {}, Progress);
  } else {
    const int total = static_cast<int>(numbers.size());
    for (int i = 0; i < total; ++i) {
      // A false return from Progress stops before the next copy; the first failed copy also stops
      // and is reported.
      if (Progress && !Progress(i, total)) break;
      r = store_->Copy(name_, numbers[static_cast<size_t>(i)], target_name);
      if (!r.Ok()) break;
    }
  }
  if (!r.Ok()) emit Onstoreerror(ToQ(r.Reason));
}

void Nmailboxviewer::Deleteselected() {
  if (!store_ || number_ == 0) return;
  const std::vector<int> numbers = Selectedmessages();
  if (numbers.empty()) return;
  const TStoreResult r = store_->Delete(name_, numbers);
  if (!r.Ok()) emit Onstoreerror(ToQ(r.Reason));
}

void Nmailboxviewer::Sortby(int column, bool descending) {
  if (column < 1 || column > 6) return;
  last_sort_ = column;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto& rows = rows_;
  auto key = [&](int n) -> const TMbSummary& { return rows[static_cast<size_t>(n - 1)]; };
  auto less = [&](int a, int b) -> bool {
    const TMbSummary& x = key(a);
    const TMbSummary& y = key(b);
    switch (column) {
      case 1: return static_cast<unsigned char>(x.Flag) < static_cast<unsigned char>(y.Flag);
      case 2: return x.From() < y.From();
      // Dates are compared by their keys, so unparsable dates come first.
      case 3: return x.Datekey < y.Datekey;
      case 4: return x.Size < y.Size;
      case 5: return x.Subject() < y.Subject();
      default: return x.To() < y.To();
    }
  };
  // Remember the focused and selected messages across the new order.
  const int focused = Messagenumberat(ItemIndex());
  std::vector<int> selected = Selectedmessages();
  model_->Reset([&]() {
    // A stable sort keeps the earlier order among equal keys, so sorting by one column and then
    // another nests; descending swaps the arguments and keeps that property.
    if (descending)
      std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return less(b, a); });
    else
      std::stable_sort(order_.begin(), order_.end(), less);
  });
  if (focused > 0 || !selected.empty()) {
    // pos maps a message number to its new row; SetSelected ignores the -1 of an unknown number.
    std::vector<int> pos(rows_.size() + 1, -1);
    for (size_t r = 0; r < order_.size(); ++r) pos[static_cast<size_t>(order_[r])] = static_cast<int>(r);
    for (int n : selected) SetSelected(pos[static_cast<size_t>(n)], true);
    if (focused > 0)
      list_->selectionModel()->setCurrentIndex(model_->index(pos[static_cast<size_t>(focused)], 0),
                                               QItemSelectionModel::NoUpdate);
  }
  QApplication::restoreOverrideCursor();
}

void Nmailboxviewer::Clear() {
  model_->Reset([&]() {
    rows_.clear();
    order_.clear();
  });
}

void Nmailboxviewer::Mailboxchanged(const TMailboxNotice& notice) {
  // Everything needed comes with the notice: the store is never read back,
  // so whatever another caller is doing with it stays as it was.
  const int number = notice.Number;
  switch (notice.Kind) {
    case kMailboxAppended: {
      // The record is encoded to raw bytes so that the same Build parses it.
      const TMbSummary s = Build(EncodeRecord(notice.Record).data());
      // A new message goes to row n, also when the newest are on top; the
      // next reload puts it in order.
      const int row = std::clamp(number - 1, 0, Count());
      model_->Insert(row, [&]() {
        // rows_ grows to hold the number at index number minus one.
        if (static_cast<size_t>(number) > rows_.size()) rows_.resize(static_cast<size_t>(number));
        rows_[static_cast<size_t>(number - 1)] = s;
        order_.insert(order_.begin() + row, number);
      });
      emit OnChange();
      break;
    }
    // A notice with an empty list stands for its single number.
    case kMailboxDeleted: Mailboxesdeleted(notice.Numbers.empty() ? std::vector<int>{number} : notice.Numbers); break;
    case kMailboxFlagChanged: {
      if (number < 1 || number > static_cast<int>(rows_.size())) return;
      rows_[static_cast<size_t>(number - 1)].Flag = notice.Record.Flag;
      auto it = std::find(order_.begin(), order_.end(), number);
      // Only that row is repainted; a number not in order_ repaints nothing.
      if (it != order_.end()) model_->Repaint(static_cast<int>(it - order_.begin()));
      break;
    }
    case kMailboxEmptied:
      Clear();
      // A repaired mailbox is told as emptied: what is there now is read anew
      // (the reload tells OnChange itself).
      if (store_ && number_ != 0) {
        try {
          Reload();
          // Reload sends OnChange itself, so this break skips the second signal; after an error
          // the code falls through and sends it once.
          break;
        } catch (const EInOutError&) {
        }
      }
      emit OnChange();
      break;
    case kMailboxClosing:
      Clear();
      // The store is forgotten without calling Unregisterviewer, since registered_ is false.
      store_ = nullptr;
      registered_ = false;
      emit OnChange();
      break;
    default: break;
  }
}

void Nmailboxviewer::Mailboxesdeleted(const std::vector<int>& numbers) {
  if (numbers.empty()) return;
  // One pass for any number of deletes: new number = old number minus the
  // deleted numbers below it.
  const size_t n = rows_.size();
  std::vector<int> shift(n + 2, 0);
  std::vector<char> gone(n + 2, 0);
  for (int d : numbers)
    if (d >= 1 && static_cast<size_t>(d) <= n) gone[static_cast<size_t>(d)] = 1;
  int below = 0;
  // With 5 messages and 2 and 4 deleted, shift becomes 0, 0, 1, 1, 2 for 1 to 5, so 3 becomes 2
  // and 5 becomes 3.
  for (size_t i = 1; i <= n; ++i) {
    shift[i] = below;
    if (gone[i]) ++below;
  }
  // No number in range means nothing changes and no signal is sent.
  if (below == 0) return;
  if (numbers.size() == 1) {
    const int d = numbers.front();
    auto it = std::find(order_.begin(), order_.end(), d);
    // The single case removes just one view row, and every number above d moves down by one.
    const int row = static_cast<int>(it - order_.begin());
    model_->Remove(row, [&]() {
      order_.erase(it);
      rows_.erase(rows_.begin() + (d - 1));
      for (int& o : order_)
        if (o > d) --o;
    });
  } else {
    model_->Reset([&]() {
      std::vector<int> order;
      order.reserve(order_.size());
      for (int o : order_)
        if (!gone[static_cast<size_t>(o)]) order.push_back(o - shift[static_cast<size_t>(o)]);
      order_.swap(order);
      std::vector<TMbSummary> rows;
      rows.reserve(n);
      for (size_t i = 1; i <= n; ++i)
        if (!gone[i]) rows.push_back(std::move(rows_[i - 1]));
      rows_.swap(rows);
    });
  }
  emit OnChange();
}

}  // namespace quill
