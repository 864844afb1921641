#include <cstdio>

int main(int, char**) {
    std::puts("corvane-sim-ea");
    return 0;
}
