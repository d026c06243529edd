#pragma once
#include <string>
#include <string_view>

namespace lumora::imaging {

// The label an image gets from the name of its file: the name without folder
// and extension, as UTF-8 (a name in Shift-JIS is decoded). Joliet keeps its
// first 16 characters; ISO 9660 keeps IsoVolumeId of it.
std::string VolumeLabelFor(std::string_view imagePath);

// What the ISO 9660 volume descriptor holds for a label: letters in upper
// case, each character other than A-Z, 0-9 and '_' as '_', at most 32.
// Empty labels give "CDROM".
std::string IsoVolumeId(std::string_view label);

} // namespace lumora::imaging
