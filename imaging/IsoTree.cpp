#include "imaging/IsoTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <set>

#include "imaging/ImageFiles.h"
#include "imaging/ImageMaster.h"
#include "imaging/ImagingTesting.h"
#include "imaging/SourceStreamGlue.h"
#include "platform/charset/Cp932Text.h"

namespace lumora::imaging::detail {

namespace {

// Tells our streams apart from libisofs's own, whose ids are small numbers.
constexpr unsigned kStreamFsId = 0x4C554D31;
std::atomic<ino_t> g_nextSerial{1};

std::mutex g_fixedTimeLock;
std::optional<std::int64_t> g_fixedTimeSetting;

std::optional<std::int64_t> FixedTime()
{
    std::lock_guard<std::mutex> guard(g_fixedTimeLock);
    return g_fixedTimeSetting;
}

struct SourceStream {
    std::string path;
    std::uint64_t size = 0;
    SourceState state;
    std::shared_ptr<const std::string> content;
    ino_t serial = 0;
    SourceFailure* failure = nullptr;
    SourceReader file;
    std::uint64_t done = 0;
    // libisofs asks for one sector at a time; a read per sector would spend
    // more time in system calls than in copying.
    std::unique_ptr<char[]> buffer;
    std::size_t buffered = 0;
    std::size_t taken = 0;
    std::uint64_t fromFile = 0;
};

constexpr std::size_t kReadAhead = 1 << 20;

SourceStream* Data(IsoStream* stream)
{
    return static_cast<SourceStream*>(LumoraStreamData(stream));
}

// Whether the open file is still the one chosen, with its size and times:
// a rewrite in place, an append and a truncation all change one of them.
bool Unchanged(const SourceStream& s, const FileFacts& facts)
{
    if (facts.kind != FileFacts::Kind::Regular || facts.size != s.size)
        return false;
    if (!s.state.known)
        return true;
    return facts.volume == s.state.device && facts.index == s.state.inode && facts.modifiedNs == s.state.modifiedNs &&
           facts.changedNs == s.state.changedNs;
}

// Still the same file, looked at through the open handle.
bool StillUnchanged(SourceStream& s)
{
    FileFacts facts;
    return s.file.Look(facts) == 0 && Unchanged(s, facts);
}

int StreamOpen(IsoStream* stream)
{
    SourceStream* s = Data(stream);
    if (s->content) {
        s->done = 0;
        return 1;
    }
    if (s->path.empty())
        return static_cast<int>(ISO_FILE_ERROR);
    // Reading must not touch the access times of the user's files.
    if (int error = s->file.Open(s->path)) {
        s->failure->Record(error, s->path, "cannot be opened");
        return static_cast<int>(error == ENOENT ? ISO_FILE_DOESNT_EXIST : ISO_FILE_ACCESS_DENIED);
    }
    if (!StillUnchanged(*s)) {
        s->file.Close();
        s->failure->Record(ESTALE, s->path, "changed after it was chosen");
        return static_cast<int>(ISO_FILE_ERROR);
    }
    if (!s->buffer)
        s->buffer.reset(new (std::nothrow) char[kReadAhead]);
    if (!s->buffer) {
        s->file.Close();
        s->failure->Record(ENOMEM, s->path, "cannot be read: out of memory");
        return static_cast<int>(ISO_OUT_OF_MEM);
    }
    s->done = 0;
    s->buffered = s->taken = 0;
    s->fromFile = 0;
    return 1;
}

int StreamClose(IsoStream* stream)
{
    SourceStream* s = Data(stream);
    s->file.Close();
    s->buffer.reset();
    return 1;
}

off_t StreamSize(IsoStream* stream)
{
    return static_cast<off_t>(Data(stream)->size);
}

// Fills the read-ahead buffer; false once the failure is recorded.
bool Refill(SourceStream* s)
{
    std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(kReadAhead, s->size - s->fromFile));
    s->buffered = s->taken = 0;
    while (s->buffered < want) {
        std::size_t n = 0;
        if (int error = s->file.Read(s->buffer.get() + s->buffered, want - s->buffered, n)) {
            s->failure->Record(error, s->path, "cannot be read");
            return false;
        }
        if (n == 0) {
            s->failure->Record(ESTALE, s->path, "became shorter while the image was being made");
            return false;
        }
        s->buffered += n;
    }
    s->fromFile += want;
    return true;
}

int StreamRead(IsoStream* stream, void* buffer, size_t count)
{
    SourceStream* s = Data(stream);
    if (s->content) {
        count = static_cast<size_t>(std::min<std::uint64_t>(count, s->size - s->done));
        std::memcpy(buffer, s->content->data() + s->done, count);
        s->done += count;
        return static_cast<int>(count);
    }
    if (!s->file.IsOpen())
        return static_cast<int>(ISO_FILE_NOT_OPENED);
    count = static_cast<size_t>(std::min<std::uint64_t>(count, s->size - s->done));
    size_t got = 0;
    while (got < count) {
        if (s->taken == s->buffered && !Refill(s))
            return static_cast<int>(ISO_FILE_READ_ERROR);
        std::size_t n = std::min(count - got, s->buffered - s->taken);
        std::memcpy(static_cast<char*>(buffer) + got, s->buffer.get() + s->taken, n);
        s->taken += n;
        got += n;
    }
    s->done += got;
    if (s->done == s->size && got > 0) {
        // Bytes already copied may be from before a change, so the file is
        // looked at once more when its last byte is in.
        if (!StillUnchanged(*s)) {
            s->failure->Record(ESTALE, s->path, "changed while the image was being made");
            return static_cast<int>(ISO_FILE_READ_ERROR);
        }
    }
    return static_cast<int>(got);
}

int StreamRepeatable(IsoStream*)
{
    return 1;
}

void StreamId(IsoStream* stream, unsigned int* fsId, dev_t* devId, ino_t* inoId)
{
    *fsId = kStreamFsId;
    *devId = 0;
    *inoId = Data(stream)->serial;
}

void StreamFree(IsoStream* stream)
{
    StreamClose(stream);
    delete Data(stream);
}

IsoStreamIface g_streamClass = {
    0, {'u', 's', 'e', 'r'}, StreamOpen, StreamClose, StreamSize, StreamRead,
    StreamRepeatable, StreamId, StreamFree, nullptr, nullptr, nullptr, nullptr};

IsoStream* NewStream(const TreeEntry& entry, SourceFailure* failure)
{
    auto* data = new (std::nothrow) SourceStream;
    if (!data)
        return nullptr;
    data->path = entry.path;
    data->size = entry.size;
    data->state = entry.state;
    data->content = entry.content;
    data->serial = g_nextSerial.fetch_add(1);
    data->failure = failure;
    IsoStream* stream = LumoraNewStream(&g_streamClass, data);
    if (!stream)
        delete data;
    return stream;
}

void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        iso_init();
        // Names are kept as bytes; UTF-8 is what Joliet decodes them from.
        static char utf8[] = "UTF-8";
        iso_set_local_charset(utf8, 0);
        static char never[] = "NEVER";
        static char id[] = "lumora";
        iso_set_msgs_severities(never, never, id);
    });
}

