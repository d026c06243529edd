#include <fstream>
#include <iostream>

#include "tools/DriveSession.h"

int main(int argc, char** argv)
{
    if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
        std::cerr << "usage: lumora-drive [SCRIPT]   (reads standard input without SCRIPT)\n";
        return argc == 2 ? 0 : 2;
    }
    std::ifstream file;
    if (argc == 2) {
        file.open(argv[1]);
        if (!file) {
            std::cerr << "lumora-drive: cannot read " << argv[1] << "\n";
            return 2;
        }
    }
    DriveSession session(argc == 2 ? static_cast<std::istream&>(file) : std::cin, std::cout, std::cerr);
    return session.Run();
}
