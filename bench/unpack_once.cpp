// Benchmark helper: one run of the start-up unpacking into the folder given,
// timed inside the process. Prints the milliseconds; an error ends with 1.

#include <chrono>
#include <exception>
#include <iostream>

#include "package_extraction.h"
#include "program_error.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: unpack_once <temporary folder>\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        package_extraction::unpack_firmware(argv[1]);
    } catch (const std::exception& error) {
        std::cerr << describe_with_trace(error) << '\n';
        return 1;
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::cout << elapsed.count() << '\n';
}
