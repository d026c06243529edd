#pragma once
#include <functional>
#include <string>

namespace lumora::registry {

// Exclusive flock on the store's folder, so that only one process at a time
// sets up, checks or replaces the store file. Held by another process, it is
// waited for as long as waitStep says.
class FolderLock {
public:
    FolderLock(const std::string& file, const std::function<bool()>& waitStep);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // False when another process kept it past the budget.
    bool held() const { return m_held; }

private:
    int m_folderFd = -1;
    bool m_held = true;
};

} // namespace lumora::registry
