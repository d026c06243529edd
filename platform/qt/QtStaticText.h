#pragma once
// A static text drawn with the tight line spacing of the fonts the templates
// were made for; CJK fonts here have much taller lines, which would cut off
// the second line of a two-line static.
#include <QString>
#include <QWidget>

class QtStaticText : public QWidget {
    Q_OBJECT
public:
    explicit QtStaticText(QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    // Shrinks the font (down to 70% of base) until the text fits the box.
    void FitTo(const QFont& base);
    // Lines the text takes with a font at a width.
    static int LinesFor(const QFont& font, const QString& text, int width);
    // Pixels that n lines take with a font.
    static int HeightOf(const QFont& font, int lines);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
