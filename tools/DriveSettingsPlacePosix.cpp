/*
 * Hands any place to the registry layer as its store path and never refuses it.
 */
#include "tools/DriveSettingsPlace.h"

#include "platform/registry/Registry.h"

std::string UseSettingsPlace(const std::string& place)
{
    RegistrySetStorePath(place);
    return {};
}
