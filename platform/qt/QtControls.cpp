/*
 * Creates a Qt widget for each template control, parents it to the dialog window, and binds it to
 * its control model. MakeBinding picks the widget and binding class from the template's kind; the
 * caller then calls Start, which registers the binding as an observer and draws the model. Model
 * changes come in through ModelChanged: the base class handles Enabled and passes every other
 * change to the subclass's Refresh. User signals call the model's User* methods and then
 * InputDone. Redraws are kept apart from user input by guard flags or a QSignalBlocker.
 * QtStaticText and FitFont shrink fonts in half-point steps, down to 70%, until the text fits.
 */
#include "platform/qt/QtControls.h"

#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>

#include <cmath>
#include <functional>

#include "platform/qt/QtDialogWindow.h"
#include "platform/qt/QtListAdapter.h"
#include "platform/qt/QtListView.h"
#include "platform/qt/QtText.h"

using lumora_qt::DisplayText;
using lumora_qt::FromQString;
using lumora_qt::ToQString;

namespace {
// The program icon, shown by an icon control when the dialog has none.
constexpr int kProgramIconId = 128;

// Drops single '&' access marks but keeps a doubled "&&" as one literal '&'. Each pair is first
// parked as U+0001 so the removal cannot touch it, then restored; e.g. "Save && E&xit" gives "Save
// \1 E&xit", then "Save \1 Exit", then "Save & Exit".
QString WithoutAccessMarks(QString text)
{
    text.replace(QLatin1String("&&"), QString(QChar(0x1)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0x1), QLatin1Char('&'));
    return text;
}

// Counts the lines the text needs in a box of the given width. Without wrapping, a line wider than
// the box returns 1 << 20, which no allowed count reaches, so the caller keeps shrinking.
// Otherwise it returns the number of '\n'-separated lines.
int LinesNeeded(const QFontMetrics& metrics, const QString& text, int width, bool wrap)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (!wrap) {
        for (const QString& line : lines) {
            if (metrics.horizontalAdvance(line) > width)
                return 1 << 20;
        }
        return static_cast<int>(lines.size());
    }
    // The huge height keeps the measuring rect from clipping, and the width is at least 1. The
    // measured height over the line spacing is rounded, with 1 as the minimum; e.g. 45 px at 15 px
    // spacing gives 3 lines.
    QRect needed = metrics.boundingRect(QRect(0, 0, qMax(1, width), 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, text);
    return qMax(1, static_cast<int>(std::lround(needed.height() / static_cast<double>(metrics.lineSpacing()))));
}

// ---------------------------------------------------------------------------

class StaticBinding final : public QtControlBinding {
public:
    // m_base holds the window's font from construction, so each refit starts from the full size
    // rather than from a font already shrunk.
    StaticBinding(QtDialogWindow& window, ControlModel& model, QtStaticText* text)
        : QtControlBinding(window, model, text), m_static(text), m_base(window.font())
    {
    }

protected:
    void Refresh(ModelChange change, int) override
    {
        if (change == ModelChange::Text)
            RefreshAll();
    }
    void RefreshAll() override
    {
        QString text = DisplayText(m_model.text());
        // m_drawn forces the first draw, so FitTo runs at least once even when the model's text
        // equals the widget's starting text.
        if (text == m_static->text() && m_drawn)
            return;
        m_drawn = true;
        m_static->setText(text);
        // Fitting comes after setText because FitTo measures the stored text.
        m_static->FitTo(m_base);
    }

private:
    QtStaticText* m_static;
    QFont m_base;
    bool m_drawn = false;
};

class GroupBinding final : public QtControlBinding {
public:
    GroupBinding(QtDialogWindow& window, ControlModel& model, QGroupBox* box)
        : QtControlBinding(window, model, box), m_box(box), m_base(window.font())
    {
        // The frame takes no focus and lets clicks through to the controls drawn inside it.
        box->setFocusPolicy(Qt::NoFocus);
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void Refresh(ModelChange change, int) override
    {
        if (change == ModelChange::Text)
            RefreshAll();
    }
    void RefreshAll() override
    {
        QString text = DisplayText(m_model.text());
        // The title must fit on one unwrapped line in the box's width less 16 px.
        FitFont(m_box, m_base, text, QSize(m_box->width() - 16, m_box->fontMetrics().lineSpacing()), false);
        m_box->setTitle(text);
    }

private:
    QGroupBox* m_box;
    QFont m_base;
};

class ButtonBinding final : public QtControlBinding {
public:
    ButtonBinding(QtDialogWindow& window, ButtonModel& model, QPushButton* button, bool isDefault)
        : QtControlBinding(window, model, button), m_button(button), m_base(window.font())
    {
        // With auto-default off, focus on another button never makes that button the default; only
        // a DefaultButton template is.
        button->setAutoDefault(false);
        button->setDefault(isDefault);
        button->setFocusPolicy(Qt::StrongFocus);
        // clicked comes from the user's click or key, not from setText in a redraw, so this needs
        // no guard.
        QObject::connect(button, &QPushButton::clicked, &m_context, [this, &model] {
            model.UserClick();
            InputDone();
        });
    }

protected:
    void Refresh(ModelChange change, int) override
    {
        if (change == ModelChange::Text)
            RefreshAll();
    }
    void RefreshAll() override
    {
        QString text = ToQString(m_model.text());
        // The fit measures the text as drawn, without its '&' marks, but setText gets the raw text
        // so Qt can still show the access key.
        FitFont(m_button, m_base, WithoutAccessMarks(text), m_button->size() - QSize(8, 2), false);
        m_button->setText(text);
    }

private:
    QPushButton* m_button;
    QFont m_base;
};

class EditBinding final : public QtControlBinding {
public:
    EditBinding(QtDialogWindow& window, ControlModel& model, QLineEdit* edit)
        : QtControlBinding(window, model, edit), m_edit(edit)
    {
        edit->setFocusPolicy(Qt::StrongFocus);
        edit->setFrame(true);
        // textEdited comes from the user only, never from setText.
        QObject::connect(edit, &QLineEdit::textEdited, &m_context, [this](const QString& text) {
            // A second barrier beside textEdited: nothing RefreshText writes is ever sent back to
            // the model.
            if (m_refreshing)
                return;
            CString bytes = FromQString(text);
            // The model's concrete type picks the call. A model of neither type drops the text,
            // but InputDone still runs.
            if (auto* rich = dynamic_cast<RichEditModel*>(&m_model))
                rich->UserSetText(bytes);
            else if (auto* plain = dynamic_cast<EditModel*>(&m_model))
                plain->UserSetText(bytes);
            InputDone();
        });
    }

protected:
    void Refresh(ModelChange change, int) override
    {
        if (change == ModelChange::Text)
            RefreshText();
        else if (change == ModelChange::Background)
            RefreshBackground();
    }
    void RefreshAll() override
    {
        RefreshText();
        RefreshBackground();
    }

private:
    void RefreshText()
    {
        QString text = ToQString(m_model.text());
        // An equal text is left alone, so the caret and selection stay.
        if (text == m_edit->text())
            return;
        // The caret is kept and clamped to the new length; e.g. a caret at 10 with a new text of 4
        // characters ends at 4.
        int caret = m_edit->cursorPosition();
        m_refreshing = true;
        m_edit->setText(text);
        m_edit->setCursorPosition(static_cast<int>(qMin<qsizetype>(caret, text.size())));
        m_refreshing = false;
    }
    void RefreshBackground()
    {
        auto* rich = dynamic_cast<RichEditModel*>(&m_model);
        if (!rich)
            return;
        // The palette starts from the parent's each time, so returning to the system colour also
        // drops an earlier custom Base.
        QPalette palette = m_edit->parentWidget() ? m_edit->parentWidget()->palette() : m_edit->palette();
        if (!rich->uses_system_colour())
            palette.setColor(QPalette::Base, lumora_qt::ToQColor(rich->background()));
        m_edit->setPalette(palette);
    }

