#include "platform/text/CodePage.h"

CodePage SystemCodePage()
{
    return CodePage::Utf8;
}

std::size_t CharacterLength(std::string_view text, std::size_t pos, CodePage codePage)
{
    if (pos >= text.size())
        return 0;
    auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    if (codePage == CodePage::ShiftJis932) {
        // A lead byte at the very end stands alone.
        if (((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && pos + 1 < text.size())
            length = 2;
        return length;
    }
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    // A truncated or malformed sequence counts byte by byte.
    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= text.size() || (static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

std::size_t LastCharacterOffset(std::string_view text, CodePage codePage)
{
    std::size_t last = std::string_view::npos;
    for (std::size_t pos = 0; pos < text.size(); pos += CharacterLength(text, pos, codePage))
        last = pos;
    return last;
}

std::size_t FindLastSeparator(std::string_view path, CodePage codePage, std::string_view separators)
{
    // No byte below 0x80 is ever part of a longer UTF-8 character, so for
    // ASCII separators the plain search from the end is the same answer.
    if (codePage == CodePage::Utf8)
        return path.find_last_of(separators);
    std::size_t last = std::string_view::npos;
    for (std::size_t pos = 0; pos < path.size();) {
        const std::size_t length = CharacterLength(path, pos, codePage);
        if (length == 1 && separators.find(path[pos]) != std::string_view::npos)
            last = pos;
        pos += length;
    }
    return last;
}

bool EndsWithSeparator(std::string_view path, CodePage codePage, std::string_view separators)
{
    std::size_t last = LastCharacterOffset(path, codePage);
    return last != std::string_view::npos && CharacterLength(path, last, codePage) == 1 &&
           separators.find(path[last]) != std::string_view::npos;
}

CString WithFolderSeparator(const CString& path, CodePage codePage, std::string_view separators, char separator)
{
    CString result = path;
    if (!EndsWithSeparator(path.view(), codePage, separators))
        result += separator;
    return result;
}
