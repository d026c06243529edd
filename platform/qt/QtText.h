#pragma once
// Conversions between the program's byte strings and Qt's types.
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

#include "platform/framework/Resources.h"

namespace lumora_qt {

// Valid UTF-8 is decoded as is; each byte that is not part of a valid
// sequence shows as "\xNN", so a damaged file name stays readable.
QString ToQString(std::string_view bytes);
inline QString ToQString(const CString& text) { return ToQString(text.view()); }
inline QString ToQString(const std::string& text) { return ToQString(std::string_view(text)); }
inline QString ToQString(const char* text) { return ToQString(std::string_view(text ? text : "")); }

// The reverse: "\xNN" with NN >= 80 becomes that byte again, so an unedited
// text (or one edited elsewhere) keeps its original bytes.
CString FromQString(const QString& text);

// A file or folder name or path for display only: each name that is valid
// UTF-8 as is, else valid code page 932 (names from older systems) decoded,
// else as ToQString.
QString DisplayName(std::string_view bytes);

// A text as drawn: "&" marks the access key, "&&" is a real ampersand.
QString WithoutAccessMarks(QString text);
// The access key a text marks with "&", or a null character.
QChar AccessKey(const QString& text);

// A static text's lines: "\r\n" becomes "\n".
QString DisplayText(const CString& text);

// COLORREF 0x00BBGGRR.
QColor ToQColor(COLORREF colour);

// An icon resource (rows of 0xAARRGGBB); a null image for no icon.
QImage ToQImage(HICON icon);

// "desc|*.csv;*.txt|All|*.*||" -> {"desc (*.csv *.txt)", "All (*)"}.
QStringList ToQtNameFilters(std::string_view windowsFilter);

} // namespace lumora_qt
