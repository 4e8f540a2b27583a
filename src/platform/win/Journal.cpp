#include "win/TestSeams.h"
#include "win/Utf8.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

void AfxJournal(const std::u16string& kind, const std::u16string& a, const std::u16string& b) {
    static const char* path = std::getenv("PINEWICK_JOURNAL");
    if (path == nullptr || *path == 0)
        return;
    // Never through a link planted where the journal goes, and readable by
    // its owner alone: it holds what the windows showed.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    FILE* f = ::fdopen(fd, "a");
    if (f == nullptr) {
        ::close(fd);
        return;
    }
    auto clean = [](const std::u16string& s) {
        std::string u = AfxToUtf8(s.c_str());
        for (char& c : u)
            if (c == '\t' || c == '\n' || c == '\r')
                c = ' ';
        return u;
    };
    std::fprintf(f, "%d\t%s\t%s\t%s\n", static_cast<int>(getpid()), clean(kind).c_str(),
                 clean(a).c_str(), clean(b).c_str());
    std::fclose(f);
}
