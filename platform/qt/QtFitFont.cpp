/*
 * Tries point sizes from the base size downward in half-point steps to 70% of it, and keeps the
 * first size at which the text's lines fit the box's line count. If none fits, the smallest size
 * tried stays set.
 */
#include "platform/qt/QtFitFont.h"

#include <QFontMetrics>
#include <QStringList>
#include <QWidget>

#include <cmath>

namespace {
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
    QRect needed = metrics.boundingRect(QRect(0, 0, qMax(1, width), 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, text);
    return qMax(1, static_cast<int>(std::lround(needed.height() / static_cast<double>(metrics.lineSpacing()))));
}
} // namespace

void FitFont(QWidget* widget, const QFont& base, const QString& text, QSize box, bool wrap)
{
    QFont font = base;
    double points = base.pointSizeF() > 0 ? base.pointSizeF() : 9.0;
    double smallest = points * 0.7;
    // The small tolerance lets the 70% size itself be tried despite floating-point drift.
    for (double size = points; size >= smallest - 1e-6; size -= 0.5) {
        font.setPointSizeF(size);
        QFontMetrics metrics(font);
        // Adding 0.45 rounds up only from a fraction of 0.55 upward. For example, a height of 38
        // with a spacing of 20 gives 2.35, so 2 lines; a height of 30 gives 1.95, so 1 line.
        int allowed = qMax(1, static_cast<int>(box.height() / static_cast<double>(metrics.lineSpacing()) + 0.45));
        if (LinesNeeded(metrics, text, box.width(), wrap) <= allowed)
            break;
    }
    widget->setFont(font);
}
