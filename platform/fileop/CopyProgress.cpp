/*
 * Shows progress for one copy through the file operation's interface. A copy of at least 16 MiB
 * begins showing at once. A smaller one begins only when an Update comes 300 ms or more after it
 * started. Nothing is shown without an interface, and EndProgress is called only when progress has
 * begun.
 */
#include "platform/fileop/CopyProgress.h"

#include "platform/fileop/ShellFileOperation.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kProgressBytes = 16u << 20;
constexpr auto kProgressDelay = 300ms;

} // namespace

CopyProgress::CopyProgress(SystemCalls& fs, FileOperationUi* ui, const std::string& title, const std::string& source,
                           std::uint64_t total)
    : m_fs(fs), m_ui(ui), m_title(title), m_source(source), m_total(total)
{
    if (m_ui == nullptr) {
        return;
    }
    if (m_total >= kProgressBytes) {
        Begin();
    } else {
        // Start time for the delay; only small copies use it.
        m_start = m_fs.Now();
    }
}

CopyProgress::~CopyProgress()
{
    if (m_begun) {
        m_ui->EndProgress();
    }
}

bool CopyProgress::Update(std::uint64_t done)
{
    if (m_ui == nullptr) {
        return true;
    }
    if (!m_begun && m_fs.Now() - m_start >= kProgressDelay) {
        Begin();
    }
    // Before progress begins the copy always goes on; after that, the interface's false stops it.
    return !m_begun || m_ui->UpdateProgress(done);
}

void CopyProgress::Begin()
{
    m_begun = true;
    m_ui->BeginProgress(m_title, m_source, m_total);
}