bool ValidUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        int extra;
        std::uint32_t code;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

// Names that differ as bytes can meet once decoded; the later one gets a
// number so that both stay in the Joliet tree.
std::string Unique(const std::string& name, std::set<std::string>& taken)
{
    if (taken.insert(name).second)
        return name;
    std::size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos)
        dot = name.size();
    for (int n = 2;; ++n) {
        std::string candidate = name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
        if (taken.insert(candidate).second)
            return candidate;
    }
}

// Decoding can make a name longer than the 255 bytes a node may have; Joliet
// keeps far fewer characters anyway, so the end of the stem goes.
std::string FitNodeName(const std::string& name)
{
    constexpr std::size_t kMax = 255;
    if (name.size() <= kMax)
        return name;
    std::size_t dot = name.rfind('.');
    std::string extension = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
    std::size_t keep = kMax - extension.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return name.substr(0, keep) + extension;
}

bool OnlyDots(const std::string& name)
{
    return name.find_first_not_of('.') == std::string::npos;
}

time_t Seconds(std::int64_t nanoseconds)
{
    std::int64_t seconds = nanoseconds / 1000000000;
    if (nanoseconds % 1000000000 < 0)
        --seconds;
    return static_cast<time_t>(seconds);
}

void SetAttributes(IsoNode* node, const FileFacts* facts, const std::optional<std::int64_t>& fixedTime)
{
    // A disc goes to other people: everyone may read, owners mean nothing there.
    constexpr unsigned kEveryoneReads = 0444;
    constexpr unsigned kEveryoneRuns = 0111;
    iso_node_set_permissions(node, kEveryoneReads | (facts && facts->executable ? kEveryoneRuns : 0));
    iso_node_set_uid(node, 0);
    iso_node_set_gid(node, 0);
    if (fixedTime) {
        const auto at = static_cast<time_t>(*fixedTime);
        iso_node_set_mtime(node, at);
        iso_node_set_atime(node, at);
        iso_node_set_ctime(node, at);
    } else if (facts) {
        iso_node_set_mtime(node, Seconds(facts->modifiedNs));
        iso_node_set_atime(node, Seconds(facts->accessedNs));
        iso_node_set_ctime(node, Seconds(facts->changedNs));
    }
}

} // namespace

} // namespace lumora::imaging::detail

