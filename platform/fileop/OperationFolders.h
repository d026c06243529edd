#pragma once
// The folders of one call or one job's target, each opened once: a batch of
// small files shares them rather than holding two handles per file.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fileop/OpenHandle.h"
#include "platform/syscalls/SystemCalls.h"

class OperationFolders {
public:
    // sweep: the first look into the target also removes what a killed job left there.
    OperationFolders(SystemCalls& fs, const std::string& target, bool sweep = false);

    // 0 or a failure.
    int Source(const std::string& path, std::shared_ptr<OpenHandle>* folder);
    int Target(std::shared_ptr<OpenHandle>* folder);
    std::size_t SourceCount() const { return m_sources.size(); }
    void ForgetSources() { m_sources.clear(); }

private:
    SystemCalls& m_fs;
    const std::string& m_target;
    const bool m_sweep;
    std::vector<std::pair<std::string, std::shared_ptr<OpenHandle>>> m_sources;
    std::shared_ptr<OpenHandle> m_targetFolder;
};
