// The "Breakpoints and Watchpoints" window: the rows of debugger/bp_list in a list, an
// address and a length box, the kind to add, Add and Remove. The list follows the machine:
// it is read again twice a second and after every change made here, and rebuilt only when
// a row changed, so that the selection stays.
#include "app/desktop/viewers.h"
#include "debugger/bp_list.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// rows_ holds the rows last shown, in list order, so the list's current row indexes it directly
// for Remove and for enabling the button.
class BpListWindow : public QWidget {
public:
  explicit BpListWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setWindowTitle("Breakpoints and Watchpoints");
    setObjectName("bpListWindow");
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName("bpList");
    layout->addWidget(list_);
    auto* row = new QHBoxLayout;
    kind_ = new QComboBox(this);
    kind_->setObjectName("bpKind");
    // The position of each item is passed to bpListAdd as the BpListAddKind value, so this order
    // must match that enum.
    kind_->addItems({"Breakpoint", "Write watchpoint", "Read watchpoint", "Read/write watchpoint"});
    address_ = new QLineEdit(this);
    address_->setObjectName("bpAddress");
    address_->setPlaceholderText("address");
    // Wide enough for a full 32-bit address in hexadecimal, plus a margin.
    address_->setMinimumWidth(address_->fontMetrics().horizontalAdvance(QStringLiteral("0x08000000")) + 16);
    length_ = new QLineEdit(this);
    length_->setObjectName("bpLength");
    length_->setPlaceholderText("bytes (4)");
    // Wide enough for its hint and a length in hexadecimal.
    length_->setMinimumWidth(length_->fontMetrics().horizontalAdvance(QStringLiteral("bytes (4)")) + 16);
    auto* add = new QPushButton("Add", this);
    add->setObjectName("bpAdd");
    remove_ = new QPushButton("Remove", this);
    remove_->setObjectName("bpRemove");
    row->addWidget(kind_);
    row->addWidget(address_, 2);
    row->addWidget(length_, 1);
    row->addWidget(add);
    row->addWidget(remove_);
    layout->addLayout(row);
    error_ = new QLabel(this);
    error_->setObjectName("bpError");
    layout->addWidget(error_);
    connect(add, &QPushButton::clicked, this, [this] { addEntry(); });
    // Enter in the address box adds, like the button; Enter in the length box does nothing.
    connect(address_, &QLineEdit::returnPressed, this, [this] { addEntry(); });
    connect(remove_, &QPushButton::clicked, this, [this] { removeSelected(); });
    connect(list_, &QListWidget::currentRowChanged, this, [this] { updateRemove(); });
    connect(kind_, &QComboBox::currentIndexChanged, this,
            [this](int index) { length_->setEnabled(index != BP_LIST_ADD_BREAKPOINT); });
    // The index signal fires only on later changes, so the starting kind, Breakpoint, gets its
    // disabled length box here.
    length_->setEnabled(false);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { refresh(); });
    // Polls the rows every 500 ms so changes made outside this window show up.
    timer->start(500);
    resize(560, 260);
    refresh();
  }

private:
  // Compares row texts only; the list is rebuilt only when the count or some text differs. The
  // current row is restored by index, so when a row above it goes, the selection lands on the row
  // that moved into its place.
  void refresh() {
    std::vector<BpListRow> rows = bpListRows();
    bool same = rows.size() == rows_.size();
    for (size_t i = 0; same && i < rows.size(); ++i)
      same = rows[i].text == rows_[i].text;
    if (same) return;
    int current = list_->currentRow();
    rows_ = std::move(rows);
    list_->clear();
    for (const BpListRow& r : rows_)
      list_->addItem(QString::fromStdString(r.text));
    if (current >= 0 && current < list_->count()) list_->setCurrentRow(current);
    updateRemove();
  }

  void updateRemove() {
    int i = list_->currentRow();
    // Enabled only for a selected row marked removable; no selection (-1) or a row past rows_
    // disables it.
    remove_->setEnabled(i >= 0 && size_t(i) < rows_.size() && rows_[size_t(i)].removable);
  }

  // On success the address box is cleared, but kind and length stay for the next entry; on failure
  // bpListAdd's message is shown and the typed text stays for editing. The QByteArrays keep the
  // Latin-1 bytes alive for the call.
  void addEntry() {
    std::string error;
    QByteArray address = address_->text().toLatin1();
    QByteArray length = length_->text().toLatin1();
    if (bpListAdd(BpListAddKind(kind_->currentIndex()), address.constData(), length.constData(), &error)) {
      error_->clear();
      address_->clear();
    } else {
      error_->setText(QString::fromStdString(error));
    }
    refresh();
  }

  void removeSelected() {
    int i = list_->currentRow();
    // Nothing selected, or a row past the last read: nothing to remove.
    if (i < 0 || size_t(i) >= rows_.size()) return;
    // Hands over the row as last read, not its index.
    bpListRemove(rows_[size_t(i)]);
    refresh();
  }

  QListWidget* list_;
  QComboBox* kind_;
  QLineEdit* address_;
  QLineEdit* length_;
  QPushButton* remove_;
  QLabel* error_;
  std::vector<BpListRow> rows_;
};

} // namespace

QWidget* bpListWindowCreate(QWidget* owner) {
  return new BpListWindow(owner);
}
