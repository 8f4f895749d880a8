/*
 * Fills a buffer from kernel randomness. getrandom runs in a loop that resumes after short reads
 * and EINTR. Whatever it leaves unfilled is read from /dev/urandom until the buffer is full or a
 * read fails or ends. The result is true only if every byte was written.
 */
#include "platform/random.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

bool Platform_RandomBytes(void* buffer, size_t n) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    while (n > 0) {
        const ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        p += got;
        n -= size_t(got);
    }
    if (n == 0) return true;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (n > 0) {
        const ssize_t got = read(fd, p, n);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            break;
        }
        p += got;
        n -= size_t(got);
    }
    close(fd);
    return n == 0;
}
