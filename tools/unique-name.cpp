// Prints the uniquely numbered file name that the string utilities give for NAME in DIR.
//   unique-name DIR NAME
#include <iostream>
#include <string>

#include "QTRShared2/Extensions/Error.h"
#include "QTRShared2/Extensions/StringExtensions.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: unique-name DIR NAME\n";
        return 2;
    }
    const std::string folder = argv[1];
    try {
        const std::string path = qtr::uniquelyNumbered(folder, argv[2]);
        // The result is the folder as given, "/", and the name.
        std::cout << path.substr(folder.size() + 1) << "\n";
    } catch (const qtr::Error& error) {
        std::cerr << "unique-name: " << error.localizedDescription() << "\n";
        return 1;
    }
    return 0;
}
