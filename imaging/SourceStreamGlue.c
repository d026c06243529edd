// libisofs.h names the POSIX types dev_t and ino_t, which strict C hides.
#define _POSIX_C_SOURCE 200809L

#include "imaging/SourceStreamGlue.h"

#include <stdlib.h>

IsoStream* LumoraNewStream(IsoStreamIface* iface, void* data)
{
    IsoStream* stream = malloc(sizeof *stream);
    if (!stream)
        return NULL;
    stream->class = iface;
    stream->refcount = 1;
    stream->data = data;
    return stream;
}

void* LumoraStreamData(IsoStream* stream)
{
    return stream->data;
}
