/*
 * Paints list-view cells through the style once per distinct look and reuses the painted pixmap
 * afterwards. paint builds a byte key from the option fields the style reads and looks it up in a
 * QCache bounded by pixel bytes. On a miss it draws the cell at the origin into a new pixmap,
 * which then goes into the cache. Cells the key cannot describe go to the base delegate's paint.
 */
#include "platform/qt/QtCachedCellDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include <memory>

namespace {
// In bytes of pixels: a few screens of cells.
constexpr qsizetype kPictureBytes = 16 * 1024 * 1024;

template <class Value>
void Append(QByteArray& key, const Value& value)
{
    // Appends the value's raw bytes, so each field takes a fixed width and cannot run into the
    // next.
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}
} // namespace

QtCachedCellDelegate::QtCachedCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_pictures(kPictureBytes)
{
}

QByteArray QtCachedCellDelegate::PictureKey(const QStyleOptionViewItem& cell, qreal pixelRatio) const
{
    // A font's key is slow to make; cells share one font.
    if (!m_fontKnown || !(cell.font == m_font)) {
        m_font = cell.font;
        m_fontKey = cell.font.key().toUtf8();
        m_fontKnown = true;
    }
    QByteArray key;
    key.reserve(cell.text.size() * 2 + m_fontKey.size() + 96);
    Append(key, cell.rect.width());
    Append(key, cell.rect.height());
    Append(key, pixelRatio);
    Append(key, static_cast<quint32>(cell.state));
    Append(key, static_cast<quint32>(cell.features));
    Append(key, static_cast<qint32>(cell.checkState));
    Append(key, static_cast<quint32>(cell.displayAlignment));
    Append(key, static_cast<qint32>(cell.textElideMode));
    Append(key, static_cast<qint32>(cell.viewItemPosition));
    Append(key, static_cast<qint32>(cell.direction));
    Append(key, cell.palette.cacheKey());
    Append(key, static_cast<qint32>(cell.backgroundBrush.style()));
    Append(key, cell.backgroundBrush.color().rgba64());
    Append(key, static_cast<qint32>(cell.decorationPosition));
    Append(key, static_cast<quint32>(cell.decorationAlignment));
    Append(key, cell.decorationSize.width());
    Append(key, cell.decorationSize.height());
    // The length goes before the font key so that font and text cannot trade bytes. For example,
    // font key ab with text c and font key a with text bc give different keys.
    Append(key, static_cast<qint32>(m_fontKey.size()));
    key.append(m_fontKey);
    // The text is added as its UTF-16 code units, two bytes each, matching the reserve above.
    key.append(reinterpret_cast<const char*>(cell.text.utf16()), cell.text.size() * 2);
    return key;
}

void QtCachedCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // An icon, a patterned background or a painter already turned cannot be
    // keyed, and the focus frame reaches past the cell: those are drawn as usual.
    const Qt::BrushStyle background = cell.backgroundBrush.style();
    if (!cell.icon.isNull() || !painter->transform().isIdentity() || (cell.state & QStyle::State_HasFocus) ||
        (background != Qt::NoBrush && background != Qt::SolidPattern)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // A column dragged to nothing shows nothing.
    if (cell.rect.isEmpty())
        return;
    const qreal pixelRatio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QByteArray key = PictureKey(cell, pixelRatio);
    if (const QPixmap* picture = m_pictures.object(key)) {
        painter->drawPixmap(cell.rect.topLeft(), *picture);
        return;
    }
    // Sized in device pixels: a 100 x 20 cell at ratio 2 gives a 200 x 40 pixmap that draws as 100
    // x 20.
    auto picture = std::make_unique<QPixmap>(cell.rect.size() * pixelRatio);
    picture->setDevicePixelRatio(pixelRatio);
    picture->fill(Qt::transparent);
    {
        QPainter picturePainter(picture.get());
        picturePainter.setRenderHints(painter->renderHints());
        QStyleOptionViewItem atOrigin = cell;
        // Drawn at the origin, so the same picture serves the cell wherever its row is.
        atOrigin.rect.moveTo(0, 0);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &atOrigin, &picturePainter, widget);
    }
    // Drawn before the insert, because QCache may delete an object as soon as it takes it when its
    // cost exceeds the cache's limit.
    painter->drawPixmap(cell.rect.topLeft(), *picture);
    // The cost is four bytes a pixel, so a 200 x 40 picture costs 32000 of the 16 MiB budget.
    const qsizetype bytes = static_cast<qsizetype>(picture->width()) * picture->height() * 4;
    m_pictures.insert(key, picture.release(), bytes);
}
