// quorvel: the program that carries a product in the payload behind its own image.
#include "shell/ui/Program.h"

int main(int argc, char** argv) {
    return qv::RunQuorvel(argc, argv);
}
