#pragma once
// Draws a list cell as the style draws it, from a picture kept of it. Every
// command repaints the rows in sight, nearly all of them unchanged, and the
// style's layout of their text is most of such a paint. The picture is keyed
// by everything the style reads, so a changed cell is drawn afresh.
#include <QByteArray>
#include <QCache>
#include <QFont>
#include <QPixmap>
#include <QStyledItemDelegate>

class QtCachedCellDelegate : public QStyledItemDelegate {
public:
    explicit QtCachedCellDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QByteArray PictureKey(const QStyleOptionViewItem& cell, qreal pixelRatio) const;

    mutable QCache<QByteArray, QPixmap> m_pictures;
    mutable QFont m_font;
    mutable QByteArray m_fontKey;
    mutable bool m_fontKnown = false;
};
