/*
 * Owns one system handle and closes it once, either on demand through Close or at destruction.
 */
#include "platform/fileop/OpenHandle.h"

OpenHandle::~OpenHandle()
{
    if (m_handle >= 0) {
        m_fs.Close(m_handle);
    }
}

int OpenHandle::Close()
{
    const SysHandle handle = m_handle;
    m_handle = -1;
    return handle >= 0 ? m_fs.Close(handle) : 0;
}
