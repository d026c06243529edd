/*
 * Derives a volume label from an image file's name and reduces a label to the ISO 9660 volume
 * identifier. The first gives UTF-8 text, and the second keeps upper-case letters, digits and '_'.
 */
#include "imaging/VolumeLabel.h"

#include "imaging/IsoTree.h"
#include "platform/text/CodePage.h"

namespace lumora::imaging {

std::string VolumeLabelFor(std::string_view imagePath)
{
    std::size_t slash = FindLastSeparator(imagePath);
    std::string_view stem = slash == std::string_view::npos ? imagePath : imagePath.substr(slash + 1);
    // Only the last dot counts, so "photos.tar.iso" gives "photos.tar", while ".hidden" is kept
    // whole.
    std::size_t dot = stem.rfind('.');
    // A leading dot marks a hidden file, not an extension.
    if (dot != std::string_view::npos && dot > 0)
        stem = stem.substr(0, dot);
    std::string label = detail::DisplayNameUtf8(std::string(stem));
    return label.empty() ? std::string("CDROM") : label;
}

std::string IsoVolumeId(std::string_view label)
{
    std::string id;
    // The limit is checked before each character, so the identifier never exceeds 32 bytes.
    for (std::size_t i = 0; i < label.size() && id.size() < 32; ++i) {
        auto c = static_cast<unsigned char>(label[i]);
        if (c >= 'a' && c <= 'z')
            id += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            id += static_cast<char>(c);
        else if (c < 0x80 || (c & 0xC0) == 0xC0)
            id += '_'; // one mark per character, not per byte of UTF-8
    }
    return id.empty() ? std::string("CDROM") : id;
}

} // namespace lumora::imaging
