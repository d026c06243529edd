#pragma once
// Makes and reads libisofs streams in C, where struct iso_stream can be used
// as it is: C++ cannot name its member "class".

// libisofs.h uses uint32_t without including what defines it.
#include <stdint.h>

#define LIBISOFS_WITHOUT_LIBBURN 1
#include <libisofs/libisofs.h>

#ifdef __cplusplus
extern "C" {
#endif

// A stream of the given class around data, with one reference; null when out
// of memory. libisofs releases it with free() after the class's free().
IsoStream* LumoraNewStream(IsoStreamIface* iface, void* data);

// The data the stream was made around.
void* LumoraStreamData(IsoStream* stream);

#ifdef __cplusplus
}
#endif
