// Loads the DLL named on its command line by name, with Windows' usual search,
// which looks in the program's own folder first. Copied beside planted DLLs it
// shows that a planted DLL, once loaded, leaves its marker.
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    return LoadLibraryW(argv[1]) ? 0 : 1;
}
