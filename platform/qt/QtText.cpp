/*
 * Converts between the program's byte strings and Qt types. ValidSequenceLength accepts only
 * well-formed UTF-8. ToQString escapes each rejected byte as \xNN, and FromQString turns escapes
 * of bytes 0x80 and up back into raw bytes, so a damaged name survives a round trip. DisplayName
 * tries each path component as UTF-8, then as code page 932, then in escaped form. The rest are
 * stateless helpers for access marks, colours, icons and dialog filters.
 */
#include "platform/qt/QtText.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <cstring>

namespace lumora_qt {
namespace {

// Length of the valid UTF-8 sequence at pos, or 0.
std::size_t ValidSequenceLength(std::string_view s, std::size_t pos)
{
    // The caller must pass pos < s.size(); bytes after the lead are read only once the length
    // check below has passed.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        else if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (pos + length > s.size())
        return 0;
    // Only the second byte has a narrowed range; for example E0 9F BF is rejected because E0
    // raises low to A0.
    if (byte(pos + 1) < low || byte(pos + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

int HexValue(QChar c)
{
    // -1 marks a non-hex character, which FromQString then treats as no escape.
    char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

QString ToQString(std::string_view bytes)
{
    QString out;
    std::size_t runStart = 0;
    std::size_t pos = 0;
    bool damaged = false;
    // Valid runs are not copied one at a time; runStart marks the first byte not yet appended, so
    // each invalid byte flushes the run before it.
    while (pos < bytes.size()) {
        std::size_t length = ValidSequenceLength(bytes, pos);
        if (length > 0) {
            pos += length;
            continue;
        }
        if (!damaged) {
            out.reserve(static_cast<qsizetype>(bytes.size() + 8));
            damaged = true;
        }
        out += QString::fromUtf8(bytes.data() + runStart, static_cast<qsizetype>(pos - runStart));
        static const char kHex[] = "0123456789ABCDEF";
        // Example: bytes 41 FF 42 give the run "A", then "\xFF", then the final run "B".
        auto value = static_cast<unsigned char>(bytes[pos]);
        out += QLatin1String("\\x");
        out += QLatin1Char(kHex[value >> 4]);
        out += QLatin1Char(kHex[value & 0xF]);
        runStart = ++pos;
    }
    if (!damaged)
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    out += QString::fromUtf8(bytes.data() + runStart, static_cast<qsizetype>(bytes.size() - runStart));
    return out;
}

CString FromQString(const QString& text)
{
    // Without any "\x" there is nothing to restore, so plain UTF-8 is returned.
    if (!text.contains(QLatin1String("\\x"), Qt::CaseInsensitive)) {
        QByteArray utf8 = text.toUtf8();
        return CString(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) {
        QByteArray utf8 = QStringView(text).mid(runStart, end - runStart).toUtf8();
        out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    };
    // An escape needs four characters, so the loop stops three short of the end.
    for (qsizetype i = 0; i + 3 < text.size(); ++i) {
        if (text[i] != QLatin1Char('\\') || (text[i + 1] != QLatin1Char('x') && text[i + 1] != QLatin1Char('X')))
            continue;
        int high = HexValue(text[i + 2]);
        int low = HexValue(text[i + 3]);
        // Only NN of 80 and above is restored, the range ToQString produces; "\x41" stays as four
        // literal characters because high is 4.
        if (high < 8 || low < 0)
            continue;
        // The text before the escape is re-encoded, the raw byte appended, and i skips the rest of
        // the escape.
        flush(i);
        out += static_cast<char>(high * 16 + low);
        runStart = i + 4;
        i += 3;
    }
    flush(text.size());
    return CString(std::move(out));
}

namespace {
QString DisplayComponent(std::string_view bytes)
{
    // One invalid byte anywhere in the component sends it to the code page 932 attempt.
    bool utf8 = true;
    for (std::size_t pos = 0; pos < bytes.size() && utf8;) {
        std::size_t length = ValidSequenceLength(bytes, pos);
        utf8 = length > 0;
        pos += length;
    }
    if (!utf8) {
        QStringDecoder cp932("windows-31j", QStringDecoder::Flag::Stateless);
        if (cp932.isValid()) {
            QString decoded = cp932.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
            // A decode is accepted only with no error and no replacement character; otherwise the
            // escaped form is shown.
            if (!cp932.hasError() && !decoded.contains(QChar::ReplacementCharacter))
                return decoded;
        }
    }
    return ToQString(bytes);
}
} // namespace

QString DisplayName(std::string_view bytes)
{
    // Each part of a path on its own: a path may join names of both kinds,
    // and "/" is never part of a code page 932 character.
    QString shown;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = bytes.find('/', start);
        // With no slash left, substr(start, npos) takes the rest; an empty input or a leading
        // slash yields an empty component.
        shown += DisplayComponent(bytes.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos)
            break;
        shown += QLatin1Char('/');
        start = slash + 1;
    }
    return shown;
}

QString WithoutAccessMarks(QString text)
{
    // U+0001 stands in for each "&&" while the single marks are removed; for example "Save &&
    // &Exit" becomes "Save & Exit".
    text.replace(QLatin1String("&&"), QString(QChar(0x1)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0x1), QLatin1Char('&'));
    return text;
}

QChar AccessKey(const QString& text)
{
    // A trailing "&" has no next character and is ignored; "&&" is skipped whole, so "A&&B&C"
    // gives 'C'.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1];
        ++i;
    }
    return QChar();
}

QString DisplayText(const CString& text)
{
    QString shown = ToQString(text);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return shown;
}

QColor ToQColor(COLORREF colour)
{
    // Example: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

QImage ToQImage(HICON icon)
{
    if (!icon || icon->width <= 0 || icon->height <= 0 ||
        icon->pixels.size() < static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height))
        return QImage();
    QImage image(icon->width, icon->height, QImage::Format_ARGB32);
    for (int y = 0; y < icon->height; ++y) {
        std::memcpy(image.scanLine(y), icon->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(icon->width),
                    static_cast<std::size_t>(icon->width) * sizeof(std::uint32_t));
    }
    return image;
}

QStringList ToQtNameFilters(std::string_view windowsFilter)
{
    QStringList parts = ToQString(windowsFilter).split(QLatin1Char('|'));
    QStringList filters;
    // Parts go in description and pattern pairs; an odd last part has no patterns and is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        if (description.isEmpty() && parts[i + 1].isEmpty())
            break;  // the "||" that ends the list
        QStringList patterns;
        for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            // "*.*" on Linux would miss names without a dot.
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
            if (!pattern.isEmpty())
                patterns << pattern;
        }
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        // Qt reads the patterns from the last parentheses; a description that
        // already shows its patterns gets ours in their place.
        static const QRegularExpression shownPatterns(QStringLiteral("\\s*\\([^()]*\\)$"));
        // Example: "Text (*.txt)" with "*.txt;*.log" loses its own parentheses and becomes "Text
        // (*.txt *.log)"; an empty description gives only the parentheses.
        description.remove(shownPatterns);
        QString suffix = QStringLiteral("(") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
        filters << (description.isEmpty() ? suffix : description + QStringLiteral(" ") + suffix);
    }
    return filters;
}

} // namespace lumora_qt
