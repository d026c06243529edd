#pragma once
// Japanese for the few stock texts the toolkit's own Japanese translations
// leave out (the kinds of entries in the file dialogs). Install it before
// the toolkit's translations, so that theirs come first where they exist.
#include <QTranslator>

class QtFallbackTranslator final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};
