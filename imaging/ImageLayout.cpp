#include "imaging/ImageLayout.h"

#include <algorithm>

#include "imaging/IsoTree.h"

namespace lumora::imaging {

std::uint64_t ImageSectorsFor(const std::vector<ImageEntry>& entries, const std::string& volumeLabel)
{
    try {
        std::vector<detail::TreeEntry> tree;
        tree.reserve(entries.size());
        for (const ImageEntry& entry : entries)
            tree.push_back({entry.name, {}, entry.size});
        detail::IsoTree iso;
        detail::TreeError error;
        if (!iso.Build(tree, volumeLabel, nullptr, true, error))
            return 0;
        burn_source* source = iso.Open(error);
        if (!source)
            return 0;
        auto bytes = static_cast<std::uint64_t>(source->get_size(source));
        detail::CloseImageStream(source, true);
        return bytes / kImageSectorBytes;
    } catch (...) {
        return 0;
    }
}

} // namespace lumora::imaging
