#include <cstdio>

int main(int, char**) {
    std::puts("corvane");
    return 0;
}
