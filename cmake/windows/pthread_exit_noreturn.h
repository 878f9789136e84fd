/* The POSIX-threads layer declares pthread_exit without noreturn; it does not
   return, and worker start routines that end with it rely on that. */
#pragma once
#ifdef __cplusplus
#include <pthread.h>
extern "C" void pthread_exit(void*) __attribute__((__noreturn__));
#endif
