#include "app/entry/run.hpp"

int main(int argc, char** argv) { return corvane::app::run(argc, argv); }