namespace lumora::imaging {

void FixImageTimesForTesting(std::optional<std::int64_t> seconds)
{
    std::lock_guard<std::mutex> guard(detail::g_fixedTimeLock);
    detail::g_fixedTimeSetting = seconds;
}

} // namespace lumora::imaging

namespace lumora::imaging::detail {

void SourceFailure::Record(int errorNumber, const std::string& source, const char* description)
{
    std::lock_guard<std::mutex> guard(lock);
    if (failed.load())
        return;
    error = errorNumber;
    path = source;
    what = description;
    failed.store(true);
}

std::string LibraryMessage(int code)
{
    InitLibrary();
    const char* text = iso_error_to_msg(code);
    return text ? text : "libisofs error " + std::to_string(code);
}

std::string DisplayNameUtf8(const std::string& name)
{
    if (ValidUtf8(name))
        return name;
    return Utf8FromCp932(name);
}

IsoTree::~IsoTree()
{
    if (m_options)
        iso_write_opts_free(m_options);
    if (m_image)
        iso_image_unref(m_image);
}

bool IsoTree::Build(const std::vector<TreeEntry>& entries, const std::string& volumeLabel,
                    SourceFailure* failure, bool countOnly, TreeError& error)
{
    InitLibrary();
    m_countOnly = countOnly;
    int ret = iso_image_new(volumeLabel.c_str(), &m_image);
    if (ret < 0) {
        error = {ENOMEM, LibraryMessage(ret), {}};
        return false;
    }
    // Names keep every byte up to the 255 that Linux allows.
    iso_image_set_truncate_mode(m_image, 0, 255);
    IsoDir* root = iso_image_get_root(m_image);
    const std::optional<std::int64_t> fixedTime = FixedTime();
    if (fixedTime) {
        auto* rootNode = reinterpret_cast<IsoNode*>(root);
        iso_node_set_mtime(rootNode, static_cast<time_t>(*fixedTime));
        iso_node_set_atime(rootNode, static_cast<time_t>(*fixedTime));
        iso_node_set_ctime(rootNode, static_cast<time_t>(*fixedTime));
    }

    std::set<std::string> taken;
    for (const TreeEntry& entry : entries) {
        if (entry.name.empty() || entry.name == "." || entry.name == ".." ||
            entry.name.find('/') != std::string::npos || entry.name.find('\0') != std::string::npos) {
            error = {EINVAL, "not a file name", entry.path.empty() ? entry.name : entry.path};
            return false;
        }
        if (!taken.insert(entry.name).second) {
            error = {EEXIST, "two files have the same name", entry.path.empty() ? entry.name : entry.path};
            return false;
        }
    }

    for (const TreeEntry& entry : entries) {
        IsoStream* stream = NewStream(entry, failure);
        if (!stream) {
            error = {ENOMEM, "out of memory", {}};
            return false;
        }
        IsoFile* file = nullptr;
        ret = iso_image_add_new_file(m_image, root, entry.name.c_str(), stream, &file);
        if (ret < 0) {
            iso_stream_unref(stream);
            error = {EINVAL, LibraryMessage(ret), entry.path.empty() ? entry.name : entry.path};
            return false;
        }
        FileFacts facts;
        const FileFacts* known = nullptr;
        if (!entry.path.empty() && LookAtPath(entry.path, facts) == 0)
            known = &facts;
        SetAttributes(reinterpret_cast<IsoNode*>(file), known, fixedTime);

        std::string shown;
        if (ValidUtf8(entry.name)) {
            // Readers take ";1" and then one final dot off a Joliet name, so
            // "..." would come back as ".."; Joliet alone gets one dot more,
            // unless another file has that name.
            if (!OnlyDots(entry.name) || entry.name.size() >= 255 || !taken.insert(entry.name + ".").second)
                continue;
            shown = entry.name + ".";
        } else {
            // Joliet decodes node names as UTF-8, so a name in another code
            // page gets a second node for Joliet alone, sharing the same data.
            shown = Unique(FitNodeName(DisplayNameUtf8(entry.name)), taken);
        }
        iso_node_set_hidden(reinterpret_cast<IsoNode*>(file), LIBISO_HIDE_ON_JOLIET);
        iso_stream_ref(stream);
        IsoFile* alias = nullptr;
        ret = iso_image_add_new_file(m_image, root, shown.c_str(), stream, &alias);
        if (ret < 0) {
            iso_stream_unref(stream);
            error = {EINVAL, LibraryMessage(ret), entry.path.empty() ? entry.name : entry.path};
            return false;
        }
        SetAttributes(reinterpret_cast<IsoNode*>(alias), known, fixedTime);
        iso_node_set_hidden(reinterpret_cast<IsoNode*>(alias), LIBISO_HIDE_ON_RR);
    }

    ret = iso_write_opts_new(&m_options, 0);
    if (ret < 0) {
        error = {ENOMEM, LibraryMessage(ret), {}};
        return false;
    }
    // Level 3 lets files of 4 GiB and more span several extents.
    iso_write_opts_set_iso_level(m_options, 3);
    iso_write_opts_set_rockridge(m_options, 1);
    iso_write_opts_set_joliet(m_options, 1);
    // Windows reads Joliet names longer than 64 characters (libisofs allows
    // 104 then) and UTF-16 beyond the first plane; both are off by default.
    iso_write_opts_set_joliet_long_names(m_options, 1);
    iso_write_opts_set_joliet_utf16(m_options, 1);
    // Windows shows the dates of the Joliet records, not the image's date.
    iso_write_opts_set_dir_rec_mtime(m_options, 3);
    // Windows would show the dot ISO 9660 adds to names without one.
    iso_write_opts_set_no_force_dots(m_options, 2);
    // Plain ISO 9660 would make a name of dots "___"; with 7-bit ASCII
    // allowed it keeps them. Other names keep their length either way.
    iso_write_opts_set_allow_7bit_ascii(m_options, 1);
    // A deeper buffer keeps the reading thread busy while ours writes.
    iso_write_opts_set_fifo_size(m_options, 4096);
    if (countOnly)
        iso_write_opts_set_will_cancel(m_options, 1);
    if (fixedTime) {
        // In UTC, so that the time zone of the machine changes no byte.
        const auto at = static_cast<time_t>(*fixedTime);
        static char noUuid[] = "";
        iso_write_opts_set_pvd_times(m_options, at, at, 0, 0, noUuid);
        iso_write_opts_set_always_gmt(m_options, 1);
    }
    return true;
}

burn_source* IsoTree::Open(TreeError& error)
{
    burn_source* source = nullptr;
    int ret = iso_image_create_burn_source(m_image, m_options, &source);
    if (ret < 0) {
        error = {ret == static_cast<int>(ISO_OUT_OF_MEM) ? ENOMEM : EINVAL, LibraryMessage(ret), {}};
        return nullptr;
    }
    return source;
}

void CloseImageStream(burn_source* source, bool cancel)
{
    if (!source)
        return;
    if (cancel && source->cancel)
        source->cancel(source);
    source->free_data(source);
    std::free(source);
}

} // namespace lumora::imaging::detail
