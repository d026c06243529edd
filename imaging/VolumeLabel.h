#pragma once
#include <string>
#include <string_view>

namespace lumora::imaging {

// The label an image gets from the name of its file: the name without folder
// and extension, letters in upper case, anything but A-Z, 0-9 and '_' turned
// into '_', at most 32 characters. Empty names give "CDROM".
std::string VolumeLabelFor(std::string_view imagePath);

} // namespace lumora::imaging
