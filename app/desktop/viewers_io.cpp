// The I/O viewer: every register with its value on the left; the chosen register's fields on
// the right, each editable, and its whole value. Names, fields and the write path come from
// debugger/io_view.
#include "app/desktop/viewers_common.h"
#include "app/desktop/viewers_gfx.h"
#include "debugger/io_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

class IoWindow : public RefreshingViewer {
public:
  // Builds a register list with one empty row per register, whose texts refresh() fills in. It
  // also builds a value box with a Write button, a two-column field table and an error label.
  // setCurrentRow(0) comes last: the change from no row to row 0 emits currentRowChanged, and the
  // refresh it triggers fills everything in.
  explicit IoWindow(QWidget* owner) : RefreshingViewer(owner, "I/O Viewer", 640, 480) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    list_ = new QListWidget(this);
    list_->setFont(viewerListFont());
    // refresh() calls list_->item(i) for every register index, so the list must keep exactly
    // IO_VIEW_REGISTER_COUNT rows.
    for (int i = 0; i < IO_VIEW_REGISTER_COUNT; ++i) list_->addItem(QString());
    list_->setMinimumWidth(230);
    outer->addWidget(list_, 1);
    auto* right = new QVBoxLayout();
    outer->addLayout(right, 1);
    auto* note = new QLabel(QStringLiteral("Edits are written through the machine's I/O write path: "
                                           "they take effect as a program's store does."),
                            this);
    note->setWordWrap(true);
    right->addWidget(note);
    auto* valueRow = new QHBoxLayout();
    valueRow->addWidget(new QLabel(QStringLiteral("Value"), this));
    value_ = new QLineEdit(this);
    value_->setFont(viewerListFont());
    valueRow->addWidget(value_, 1);
    auto* write = new QPushButton(QStringLiteral("Write"), this);
    write->setAutoDefault(false);
    valueRow->addWidget(write);
    right->addLayout(valueRow);
    fields_ = new QTableWidget(0, 2, this);
    fields_->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    fields_->horizontalHeader()->setStretchLastSection(true);
    fields_->verticalHeader()->hide();
    fields_->verticalHeader()->setDefaultSectionSize(QFontMetrics(viewerListFont()).height() + 4);
    fields_->setFont(viewerListFont());
    right->addWidget(fields_, 1);
    error_ = new QLabel(this);
    right->addWidget(error_);
    connect(list_, &QListWidget::currentRowChanged, this, [this] { refresh(); });
    connect(write, &QPushButton::clicked, this, [this] { writeValue(); });
    connect(value_, &QLineEdit::returnPressed, this, [this] { writeValue(); });
    // refresh() blocks the table's signals, so this runs only for edits made in the table. Column
    // 0 holds names that cannot be edited, so only column 1 writes.
    connect(fields_, &QTableWidget::cellChanged, this, [this](int row, int column) {
      editing_ = false;
      if (column == 1) writeField(row);
    });
    // A refresh leaves the cell being typed into alone.
    connect(fields_, &QTableWidget::itemDoubleClicked, this, [this] { editing_ = true; });
    connect(fields_, &QTableWidget::currentCellChanged, this, [this] { editing_ = false; });
    list_->setCurrentRow(0);
  }

  // Rewrites a list row only when its text differs. The value box is left alone while it has
  // focus, so a value being typed survives refreshes.
  void refresh() override {
    for (int i = 0; i < IO_VIEW_REGISTER_COUNT; ++i) {
      const IoViewRegister& r = ioViewRegisters[i];
      const QString text = QString::fromStdString(ioViewRowText(r, ioViewRead(r)));
      if (list_->item(i)->text() != text) list_->item(i)->setText(text);
    }
    const IoViewRegister* r = current();
    if (!r) return;
    const uint32_t value = ioViewRead(*r);
    // Pads to two hex digits per byte: for a 2-byte register, 0x80 shows as "0080".
    if (!value_->hasFocus()) value_->setText(QStringLiteral("%1").arg(value, r->size * 2, 16, QLatin1Char('0')).toUpper());
    // Without the blocker, the setItem and setText calls below would emit cellChanged and write
    // the shown values back to the register.
    const QSignalBlocker block(fields_);
    // The field rows are rebuilt only when a different register is chosen or the row count
    // differs. Otherwise only the value cells are updated.
    if (fields_->rowCount() != r->fieldCount || shown_ != r) {
      fields_->setRowCount(r->fieldCount);
      for (int f = 0; f < r->fieldCount; ++f) {
        auto* name = new QTableWidgetItem(QString::fromLatin1(r->fields[f].name));
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        fields_->setItem(f, 0, name);
        fields_->setItem(f, 1, new QTableWidgetItem());
      }
      shown_ = r;
    }
    for (int f = 0; f < r->fieldCount; ++f) {
      QTableWidgetItem* item = fields_->item(f, 1);
      // Skips a value cell that has an open editor, or that is current with focus after a double
      // click, so text being typed is not replaced.
      if (fields_->isPersistentEditorOpen(item) || (fields_->currentItem() == item && fields_->hasFocus() && editing_)) continue;
      // Field values are shown in unpadded uppercase hex.
      const QString text = QString::number(ioViewFieldGet(value, r->fields[f]), 16).toUpper();
      if (item->text() != text) item->setText(text);
    }
  }

private:
  const IoViewRegister* current() const {
    const int row = list_->currentRow();
    // Returns null when no row is selected (currentRow is -1).
    return row >= 0 && row < IO_VIEW_REGISTER_COUNT ? &ioViewRegisters[row] : nullptr;
  }

  void writeValue() {
    const IoViewRegister* r = current();
    uint32_t value;
    if (!r) return;
    // The value must fit the register's width in bits. On failure the typed text stays for
    // correction.
    if (!ioViewParseValue(value_->text().toLatin1().constData(), r->size * 8, value)) {
      error_->setText(QStringLiteral("Not a %1-bit value: \"%2\"").arg(r->size * 8).arg(value_->text()));
      return;
    }
    error_->clear();
    ioViewWrite(*r, value);
    // Dropping focus lets the following refresh overwrite the box with the value read back from
    // the register.
    value_->clearFocus();
    refresh();
  }

  void writeField(int row) {
    const IoViewRegister* r = current();
    // Reads the register again and replaces only this field's bits via ioViewFieldSet, so the
    // other fields keep their current values. On a parse failure, refresh restores the cell from
    // the register.
    if (!r || row < 0 || row >= r->fieldCount) return;
    const IoViewField& field = r->fields[row];
    uint32_t fieldValue;
    if (!ioViewParseValue(fields_->item(row, 1)->text().toLatin1().constData(), field.width, fieldValue)) {
      error_->setText(QStringLiteral("Not a %1-bit value for %2").arg(field.width).arg(QString::fromLatin1(field.name)));
      refresh();
      return;
    }
    error_->clear();
    ioViewWrite(*r, ioViewFieldSet(ioViewRead(*r), field, fieldValue));
    refresh();
  }

  QListWidget* list_;
  QLineEdit* value_;
  QTableWidget* fields_;
  QLabel* error_;
  // The register whose fields fill the table; null until the first refresh.
  const IoViewRegister* shown_ = nullptr;
  // Set by a double click on a cell and cleared when the cell changes or the edit is committed.
  bool editing_ = false;
};

} // namespace

QWidget* ioWindowCreate(QWidget* owner) {
  return new IoWindow(owner);
}
