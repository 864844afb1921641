#include "app/entry/run.hpp"

#ifdef CORVANE_NATIVE_SHELL
#include "platform/shell/native/gtk_desktop.hpp"
#endif

int main(int argc, char** argv) {
#ifdef CORVANE_NATIVE_SHELL
    return corvane::app::run(argc, argv, corvane::shell::open_gtk_desktop);
#else
    return corvane::app::run(argc, argv);
#endif
}
