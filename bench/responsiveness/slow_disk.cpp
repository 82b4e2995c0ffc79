// A slow disk for the benchmark, preloaded into the application
// (LD_PRELOAD=libquillet-slow-disk.so): writes to files whose path contains
// QUILLET_SLOW_DISK_PATHS (default "/LiveBackups/") obey the control file
// named by QUILLET_SLOW_DISK, read at every such write:
//   missing, empty or "0"  written at once
//   "hold"                 held until the file says otherwise (a disk that hangs)
//   N                      each write takes N ms longer (a slow disk)
// Nothing else changes; without QUILLET_SLOW_DISK the library only passes writes on.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using WriteFn = ssize_t (*)(int, const void *, size_t);

WriteFn realWrite()
{
    static WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    return real;
}

bool slowPath(int fd)
{
    const char *paths = std::getenv("QUILLET_SLOW_DISK_PATHS");
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    return std::strstr(target, paths && *paths ? paths : "/LiveBackups/") != nullptr;
}

// -1: hold; otherwise the extra milliseconds.
long setting(const char *control)
{
    const int fd = open(control, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return 0;
    if (std::strncmp(text, "hold", 4) == 0)
        return -1;
    return std::strtol(text, nullptr, 10);
}

void sleepMs(long ms)
{
    timespec pause {ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0) { }
}

} // namespace

extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    const char *control = std::getenv("QUILLET_SLOW_DISK");
    if (control && *control && fd > 2 && slowPath(fd)) {
        long extra = setting(control);
        while (extra < 0) {
            sleepMs(20);
            extra = setting(control);
        }
        if (extra > 0)
            sleepMs(extra);
    }
    return realWrite()(fd, data, size);
}
