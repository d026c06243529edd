#include "platform/qt/QtStaticText.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {
// Lines stacked 1.2 em apart, the first baseline 0.9 em down: about what the
// templates' fonts take, whatever leading the font here asks for.
struct TightMetrics {
    qreal step;
    qreal firstBaseline;
    qreal extent;  // baseline to the bottom of the last line's descenders, plus the first's top
};

TightMetrics Tight(const QFont& font)
{
    qreal em = QFontInfo(font).pixelSize();
    return { std::ceil(em * 1.2), em * 0.9, em * 1.12 };
}

// Lays out one paragraph from a baseline; returns the lines made.
int LayParagraph(QTextLayout& layout, int width, qreal baseline, qreal step)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(qMax(1, width));
        line.setPosition(QPointF(0, baseline + lines * step - line.ascent()));
        ++lines;
    }
    layout.endLayout();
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
        lines += LayParagraph(layout, width, 0, 0);
    }
    return lines;
}

int QtStaticText::HeightOf(const QFont& font, int lines)
{
    TightMetrics metrics = Tight(font);
    return static_cast<int>(std::ceil((qMax(1, lines) - 1) * metrics.step + metrics.extent));
}

void QtStaticText::FitTo(const QFont& base)
{
    QFont font = base;
    double points = base.pointSizeF() > 0 ? base.pointSizeF() : 9.0;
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
        layout.draw(&painter, QPointF(0, 0));
        baseline += made * metrics.step;
    }
}
