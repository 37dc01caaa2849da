// corvina-xls: the table reader's helper for legacy Excel workbooks.
//
// Started by the reader (xlsreader.cpp) with the path of a private temporary
// copy of the workbook; writes the cells to standard output and exits 0, or
// exits non-zero. FreeXL can die on a damaged file; this process then dies
// alone and the reader gives no rows.
#include "tablereaders.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <unistd.h>

// FreeXL 1.0.6 over-reads a stack buffer into iconv and leaks on some damaged
// files (see README.md); in a sanitizer build the helper must not count the
// library's own faults, whose over-read stays in the zeroed headroom. The
// sanitizer runtime finds these hooks by their exported names, which the
// hidden default visibility of this target would take away.
extern "C" __attribute__((visibility("default"))) const char *__asan_default_suppressions()
{
    return "interceptor_via_lib:libfreexl.so.1\n";
}

extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libfreexl.so\n";
}

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    // A fault in FreeXL ends the helper quietly; crash reporters speak for
    // the program that reads the statement, not for this.
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(sig, SIG_DFL);
    std::string answer;
    try {
        if (!corvina::tableparser::xlsHelperAnswer(argv[1], answer))
            return 1;
    } catch (...) {
        return 1;
    }
    const char *p = answer.data();
    std::size_t left = answer.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 1;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}
