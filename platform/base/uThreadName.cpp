#include "platform/base/uThreadName.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <string>

void NameThisThread(const char *name)
{
    constexpr std::size_t MaxNameLength = 15; // the kernel's limit, without the terminating zero
    const std::string kept(name, std::min(std::strlen(name), MaxNameLength));
    pthread_setname_np(pthread_self(), kept.c_str());
}
