// SPDX-License-Identifier: MIT
#include "app/window/watch_list.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "app/window/state_pictures.h"
#include "dialogs/stored_text.h"
#include "engine/watch_table.h"
#include "res/readable_color.h"

namespace {

constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kStoredTextRole = Qt::UserRole + 2;  // the bytes behind a text
constexpr int kFailureRole = Qt::UserRole + 3;
constexpr int kColumnCount = 3;

}  // namespace

QColor HotRowBackground(const QPalette& palette) {
    // The list's background under a light wash of the selection colour.
    const QColor base = palette.color(QPalette::Base);
    const QColor wash = palette.color(QPalette::Highlight);
    constexpr double kWash = 40.0 / 255.0;
    return QColor::fromRgbF(
        static_cast<float>(base.redF() + (wash.redF() - base.redF()) * kWash),
        static_cast<float>(base.greenF() + (wash.greenF() - base.greenF()) * kWash),
        static_cast<float>(base.blueF() + (wash.blueF() - base.blueF()) * kWash));
}

namespace {

// Draws the row under the pointer with a light wash of the selection
// colour, as a list with hot tracking does.
class HotRowDelegate : public QStyledItemDelegate {
public:
    explicit HotRowDelegate(CWatchList* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.row() == m_list->HotRow() && !(option.state & QStyle::State_Selected)) {
            painter->fillRect(option.rect, HotRowBackground(option.palette));
        }
        // No focus frame round a single cell: the list draws one round the
        // whole row.
        QStyleOptionViewItem cell(option);
        cell.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, cell, index);
    }

private:
    CWatchList* m_list;
};

}  // namespace

CWatchList::CWatchList(QWidget* parent) : QTableWidget(0, kColumnCount, parent) {
    setHorizontalHeaderLabels({QStringLiteral("?"), QStringLiteral("Name"), QStringLiteral("URL")});
    QHeaderView* header = horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(16);
    header->resizeSection(kStateColumn, 20);
    header->resizeSection(kNameColumn, 100);
    header->resizeSection(kAddressColumn, 415);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(std::max(18, fontMetrics().height() + 4));

    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setIconSize(QSize(16, 16));
    setItemDelegate(new HotRowDelegate(this));
    setMouseTracking(true);

    // Only a double-click activates; activated() would also fire on Enter.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            emit RowActivated(index.row());
        }
    });
}

void CWatchList::InsertRow(int row) {
    const int at = (row < 0 || row > rowCount()) ? rowCount() : row;
    insertRow(at);
    for (int column = 0; column < kColumnCount; ++column) {
        auto* item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(at, column, item);
    }
    item(at, kStateColumn)->setData(kStateRole, 0u);
}

void CWatchList::DeleteRow(int row) {
    if (row >= 0 && row < rowCount()) {
        removeRow(row);
        SetHotRow(-1);
        FitColumns();
        // The selection and the focus do not move on to a neighbour: a
        // command that follows acts on a row only once the user picks one.
        clearSelection();
        selectionModel()->clearCurrentIndex();
    }
}

void CWatchList::SetRowText(int row, int column, const std::string& bytes) {
    if (QTableWidgetItem* cell = item(row, column)) {
        cell->setData(kStoredTextRole, QByteArray::fromStdString(bytes));
        cell->setText(ShownText(bytes));
        if (column == kNameColumn) {
            FitColumns();
        }
    }
}

bool CWatchList::RowText(int row, int column, std::string& bytes) const {
    const QTableWidgetItem* cell = item(row, column);
    if (cell == nullptr) {
        return false;
    }
    bytes = cell->data(kStoredTextRole).toByteArray().toStdString();
    return true;
}

unsigned CWatchList::RowState(int row) const {
    const QTableWidgetItem* cell = item(row, kStateColumn);
    return cell != nullptr ? cell->data(kStateRole).toUInt() : 0u;
}