    QLineEdit* m_edit;
    bool m_refreshing = false;
};

// A drop-down list or a list box: the widget shows the model's items and its
// one selected item; a user's pick goes back to the model.
class ItemListBinding : public QtControlBinding {
public:
    // m_list keeps the model as an ItemListModel, so the subclasses reach items and the selection
    // without casting.
    ItemListBinding(QtDialogWindow& window, ItemListModel& model, QWidget* widget)
        : QtControlBinding(window, model, widget), m_list(model)
    {
    }

protected:
    void Refresh(ModelChange change, int) override
    {
        if (change == ModelChange::Items)
            RefreshAll();
        else if (change == ModelChange::Selection)
            RefreshSelection();
    }
    void RefreshAll() override
    {
        // Items are shown under the guard, and the selection is set again afterwards, since
        // clearing the widget loses it.
        m_refreshing = true;
        ShowItems();
        m_refreshing = false;
        RefreshSelection();
    }
    void RefreshSelection()
    {
        m_refreshing = true;
        ShowSelection(m_list.GetCurSel());
        m_refreshing = false;
    }
    // A drop-down list reports a pick of the item already shown; a list box does not.
    void UserPicked(int index, bool reportUnchanged)
    {
        // Dropped: any signal raised during a redraw, a negative index (no item, as after a
        // clear), and, for list boxes, the row the model already has selected. A combo re-pick of
        // the shown item is still reported.
        if (m_refreshing || index < 0 || (!reportUnchanged && index == m_list.GetCurSel()))
            return;
        m_list.UserSelect(index);
        InputDone();
    }
    virtual void ShowItems() = 0;
    virtual void ShowSelection(int index) = 0;

