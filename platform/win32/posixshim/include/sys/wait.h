/* libisofs's compression filters include this without using it when built
 * without zlib, as here. */
#ifndef LUMORA_SYS_WAIT_H
#define LUMORA_SYS_WAIT_H
#endif
