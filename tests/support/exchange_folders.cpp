// exchange_folders A B: swaps the two entries atomically, as an attacker who
// may rename entries in their folder would (renameat2 with RENAME_EXCHANGE).

#include <cstdio>
#include <cerrno>
#include <cstring>

#include <fcntl.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: exchange_folders A B\n");
        return 2;
    }
    if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
        std::fprintf(stderr, "cannot exchange %s and %s: %s\n", argv[1], argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}