    ItemListModel& m_list;

private:
    bool m_refreshing = false;
};

class ComboBinding final : public ItemListBinding {
public:
    ComboBinding(QtDialogWindow& window, ComboBoxModel& model, QComboBox* combo)
        : ItemListBinding(window, model, combo), m_combo(combo)
    {
        combo->setEditable(false);
        combo->setFocusPolicy(Qt::StrongFocus);
        // activated comes from the user only.
        QObject::connect(combo, &QComboBox::activated, &m_context, [this](int index) { UserPicked(index, true); });
    }

protected:
    void ShowItems() override
    {
        // The blocker silences every signal the combo raises while it is cleared and refilled.
        QSignalBlocker block(m_combo);
        m_combo->clear();
        for (int i = 0; i < m_list.GetCount(); ++i)
            m_combo->addItem(ToQString(m_list.item(i)));
    }
    void ShowSelection(int index) override
    {
        // An index of -1 leaves the combo showing no item.
        if (m_combo->currentIndex() != index)
            m_combo->setCurrentIndex(index);
    }

private:
    QComboBox* m_combo;
};

class ListBoxBinding final : public ItemListBinding {
public:
    ListBoxBinding(QtDialogWindow& window, ListBoxModel& model, QListWidget* list)
        : ItemListBinding(window, model, list), m_widget(list)
    {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setFocusPolicy(Qt::StrongFocus);
        list->setUniformItemSizes(true);
        // currentRowChanged also fires on setCurrentRow and clear, so UserPicked's checks are what
        // make this input-only.
        QObject::connect(list, &QListWidget::currentRowChanged, &m_context, [this](int row) { UserPicked(row, false); });
    }

protected:
    void ShowItems() override
    {
        m_widget->clear();
        for (int i = 0; i < m_list.GetCount(); ++i)
            m_widget->addItem(ToQString(m_list.item(i)));
    }
    void ShowSelection(int index) override
    {
        // No selection in the model clears both the highlight and the current row, so no row looks
        // picked.
        if (index >= 0) {
            m_widget->setCurrentRow(index);
        } else {
            m_widget->clearSelection();
            m_widget->setCurrentRow(-1);
        }
    }

private:
    QListWidget* m_widget;
};

class ProgressBinding final : public QtControlBinding {
public:
    ProgressBinding(QtDialogWindow& window, ProgressModel& model, QProgressBar* bar)
        : QtControlBinding(window, model, bar), m_bar(bar), m_progress(model)
    {
        bar->setTextVisible(false);
        bar->setFocusPolicy(Qt::NoFocus);
    }

protected:
    void Refresh(ModelChange change, int) override
    {
        if (change == ModelChange::Position)
            RefreshAll();
    }
    void RefreshAll() override
    {
        // Bounds given in reverse are swapped. An equal range is widened by one, e.g. 5..5 becomes
        // 5..6, so a value of 5 draws an empty bar.
        int lower = qMin(m_progress.lower(), m_progress.upper());
        int upper = qMax(m_progress.lower(), m_progress.upper());
        // Qt draws an equal range as a busy bar; an empty range is an empty bar.
        if (lower == upper)
            m_bar->setRange(lower, upper + 1);
        else
            m_bar->setRange(lower, upper);
        m_bar->setValue(m_progress.position());
    }

private:
    QProgressBar* m_bar;
    ProgressModel& m_progress;
};

class IconBinding final : public QtControlBinding {
public:
    IconBinding(QtDialogWindow& window, ControlModel& model, QLabel* label)
        : QtControlBinding(window, model, label), m_label(label)
    {
        label->setFocusPolicy(Qt::NoFocus);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Nothing a model change reports alters the icon; it is drawn once by RefreshAll at Start.
    void Refresh(ModelChange, int) override {}
    void RefreshAll() override
    {
        // Looks for an icon in order: icon(true), then icon(false), then the program's resource
        // icon. If none is found the image is null and the label is cleared.
        HICON icon = m_window.dialog().icon(true);
        if (!icon)
            icon = m_window.dialog().icon(false);
        if (!icon && AfxGetResources())
            icon = AfxGetResources()->LoadIcon(kProgramIconId);
        QImage image = lumora_qt::ToQImage(icon);
        m_label->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    }

private:
    QLabel* m_label;
};

// Hands a widget's key presses to a function first.
class KeyFilter final : public QObject {
public:
    explicit KeyFilter(std::function<bool(QKeyEvent*)> handler) : m_handler(std::move(handler)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The event is consumed only for a key press the handler accepts; anything else goes on to
        // the widget.
        return event->type() == QEvent::KeyPress && m_handler(static_cast<QKeyEvent*>(event));
    }

private:
    std::function<bool(QKeyEvent*)> m_handler;
};

class ListViewBinding final : public QtControlBinding {
public:
    ListViewBinding(QtDialogWindow& window, ListViewModel& model, QTableView* view)
        : QtControlBinding(window, model, view), m_view(view), m_list(model)
    {
        ConfigureListView(view);
        view->setFocusPolicy(Qt::StrongFocus);
        m_adapter = new QtListAdapter(model, view);
        view->setModel(m_adapter);
        QHeaderView* header = view->horizontalHeader();
        // Input that the adapter passes to the model itself ends here with InputDone as well.
        QObject::connect(m_adapter, &QtListAdapter::userInput, &m_context, [this] { InputDone(); });
        QObject::connect(header, &QHeaderView::sectionClicked, &m_context, [this](int column) {
            m_list.UserClickHeader(column);
            InputDone();
        });
        // resizeSection in ApplyColumns raises this signal too; m_applyingColumns keeps such
        // widths out of the model.
        QObject::connect(header, &QHeaderView::sectionResized, &m_context, [this](int column, int, int size) {
            if (m_applyingColumns)
                return;
            m_list.UserSetColumnWidth(column, size);
            InputDone();
        });
        // Selection changes come from the user and from SyncRowSelection or RebuildSelection;
        // m_applyingSelection tells them apart.
        QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, &m_context,
                         [this](const QItemSelection& selected, const QItemSelection& deselected) {
                             if (m_applyingSelection)
                                 return;
                             UserChangedSelection(selected, deselected);
                         });
        QObject::connect(m_adapter, &QAbstractItemModel::modelAboutToBeReset, &m_context, [this] {
            // Frozen while the list is locked, as LockWindowUpdate freezes it.
            m_view->viewport()->setUpdatesEnabled(false);
        });
        // After a reset the view has dropped its selection and may have new columns. So painting
        // is restored, then widths and selection are rebuilt from the model, and then one repaint
        // follows.
        QObject::connect(m_adapter, &QAbstractItemModel::modelReset, &m_context, [this] {
            m_view->viewport()->setUpdatesEnabled(true);
            ApplyColumns();
            RebuildSelection();
            m_view->viewport()->update();
        });
        QObject::connect(m_adapter, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             // Single-row changes resync only the rows they cover, rather than
                             // rebuilding the whole selection.
                             for (int row = from.row(); row <= to.row(); ++row)
                                 SyncRowSelection(row);
                         });
        QObject::connect(m_adapter, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 SyncRowSelection(row);
                         });
        // A list already locked at construction starts frozen, until the adapter's next reset
        // turns updates back on.
        if (m_list.locked())
            view->viewport()->setUpdatesEnabled(false);
        // Space toggles the check of the focused row, whichever cell has the focus.
        m_keys = std::make_unique<KeyFilter>([this](QKeyEvent* event) {
            int row = m_view->currentIndex().row();
            // Returns false for any other key, for Space with modifiers, when no row is current,
            // or when the list has no check boxes, so the view handles these normally.
            if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier || row < 0 ||
                !m_list.has_check_boxes())
                return false;
            m_list.UserToggleCheck(row);
            InputDone();
            return true;
        });
        // The filter sits on the view itself, and m_keys owns it. Qt removes a deleted filter from
        // the objects it watches, so the view never calls it after the binding is gone.
        view->installEventFilter(m_keys.get());
    }

    QtListAdapter* adapter() const { return m_adapter; }

