/*
 * Maps one 64-bit word of the counter file and reads or raises it with lock-free atomics, so
 * processes mapping the same file see each other's raises. open records the file's identity so
 * that sameFileStill can tell when the file was replaced.
 */
#include "platform/registry/CommitCounter.h"

#include <atomic>
#include <sys/mman.h>

namespace lumora::registry {
namespace {

constexpr std::size_t kCounterSize = sizeof(std::uint64_t);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free, "the counter is shared between processes");

} // namespace

bool CommitCounter::open(const std::string& path)
{
    // Any earlier mapping is dropped first, so a failed open leaves the counter closed.
    close();
    void* map = MapPrivateWords(path, kCounterSize, m_fileId);
    if (map == nullptr)
        return false;
    m_word = static_cast<std::uint64_t*>(map);
    m_path = path;
    return true;
}

void CommitCounter::close()
{
    if (m_word)
        ::munmap(m_word, kCounterSize);
    m_word = nullptr;
}

bool CommitCounter::sameFileStill() const
{
    const auto id = FileIdOf(m_path);
    return m_word && id && *id == m_fileId;
}

std::uint64_t CommitCounter::value() const
{
    return m_word ? std::atomic_ref<std::uint64_t>(*m_word).load(std::memory_order_acquire) : 0;
}

std::uint64_t CommitCounter::raise()
{
    return m_word ? std::atomic_ref<std::uint64_t>(*m_word).fetch_add(1, std::memory_order_acq_rel) : 0;
}

} // namespace lumora::registry
