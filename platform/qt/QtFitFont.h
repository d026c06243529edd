#pragma once
// Fitting a control's text to its box: our fonts are wider than the ones the
// templates were made for.
#include <QFont>
#include <QSize>
#include <QString>

class QWidget;

// Sets the largest font (down to 70% of base) with which the text fits the
// box in at most as many lines as the box is high.
void FitFont(QWidget* widget, const QFont& base, const QString& text, QSize box, bool wrap);
