/*
 * Reads an ISO image back through libisofs and returns the regular files at the root of one chosen
 * tree, with their bytes and modification times. Read installs the detail functions as callbacks
 * of a calloc'd IsoDataSource whose data points at a Source holding the image path and a stream.
 * libisofs opens that source, asks for 2048-byte sectors by number, and frees the Source through
 * Free when the last reference goes. Read imports the image with only the chosen extension enabled
 * and checks that the extension is present. It then walks the root, streaming each file into a map
 * keyed by name.
 */
#pragma once
// Images read back through libisofs's own reading API, on every system; on
// Linux xorriso reads them too (ImagingTestSupport.h), sharing no code with
// the mastering path but the file format.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// Defined before the include so the header builds without libburn's declarations.
#define LIBISOFS_WITHOUT_LIBBURN 1
#include <libisofs/libisofs.h>

#include "tests/support/TempFolder.h"

namespace imaging_read {

// Which directory tree of the image is read.
enum class Tree { RockRidge, Joliet, Iso9660 };

struct ReadFile {
    std::string content;
    std::time_t modified = 0;
};

// Only regular files at the root land in files; folders and other node kinds are skipped, and
// volumeId is empty when the image names no volume.
struct ReadImage {
    std::string volumeId;
    std::map<std::string, ReadFile> files; // name at the root -> file
};

namespace detail {

// Owned by the IsoDataSource through its data pointer and deleted by Free; the stream opens only
// when libisofs calls Open.
struct Source {
    std::ifstream in;
    std::filesystem::path path;
};

// Returns 1 on success and a negative libisofs error code otherwise, as the callback table
// expects.
inline int Open(IsoDataSource* src)
{
    auto* s = static_cast<Source*>(src->data);
    s->in.open(s->path, std::ios::binary);
    return s->in ? 1 : ISO_FILE_ERROR;
}

inline int Close(IsoDataSource* src)
{
    static_cast<Source*>(src->data)->in.close();
    return 1;
}

// Sector lba starts at byte lba * 2048, so lba 16 reads bytes 32768 to 34815; a short block near
// the end of the file is a failure.
inline int ReadBlock(IsoDataSource* src, std::uint32_t lba, std::uint8_t* buffer)
{
    auto* s = static_cast<Source*>(src->data);
    // A short read earlier sets eof and fail bits that would make this seek and read do nothing.
    s->in.clear();
    // Widening before multiplying keeps offsets past 4 GiB: in 32-bit arithmetic lba 2097152 times
    // 2048 wraps to 0.
    s->in.seekg(static_cast<std::streamoff>(lba) * 2048);
    s->in.read(reinterpret_cast<char*>(buffer), 2048);
    return s->in.gcount() == 2048 ? 1 : ISO_DATA_SOURCE_FAILURE;
}

// Frees only the Source; the IsoDataSource struct itself goes through free(), which is why Read
// makes it with calloc.
inline void Free(IsoDataSource* src)
{
    delete static_cast<Source*>(src->data);
}

} // namespace detail

// The files at the image's root as one tree holds them; nullopt when the
// image cannot be read or the tree is not there.
inline std::optional<ReadImage> Read(const std::filesystem::path& image, Tree tree)
{
    // iso_init and the charset run once per process whatever the number of reads. UTF-8 makes
    // names come back as UTF-8 regardless of the locale; the buffer is a non-const static because
    // the setter takes char*.
    static std::once_flag once;
    std::call_once(once, [] {
        iso_init();
        static char utf8[] = "UTF-8";
        iso_set_local_charset(utf8, 0);
    });
    // libisofs frees the source with free().
    auto* source = static_cast<IsoDataSource*>(std::calloc(1, sizeof(IsoDataSource)));
    if (!source)
        return std::nullopt;
    // This is Read's own reference, dropped by iso_data_source_unref at the end.
    source->refcount = 1;
    source->open = detail::Open;
    source->close = detail::Close;
    source->read_block = detail::ReadBlock;
    source->free_data = detail::Free;
    source->data = new detail::Source{{}, image};

    IsoReadOpts* opts = nullptr;
    IsoImage* iso = nullptr;
    std::optional<ReadImage> result;
    // If either allocation fails, result stays nullopt and the cleanup below still runs on
    // whatever was made.
    if (iso_read_opts_new(&opts, 0) == 1 && iso_image_new("read", &iso) == 1) {
        // Rock Ridge and Joliet are each switched off unless chosen, and ISO 9660:1999 always is,
        // so Tree::Iso9660 reads the plain tree.
        iso_read_opts_set_no_rockridge(opts, tree != Tree::RockRidge);
        iso_read_opts_set_no_joliet(opts, tree != Tree::Joliet);
        iso_read_opts_set_no_iso1999(opts, 1);
        IsoReadImageFeatures* features = nullptr;
        if (iso_image_import(iso, source, opts, &features) >= 0 && features) {
            // A tree that the image lacks gives nullopt, so callers never get the names of some
            // other tree by mistake.
            const bool present = tree == Tree::RockRidge ? iso_read_image_features_has_rockridge(features)
                                 : tree == Tree::Joliet  ? iso_read_image_features_has_joliet(features)
                                                         : 1;
            if (present)
                result = ReadImage{};
            IsoDirIter* iter = nullptr;
            // If the root cannot be iterated, the result is a ReadImage with no files and possibly
            // no volume id.
            if (result && iso_dir_get_children(iso_image_get_root(iso), &iter) == 1) {
                const char* volume = iso_image_get_volume_id(iso);
                result->volumeId = volume ? volume : "";
                IsoNode* node = nullptr;
                // Stops as soon as a failed stream has reset result.
                while (result && iso_dir_iter_next(iter, &node) == 1) {
                    if (iso_node_get_type(node) != LIBISO_FILE)
                        continue;
                    ReadFile file;
                    file.modified = iso_node_get_mtime(node);
                    // The node was just checked to be LIBISO_FILE, so the cast holds.
                    IsoStream* stream = iso_file_get_stream(reinterpret_cast<IsoFile*>(node));
                    if (iso_stream_open(stream) != 1) {
                        result.reset();
                        break;
                    }
                    // Reads in 64 KiB pieces until 0 (end) or a negative code (error).
                    char buffer[65536];
                    int n;
                    while ((n = iso_stream_read(stream, buffer, sizeof buffer)) > 0)
                        file.content.append(buffer, static_cast<std::size_t>(n));
                    iso_stream_close(stream);
                    // A read error discards the whole image rather than keeping a shortened file.
                    if (n < 0)
                        result.reset();
                    else
                        result->files[iso_node_get_name(node)] = std::move(file);
                }
                iso_dir_iter_free(iter);
            }
            iso_read_image_features_destroy(features);
        }
    }
    // The image is released before Read drops its own reference to the source; at zero, libisofs
    // calls Free and frees the struct.
    if (iso)
        iso_image_unref(iso);
    if (opts)
        iso_read_opts_free(opts);
    iso_data_source_unref(source);
    return result;
}

} // namespace imaging_read
