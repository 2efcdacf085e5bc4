// Stands in for Castora3 when Warden starts the program: notes each start in
// "starts" in its working folder; with "hold" it stays until "release" appears.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::ofstream("starts", std::ios::app) << (argc > 1 ? argv[1] : "plain") << "\n";
    if (argc > 1 && std::string(argv[1]) == "hold") {
        while (::access("release", F_OK) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return 0;
}
