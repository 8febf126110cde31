// Preloaded into a program: no thread can be started, as when the system
// has no more to give (pthread_create fails with EAGAIN).
#include <pthread.h>

#include <cerrno>

extern "C" int pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  return EAGAIN;
}