protected:
    void Refresh(ModelChange change, int) override
    {
        if (change == ModelChange::Columns)
            ApplyColumns();
    }
    void RefreshAll() override
    {
        ApplyColumns();
        RebuildSelection();
    }

private:
    void ApplyColumns()
    {
        QHeaderView* header = m_view->horizontalHeader();
        m_applyingColumns = true;
        // Only columns present in both the header and the model are set. Sizes that already match
        // are skipped, which avoids raising sectionResized for nothing.
        for (int column = 0; column < header->count() && column < m_list.GetColumnCount(); ++column) {
            int width = m_list.GetColumnWidth(column);
            if (header->sectionSize(column) != width)
                header->resizeSection(column, width);
        }
        m_applyingColumns = false;
    }

    // Per-cell deselection ranges are turned into row states: a row is cleared in the model only
    // when no cell of it remains selected. Every newly selected row is then set, and the whole
    // change ends in one InputDone.
    void UserChangedSelection(const QItemSelection& selected, const QItemSelection& deselected)
    {
        QItemSelectionModel* selection = m_view->selectionModel();
        for (const QItemSelectionRange& range : deselected) {
            for (int row = range.top(); row <= range.bottom(); ++row) {
                if (!selection->isRowSelected(row, QModelIndex()))
                    m_list.SetItemState(row, 0, LVIS_SELECTED);
            }
        }
        for (const QItemSelectionRange& range : selected) {
            for (int row = range.top(); row <= range.bottom(); ++row)
                m_list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        }
        InputDone();
    }

    void SyncRowSelection(int row)
    {
        // Without columns, or for a row outside the adapter, index(row, 0) would be invalid, so
        // nothing is done.
        if (m_adapter->columnCount() == 0 || row < 0 || row >= m_adapter->rowCount())
            return;
        QItemSelectionModel* selection = m_view->selectionModel();
        bool wanted = m_list.GetItemState(row, LVIS_SELECTED) != 0;
        // A row already matching the model is left untouched, so no selection signal fires.
        if (wanted == selection->isRowSelected(row, QModelIndex()))
            return;
        m_applyingSelection = true;
        selection->select(m_adapter->index(row, 0),
                          (wanted ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                              QItemSelectionModel::Rows);
        m_applyingSelection = false;
    }

    // Replaces the view's selection with the model's in one call. It walks the selected rows from
    // -1 with GetNextItem and merges consecutive rows into one full-width range, ending the walk
    // at a negative row or one at or past rowCount. E.g. rows 1, 2, 3 and 7 give the ranges 1-3
    // and 7-7.
    void RebuildSelection()
    {
        QItemSelection wanted;
        int columns = m_adapter->columnCount();
        int rows = m_adapter->rowCount();
        if (columns > 0 && m_list.GetSelectedCount() > 0) {
            int row = m_list.GetNextItem(-1, LVNI_SELECTED);
            while (row >= 0 && row < rows) {
                int last = row;
                int next = m_list.GetNextItem(row, LVNI_SELECTED);
                while (next == last + 1 && next < rows) {
                    last = next;
                    next = m_list.GetNextItem(next, LVNI_SELECTED);
                }
                wanted.select(m_adapter->index(row, 0), m_adapter->index(last, columns - 1));
                row = next;
            }
        }
        m_applyingSelection = true;
        m_view->selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
        m_applyingSelection = false;
    }

    QTableView* m_view;
    ListViewModel& m_list;
    QtListAdapter* m_adapter = nullptr;
    // The key filter is owned by the binding, so it is deleted with it.
    std::unique_ptr<KeyFilter> m_keys;
    bool m_applyingColumns = false;
    bool m_applyingSelection = false;
};

} // namespace

