// make_firmware_image <output-file> <version>
// Writes the firmware image for <version>; the same bytes on every run, so the
// package built from it is reproducible.
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "firmware_image_format.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_firmware_image <output-file> <version>\n";
        return 2;
    }
    const std::filesystem::path output = argv[1];
    try {
        const auto image = firmware_image::build_image(argv[2]);
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        if (!file.is_open()) {
            std::cerr << "make_firmware_image: cannot create " << output.string() << '\n';
            return 1;
        }
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        file.close();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(output, ignored);  // no half-written image left behind
            std::cerr << "make_firmware_image: cannot write " << output.string() << '\n';
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << "make_firmware_image: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
