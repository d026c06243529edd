/*
 * Points the registry's store at a file in a fresh temporary folder and clears the path on
 * destruction.
 */
#include "tests/registry/PrivateHive.h"

#include "platform/registry/Registry.h"
#include "tests/support/TempFolder.h"

PrivateHive::PrivateHive() : m_folder(std::make_unique<TempFolder>())
{
    m_place = m_folder->str() + "/registry.db";
    RegistrySetStorePath(m_place);
    m_ready = RegistryStorePath() == m_place;
}

PrivateHive::~PrivateHive()
{
    RegistrySetStorePath("");
}