// ---------------------------------------------------------------------------

namespace {
// Lines stacked 1.2 em apart, the first baseline 0.9 em down: about what the
// templates' fonts take, whatever leading the font here asks for.
struct TightMetrics {
    // Distance from one baseline to the next.
    qreal step;
    // Distance from the top of the box to the first baseline.
    qreal firstBaseline;
    qreal extent;  // baseline to the bottom of the last line's descenders, plus the first's top
};

// The em is the font's pixel size; e.g. 12 px gives a step of ceil(14.4) = 15, a first baseline of
// 10.8 and an extent of 13.44.
TightMetrics Tight(const QFont& font)
{
    qreal em = QFontInfo(font).pixelSize();
    return { std::ceil(em * 1.2), em * 0.9, em * 1.12 };
}

// Lays out one paragraph from a baseline; returns the lines made.
int LayParagraph(QTextLayout& layout, int width, qreal baseline, qreal step)
{
    QTextOption option;
    // Breaking anywhere as a last resort lets a word wider than the box still wrap instead of
    // running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(qMax(1, width));
        // Each line is placed from its own baseline at a fixed step, so the font's own leading
        // plays no part.
        line.setPosition(QPointF(0, baseline + lines * step - line.ascent()));
        ++lines;
    }
    layout.endLayout();
    // At least 1, so an empty paragraph still counts as one line.
    return qMax(1, lines);
}
} // namespace