void CWatchList::SetRowState(int row, unsigned state) {
    QTableWidgetItem* cell = item(row, kStateColumn);
    if (cell == nullptr) {
        return;
    }
    state &= 0xFFFFu;
    cell->setData(kStateRole, state);
    ShowStatePicture(row);
    // The selection and focus bits are part of the state that was replaced.
    const QModelIndex first = model()->index(row, 0);
    selectionModel()->select(first, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    if (currentIndex().isValid() && currentIndex().row() == row) {
        selectionModel()->clearCurrentIndex();
    }
}

void CWatchList::SetRowFailure(int row, const QString& text) {
    QTableWidgetItem* cell = item(row, kStateColumn);
    if (cell == nullptr) {
        return;
    }
    cell->setData(kFailureRole, text);
    ShowStatePicture(row);
    const QColor muted = MutedTextColor();
    for (int column = 0; column < kColumnCount; ++column) {
        QTableWidgetItem* each = item(row, column);
        if (each->toolTip() != text) {
            each->setToolTip(text);
        }
        if (column != kStateColumn) {
            each->setData(Qt::ForegroundRole, text.isEmpty() ? QVariant() : QVariant(muted));
        }
    }
}

void CWatchList::SetRowBusy(int row, bool busy) {
    for (int column = 0; column < kColumnCount; ++column) {
        if (QTableWidgetItem* each = item(row, column)) {
            each->setFlags(busy ? each->flags() & ~Qt::ItemIsEnabled
                                : each->flags() | Qt::ItemIsEnabled);
        }
    }
}

bool CWatchList::RowBusy(int row) const {
    const QTableWidgetItem* cell = item(row, kNameColumn);
    return cell != nullptr && !(cell->flags() & Qt::ItemIsEnabled);
}

QColor CWatchList::MutedTextColor() const {
    // The disabled text colour, made darker (or lighter) where it would not
    // read as running text on the list's background, or on the wash of the
    // row under the pointer.
    const QColor base = palette().color(QPalette::Base);
    const QColor text = palette().color(QPalette::Text);
    const QColor muted = ReadableColor(palette().color(QPalette::Disabled, QPalette::Text), base,
                                       text, kReadableTextContrast);
    return ReadableColor(muted, HotRowBackground(palette()), text, kReadableTextContrast);
}

void CWatchList::ShowStatePicture(int row) {
    QTableWidgetItem* cell = item(row, kStateColumn);
    const QIcon picture =
        StatePicture(RowState(row), !RowFailure(row).isEmpty(), palette().color(QPalette::Base));
    // The same shared icon again is no change: the cell is not redrawn.
    if (cell->icon().cacheKey() != picture.cacheKey()) {
        cell->setIcon(picture);
    }
}

QString CWatchList::RowFailure(int row) const {
    const QTableWidgetItem* cell = item(row, kStateColumn);
    return cell != nullptr ? cell->data(kFailureRole).toString() : QString();
}

int CWatchList::SelectedRow() const {
    for (int row = 0; row < rowCount(); ++row) {
        if (selectionModel()->rowIntersectsSelection(row, QModelIndex())) {
            return row;
        }
    }
    return -1;
}

void CWatchList::paintEvent(QPaintEvent* event) {
    QTableWidget::paintEvent(event);
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid()) {
        return;
    }
    // The focus frame goes round the whole row, as the selection does.
    const int row = current.row();
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.rect = visualRect(model()->index(row, 0))
                     .united(visualRect(model()->index(row, kColumnCount - 1)))
                     .adjusted(0, 0, -1, -1);
    frame.state |= QStyle::State_HasFocus;
    // Shown as the style shows focus frames: once the keyboard has moved
    // the focus in this window.
    if (window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        frame.state |= QStyle::State_KeyboardFocusChange;
    }
    frame.backgroundColor = palette().color(
        selectionModel()->isRowSelected(row, QModelIndex()) ? QPalette::Highlight : QPalette::Base);
    QPainter painter(viewport());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
}

bool CWatchList::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove:
            SetHotRow(rowAt(static_cast<QMouseEvent*>(event)->position().toPoint().y()));
            break;
        case QEvent::Leave:
            SetHotRow(-1);
            break;
        case QEvent::Resize:
            // The vertical scroll bar came or went: the URL column follows.
            QMetaObject::invokeMethod(this, &CWatchList::FitColumns, Qt::QueuedConnection);
            break;
        case QEvent::ToolTip:
            if (m_toolTipSource) {
                const auto* help = static_cast<QHelpEvent*>(event);
                const int row = rowAt(help->pos().y());
                QString text = row >= 0 ? m_toolTipSource(row) : QString();
                // A name cut short by its column is shown whole first.
                if (row >= 0 && columnAt(help->pos().x()) == kNameColumn && NameCut(row)) {
                    const QString name = item(row, kNameColumn)->text();
                    text = text.isEmpty() ? name : name + QLatin1Char('\n') + text;
                }
                if (text.isEmpty()) {
                    QToolTip::hideText();
                } else {
                    QToolTip::showText(help->globalPos(), text, viewport());
                }
                return true;
            }
            break;
        default:
            break;
    }
    return QTableWidget::viewportEvent(event);
}

void CWatchList::SetHotRow(int row) {
    if (row != m_hotRow) {
        m_hotRow = row;
        viewport()->update();
    }
}
