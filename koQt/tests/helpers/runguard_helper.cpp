// A second process for the run-guard tests.
//   runguard_helper try <key>    exits 0 when admitted, 3 when refused
//   runguard_helper hold <key>   takes the key, prints "held" or "refused", then obeys the lines
//                                "release" (prints "released") and "exit" on standard input
#include <koQt/qrunguard.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: runguard_helper try|hold <key>\n";
        return 2;
    }
    const std::string mode = argv[1];
    QRunGuard guard(QString::fromUtf8(argv[2]));
    if (mode == "try") {
        return guard.tryToRun() ? 0 : 3;
    }
    if (mode != "hold") {
        return 2;
    }
    std::cout << (guard.tryToRun() ? "held" : "refused") << std::endl;
    std::string line;
    while (std::getline(std::cin, line) && line != "exit") {
        if (line == "release") {
            guard.release();
            std::cout << "released" << std::endl;
        }
    }
    return 0;
}
