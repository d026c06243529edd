#include "platform/registry/WorkMarks.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/registry/RegistryFiles.h"

namespace lumora::registry {
namespace {

constexpr std::size_t kMarksSize = sizeof(std::uint64_t) * WorkMarks::kWorkCount;
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free, "the marks are shared between processes");

// A process's mark is its id, read afresh so that a forked child has its own.
std::uint64_t OwnMark()
{
    return static_cast<std::uint64_t>(::getpid());
}

} // namespace

bool WorkMarks::open(const std::string& path)
{
    close();
    FileId id;
    m_words = static_cast<std::uint64_t*>(MapPrivateWords(path, kMarksSize, id));
    return m_words != nullptr;
}

void WorkMarks::close()
{
    if (m_words)
        ::munmap(m_words, kMarksSize);
    m_words = nullptr;
}

void WorkMarks::begin(Work work)
{
    if (m_words)
        std::atomic_ref<std::uint64_t>(m_words[work]).store(OwnMark(), std::memory_order_release);
}

void WorkMarks::end(Work work)
{
    if (!m_words)
        return;
    // Only our own mark: the next holder may have written its own already.
    std::uint64_t mine = OwnMark();
    std::atomic_ref<std::uint64_t>(m_words[work]).compare_exchange_strong(mine, 0, std::memory_order_acq_rel);
}

bool WorkMarks::othersAt(Work work) const
{
    if (!m_words)
        return false;
    const std::uint64_t mark = std::atomic_ref<std::uint64_t>(m_words[work]).load(std::memory_order_acquire);
    if (mark == 0 || mark == OwnMark() || mark > static_cast<std::uint64_t>(INT32_MAX))
        return false;
    // A copy killed at work leaves its mark; a dead process is waited for no longer.
    return ::kill(static_cast<pid_t>(mark), 0) == 0 || errno == EPERM;
}

} // namespace lumora::registry