QtStaticText::QtStaticText(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Statics are background: clicks go to what lies under them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QtStaticText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

int QtStaticText::LinesFor(const QFont& font, const QString& text, int width)
{
    int lines = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        // Only the line count matters here, so the paragraphs are laid out at position 0 with a
        // step of 0.
        lines += LayParagraph(layout, width, 0, 0);
    }
    return lines;
}

int QtStaticText::HeightOf(const QFont& font, int lines)
{
    TightMetrics metrics = Tight(font);
    // First line's extent plus one step per further line, rounded up; e.g. 2 lines at 12 px give
    // 15 + 13.44 = 28.44, which becomes 29 px.
    return static_cast<int>(std::ceil((qMax(1, lines) - 1) * metrics.step + metrics.extent));
}

void QtStaticText::FitTo(const QFont& base)
{
    QFont font = base;
    // A font sized in pixels reports no point size, so 9 points is used instead.
    double points = base.pointSizeF() > 0 ? base.pointSizeF() : 9.0;
    // Half-point steps down to 70%, with the epsilon letting 70% itself be tried (base 10 reaches
    // 7.0). If nothing fits, the last size tried stays: base 9 stops at 6.5.
    for (double size = points; size >= points * 0.7 - 1e-6; size -= 0.5) {
        font.setPointSizeF(size);
        if (HeightOf(font, LinesFor(font, m_text, width())) <= height())
            break;
    }
    setFont(font);
    update();
}

void QtStaticText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The text colour follows the widget's enabled state.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    TightMetrics metrics = Tight(font());
    int lines = LinesFor(font(), m_text, width());
    int needed = HeightOf(font(), lines);
    // A single line in a box lower than it: centred, so that only the space
    // above and below the glyphs is cut.
    qreal top = (lines == 1 && needed > height()) ? (height() - needed) / 2.0 : 0.0;
    qreal baseline = top + metrics.firstBaseline;
    for (const QString& paragraph : m_text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        int made = LayParagraph(layout, width(), baseline, metrics.step);
        // Each line already carries its own position, so the layout is drawn at the origin.
        layout.draw(&painter, QPointF(0, 0));
        baseline += made * metrics.step;
    }
}

// Nothing is drawn or observed here; Start does both.
QtControlBinding::QtControlBinding(QtDialogWindow& window, ControlModel& model, QWidget* widget)
    : m_window(window), m_model(model), m_widget(widget)
{
}

QtControlBinding::~QtControlBinding()
{
    // The observer is removed only if Start added it.
    if (m_started)
        m_model.remove_observer(this);
}

