// Build helper: prints the program's own 7-Zip command line, which the build
// runs to make the firmware package.
#include <iostream>

#include "make_exe.h"

int main()
{
    std::cout << make_exe::_7z_command;
}
