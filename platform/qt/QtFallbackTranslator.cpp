/*
 * Answers a translation lookup from a fixed table. It returns the Japanese text when both the
 * context and the source text match an entry exactly, and an empty string otherwise, so a miss
 * counts as untranslated.
 */
#include "platform/qt/QtFallbackTranslator.h"

#include <cstring>

namespace {
struct Entry {
    const char* context;
    const char* source;
    const char* japanese;
};

constexpr Entry kEntries[] = {
    { "QAbstractFileIconProvider", "Folder", "フォルダ" },
    { "QAbstractFileIconProvider", "File", "ファイル" },
    { "QAbstractFileIconProvider", "%1 File", "%1 ファイル" },
    { "QAbstractFileIconProvider", "Drive", "ドライブ" },
    { "QAbstractFileIconProvider", "Unknown", "不明" },
};
} // namespace

QString QtFallbackTranslator::translate(const char* context, const char* sourceText, const char*, int) const
{
    // A null context or source text matches nothing and is never passed to strcmp.
    if (!context || !sourceText)
        return {};
    for (const Entry& entry : kEntries) {
        if (std::strcmp(entry.context, context) == 0 && std::strcmp(entry.source, sourceText) == 0)
            return QString::fromUtf8(entry.japanese);
    }
    return {};
}