void QtControlBinding::Start()
{
    // A repeated Start does nothing. Otherwise it registers first, so no change is missed, and
    // then draws.
    if (m_started)
        return;
    m_started = true;
    m_model.add_observer(this);
    RefreshAll();
    m_widget->setEnabled(m_model.enabled());
}

void QtControlBinding::ModelChanged(ControlModel&, ModelChange change, int row)
{
    // Enabled is handled here for every binding; every other change goes to the subclass with its
    // row.
    if (change == ModelChange::Enabled)
        m_widget->setEnabled(m_model.enabled());
    else
        Refresh(change, row);
}

void QtControlBinding::InputDone()
{
    // Every user input a binding hands to the model ends here.
    m_window.AfterInput();
}

void FitFont(QWidget* widget, const QFont& base, const QString& text, QSize box, bool wrap)
{
    QFont font = base;
    double points = base.pointSizeF() > 0 ? base.pointSizeF() : 9.0;
    double smallest = points * 0.7;
    for (double size = points; size >= smallest - 1e-6; size -= 0.5) {
        font.setPointSizeF(size);
        QFontMetrics metrics(font);
        // The allowed line count is how many lines the box holds, plus 0.45 and truncated, with 1
        // as the minimum. So a line counts once the box holds 55% of it: 20 px at 15 px spacing
        // allows 1 line, 24 px allows 2.
        int allowed = qMax(1, static_cast<int>(box.height() / static_cast<double>(metrics.lineSpacing()) + 0.45));
        if (LinesNeeded(metrics, text, box.width(), wrap) <= allowed)
            break;
    }
    widget->setFont(font);
}

// The widget gets the window as its parent; the returned binding is not started yet. The model's
// real type must match the template's kind for the casts below. A kind the switch does not cover
// returns null.
std::unique_ptr<QtControlBinding> MakeBinding(QtDialogWindow& window, ControlModel& model, const ControlTemplate& t)
{
    QRect rect = window.ToPixels(t.x, t.y, t.cx, t.cy);
    std::unique_ptr<QtControlBinding> binding;
    switch (t.kind) {
    case ControlKind::Static: {
        auto* text = new QtStaticText(&window);
        text->setGeometry(rect);
        binding = std::make_unique<StaticBinding>(window, model, text);
        break;
    }
    case ControlKind::GroupBox: {
        auto* box = new QGroupBox(&window);
        box->setGeometry(rect);
        binding = std::make_unique<GroupBinding>(window, model, box);
        break;
    }
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
        auto* button = new QPushButton(&window);
        button->setGeometry(rect);
        binding = std::make_unique<ButtonBinding>(window, static_cast<ButtonModel&>(model), button,
                                                  t.kind == ControlKind::DefaultButton);
        break;
    }
    case ControlKind::Edit:
    case ControlKind::RichEdit: {
        auto* edit = new QLineEdit(&window);
        edit->setGeometry(rect);
        binding = std::make_unique<EditBinding>(window, model, edit);
        break;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(&window);
        // The template's height includes the drop-down list; the closed box
        // is as high as an edit.
        QRect closed = window.ToPixels(t.x, t.y, t.cx, qMin(t.cy, 14));
        combo->setGeometry(closed);
        binding = std::make_unique<ComboBinding>(window, static_cast<ComboBoxModel&>(model), combo);
        break;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(&window);
        list->setGeometry(rect);
        binding = std::make_unique<ListBoxBinding>(window, static_cast<ListBoxModel&>(model), list);
        break;
    }
    case ControlKind::ListView: {
        auto* view = new QTableView(&window);
        view->setGeometry(rect);
        binding = std::make_unique<ListViewBinding>(window, static_cast<ListViewModel&>(model), view);
        break;
    }
    case ControlKind::Progress: {
        auto* bar = new QProgressBar(&window);
        bar->setGeometry(rect);
        binding = std::make_unique<ProgressBinding>(window, static_cast<ProgressModel&>(model), bar);
        break;
    }
    case ControlKind::Icon: {
        auto* label = new QLabel(&window);
        label->setGeometry(rect);
        binding = std::make_unique<IconBinding>(window, model, label);
        break;
    }
    }
    return binding;
}
